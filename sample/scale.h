// Scale mode for 16 Levels: its tables and the rules that give each pad its tune, its chord
// tones and chord name, the arpeggiator's steps and the pad a recorded 16 Levels note belongs
// to; in the stock, the 16 Levels mapping and the button's entry and exit.
#pragma once
#include "core/common.h"

BKN_EXPORT int scale_l16_on() BKN_WEAK;         // the SixteenLevels object is known and on
BKN_EXPORT uintptr_t scale_l16_obj() BKN_WEAK;  // as the button last saw it, or 0
// The pad 0-15 that a recorded 16 Levels note event belongs to, or -1.
BKN_EXPORT int scale_l16_level(uintptr_t levels, uintptr_t event) BKN_WEAK;
// Pad 0-15 flashed white (on) or back: 1 when its light was repainted.
BKN_EXPORT int scale_l16_flash(int pad, int on) BKN_WEAK;
void scale_init(uintptr_t base);

struct scale_def {
  const char* name;
  int count;
  int intervals[12];
};
struct chord_shape {
  const char* name;
  int count;
  int offsets[5];  // scale degrees above the pad's; 100 the pad's note an octave up
};
struct chord_quality {
  uint32_t mask;  // bit n: a tone n semitones above the pad's note
  const char* suffix;
};
extern const scale_def kScaleDefs[10];
extern const chord_shape kChordShapes[10];
extern const chord_quality kChordQualities[22];
extern const char* const kScaleNoteNames[12];
extern const char* const kArpModeNames[9];

// What the tunes depend on: key 0-11 (C = 0), scale type, octave 0-4 (2 unshifted), chord, and
// the source pad's root (-1 none).
struct scale_params {
  int key, type, octave, chord, root;
};
// The key's distance from the root, folded to -6..5.
int scale_key_shift(int key, int root);
int scale_tune(const scale_params& p, int pad);  // unclamped
int scale_chord_tone(const scale_params& p, int pad, int offset);
int scale_clamp_tune(int tune);  // -120..120
// The pad's chord tones (unclamped), the pad's own tune first; their count.
int scale_pad_tones(const scale_params& p, int pad, int* out, int max);
// The chord's name on the pad ("C", "Dm", "C E A"), into out.
void scale_chord_name(const scale_params& p, int pad, char* out, size_t size);

// What passes from one hook to the next in the same stock call chain on this thread: the arp's
// forced pad (-1 none) and tune for the next mapping, the mapped event whose chord tones follow
// and its pad, the pad-light call in progress.
struct scale_call_context {
  int forced_pad = -1, forced_tune = 0;
  uintptr_t chord_event = 0;
  int chord_pad = -1;
  uintptr_t light = 0;
  int light_pad = -1;
};
// The map hook's answer for pad (mod 16): 1 with the tune to write, 0 to leave the stock's.
// Takes the forced pad and tune and clears the chord source; a chord remembers the event.
int scale_map_decide(scale_call_context* c, const scale_params& p, int on_tune, int pad, uintptr_t event, int* tune);
// The chord's sends, in order: the event as it reached this link, then one copy of it for each
// tone of the chosen chord (at least one) with the tone's clamped tune, the copies tagged with
// the source note in order until one cannot be. The last send's result.
struct scale_chord_ops {
  void* ctx;
  void (*set_tune)(void* ctx, uintptr_t copy, int tune);
  int (*mark)(void* ctx, uintptr_t copy, int note);  // 1 tagged
  int (*send)(void* ctx, uintptr_t event, int copy);
};
int scale_chord_send(const scale_chord_ops& ops, const scale_params& p, int pad, int source_note, uintptr_t event,
                     size_t event_size);
// Note Repeat's send (sender, a, b, c, event) with the chord tones, while Scale's chord hook on
// it is live: "keys-nrsend" calls it in place of the stock send, or null.
using scale_nr_send_fn = int (*)(uintptr_t sender, uint64_t a, uint64_t b, uint64_t c, uintptr_t event);
BKN_EXPORT scale_nr_send_fn scale_nr_link() BKN_WEAK;
// "keys-nrsend" could not redirect the call: Scale redirects it itself.
BKN_EXPORT void scale_nr_alone() BKN_WEAK;
// The colour a 16 Levels pad light gets: from the stock's, with the flash bit and Scale on.
constexpr uint32_t kScaleViolet = 0xA000FF, kScaleOrange = 0xFF4000, kScaleWhite = 0xFFFFFF;
uint32_t scale_light_colour(uint32_t stock, int flashed, int orange_ok, float* level);

// The arpeggiator's step state: step counter (-1 restart), random seed, the last call's time
// and the interval before it.
struct scale_arp_state {
  int counter = -1;
  uint32_t seed = 1;
  int64_t last_ms = 0, interval_ms = 0;
};
struct scale_arp_entry {
  int tune, held;
};
// The tones of the held entries (indexes 0-63 whose value is above 0) in ascending tune, each
// tune once: their count (at most 320).
int scale_arp_tones(const scale_params& p, const float* held, int held_count, scale_arp_entry* out);
// The position of step F over G positions in the mode (the seed moves in mode 8).
int scale_arp_position(int mode, int counter, int positions, uint32_t* seed);
// A new step at time now: the chosen entry's held index (-1 none) and its tune.
int scale_arp_step(scale_arp_state* s, const scale_params& p, int mode, int octaves, const float* held,
                   int held_count, int64_t now_ms, int* tune);

// The page: the encoder's one step (-1 no change), the grid (320 x 124), the "Grid" label over
// B2 (107 x 32) and the knob panel (320 x 40; arrows: the knobs' takeover indicators).
constexpr int kScaleGridW = 320, kScaleGridH = 124, kScaleLabelW = 107, kScaleLabelH = 32;
int scale_page_step(int current, int count, int value);
void scale_draw_grid(uint32_t* pixels, const scale_params& p);
void scale_draw_label(uint32_t* pixels, int grid_on);
void scale_draw_panel(uint32_t* pixels, const scale_params& p, int arp, int arp_octaves, int shift, int focus,
                      const float* arrows);
BKN_EXPORT int scale_ui_cc(int controller, int value, int shift) BKN_WEAK;
BKN_EXPORT int scale_note(int note, int pressed, int shift) BKN_WEAK;
BKN_EXPORT int scale_ui_shift(int state) BKN_WEAK;

// The pad 0-15 a recorded 16 Levels event belongs to, or -1. type: 0 Velocity, 1 Tune, 2 Filter,
// 3 Layer; the event's velocity 0..1, filter byte and tune byte (semitones + 120) with their
// flags; scale: Scale mode on; chromatic: the stock's scale choice is Chromatic; base pad.
struct scale_l16_event {
  float velocity;
  int has_filter, filter;
  int has_tune, tune_byte;
  int sliced;
};
int scale_l16_level_of(int type, const scale_l16_event& e, int scale_on, const scale_params& p, int chromatic,
                       int base);
