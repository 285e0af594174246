/*
 * Works out pad roots and sample keys for the knobs, the label, keyboard notes and recording,
 * keeping no state between calls. Roots travel in their stored form and keys as a knob value from
 * 0 to 24; the turn functions change these numbers, and the text and drawing functions turn them
 * into what is shown. The later functions read the stock's ordered trees through peek calls, with
 * bounded walks so that a damaged link cannot trap them. keys_pending_set finds an event set,
 * keys_tick_collides searches such a set, and keys_free_tick looks for a free place using a
 * collision test passed in by the caller.
 */
#include "sample/keys.h"
#include "sample/probering.h"

#include <stdio.h>
#include <string.h>

#include "core/builds/layout.h"
#include "core/peek.h"
#include "ui/text.h"

namespace {
const char* const kNoteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
// Also right for negative values: -1 gives 11, where a plain % would give -1.
int mod12(int v) { return (v % 12 + 12) % 12; }
int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
constexpr uint32_t kWhite = 0xFFFFFF, kGrey = 0x808080;
}  // namespace

int keys_root_of(int stored, int default_root) {
  if (stored == 0) return default_root;
  // 61 gives note 60; 1 (Off) and anything out of range give -1.
  return stored >= 2 && stored <= 128 ? stored - 1 : -1;
}

int keys_root_turn(int base, int step) {
  if (step == 0 || base < 0) return -1;
  // Turning up out of default or Off jumps to 61, which is note 60, instead of starting at the
  // lowest notes: 0 with step 2 or 1 with step 1 gives 61, while 0 with step 1 stops at Off.
  int next = (base == 0 || base == 1) && base + step > 1 ? 61 : clamp(base + step, 0, 128);
  return next == base ? -1 : next;
}

int keys_key_turn(int base, int step) {
  if (step == 0) return -1;
  int next = clamp(base + step, 0, 24);
  // A turn against either end changes nothing and reports -1, so 24 with step 1 is no change.
  return next == base ? -1 : next;
}

int keys_key_value(int has, int pitch, int mode, int shift) {
  if (!has || pitch < 0 || pitch > 11 || (mode != 1 && mode != 2)) return 0;
  // Pitch 0 (A) becomes 9 counted from C; a shift of -2 makes it 7, so the value is 8, G major.
  int pc = mod12(mod12(pitch + 9) + shift);
  return mode == 1 ? pc + 1 : pc + 13;
}

int keys_key_of_value(int value, int shift, int* heard_pitch, int* mode, int* stored_pitch) {
  if (value <= 0 || value > 24) return 0;
  // Undoes keys_key_value: 8 gives pitch 10 counted from A, which is G. With a shift of -2 the
  // stored pitch is 12, wrapped to 0, the A it came from.
  int pitch = (mod12(value - 1) + 3) % 12;
  *heard_pitch = pitch;
  *mode = value <= 12 ? 1 : 2;
  *stored_pitch = mod12(pitch - shift);
  return 1;
}

// Reads a 7-bit two's complement step: 1 is one up, 127 is one down.
int keys_encoder_step(int value) { return value < 64 ? value : value - 128; }

void keys_note_text(int note, char* out, size_t size) {
  if (note < 0 || note > 127) snprintf(out, size, "Off");
  else snprintf(out, size, "%s%d", kNoteNames[note % 12], note / 12 - 2);
}

void keys_root_text(int stored, int default_root, char* out, size_t size) {
  char note[8];
  keys_note_text(keys_root_of(stored, default_root), note, sizeof note);
  // Brackets mark a root that comes from the default and not from the pad.
  if (stored == 0) snprintf(out, size, "(%s)", note);
  else snprintf(out, size, "%s", note);
}

void keys_key_text(int value, char* out, size_t size) {
  if (value <= 0 || value > 24) snprintf(out, size, "Off");
  else snprintf(out, size, "%s %s", kNoteNames[(value - 1) % 12], value <= 12 ? "maj" : "min");
}

// Packs what the label shows into one number that differs when the label would. With focus 0 to 3
// and key_value up to 24 the low part stays below 128, so it cannot run into stored; default roots
// start at 25601, above the highest stored case of 16484.
int keys_redraw_key(int stored, int key_value, int focus, int default_root) {
  if (stored != 0) return focus + 128 * stored + 4 * key_value + 1;
  return focus + 4 * key_value + 128 * default_root + 25601;
}

void keys_roots_line(char* out, size_t size, int current, int first, int last, int (*stored)(int pad)) {
  int n = snprintf(out, size, "keys: rootget cur %d |", current);
  if (first < 0) first = 0;
  if (last > 127) last = 127;
  // snprintf returns the length it wanted, so n can pass size after a cut pair. Testing n against
  // size ends the loop before size - n would wrap.
  for (int pad = first; pad <= last && n >= 0 && n < 388 && size_t(n) < size; pad++)
    n += snprintf(out + n, size - size_t(n), " %d:%d", pad, stored(pad));
}

// kKeysNoSource lies in the excluded top range, so a note without a source does not count as a
// keyboard's.
int keys_keyboard_source(int32_t source) { return source == 0x7FFFFFF6 || source <= 0x7FFFFFEF; }

keys_mapping keys_map_note(int note, int stored, int default_root, int slices_on, int slices) {
  int root = stored == 0 ? default_root : stored >= 2 && stored <= 128 ? stored - 1 : -1;
  if (root < 0 || note < 0 || note > 127) return {kKeysKeep, 0};
  int n = note - root;
  // With root 60 and 8 slices, note 63 plays slice 3, while 59 and 68 are silent. Outside 2 to
  // 8191 slices the note tunes the pad instead, 63 by +3.
  if (slices_on && slices >= 2 && slices <= 8191) return n < 0 || n >= slices ? keys_mapping{kKeysSilent, 0} : keys_mapping{kKeysSlice, n};
  return {kKeysTune, n};
}

int keys_slice_count(uintptr_t instr) {
  namespace L = stock_layout;
  uintptr_t sample = instr ? peek_ptr(instr + L::instr_layer_samples) : 0;
  uintptr_t begin = sample ? peek_ptr(sample + L::sample_slices) : 0, end = sample ? peek_ptr(sample + L::sample_slices + 8) : 0;
  // Covers an empty list as well as pointers that came back as 0.
  if (end <= begin) return 0;
  uintptr_t n = (end - begin) / L::slice_size;
  return n > 0x7FFFFFFF ? 0x7FFFFFFF : int(n);
}

int32_t keys_nr_source(uintptr_t sender, uintptr_t event) {
  namespace L = stock_layout;
  // The signed cast turns a note byte above 127 negative, which ends in kKeysNoSource.
  int note = event ? int(int8_t(peek_u32(event + L::ev_note, 0xFF) & 0xFF)) : -1;
  uintptr_t table = sender ? peek_ptr(sender + L::nrsend_sources) : 0;
  return table && note >= 0 ? int32_t(peek_u32(table + 4 * size_t(note + 128), uint32_t(kKeysNoSource))) : kKeysNoSource;
}

int keys_with_entry(int32_t* entry, int32_t mapped, int (*call)(void* arg), void* arg) {
  int32_t old = __atomic_load_n(entry, __ATOMIC_ACQUIRE);
  // Swaps only if the entry still holds what was just read. If another thread got in between, call
  // runs with that thread's value and nothing is put back.
  bool swapped = __atomic_compare_exchange_n(entry, &old, mapped, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
  int result = call(arg);
  int32_t now = mapped;
  if (swapped) __atomic_compare_exchange_n(entry, &now, old, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
  return result;
}

int keys_probe_put(keys_probe_ring* ring, uint32_t kind, int64_t tid, const void* data, size_t size) {
  return probering_put(ring, kind, tid, data, size);
}

int keys_probe_take(keys_probe_ring* ring, keys_probe_slot* out) { return probering_take(ring, out); }

void keys_draw_label(uint32_t* pixels, int stored, int key_value, int focus, int default_root) {
  memset(pixels, 0, sizeof(uint32_t) * kKeysLabelW * kKeysLabelH);
  if (focus == 0 || focus == 1) text_knob_focus(pixels, kKeysLabelW, kKeysLabelH, kKeysLabelY, focus, kWhite, kGrey);
  char root[16], key[16];
  keys_root_text(stored, default_root, root, sizeof root);
  keys_key_text(key_value, key, sizeof key);
  int note = stored < 0 ? -1 : keys_root_of(stored, default_root);
  // The bar shows the note as a share of 127, so 60 fills about 0.47; Off leaves it empty.
  text_knob_info(pixels, kKeysLabelW, kKeysLabelH, kKeysLabelY, 0, "Root", root, 0, note < 0 ? 0.0f : note / 127.0f,
                 kWhite, kGrey);
  text_knob_info(pixels, kKeysLabelW, kKeysLabelH, kKeysLabelY, 1, "Key", key, 0, key_value / 24.0f, kWhite, kGrey);
}

int keys_rec_tag(int note, uint8_t out[2]) {
  if (note < 0 || note > 127) return 0;
  // The + 1 keeps 0 from being a tag, so two zero bytes read as untagged. Note 60 gives 61 (0x3D)
  // with check 0x98.
  out[0] = uint8_t(note + 1);
  out[1] = uint8_t(out[0] ^ kKeysRecTagMask);
  return 1;
}

int keys_rec_untag(const uint8_t tag[2]) {
  if (tag[0] < 1 || tag[0] > 128 || tag[1] != uint8_t(tag[0] ^ kKeysRecTagMask)) return -1;
  return tag[0] - 1;
}

int keys_same_tone(const uint8_t* a, const uint8_t* b) {
  bool tune_a = a[0] & 1, tune_b = b[0] & 1, slice_a = a[1] & 0x80, slice_b = b[1] & 0x80;
  if (tune_a != tune_b || slice_a != slice_b) return 0;
  // The tune counts only when its flag is set, so leftover bytes behind a cleared flag make no
  // difference; the slice below follows the same rule.
  if (tune_a && a[2] != b[2]) return 0;
  return !slice_a || a[17] == b[17];
}

namespace {
constexpr int kKeysWalkSteps = 64;
namespace L = stock_layout;
// Passes 0 along, so chained lookups need no test at each step.
uintptr_t link(uintptr_t node, size_t field) { return node ? peek_ptr(node + field) : 0; }
bool tick_at(uintptr_t node, int64_t* tick) { return peek_bytes(tick, node + L::rb_value + L::ev_tick, sizeof *tick) == 0; }
// The in-order successor, each climb and descent bounded; 0 when a link is unreadable.
uintptr_t next_node(uintptr_t x) {
  // With a right subtree the successor is its leftmost node; without one it is the first ancestor
  // reached from a left child.
  uintptr_t y = link(x, L::rb_right);
  if (y) {
    for (int d = 0; d < kKeysWalkSteps; d++) {
      uintptr_t left = link(y, L::rb_left);
      if (!left) return y;
      y = left;
    }
    return 0;
  }
  y = link(x, L::rb_parent);
  for (int d = 0; y && x == link(y, L::rb_right); d++) {
    if (d == kKeysWalkSteps) return 0;
    x = y;
    y = link(y, L::rb_parent);
  }
  return link(x, L::rb_right) != y ? y : x;  // climbing out of the rightmost node ends at the header
}
}  // namespace

uintptr_t keys_pending_set(uintptr_t writer, uintptr_t owner) {
  if (!writer || !owner) return 0;
  const uintptr_t header = writer + L::recwriter_map + L::map_header;
  uintptr_t node = link(header, L::rb_parent);
  // Believes the tree only if the root points back to the header, both header links are set and
  // the count is not 0.
  if (!node || link(node, L::rb_parent) != header || !link(header, L::rb_left) || !link(header, L::rb_right) ||
      peek_ptr(header + L::map_count) == 0)
    return 0;
  for (int d = 0; node && node != header && d < kKeysWalkSteps; d++) {
    uintptr_t key = peek_ptr(node + L::rb_value);
    if (key == owner) return peek_ptr(node + L::rb_value + 8);
    // Smaller keys lie to the left, the same order the map was built with.
    node = link(node, owner < key ? L::rb_left : L::rb_right);
  }
  return 0;
}

int keys_tick_collides(uintptr_t set, int64_t tick, int note, const uint8_t* tone) {
  if (!set) return 0;
  const uintptr_t header = set + L::evset_header;
  uintptr_t x = link(header, L::rb_parent), first = 0;
  for (int d = 0; x && d < kKeysWalkSteps; d++) {
    int64_t t;
    if (!tick_at(x, &t)) return 0;
    if (t < tick) {
      x = link(x, L::rb_right);
    } else {
      // Remembers the best node so far and goes on to the left, so first ends as the leftmost
      // event at or after tick, even when several share it.
      first = x;
      x = link(x, L::rb_left);
    }
  }
  int n = 0;
  for (uintptr_t node = first; node && node != header && n < kKeysWalkSteps; node = next_node(node), n++) {
    int64_t t;
    unsigned char e[L::ev_size];
    if (!tick_at(node, &t) || t != tick || peek_bytes(e, node + L::rb_value, sizeof e) != 0) break;
    // The same note with the same tone is no collision; only a differing tone needs another tick.
    if (e[L::ev_kind] == L::ev_kind_note && (e[L::ev_note] & 0x7F) == note && !keys_same_tone(e + L::ev_varmask, tone))
      return 1;
  }
  return 0;
}

int64_t keys_free_tick(int64_t start, int64_t bound, int (*collides)(int64_t tick, void* arg), void* arg) {
  if (!collides(start, arg)) return start;
  // With start 100, bound 103 and 100 to 102 taken, this tries 101 and 102, then the backward loop
  // tries 99. A bound below 1 sets no limit, so the search runs to 116.
  for (int64_t t = start + 1; t <= start + kKeysTickMoves && (bound < 1 || t < bound); t++)
    if (!collides(t, arg)) return t;
  for (int64_t t = start - 1; t >= 0 && t >= start - kKeysTickMoves; t--)
    if (!collides(t, arg)) return t;
  return start;
}
