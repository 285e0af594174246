// Pad Mix's strip knobs, run as posted jobs on the stock UI thread: the volume on K1 (scaled over
// a Multi Select set), the output route on K3 and a track's MIDI channel on SHIFT+K3.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/common.h"

// The stock calls the knob writes need beyond the model's; filled by padmix_knobs_init, faked by
// host tests.
struct padmix_knob_stock {
  // A live parameter write, no undo step.
  void (*write_param)(uintptr_t program, int target, int param, float value);
};
void padmix_knobs_use(const padmix_knob_stock* stock);
const padmix_knob_stock* padmix_knobs_used();
void padmix_knobs_init(uintptr_t base);  // padmix_knobs_a64.cpp

// The posted jobs; each clears its flag first.
void padmix_volume_write();
void padmix_output_write();
void padmix_midich_step();

// ---- the knob maths ----
constexpr int kPadmixMidiPositions = 18;  // Off, then channels 0 (global) to 16
constexpr int kPadmixMidiOff = 17;        // the side file's Off
constexpr int kPadmixRouteOptions = 34;
// The linear gain of a volume position (gain 1 at the unity position).
float padmix_gain_of(float volume);
// The route a knob value (0..127) points at among count routes, for a strip whose route is not
// among them.
int padmix_route_jump(int value, int count);
// A side-file channel (0 global, 1..16, 17 Off) and its knob position among the 18.
int padmix_midich_position(int channel);
int padmix_midich_of_position(int position);
// A selected strip's volume as the focus moves to `out` from `anchor`: in proportion, kept as
// it was when the anchor is at -inf, within 0..1.
float padmix_msel_scaled(float start, float out, float anchor);

// ---- the Multi Select volume gesture (padmix_volume.cpp) ----
// Starts or continues the gesture for the focus item of the level (anchor: the focus's volume
// before the move) and writes every item live: the focus to `out`, the others scaled. 0 when the
// focus is not among the selected items (the caller writes the focus alone).
int padmix_msel_volume_move(int level, int focus, float anchor, float out);
