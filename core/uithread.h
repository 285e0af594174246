// The stock UI thread, as the closures the library posts to it find it: stock objects are called
// on that thread only, and a caller unsure of its thread posts its stock work instead of racing
// the UI thread's.
#pragma once
#include "core/common.h"

// 1 on the stock UI thread; 0 on any other thread and before the post service's first closure
// ran there (core/uipost.h).
BKN_EXPORT int ui_thread_here();
// 1 when the UI thread is known and the caller is another thread: a call that cannot be posted
// is refused there.
BKN_EXPORT int ui_thread_elsewhere();
// The calling thread is the stock UI thread: run ahead of the first closures posted (and by
// tests standing for that thread).
void ui_thread_claim();
