// The select grid: the tracks while PAD BANK is held for a pick and the sequences while SEQ is,
// drawn as a 4 x 4 grid over the screen by a thread of its own, or only as a tab whose B2 box
// shows it.
#pragma once
#include "core/common.h"
#include "tracks/tmscr.h"

// Stores the record of a kind (1 tracks, 2 sequences) when it differs; other kinds are ignored.
// A kind is drawn only once its record was stored after the kind was last asked for.
BKN_EXPORT void selgrid_set(int kind, const track_grid* grid);
// The kind offered now: 0 none, 1 tracks, 2 sequences.
BKN_EXPORT int selgrid_shown() BKN_WEAK;
// B2 (13) while the toggle is offered: the grid's shown setting flips; 1 consumed, the release too.
BKN_EXPORT int selgrid_note(int button, int pressed) BKN_WEAK;
BKN_EXPORT void selgrid_init(int);

// What a kind's grid does: offered (its kind, or 0), shown, and the B2 toggle offered (its kind).
struct selgrid_view {
  int offered, shown, toggle;
};
// mode: the grid setting of the kind (0 Toggle, 1 On, 2 Off); shown_setting: its shown setting.
selgrid_view selgrid_decide(int kind, int mode, int shown_setting, int message, int note_repeat);
// Which of the regions 43 (top band), 44 (tab), 45 (grid), 46 (bottom band) are shown.
void selgrid_regions(const selgrid_view& v, int note_repeat, int knob_fx, int on[4]);

// What the grid needs of its neighbours; selgrid_init fills it, tests give their own.
struct selgrid_stock {
  void (*polls)();          // the polls that run each cycle before the grid
  int (*grid_kind)();       // 0 none, 1 tracks, 2 sequences
  int (*mode)(int kind);
  int (*shown_setting)(int kind);
  void (*set_shown)(int kind, int on);
  int (*message)();
  int (*note_repeat)();
  int (*knob_fx)();
  void (*target)(int kind, track_grid* grid);  // the pick marks
  void (*feed)();  // asks for the records (posts the fill), once a kind waits for its record
  void (*grid_used)(int kind);
  void (*show)(int region, const uint32_t* pixels, int on);
  // for the screen reader: the grid's summary, a band of the screen, the tab area forgotten
  void (*summary)(const char* text, const char* title);
  void (*band)(const uint32_t* screen, int x, int y, int w, int h, const uint32_t* pixels);
  void (*clear)(const uint32_t* screen, int x, int y, int w, int h);
};
void selgrid_use_stock(const selgrid_stock& stock, int debug);
void selgrid_cycle();  // one 30 ms cycle of the thread
