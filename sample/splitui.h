// The Split screen in front of the stem split: SHIFT+B3 on the Sample screen (or the "Stems"
// shortcut, or the command word "splitui") opens it; the user picks the stems, the quality
// (K1), Merge (B2) and the stems' pads, and starts the split with Do It! (B3); the screen then
// follows the job to its end. A 100 ms thread draws it; what touches the project runs on the
// stock UI thread.
#pragma once
#include "core/common.h"
#include "sample/split/split.h"

// Keeps the stock calls and starts the screen thread (splitui_a64.cpp).
void splitui_init(uintptr_t base);
BKN_EXPORT void splitui_open() BKN_WEAK;
BKN_EXPORT void splitui_close() BKN_WEAK;
BKN_EXPORT int splitui_is_open() BKN_WEAK;  // 1 while the Split screen shows
// The input handlers: 1 consumes the event.
int splitui_entry(int button, int pressed, int shift);
int splitui_note(int button, int pressed, int shift);
int splitui_cc(int controller, int value);
BKN_EXPORT int splitui_pad(int pad, int pressed, int released) BKN_WEAK;

// ---- the screen's rules, apart from the stock ----

// Durations: "Takes about 1 min 12 s" for an estimate, "About 3 min left" for the time left.
void splitui_duration(int64_t seconds, int left, char* out, size_t size);
// A pad's name "%c%02d" (bank letter, pad in the bank), with "T%02d " in front for a track.
void splitui_pad_name(int pad, int track, char* out, size_t size);
// The output pads of a check: "A02-A05" on consecutive pads, else the pads one by one.
void splitui_pad_list(const split_check& check, char* out, size_t size);
// K1 over the two halves: the new quality, or -1 (the last half is kept either way).
int splitui_k1(int value, int* last_half, int quality);
// A free pad (0-127) pressed for the cursor row's stem: targets are pads 1-128 (0 automatic) in
// row order (Drums, Bass, Vox, Other); the pad leaves the other stems.
void splitui_take_pad(int32_t targets[4], int row, int pad);

// The time left and the bar of a running job.
struct splitui_model {
  int64_t start = -1;  // the job's start time it follows
  int has_first = 0;
  int64_t first_done = 0, first_ms = 0, last_done = -1, last_ms = 0;
  int64_t shown = 0;  // seconds left shown, never growing
  int bar = 0;        // pixels, never shrinking
};
void splitui_model_step(splitui_model* m, int64_t start_ms, int64_t now_ms, int64_t estimate_s, int64_t done,
                        int64_t total);

// What a page shows; the page drawn into 320 x 231 pixels from screen row 9.
struct splitui_view {
  int stems, quality, merge, cursor;
  int phase;      // the job's phase (split_phase_value)
  int valid;      // the latest estimate is valid
  split_check estimate, started;  // the latest estimate and the one the job started with
  split_progress progress;
  int64_t left_s;  // the time left shown
  int bar;
};
constexpr int kSplituiW = 320, kSplituiH = 231, kSplituiTop = 9;
void splitui_draw(uint32_t* pixels, const splitui_view& v);
