/*
 * Looks up a strip's mute group and MIDI channel, and turns the channel into a short text and a
 * bar fill. Tracks are found in the side file by name and submixes by number, while a pad's group
 * comes from the stock parameters unless a pending edit covers it.
 */
#include "mixer/padmix/padmix_texts.h"

#include <cstdio>

#include "core/sidecar.h"
#include "mixer/padmix/padmix.h"
#include "mixer/padmix/padmix_turns.h"

namespace {

constexpr int kTrackNameMax = 64;

}  // namespace

int padmix_strip_grp(int kind, int number, uintptr_t program, uintptr_t track, int* count) {
  if (count) *count = kind == PMK_PAD ? kPadmixPadGroups : kPadmixGroups;
  if (kind == PMK_PAD) {
    int pending = program ? padmix_mutegrp_pending(program, number) : -1;
    // A pending group wins over the stock value, so readers see the turn before its commit.
    if (pending >= 0) return pending;
    const padmix_stock* S = padmix_stock_used();
    if (number < 0 || number > 127 || !program) return 0;
    return S && S->param_value ? padmix_pad_group(program, number) : -1;
  }
  if (kind == PMK_SUBMIX) return sidecar_submixgrp(number);
  if (kind == PMK_TRACK) {
    char name[kTrackNameMax];
    return padmix_name_of(track, name, sizeof name) > 0 ? sidecar_mutegrp(name) : -1;
  }
  return -1;
}

int padmix_strip_midich(int kind, uintptr_t track) {
  char name[kTrackNameMax];
  if (kind != PMK_TRACK || !track || padmix_name_of(track, name, sizeof name) <= 0) return -1;
  return sidecar_midich(name);
}

float padmix_midich_text(int channel, char* buf, size_t size) {
  if (buf && size) {
    if (channel == kMidichGlobal) snprintf(buf, size, "Glob.");
    else if (channel == kMidichOff) snprintf(buf, size, "Off");
    else snprintf(buf, size, "Ch %d", channel);
  }
  // Global fills 1/17 and channel 16 fills 17/17; Off is split off because 18/17 would overrun the
  // bar.
  return channel == kMidichOff ? 0.0f : float(channel + 1) / float(kMidichOff);
}
