/*
 * A detached thread sends numbered pings to the UI thread and times the answers. Each pass of its
 * loop posts a closure carrying a new sequence number; run on the UI thread, it stores that number
 * in `answered`, which the watching thread polls every 5 ms. uiping_check turns what it finds into
 * a verdict, and that verdict decides when the next ping goes out.
 */
#include "ui/uiping.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "core/bklog.h"
#include "core/peek.h"
#include "core/safefile.h"
#include "core/thread.h"

namespace {

constexpr const char* kFlagFile = "/tmp/brakmod.uiping";
constexpr const char* kBlockFile = "/tmp/brakmod.uiblock";
constexpr uint64_t kPeriodMs = 100, kLateMs = 150, kHangMs = 5000, kGiveUpMs = 60000, kUnarmedMs = 1000;
constexpr unsigned kMaxBlockMs = 20000;

// Pings count from 1, so the initial 0 matches none.
std::atomic<uint64_t> answered{0};
stock_post_fn post;

uint64_t boot_ms() {
  timespec ts;
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

void sleep_ms(uint64_t ms) { usleep(useconds_t(ms * 1000)); }

void answer(void* captured) {
  uint64_t seq;
  memcpy(&seq, captured, sizeof seq);
  answered.store(seq, std::memory_order_release);
}

void block(void* captured) {
  uint64_t ms;
  memcpy(&ms, captured, sizeof ms);
  sleep_ms(ms);
}

bool flag_present() { return access(kFlagFile, F_OK) == 0; }

void* watch_thread(void*) {
  uiping_watch w;
  bool starting = true;
  for (;;) {
    if (!flag_present()) {
      if (!starting) bkn_log("uiping: off\n");
      while (!flag_present()) sleep_ms(1000);
      bkn_log("uiping: on (late > %d ms, hang > %d ms)\n", int(kLateMs), int(kHangMs));
    } else if (starting) {
      bkn_log("uiping: on (late > %d ms, hang > %d ms)\n", int(kLateMs), int(kHangMs));
    }
    starting = false;
    // The request file stays untouched until the UI thread has answered a ping; the block is then
    // posted ahead of the next one.
    if (w.armed) {
      if (unsigned ms = uiping_block_request(kBlockFile)) {
        ui_post(post, block, ms);
        bkn_log("uiping: test block %u ms posted\n", ms);
      }
    }
    uiping_posted(w, boot_ms());
    ui_post(post, answer, w.seq);
    for (;;) {
      sleep_ms(5);
      uint64_t now = boot_ms();
      uiping_verdict v = uiping_check(w, answered.load(std::memory_order_acquire), now);
      if (v == kUipingWait) continue;
      // Tops the round up to 100 ms: an answer seen after 30 ms sleeps another 70, a slower one
      // than 100 is followed at once.
      if (v == kUipingAnswered && now - w.t0 < kPeriodMs) sleep_ms(kPeriodMs - (now - w.t0));
      break;
    }
  }
  return nullptr;
}

}  // namespace

void uiping_posted(uiping_watch& w, uint64_t now) {
  w.seq++;
  w.t0 = now;
  w.hang_logged = false;
}

uiping_verdict uiping_check(uiping_watch& w, uint64_t seen, uint64_t now) {
  uint64_t waited = now - w.t0;
  // Only the newest number counts: an answer to a ping already given up carries a lower one and is
  // ignored.
  if (seen == w.seq) {
    if (!w.armed) bkn_log("uiping: first answer: armed\n");
    if (waited > kLateMs)
      bkn_log("uiping: late %llu ms at %llu.%03llu\n", (unsigned long long)waited, (unsigned long long)(w.t0 / 1000),
              (unsigned long long)(w.t0 % 1000));
    w.armed = true;
    return kUipingAnswered;
  }
  // Before the first answer silence is no hang: after more than 1000 ms the ping is replaced
  // without a log line.
  if (!w.armed) return waited > kUnarmedMs ? kUipingRepost : kUipingWait;
  if (waited > kHangMs && !w.hang_logged) {
    bkn_log("uiping: hang at %llu.%03llu: no answer for %d ms\n", (unsigned long long)(w.t0 / 1000),
            (unsigned long long)(w.t0 % 1000), int(kHangMs));
    w.hang_logged = true;
  }
  if (waited > kGiveUpMs) {
    bkn_log("uiping: no answer for %d ms (since %llu.%03llu): post again\n", int(kGiveUpMs),
            (unsigned long long)(w.t0 / 1000), (unsigned long long)(w.t0 % 1000));
    // Back to unarmed: later pings are replaced about every second, unlogged, until one is
    // answered.
    w.armed = false;
    return kUipingRepost;
  }
  return kUipingWait;
}

unsigned uiping_block_request(const char* path) {
  int fd = safefile_open(path, O_RDONLY, 0, kSafefileControl);
  if (fd < 0) {
    if (errno != ENOENT) {
      bkn_log("uiping: %s refused (%s) -- deleted\n", path, strerror(errno));
      unlink(path);
    }
    return 0;
  }
  char text[16] = {};
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  unlink(path);
  char* end;
  // "250" gives 250; an empty file, text without a leading number, 0 and 20001 give 0.
  unsigned long ms = n > 0 ? strtoul(text, &end, 10) : 0;
  return ms >= 1 && ms <= kMaxBlockMs ? unsigned(ms) : 0;
}

void uiping_init(uintptr_t post_to_ui, int debug) {
  static std::atomic<bool> done{false};
  // The exchange comes last, so a call without debug or address does not use up the single start.
  if (!debug || !post_to_ui || done.exchange(true)) return;
  post = reinterpret_cast<stock_post_fn>(post_to_ui);
  if (thread_start_detached(watch_thread, nullptr, 256 * 1024) != 0) {
    bkn_log("uiping: thread failed\n");
    return;
  }
  bkn_log("uiping: init (flag %s)\n", kFlagFile);
}
