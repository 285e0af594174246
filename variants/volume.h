// The volume overlay of the library for stock 1.3.0: on Sample Select, "Prev. Vol." with a level
// bar in the lower right corner (region 64) shows the preview volume K3 sets. When the stock
// draws in that corner itself, it shows only while SHIFT is held or for a second after K3 turned.
// The other library leaves all of this out: callers test the weak names before calling.
#pragma once
#include "core/common.h"

struct overlay_fb;
struct overlay_region;

// Joins region 64 to the overlay, with its painter and its step on the overlay thread.
[[gnu::weak]] void volume_init();

// The note chain's SHIFT fan-out; returns its argument.
[[gnu::weak]] BKN_EXPORT int overlay_shift(int on);
// A K3 turn no module took on Sample Select with an audio row: the shown volume follows at once.
BKN_EXPORT void overlay_note_k3(int value);
// The controller chain's last step for K3 (never consumes): with Sample Select shown, an audio
// row selected and no screen over it, notes the turn and sets the preview volume to value / 127.
[[gnu::weak]] void volume_k3_turned(int value);

// The preview volume of the stock's SampleFileAudition (0 to 1), -1 without one.
BKN_EXPORT float bkn_current_volume();
// Region 64's painter.
BKN_EXPORT void overlay_paint_volume(overlay_fb* fb, overlay_region* r);
// One cycle of the overlay's step, as the overlay thread runs it every 50 ms.
void volume_step();

// ---- the rules, apart from the stock and the screen ----

constexpr int kVolumeX = 228, kVolumeY = 213, kVolumeW = 74, kVolumeH = 21;
constexpr int kVolumeBarTop = 17;  // rows 17 to 20 hold the bar
constexpr int kVolumeMaskW = 66, kVolumeMaskH = 10;
constexpr int kVolumeK3Ms = 1000;  // a K3 turn shows the overlay over stock pixels this long

// White columns of the bar for a volume; a NaN, negative or too loud one stays inside 0 to 74.
int volume_columns(float volume);
// One colour channel under white of alpha a (0 to 255).
uint32_t volume_blend(uint32_t pixel, int alpha);
// The stock draws in the corner: more than 2 of the pixels have a channel of 64 or more.
int volume_covered(const uint32_t* pixels, int count);
int volume_show(int candidate, int covered, int shift, int64_t now_ms, int64_t k3_ms);
// Tests drive time; the default is CLOCK_MONOTONIC in milliseconds.
void volume_use_clock(int64_t (*now_ms)());
