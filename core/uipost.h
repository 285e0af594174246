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
