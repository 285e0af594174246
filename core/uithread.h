// The stock UI thread, as the closures the library posts to it find it: stock objects are called
// on that thread only, and a caller unsure of its thread posts its stock work instead of racing
// the UI thread's.
#pragma once
#include "core/common.h"

// 1 on the stock UI thread; 0 on any other thread and before a posted closure claimed it.
BKN_EXPORT int ui_thread_here();
// The calling thread is the stock UI thread: called by the invokers of posted closures (and by
// tests standing for that thread).
void ui_thread_claim();
