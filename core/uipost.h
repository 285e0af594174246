// The one way onto the stock UI thread's queue: every module posts its closures through here.
#pragma once
#include "core/common.h"
#include "core/peek.h"

// The constructor hands over the stock queue's entry (0 where the build has none).
void uipost_use(uintptr_t stock_post);
// What a module calls to post a closure; null where the stock has no queue. Until the UI thread
// is known, a claim of it goes ahead of each closure (core/uithread.h), so every closure finds
// ui_thread_here() known.
BKN_EXPORT stock_post_fn uipost_fn();
// The same for the tables that keep it as an address.
BKN_EXPORT uintptr_t uipost_addr();
// The stock's queue may not be built yet when our threads start: closures posted before the
// stock's UI is up are kept here, in order, and handed over at the first sign that it is: the
// first stock frame sent to the display, or the first paint of a stock screen.
void uipost_open();
// The stock paints a screen on its UI thread: that thread is known from here, and the held
// closures go to its queue.
void uipost_painted();
