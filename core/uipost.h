// The one way onto the stock UI thread's queue: every module posts its closures through here.
#pragma once
#include "core/common.h"
#include "core/peek.h"

// The constructor hands over the stock queue's entry (0 where the build has none).
void uipost_use(uintptr_t stock_post);
// What a module calls to post a closure; null where the stock has no queue. Until a closure
// posted here ran, a claim of the UI thread goes ahead of each one (core/uithread.h), so every
// closure finds ui_thread_here() known.
BKN_EXPORT stock_post_fn uipost_fn();
// The same for the tables that keep it as an address.
BKN_EXPORT uintptr_t uipost_addr();
// The stock's queue may not be built yet when our threads start: closures posted before the
// stock's UI is up are kept here, in order, and handed over when the screen paints first.
// Called on the UI thread at that first paint, or at once where no paint is seen.
void uipost_open();
