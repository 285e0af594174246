// Key roots of pads: a pad's root note lives in its stock key root cell (0 default, 1 Off, 2 to
// 128 root + 1), written as the undo step "Keys Root"; SHIFT with K1 and K2 on the Sample screen
// turns the selected pad's root and its sample's key, shown over the two knobs.
#pragma once
#include "core/common.h"

BKN_EXPORT int keys_pad_root(int pad) BKN_WEAK;  // the root, -1 none
BKN_EXPORT int keys_current_root() BKN_WEAK;     // the selected pad's
// Stock UI thread: the stored value 0-128 into the instrument's cell.
BKN_EXPORT void keys_root_set(uintptr_t instr, int root) BKN_WEAK;
// Any thread: -1 (Off) or 1-127 for the selected pad, written on the UI thread.
BKN_EXPORT void keys_set_root_post(int root) BKN_WEAK;
// Tags a note event for the record path: 1 when tagged.
BKN_EXPORT int keys_rec_mark(uintptr_t event, int note) BKN_WEAK;
BKN_EXPORT void keys_log_roots(int first, int last) BKN_WEAK;
BKN_EXPORT int keys_ui_cc(int controller, int value, int shift) BKN_WEAK;
BKN_EXPORT void keys_ui_shift(int state) BKN_WEAK;
void keys_init(uintptr_t base, int verbose);
// "keys-nrsend" is to redirect Note Repeat's send (the module listed, the call known).
BKN_EXPORT int keys_nrsend_planned() BKN_WEAK;

// ---- the pure rules ----

constexpr int kKeysPendingMs = 500, kKeysKnobMs = 1000;
// The root a stored value reports, default_root for 0.
int keys_root_of(int stored, int default_root);
// A root turn from base by step: the new stored value, or -1 for no change.
int keys_root_turn(int base, int step);
// A key turn of the knob's value 0-24 (0 Off, 1-12 major C-B, 13-24 minor C-B): new value or -1.
int keys_key_turn(int base, int step);
// The knob's key value of a sample key (pitch from A, mode 1/2) heard with the pad's shift.
int keys_key_value(int has, int pitch, int mode, int shift);
// The sample key a knob value writes (0: clears, returns 0): pitch from A as heard, its mode,
// and the pitch stored on the sample, lowered by the pad's shift.
int keys_key_of_value(int value, int shift, int* heard_pitch, int* mode, int* stored_pitch);
int keys_encoder_step(int value);
// Note name and octave ("C3" for 60); "Off" for a note outside 0-127.
void keys_note_text(int note, char* out, size_t size);
void keys_root_text(int stored, int default_root, char* out, size_t size);
void keys_key_text(int value, char* out, size_t size);
int keys_redraw_key(int stored, int key_value, int focus, int default_root);
// The "rootget" line: the selected pad's value, then pad:value pairs while they fit.
void keys_roots_line(char* out, size_t size, int current, int first, int last, int (*stored)(int pad));
// The MIDI keyboard on the selected pad: what a keyboard note does to the pad's event.
enum keys_map_action { kKeysKeep, kKeysTune, kKeysSlice, kKeysSilent };
struct keys_mapping {
  keys_map_action action;
  int value;  // semitones, or the slice
};
int keys_keyboard_source(int32_t source);
// stored: the pad's root cell (-1 unreadable); slices: the sample's slice count.
keys_mapping keys_map_note(int note, int stored, int default_root, int slices_on, int slices);
// The slice count of the pad instrument's first-layer sample, 0 when it cannot be read.
int keys_slice_count(uintptr_t instr);
// Note Repeat's source of the event's note from the sender's per-note table (at note + 128);
// kKeysNoSource without a table or for a negative note.
constexpr int32_t kKeysNoSource = 0x7FFFFFFF;
int32_t keys_nr_source(uintptr_t sender, uintptr_t event);
// Runs call with the note table entry holding mapped, then puts the entry back unless someone
// changed it meanwhile: the stock call's result.
int keys_with_entry(int32_t* entry, int32_t mapped, int (*call)(void* arg), void* arg);
// The record tag of a note event: tag = note + 1, check = tag XOR the mask both sides share.
constexpr uint8_t kKeysRecTagMask = 0xA5;
constexpr int kKeysTickMoves = 16;
// Fills tag and check for note 0-127: 1, else 0.
int keys_rec_tag(int note, uint8_t out[2]);
// The note a tag and check name, -1 when they are no tag.
int keys_rec_untag(const uint8_t tag[2]);
// Two variation blocks (from the variation mask on) sound the same tone: the same tune flag and
// tune, the same slice flag and slice.
int keys_same_tone(const uint8_t* a, const uint8_t* b);
// The record writer's pending event set for the event list `owner`: its ordered map (from lists
// to sets) walked from the root at most 64 steps once its header holds; 0 none.
uintptr_t keys_pending_set(uintptr_t writer, uintptr_t owner);
// 1 when the event set (ordered by tick) holds a note event of `note` at `tick` whose tone (the
// 18 variation bytes) is not `tone`: a descent of at most 64 levels, at most 64 events on.
int keys_tick_collides(uintptr_t set, int64_t tick, int note, const uint8_t* tone);
// The tick a tone is stored at: start when nothing else sounds there, else the nearest free tick
// forward (below bound when bound >= 1, at most 16 on), then backward (not below 0, at most 16
// back), else start. collides(tick, arg): another tone lies there.
int64_t keys_free_tick(int64_t start, int64_t bound, int (*collides)(int64_t tick, void* arg), void* arg);
// The key probe's ring (verbose logging only): writers on any thread claim a free slot at the
// write counter, the log thread takes them in order; a full slot counts a lost event.
constexpr int kKeysProbeSlots = 256;
struct keys_probe_slot {
  uint32_t state;  // 0 free, 1 full (written last)
  uint32_t kind;
  int64_t tid;
  unsigned char data[120];
};
struct keys_probe_ring {
  keys_probe_slot slots[kKeysProbeSlots];
  uint32_t write, read, lost;
};
int keys_probe_put(keys_probe_ring* ring, uint32_t kind, int64_t tid, const void* data, size_t size);
int keys_probe_take(keys_probe_ring* ring, keys_probe_slot* out);
// The 210 x 26 label over K1 and K2.
constexpr int kKeysLabelW = 210, kKeysLabelH = 26, kKeysLabelY = 212;
void keys_draw_label(uint32_t* pixels, int stored, int key_value, int focus, int default_root);
