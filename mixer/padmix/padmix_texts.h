// The small values Pad Mix and the mixer views show for a strip: its mute group and MIDI channel.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/common.h"

// Strip kinds as the mixer views count them; any other kind (master, input) has neither value.
enum padmix_strip_kind : int { PMK_TRACK = 0, PMK_SUBMIX = 1, PMK_PAD = 3 };
constexpr int kPadmixGroups = 8;  // of a track or a submix (a pad's: kPadmixPadGroups)
constexpr int kMidichGlobal = 0, kMidichOff = 17;

// The strip's mute group (a pending pad Mute Grp counts), -1 when it has none; `count` gets the
// number of groups of the kind. number: the pad (kind 3) or the submix 1..8 (kind 1).
BKN_EXPORT int padmix_strip_grp(int kind, int number, uintptr_t program, uintptr_t track, int* count);
// A track's MIDI channel from the side file (0 global, 1..16, 17 off), -1 for any other strip.
BKN_EXPORT int padmix_strip_midich(int kind, uintptr_t track);
// The channel's text into buf; returns the fill of the channel bar (0..1).
BKN_EXPORT float padmix_midich_text(int channel, char* buf, size_t size);
