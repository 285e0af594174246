#include "audio/usbdeclick.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "audio/tuner/tuner_tap.h"
#include "core/bklog.h"
#include "core/settings.h"

namespace {

constexpr int kCycle = 441;  // 10 ms at 44.1 kHz
constexpr int kDecayFrames = 22050;
constexpr int64_t kSpike = 300647712;  // about 0.14 of full scale
constexpr uint32_t kWanted = kPcmCapture | kPcmUsbRole | 2u << 8 | 10u;  // stereo S32_LE, interleaved

// One tracked stream, read by one capture thread: plain state.
struct declick_state {
  snd_pcm_t* pcm;
  int seen;  // 0, 1, or 2 and more
  int32_t pl, pr, ql, qr;  // the previous frame and the one before, as read
  int position;
  uint8_t votes[kCycle];
  uint32_t total;
  int countdown;
};
constinit declick_state st{};
constinit std::atomic<int> reinit{0};
constinit std::atomic<uint32_t> repaired_total{0};
constinit uint32_t logged_total = 0;

void start(snd_pcm_t* pcm) {
  reinit.store(0, std::memory_order_relaxed);
  st = {};
  st.pcm = pcm;
  st.countdown = kDecayFrames;
}

int64_t abs64(int64_t v) { return v < 0 ? -v : v; }

int near_votes() {
  return st.votes[(st.position + kCycle - 1) % kCycle] + st.votes[st.position] + st.votes[(st.position + 1) % kCycle];
}

// The decision for the previous frame, written into the current frame's slot.
bool step(int32_t* slot) {
  int32_t l = slot[0], r = slot[1];
  // 64-bit: sums and differences of two S32 samples
  int64_t ml = (int64_t(st.ql) + l) / 2, mr = (int64_t(st.qr) + r) / 2;
  int64_t u = std::min(abs64(st.pl - ml), abs64(st.pr - mr));
  int64_t span = std::max(abs64(int64_t(st.ql) - l), abs64(int64_t(st.qr) - r));
  if (u > kSpike && 10 * u > 7 * span && st.votes[st.position] < 255) {
    st.votes[st.position]++;
    st.total++;
  }
  int s = near_votes();
  bool repair = st.votes[st.position] >= 2 && s >= 20 && uint64_t(s) * kCycle >= 6ull * st.total;
  slot[0] = repair ? int32_t(ml) : st.pl;
  slot[1] = repair ? int32_t(mr) : st.pr;
  st.position = (st.position + 1) % kCycle;
  if (--st.countdown == 0) {
    st.total = 0;
    for (uint8_t& v : st.votes) st.total += (v >>= 1);
    st.countdown = kDecayFrames;
  }
  return repair;
}

}  // namespace

void usbdeclick_read(snd_pcm_t* pcm, void* buffer, snd_pcm_sframes_t frames) {
  if (!settings_usb_declick()) {
    st.pcm = nullptr;
    return;
  }
  if (pcm != st.pcm) {
    if ((tuner_pcm_info(pcm) & ~kPcmMainRole) != kWanted) return;
    start(pcm);
  } else if (reinit.load(std::memory_order_relaxed)) {
    start(pcm);
  }
  if (!buffer || frames < 1) return;
  auto* f = static_cast<int32_t*>(buffer);
  uint32_t repaired = 0;
  for (snd_pcm_sframes_t i = 0; i < frames; i++) {
    int32_t* slot = f + 2 * i;
    int32_t l = slot[0], r = slot[1];
    if (st.seen == 1) {
      slot[0] = st.pl;  // the first frame again: from here on the output is a frame late
      slot[1] = st.pr;
    } else if (st.seen >= 2) {
      repaired += step(slot);
    }
    if (st.seen < 2) st.seen++;
    st.ql = st.pl, st.qr = st.pr, st.pl = l, st.pr = r;
  }
  if (repaired) repaired_total.fetch_add(repaired, std::memory_order_relaxed);
}

void usbdeclick_close(snd_pcm_t* pcm) {
  if (pcm && pcm == st.pcm) reinit.store(1, std::memory_order_relaxed);
}

void usbdeclick_log() {
  uint32_t total = repaired_total.load(std::memory_order_relaxed);
  if (total == logged_total) return;
  bkn_log("usbdeclick: %u frames repaired (+%u)\n", total, total - logged_total);
  logged_total = total;
}

void usbdeclick_reset_for_tests() {
  st = {};
  reinit = 0;
  repaired_total = 0;
  logged_total = 0;
}
