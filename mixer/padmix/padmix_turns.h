// Pad Mix knob gestures that end as one undo step each: the Multi Select volume gesture, the pad
// Mute Grp, and the Out / Mute Grp batch, whose real change the Pad Mix history replays on Undo
// and Redo because the stock undo cannot restore it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/common.h"

enum padmix_batch_kind : int { PMB_OUT = 0, PMB_MUTEGRP = 1 };

// One item of an Out or Mute Grp batch.
struct padmix_hist_item {
  int32_t index;     // the Multi Select item (on the Submix level the 0-based submix)
  uintptr_t object;  // the strip's holder: the submix program, the track or the drum program
  uintptr_t owner;   // Pad level: the pad's instrument
  uint8_t before[32], after[32];  // a stock output-route record, or an int32 group
  char name[64];     // the track's name, to find the track again
};

// 1 when a Multi Select set applies on the level (controller 0: REC armed is not asked).
BKN_EXPORT int padmix_msel_active(int level, uintptr_t controller);
// Stages an Out (value: a stock output-route record) or Mute Grp (value: an int32 group) edit of
// the mask's items (null: the one item); 1 when `item` itself took the value.
BKN_EXPORT int padmix_batch_stage(int what, int level, const uint64_t* mask, int item, const void* value);
// The pending pad Mute Grp's group when it covers the program's pad, else -1.
BKN_EXPORT int padmix_mutegrp_pending(uintptr_t program, int pad);

// The three commits; each takes its pending flag first, so it runs at most once per gesture.
BKN_EXPORT void padmix_msel_volume_commit();
BKN_EXPORT void padmix_mutegrp_commit();
BKN_EXPORT void padmix_outgrp_commit();
// The Multi Select volume gesture's last change in milliseconds, 0 when none is pending.
BKN_EXPORT int64_t padmix_msel_volume_changed_ms();
// Drops the Multi Select volume gesture uncommitted and empties its item list: the next gesture
// inherits no written values.
BKN_EXPORT void padmix_msel_volume_forget();
