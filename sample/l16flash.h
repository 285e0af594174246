// 16 Levels and chop pad flash: during playback the pad of each recorded 16 Levels note (or chop
// slice) the playhead passes lights white for 100 ms. The pass runs on the stock UI thread; the
// chop mask is read on the stock's light path.
#pragma once
#include "core/common.h"

void l16flash_init(uintptr_t base, int verbose);

constexpr int64_t kFlashMs = 100;
constexpr int64_t kFlashBar = 3840;  // the most ticks one pass scans
constexpr int kFlashTreeDepth = 64;

// What one pass reads of the stock (the installer gathers it; tests give their own).
struct l16flash_view {
  int64_t now_ms;
  int playing;
  int64_t playhead;        // -1 unknown
  uintptr_t l16;           // SixteenLevels, 0 unknown
  int l16_on;              // its on flag
  int chop_pad;            // -1 none
  int sequencer;           // located
  int secondary;           // its secondary playhead source is set
  uintptr_t sequence, track;
  int drum;                // the track's program is a drum program
  int sample_shown, padmix_open, step_edit;
  int64_t loop_start, loop_end;
  int note;                // the program note of the source or chop pad, -1
  uintptr_t events;        // the event list, 0 none
  int silent;              // track, program or pad muted
};

// The switches and the 16 Levels rule (null: absent).
struct l16flash_ops {
  int (*level)(uintptr_t l16, uintptr_t record);  // the pad of a 16 Levels note, -1
  int (*flash16)(int pad, int on);                // 1 switched
  int (*chop_repaint)(int pad);                   // 1 repainted
};

// One pass on the UI thread (the scan closure).
void l16flash_pass(const l16flash_view& v, const l16flash_ops& ops, int verbose);
// The stop tick the poller saves while the transport is stopped (-1 none).
void l16flash_save_stop(int64_t tick);
BKN_EXPORT int l16flash_stop_tick();  // the saved stop tick (developer query)
int l16flash_pending();
int l16flash_chop_lit(int pad);  // bit pad of the chop mask
int l16flash_mode();             // 0 16 Levels, 1 chop
BKN_EXPORT int64_t l16flash_last_tick();  // the last scanned tick, -1 none (developer query)
void l16flash_reset_for_tests();

// The note events of the ordered event list at list (its header and count where the stock keeps
// them) with ticks in [from, to), in order: the first found by a descent of at most 64 levels,
// at most count of them. Returns the records visited, or -1 when the list cannot be read.
int64_t l16flash_walk(uintptr_t list, int64_t from, int64_t to, void (*visit)(uintptr_t record, void* ctx),
                      void* ctx);
// The pad a chop note event selects: (slice byte + 1) div 2 for an event with a slice, else -1.
int l16flash_chop_pad_of(uintptr_t record);
