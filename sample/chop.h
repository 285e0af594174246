// Chop extensions: the stock Chop mode widened to 128 slices and Regions 32/64/128, with Link
// Slices per pad, Zero Snap, Threshold Max, the rechop question, the freeze to Manual and the
// lazy chop bank.
#pragma once
#include "core/common.h"

int chop_slice_count() BKN_WEAK;
int chop_pad() BKN_WEAK;
void chop_set_manual(uintptr_t instr) BKN_WEAK;
// Patches the slice limits, K3's range and the threshold limit, hooks Chop mode's functions and
// starts the poller (chop_a64.cpp).
void chop_init(uintptr_t base);
// SHIFT's state from the note dispatcher (returned); the raw K3 value, kept while the rechop
// question is open (returned, never consumed).
int chop_shift(int state);
int chop_k3_raw(int value);
// SHIFT + K3 in Chop mode sets the selected pad's Link Slices: 1 consumed.
int chop_cc(int controller, int value);

// A pad's parameter 611: -1 not set (follow the default), 0 Off, 1 On.
int chop_link_state(uint32_t bits);
// The value written for Off or On.
uint32_t chop_link_bits(int on);
// The pad's state, or the default when it is not set or unreadable (state -2).
int chop_link_effective(int state, int default_on);
// The K3 position a held-back raw K3 value replays: (m v + 63) / 127, m 7 extended else 4.
int chop_replay_position(int raw, int extended);
int chop_manual_position(int extended);
// The K3 position name for positions 0-7 ("" otherwise).
const char* chop_type_name(double position);
// The threshold limit's compare word.
uint32_t chop_thrmax_word(int limit);
// The bank after slice i (0-127) was played from a tap: the next bank when it fills the last
// pad of the shown bank, else -1 (no change).
int chop_bank_after_tap(int slice, int pending, int in_chop, int shown_bank);
// Bank A (0) when the shown bank holds none of n slices, else -1.
int chop_bank_check(int slices, int shown_bank);

// Pads with own slice edits: 32 entries, a new one taking the next (wrapping). 1 "has own edits",
// 0 "clean" (also for a pad without an entry). mark answers 1 when the state changed.
int chop_edit_state(uintptr_t instr);
int chop_edit_mark(uintptr_t instr, int state);
// Pads shown in Chop mode whose computed chop is to be frozen (16, under a lock): visit answers
// 0 added, 1 already listed, -1 list full; take moves out every entry but `keep` (0: all).
int chop_visit(uintptr_t instr, uintptr_t settings);
int chop_take_visited(uintptr_t keep, uintptr_t instr[16], uintptr_t settings[16]);
void chop_forget(uintptr_t instr);
void chop_lists_reset_for_tests();

// Walks of stock memory through the safe reads (chop_walk.cpp), for memory of any bytes.
// The pad's chop settings when they are of the stock class, else 0; its first layer's sample.
uintptr_t chop_settings_of(uintptr_t instr, uintptr_t settings_class);
uintptr_t chop_sample_of(uintptr_t instr);
// The slices of a sample (a vector of slice records), -1 when unreadable.
int chop_sample_slices(uintptr_t sample);
// The pad is one of the first 128 pads of one of these drum tracks (at most 16).
bool chop_pad_on_tracks(const uintptr_t* tracks, int n, uintptr_t instr);
// What entering Chop mode finds through the screen's Chop view.
struct chop_entry_pad {
  uintptr_t instr, settings, sample;
  int64_t frames;
  int slices;  // -1 unreadable
  int type;    // the settings' type cell; 0 without settings
};
void chop_entry_read(uintptr_t screen, uintptr_t settings_class, chop_entry_pad* out);
// A tap record with an amount: its sample's slice count when 0..127 (the slice it makes), else -1.
int chop_tap_pending(uintptr_t tap);
// A played tap's slice index 0..127, else -1.
int chop_tap_played(uintptr_t play);
