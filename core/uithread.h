// The stock UI thread, learnt from a closure posted once through the stock queue ahead of the
// library's first other one (core/peek.cpp). Stock objects are called on that thread only: a
// caller unsure of its thread posts its stock work instead of racing the UI thread's.
#pragma once
#include "core/peek.h"

// 1 on the stock UI thread; 0 on any other thread and while it is not learnt yet.
BKN_EXPORT int ui_thread_here();
void ui_thread_use(stock_post_fn post);  // the stock queue, once known
void ui_thread_claim();                  // the calling thread is the UI thread (the closure; tests)
