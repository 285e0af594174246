// The UI-thread watchdog (development only): while "/tmp/brakmod.uiping" exists, a thread posts
// a small closure to the stock UI thread about every 100 ms and logs late and missing answers.
// "/tmp/brakmod.uiblock" (milliseconds) blocks the UI thread once, to see the watchdog react.
#pragma once
#include "core/common.h"

// Does nothing without `debug`, and only once. `post_to_ui` is the stock queue's entry.
void uiping_init(uintptr_t post_to_ui, int debug);

// One ping in flight, as the watching thread sees it (times in boot-time ms).
struct uiping_watch {
  uint64_t seq = 0;  // the newest ping posted
  uint64_t t0 = 0;   // when it was posted
  bool armed = false;
  bool hang_logged = false;
};
enum uiping_verdict {
  kUipingWait,      // look again in 5 ms
  kUipingAnswered,  // the newest ping was answered: the next one follows
  kUipingRepost,    // give this ping up and post a new one
};
void uiping_posted(uiping_watch& w, uint64_t now);  // a new ping carries ++seq
uiping_verdict uiping_check(uiping_watch& w, uint64_t answered, uint64_t now);
// The test file's request: 1 to 20000 ms, else 0. A file that is not a private regular file
// is refused and deleted with a log line; a good one is read and deleted.
unsigned uiping_block_request(const char* path);
