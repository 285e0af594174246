// The k5 probe's wraps and its log thread.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/patch.h"
#include "core/peek.h"
#include "core/thread.h"
#include "sample/keys5probe.h"
#include "sample/probering.h"

namespace L = stock_layout;

namespace {

k5_ring ring;
void (*voice_release)(uintptr_t voice, int word, int zero, float time);
void (*note_off)(uintptr_t owner, uint64_t a, uint64_t b, int note, uint64_t value);
int (*play_pad)(uintptr_t owner, int pad, int zero, int velocity);

// The note-off in progress on this thread, for the releases it makes.
struct off_context {
  int active;
  uint64_t ra, note;
  uint8_t mods[kK5Mods];
};
thread_local off_context off;

template <class T>
void put(k5_kind kind, const T& e) {
  k5_put(&ring, kind, probering_tid(), &e, sizeof e);
}

bool gated(uintptr_t voice) { return peek_u32(voice + L::pvoice_state, L::pvoice_released) != L::pvoice_released; }

void rel_wrap(uintptr_t voice, int word, int zero, float time) {
  const uint64_t note = off.active ? off.note : 0;
  const bool before = gated(voice);
  k5_rel rel{voice, note, off.active ? off.ra : 0, 0, 0, 1, {}};
  memcpy(rel.rec_mods, off.mods, sizeof rel.rec_mods);
  put(kK5Rel, rel);
  put(kK5Voice, k5_voice{voice, note, before, peek_u32(voice + L::pvoice_state, 0), 0, {}});
  voice_release(voice, word, zero, time);
  put(kK5RelEnd, k5_rel_end{voice, note, 1, before, gated(voice), 0});
}

// (owner, a, b, note, value): the value names the track the note came on.
void off_wrap(uintptr_t owner, uint64_t a, uint64_t b, int note, uint64_t value) {
  const off_context saved = off;
  off = off_context{1, uint64_t(__builtin_return_address(0)), uint64_t(uint32_t(note)), {}};
  put(kK5Off, k5_off{off.ra, off.note, value, 0, -1, 0, {}});
  note_off(owner, a, b, note, value);
  off = saved;
}

int l16_wrap(uintptr_t owner, int pad, int zero, int velocity) {
  put(kK5Levels, k5_levels{owner, uint64_t(uint32_t(pad)), float(velocity) / 127.0f});
  return play_pad(owner, pad, zero, velocity);
}

void thread_name(int64_t id, char* out, size_t size) {
  char path[48];
  snprintf(path, sizeof path, "/proc/self/task/%ld/comm", long(id));
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  ssize_t n = fd >= 0 ? read(fd, out, size - 1) : -1;
  if (fd >= 0) close(fd);
  if (n <= 0) n = 0;
  out[n] = 0;
  if (n && out[n - 1] == '\n') out[n - 1] = 0;
}

void* log_thread(void*) {
  for (;;) {
    usleep(50 * 1000);
    k5_slot s;
    while (k5_take(&ring, &s)) {
      char name[32], line[320];
      thread_name(s.tid, name, sizeof name);
      k5_format(s, name, line, sizeof line);
      bkn_log("%s", line);
    }
    if (uint32_t lost = __atomic_exchange_n(&ring.lost, 0, __ATOMIC_RELAXED)) bkn_log("k5: %u events lost (ring full)\n", lost);
  }
  return nullptr;
}

template <class F>
void wrap(uintptr_t base, stock_sym s, F* handler, F*& stock, const char* name) {
  if (stock_has(s)) stock = stock_wrap(base, s, handler, name);
}

}  // namespace

void keys5probe_init(uintptr_t base) {
  static bool done;
  if (done) return;
  done = true;
  if (thread_start_detached(log_thread, nullptr, 256 * 1024) != 0) {
    bkn_log("k5: log thread failed -- probe off\n");
    return;
  }
  wrap(base, SYM_stock_voice_release, rel_wrap, voice_release, "k5-rel");
  wrap(base, SYM_stock_note_off, off_wrap, note_off, "k5-off");
  wrap(base, SYM_stock_l16_play_pad, l16_wrap, play_pad, "k5-16l");
}
