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
#include "mixer/fxwords.h"
#include "sample/keys.h"
#include "sample/keys5probe.h"
#include "sample/probering.h"

namespace L = stock_layout;

namespace {

k5_ring ring;
void (*note_release)(uintptr_t part, uint64_t a, uint64_t b, uint64_t value, int note);
void (*note_off)(uintptr_t part, uint64_t a, uint64_t b, int note, uint64_t value);
int (*play_pad)(uintptr_t owner, int pad, int zero, int velocity);
constexpr size_t kMaxVoices = 1024;

// The note-off in progress on this thread, for the releases it makes: its held-note record's
// tone when the record names its note.
struct off_context {
  int active, known;
  uint64_t ra, note;
  uint8_t mods[kK5Mods];
};
thread_local off_context off;

template <class T>
void put(k5_kind kind, const T& e) {
  k5_put(&ring, kind, probering_tid(), &e, sizeof e);
}

// The stock passes its own voice part: read directly, as the stock's release does.
bool gated(uintptr_t voice) {
  return (fxwords_get<uint8_t>(voice, L::pvoice_active) & 1) &&
         fxwords_get<uint32_t>(voice, L::pvoice_state) != L::pvoice_released;
}
bool held(uintptr_t part, int note) {
  return (fxwords_get<uint64_t>(part, L::vpart_held + 8 * size_t(note / 64)) >> (note % 64)) & 1;
}

// The part's voices of the note and value (at most kMaxVoices looked at); their count.
template <class F>
int each_voice(uintptr_t part, int note, uint64_t value, F f) {
  uintptr_t begin = fxwords_get<uintptr_t>(part, L::vpart_voices);
  uintptr_t end = fxwords_get<uintptr_t>(part, L::vpart_voices_end);
  size_t n = end > begin ? (end - begin) / sizeof(uintptr_t) : 0;
  int count = 0;
  for (size_t i = 0; i < n && i < kMaxVoices; i++) {
    uintptr_t v = fxwords_get<uintptr_t>(begin, 8 * i);
    if (v && fxwords_get<int32_t>(v, L::pvoice_note) == note && fxwords_get<uint64_t>(v, L::pvoice_value) == value)
      f(v, count++);
  }
  return count;
}

// The note-level release: the voices of the note before, the stock release, those still gated.
void rel_wrap(uintptr_t part, uint64_t a, uint64_t b, uint64_t value, int note) {
  if (!part || note < 0 || note > 127) return note_release(part, a, b, value, note);
  const bool own = off.active && off.note == uint64_t(note);
  const uint64_t bits = held(part, note) ? 1 : 0;
  int same = 0;
  k5_voice entries[kK5Voices];
  int voices = each_voice(part, note, value, [&](uintptr_t v, int i) {
    uint8_t mods[kK5Mods];
    memcpy(mods, reinterpret_cast<const void*>(v + L::pvoice_tone), sizeof mods);
    bool eq = own && off.known && keys_same_tone(mods, off.mods);
    if (eq && gated(v)) same++;
    if (i >= kK5Voices) return;
    entries[i] = k5_voice{v, uint64_t(note), gated(v), fxwords_get<uint32_t>(v, L::pvoice_state), eq, {}};
    memcpy(entries[i].mods, mods, sizeof mods);
  });
  k5_rel rel{part, uint64_t(note), own ? off.ra : 0, fxwords_get<uint32_t>(part, L::vpart_flag), bits, uint64_t(voices),
             {}};
  if (own) memcpy(rel.rec_mods, off.mods, sizeof rel.rec_mods);
  put(kK5Rel, rel);
  for (int i = 0; i < voices && i < kK5Voices; i++) put(kK5Voice, entries[i]);
  note_release(part, a, b, value, note);
  int after = 0;
  each_voice(part, note, value, [&](uintptr_t v, int) { after += gated(v); });
  put(kK5RelEnd, k5_rel_end{part, uint64_t(note), uint64_t(voices), uint64_t(same), uint64_t(after), bits});
}

// (part, a, b, note, value): the value names the track the note came on; the held-note record is
// the one a known caller left for this note.
void off_wrap(uintptr_t part, uint64_t a, uint64_t b, int note, uint64_t value) {
  const off_context saved = off;
  off = off_context{1, 0, uint64_t(__builtin_return_address(0)), uint64_t(uint32_t(note)), {}};
  k5_off e{off.ra, off.note, value, 0, -1, 0, {}};
  if (part && note >= 0 && note <= 127 && fxwords_get<int32_t>(part, L::vpart_ending_note) == note) {
    off.known = 1;
    memcpy(off.mods, reinterpret_cast<const void*>(part + L::vpart_ending_tone), sizeof off.mods);
    e.rec = part + L::vpart_ending_note;
    e.rec_note = note;
    memcpy(e.rec_mods, off.mods, sizeof e.rec_mods);
    // The record keeps no track: that of a voice of the note sounding its tone.
    each_voice(part, note, value, [&](uintptr_t v, int) {
      if (!e.rec_track && keys_same_tone(reinterpret_cast<const uint8_t*>(v + L::pvoice_tone), off.mods))
        e.rec_track = fxwords_get<uint64_t>(v, L::pvoice_value);
    });
  }
  put(kK5Off, e);
  note_off(part, a, b, note, value);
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
    if (uint32_t lost = __atomic_exchange_n(&ring.lost, 0, __ATOMIC_RELAXED))
      bkn_log("k5: %u events lost (ring full)\n", lost);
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
  wrap(base, SYM_stock_note_release, rel_wrap, note_release, "k5-rel");
  wrap(base, SYM_stock_note_off, off_wrap, note_off, "k5-off");
  wrap(base, SYM_stock_l16_play_pad, l16_wrap, play_pad, "k5-16l");
}
