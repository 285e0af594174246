// The stock UI thread, as the closures the library posts to it find it: stock objects are called
// on that thread only, and a caller unsure of its thread posts its stock work instead of racing
// the UI thread's.
#pragma once
#include "core/common.h"

// 1 on the stock UI thread; 0 on any other thread and before the stock's first paint or the
// post service's first closure ran there (core/uipost.h).
BKN_EXPORT int ui_thread_here();
// 1 when the caller is known not to be the UI thread: the UI thread is known and is another,
// or, before it is, the caller is one of the library's own threads. A call that cannot be posted
// is refused there.
BKN_EXPORT int ui_thread_elsewhere();
// The calling thread is never the stock UI thread (the library's own threads, as they start).
inline thread_local int ui_thread_never = 0;
inline void ui_thread_never_here() { ui_thread_never = 1; }
// The calling thread is the stock UI thread: run ahead of the first closures posted (and by
// tests standing for that thread).
void ui_thread_claim();
