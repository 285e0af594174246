// Chord voices. Every hook keeps its call state per thread and puts it back after the stock call,
// so the audio, sequencer and UI threads and nested stock calls each see their own. The pad tone
// lists are written by the thread that plays the pads and read by the release filter; the stock
// objects are read in place once the voice part is known (the release path cannot afford a
// checked read per voice).
#include "sample/keyschord.h"

#include <string.h>

#include <atomic>

#include "core/builds/layout.h"
#include "mixer/fxwords.h"

namespace L = stock_layout;

namespace {

constexpr uint64_t kAddressBits = (uint64_t(1) << 48) - 1;  // above them: pointer-authentication bits

struct tone {
  uint8_t b[L::tone_size];
};
struct tone_list {
  int32_t count;
  tone tones[kKeyschordTones];
};

// Bytes 14 and 15 take no part in the comparison, so two tones that differ just there count as the
// same tone.
bool same(const tone& x, const tone& y) { return !memcmp(x.b, y.b, 14) && !memcmp(x.b + 16, y.b + 16, 2); }
bool has_tune(const tone& t) { return t.b[0] & 1; }
bool has_slice(const tone& t) { return t.b[1] & 0x80; }
// The stored byte is the tune plus 120: a byte of 127 gives 7 and 113 gives -7. Without the tune
// bit the result is kKeyschordNoTune, whatever the byte holds.
int tune_of(const tone& t) { return has_tune(t) ? int(t.b[2]) - 120 : kKeyschordNoTune; }

const keyschord_stock* stock;
std::atomic<bool> off_installed{false}, active{false};
tone_list pads[kKeyschordPads];
std::atomic<uint32_t> filtered{0}, live{0}, kept_total{0};
std::atomic<int> l16_offs{0};

// Pairs with the release store in set_count: a reader that sees a count also sees the tones
// written before it was stored.
int count_of(int pad) { return __atomic_load_n(&pads[pad].count, __ATOMIC_ACQUIRE); }
void set_count(int pad, int n) { __atomic_store_n(&pads[pad].count, n, __ATOMIC_RELEASE); }
bool has_list(int pad) {
  int c = count_of(pad);
  return c >= 1 && c <= kKeyschordTones;
}

struct context {
  int off_note = -1;
  bool known = false, pad_release = false;
  tone released{};
  bool in_call = false, note_on = false, first_off_pending = false;
  int pad = -1;
  bool keep = false;
  int mode = 0;  // 0 none; 1 the released tone; 2 the pad's list; 3 the released tone's kind
  tone_list filter{};
};
thread_local context ctx;

tone tone_at(uintptr_t address) {
  tone t;
  memcpy(t.b, reinterpret_cast<const void*>(address), sizeof t.b);
  return t;
}

bool in_list(const tone& t, const tone_list& list) {
  for (int i = 0; i < list.count && i < kKeyschordTones; i++)
    if (same(t, list.tones[i])) return true;
  return false;
}

// Mode 3: the voice carries the released tone's kind of variation with another value.
bool other_of_kind(const tone& voice, const tone& released) {
  // A slice takes precedence over a tune. With a released tune byte of 127, a voice at 123
  // qualifies; a voice without the tune bit does not.
  if (has_slice(released)) return has_slice(voice) && voice.b[17] != released.b[17];
  return has_tune(voice) && voice.b[2] != released.b[2];
}

// The per-voice rule of an installed filter: whether the voice keeps sounding.
bool keeps(const tone& voice, int mode, const tone_list& list, int pad) {
  // Listed tones are the ones being released, so this test comes first. Beyond it mode 1 keeps the
  // rest, mode 2 keeps a voice whose tone another pad still lists, and mode 0 keeps none.
  if (in_list(voice, list)) return false;
  if (mode == 1) return true;
  if (mode == 3) return list.count > 0 && other_of_kind(voice, list.tones[0]);
  if (mode == 2)
    for (int p = 0; p < kKeyschordPads; p++)
      if (p != pad && has_list(p) && in_list(voice, pads[p])) return true;
  return false;
}

bool owner_ok(uintptr_t owner) {
  if (!owner || fxwords_get<uint32_t>(owner, L::vpart_flag) != 0) return false;
  if (!stock->class_check) return true;
  uintptr_t program = fxwords_get<uintptr_t>(owner, L::vpart_program);
  return program && fxwords_get<uintptr_t>(program, 0) == stock->drum_vtable;
}

bool voice_matches(uintptr_t v, int note, uint64_t value) {
  return v && (fxwords_get<uint8_t>(v, L::pvoice_active) & 1) && fxwords_get<int32_t>(v, L::pvoice_note) == note &&
         fxwords_get<uint64_t>(v, L::pvoice_value) == value;
}

// The bits lie in 64-bit words: note 70 is bit 6 of the second word. The note must be 0 to 127,
// which keyschord_rel checks before it comes here.
bool held_bit(uintptr_t owner, int note) {
  auto* word = reinterpret_cast<uint64_t*>(owner + L::vpart_held + 8 * size_t(note / 64));
  return (__atomic_load_n(word, __ATOMIC_RELAXED) >> (note % 64)) & 1;
}
// The count goes up together with the bit, so call this just when the bit is clear, or a note
// already counted is counted twice.
void put_back_held(uintptr_t owner, int note) {
  auto* word = reinterpret_cast<uint64_t*>(owner + L::vpart_held + 8 * size_t(note / 64));
  __atomic_fetch_or(word, uint64_t(1) << (note % 64), __ATOMIC_RELAXED);
  __atomic_fetch_add(reinterpret_cast<uint32_t*>(owner + L::vpart_held_count), 1u, __ATOMIC_RELAXED);
}

// Leaves the mode and list in ctx for the stock release, during which keyschord_voice reads them.
// The old ones come back afterwards, so a nested release does not disturb an outer one. Mode 0
// filters nothing.
void release_with(uintptr_t owner, uint64_t a, uint64_t b, uint64_t value, int note, int mode, const tone_list& list) {
  int saved_mode = ctx.mode;
  tone_list saved_list = ctx.filter;
  ctx.mode = mode;
  ctx.filter = list;
  stock->note_release(owner, a, b, value, note);
  ctx.mode = saved_mode;
  ctx.filter = saved_list;
}

bool another_list_starts_with_slice(int pad) {
  for (int p = 0; p < kKeyschordPads; p++)
    if (p != pad && has_list(p) && has_slice(pads[p].tones[0])) return true;
  return false;
}

}  // namespace

void keyschord_start(const keyschord_stock* s, int off, int on) {
  stock = s;
  off_installed.store(s && off);
  active.store(s && on);
}

keyschord_counts keyschord_counters() { return {filtered.load(), live.load(), kept_total.load(), l16_offs.load()}; }

// Picks a filter from the note-off's context, counts which voices of this note it would keep, and
// then runs the stock release with or without it. The count changes no voice; the keeping itself
// happens in keyschord_voice.
void keyschord_rel(uintptr_t owner, uint64_t a, uint64_t b, uint64_t value, int note) {
  if (!off_installed.load(std::memory_order_relaxed) || note < 0 || note > 127 || note != ctx.off_note ||
      !owner_ok(owner))
    return release_with(owner, a, b, value, note, 0, {});
  tone_list list{};
  int mode = 0, pad = ctx.pad;
  if (ctx.known) {
    list.count = 1;
    list.tones[0] = ctx.released;
    mode = 1;
  } else if (active.load(std::memory_order_relaxed) && ctx.pad_release && pad >= 0 && pad < kKeyschordPads &&
             has_list(pad)) {
    list = pads[pad];
    list.count = count_of(pad);
    mode = 2;
  } else {
    return release_with(owner, a, b, value, note, 0, {});
  }
  uintptr_t begin = fxwords_get<uintptr_t>(owner, L::vpart_voices);
  uintptr_t end = fxwords_get<uintptr_t>(owner, L::vpart_voices_end);
  size_t n = end > begin ? (end - begin) / sizeof(uintptr_t) : 0;
  if (n > kKeyschordMaxVoices) n = kKeyschordMaxVoices;
  uint32_t matching = 0, kept = 0;
  for (size_t i = 0; i < n; i++) {
    uintptr_t v = fxwords_get<uintptr_t>(begin, 8 * i);
    if (!voice_matches(v, note, value)) continue;
    tone t = tone_at(v + L::pvoice_tone);
    if (in_list(t, list)) matching++;
    else if (keeps(t, mode, list, pad)) kept++;
  }
  // No voice has exactly the released tone, so mode 1 would keep them all and release nothing.
  // Mode 3 keeps the voices with another value: for released tune 7 and voices at tune 3 and 10,
  // both stay, while a voice without a tune goes. The count restarts because the first pass used
  // mode 1's rule.
  if (mode == 1 && matching == 0 && (has_tune(list.tones[0]) || has_slice(list.tones[0]))) {
    mode = 3;
    kept = 0;
    for (size_t i = 0; i < n; i++) {
      uintptr_t v = fxwords_get<uintptr_t>(begin, 8 * i);
      if (voice_matches(v, note, value) && other_of_kind(tone_at(v + L::pvoice_tone), list.tones[0])) kept++;
    }
  }
  // With nothing to keep, the stock release runs unfiltered. So it does in mode 1 when no voice
  // matches and the tone has no tune or slice to compare, where the filter would hold back every
  // voice of the note.
  if (kept == 0 || (mode == 1 && matching == 0)) {
    // No voice stays here, yet ctx.keep makes the next keyschord_held skip the stock's clearing
    // while another pad's list still starts with a slice.
    if (mode == 2 && has_slice(list.tones[0]) && another_list_starts_with_slice(pad)) ctx.keep = true;
    return release_with(owner, a, b, value, note, 0, {});
  }
  // Read before the stock call, because the bit is put back only if it was set before and is gone
  // afterwards. Kept voices still sound, so the note has to stay marked as held.
  bool was_held = held_bit(owner, note);
  release_with(owner, a, b, value, note, mode, list);
  if (was_held && !held_bit(owner, note)) put_back_held(owner, note);
  if (mode == 2) {
    ctx.keep = true;
    live.fetch_add(1, std::memory_order_relaxed);
  } else {
    filtered.fetch_add(1, std::memory_order_relaxed);
  }
  kept_total.fetch_add(kept, std::memory_order_relaxed);
}

// Returning without the stock call is what keeps a voice sounding. Outside a filtered release
// ctx.mode is 0 and the call passes straight on, as it does for an inactive voice.
void keyschord_voice(uintptr_t voice, int how, int zero, float time) {
  if (ctx.mode != 0 && voice && (fxwords_get<uint8_t>(voice, L::pvoice_active) & 1) &&
      keeps(tone_at(voice + L::pvoice_tone), ctx.mode, ctx.filter, ctx.pad))
    return;
  stock->voice_release(voice, how, zero, time);
}

void keyschord_off(uintptr_t return_address, uintptr_t owner, uint64_t a, uint64_t b, int note, uint64_t value) {
  // Strips the upper bits and the load base, so the address compares with the offsets in callers.
  // The ending tone counts only if the ending note is this note too, so a tone left from another
  // note is not taken.
  uintptr_t offset = (return_address & kAddressBits) - stock->base;
  bool record = false;
  tone released{};
  for (uintptr_t site : stock->callers)
    if (site && offset == site && owner && fxwords_get<int32_t>(owner, L::vpart_ending_note) == note) {
      record = true;
      released = tone_at(owner + L::vpart_ending_tone);
    }
  const int saved_note = ctx.off_note;
  const bool saved_known = ctx.known, saved_keep = ctx.keep, saved_release = ctx.pad_release;
  const tone saved_tone = ctx.released;
  // first_off_pending is not put back below: once taken it stays used up until keyschord_16l
  // restores its own copy, so one pad release marks just its first such note-off.
  if (!record && ctx.in_call && !ctx.note_on) {
    ctx.pad_release = ctx.first_off_pending;
    if (ctx.first_off_pending) {
      ctx.first_off_pending = false;
      l16_offs.fetch_add(1, std::memory_order_relaxed);
    }
  } else {
    ctx.pad_release = false;
    if (record) ctx.released = released;
  }
  ctx.keep = false;
  ctx.off_note = note;
  ctx.known = record;
  stock->note_off(owner, a, b, note, value);
  ctx.off_note = saved_note;
  ctx.known = saved_known;
  ctx.keep = saved_keep;
  ctx.pad_release = saved_release;
  ctx.released = saved_tone;
}

void keyschord_held(uintptr_t owner, int note) {
  if (ctx.keep) {
    ctx.keep = false;
    return;
  }
  stock->held(owner, note);
}

int keyschord_mods(uintptr_t levels, int pad, uintptr_t event) {
  int r = stock->map_pad(levels, pad, event);
  if (event && ctx.in_call && ctx.note_on && ctx.pad == pad) keyschord_add_tone(event);
  return r;
}

int keyschord_16l(uintptr_t owner, int pad, int zero, int velocity) {
  const context saved = ctx;
  ctx.in_call = true;
  ctx.note_on = velocity > 0;
  ctx.pad = pad;
  ctx.first_off_pending = true;
  bool ours = pad >= 0 && pad < kKeyschordPads;
  // A press empties the list before the stock call, so the tones added during it start at index 0.
  // A release empties it afterwards, because keyschord_rel still needs the list while the stock
  // call runs.
  if (ours && ctx.note_on) set_count(pad, 0);
  int r = stock->play_pad(owner, pad, zero, velocity);
  if (ours && !ctx.note_on) set_count(pad, 0);
  ctx.in_call = saved.in_call;
  ctx.note_on = saved.note_on;
  ctx.pad = saved.pad;
  ctx.first_off_pending = saved.first_off_pending;
  return r;
}

void keyschord_add_tone(uintptr_t event) {
  int p = ctx.pad;
  if (!event || !ctx.in_call || !ctx.note_on || p < 0 || p >= kKeyschordPads) return;
  int c = count_of(p);
  if (c < 0 || c >= kKeyschordTones) return;
  // The tone goes in before the count that covers it, so a reader that sees the new count finds
  // the tone. With a count of 2 it lands at index 2 and the count becomes 3. A full list drops
  // further tones.
  pads[p].tones[c] = tone_at(event + L::ev_varmask);
  set_count(p, c + 1);
}

int keyschord_live(int* pad, int* note_on) {
  if (!active.load(std::memory_order_relaxed) || !ctx.in_call) return 0;
  if (pad) *pad = ctx.pad;
  if (note_on) *note_on = ctx.note_on;
  return 1;
}

int keyschord_off_tune(int* tune) {
  // Known holds during a note-off whose tone was recorded. A tone without a tune still returns 1,
  // with kKeyschordNoTune in tune.
  if (!ctx.known) return 0;
  if (tune) *tune = tune_of(ctx.released);
  return 1;
}

int keyschord_pad_tunes(int pad, int* out, int max) {
  if (!active.load(std::memory_order_relaxed) || pad < 0 || pad >= kKeyschordPads || !out || max <= 0) return 0;
  int c = count_of(pad);
  if (c < 0 || c > kKeyschordTones) return 0;
  int n = c < max ? c : max;
  for (int i = 0; i < n; i++) out[i] = tune_of(pads[pad].tones[i]);
  return n;
}

int keyschord_pad_slice(int pad) {
  if (!active.load(std::memory_order_relaxed) || pad < 0 || pad >= kKeyschordPads || !has_list(pad)) return -1;
  const tone& t = pads[pad].tones[0];
  return has_slice(t) ? t.b[17] : -1;
}

int keyschord_keep_owner() {
  if (!active.load(std::memory_order_relaxed)) return 0;
  ctx.keep = true;
  return 1;
}
