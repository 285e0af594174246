// The step screen: a step grid over the stock Step Edit screen, its edits queued as jobs for the
// stock UI thread, its own thread drawing it. Other modules use its one stock undo group
// (clearing, copying and renaming pads, Multi Select), its save hooks and its Time Correct state.
#pragma once
#include "core/common.h"
#include "core/builds/layout.h"
#include "core/hook.h"

// Binds the stock functions, joins the chains and the screen, starts the thread (stepscr_a64.cpp).
int stepscr_init(uintptr_t base);

// 0 when the group is open; -1 without a manager, without the stock functions or while one is open.
BKN_EXPORT int stepscr_group_begin(uintptr_t manager, const char* name);
BKN_EXPORT void stepscr_group_end();
// The command manager reached from the located AutomationEraser, or 0.
BKN_EXPORT uintptr_t stepscr_cmdmgr();

// The stock erase filter's state for one pad and one parameter id, in this build's shape (a list
// of one id, or the id alone); `id` backs the list, so the record is not copied.
struct stepscr_erase_record {
  alignas(8) unsigned char bytes[stock_layout::efilter_size];
  int32_t id;
};
void stepscr_erase_record_make(stepscr_erase_record* r, uintptr_t program, int pad, int32_t id, int id_alone);

// The Sequencer's play state, reached from a command host and recognised by its class entry: 0
// stopped, 1 playing, -1 when it cannot be read or recognised.
BKN_EXPORT int stepscr_play_state(uintptr_t host);

// 1 when a stock automation parameter belongs to one pad, else 0.
BKN_EXPORT int stepscr_per_note_param(int id);

// Around a project save: the user's Time Correct while the zoom holds the stock one (the zoom's
// value, or -1), then the zoom's again.
BKN_EXPORT int stepscr_save_begin();
BKN_EXPORT void stepscr_save_end(int value);
// A project was loaded or made new: the zoom's Time Correct state is forgotten.
BKN_EXPORT void stepscr_project_change(uintptr_t loader, uintptr_t path);
// For Rec Quantize: the user's Time Correct kept aside (-1 none), its holder, whether a value is
// one the zoom set, and a new value aside (1 done, 0 refused).
BKN_EXPORT int stepscr_tc_user();
BKN_EXPORT uintptr_t stepscr_tc_holder();
BKN_EXPORT int stepscr_tc_ours(int value);
BKN_EXPORT int stepscr_tc_set_user(int value);

// The note capture: SHIFT (returns its argument), the view to open (returns its argument) and
// SHIFT+SEQ or SHIFT+SAMPLE opening the stock Step Edit.
BKN_EXPORT int stepscr_shift(int held);
BKN_EXPORT int stepscr_view(int view);
BKN_EXPORT void stepscr_open_hold();
// The latency stamp of the last input (verbose only).
void stepscr_lat_mark();
// Rows [start, end) of region 23 left to the stock screen, and the first grid row.
BKN_EXPORT void stepscr_band(int* start, int* end, int* first);

// The pad chain's step-screen row: pad 0..15 of the shown bank, velocity 1..127 a press, 0 a
// release, -1 pressure; 1 consumed.
BKN_EXPORT int stepscr_pad(int pad, int velocity);
// The buttons (note, velocity 0 a release, SHIFT): 1 consumed, 0 not. SEQ and SAMPLE also answer
// 2 (the capture replays a tap) and 3 (it sends the held press first and goes on). ERASE is told
// of every press and release and of other presses while it is held; the Erase question's B2
// answers 1 when the capture is to send B1 in its place.
BKN_EXPORT int stepscr_note(int note, int velocity, int shift);
BKN_EXPORT int stepscr_mute(int note, int velocity, int shift);
BKN_EXPORT void stepscr_erase(int pressed);
BKN_EXPORT void stepscr_erase_combo();
BKN_EXPORT int stepscr_erase_q_note(int note, int pressed);
BKN_EXPORT int stepscr_seq_note(int note, int velocity, int shift);
BKN_EXPORT int stepscr_sample_note(int note, int velocity, int shift);
// 1 while SEQ is held on the step screen; the stock built its Erase question.
BKN_EXPORT int stepscr_seq_held();
BKN_EXPORT void stepscr_erase_q_built();
// The playhead line over the shown grid, for the display commit: the staged state taken for the
// painter (returns its argument), the line's column or -1 (the stock playhead, or the position
// the thread stored), and the line painted onto a 320 x 240 frame.
BKN_EXPORT int stepscr_line_commit(int value);
BKN_EXPORT int stepscr_line_x(int use_playhead);
BKN_EXPORT void stepscr_line_paint(uint32_t* pixels, int stride, int x);

// The modules above that the step screen asks; each one's installer fills its own.
struct stepscr_upper {
  bkn_hook<int(int current, int count)> trksel_preview;  // the PAD BANK track pick, or -1
  bkn_hook<int(uintptr_t track)> trkmute_muted;          // 1: the track or its program is muted
  bkn_hook<uint32_t(uintptr_t track)> track_colour;      // 0xRRGGBB, 0 for none
  bkn_hook<void(int index)> trksel_set_current;          // that drum track current (UI thread)
  bkn_hook<int()> trksel_held;                           // PAD BANK held for a track pick
  // Track View's delete: why a drum track cannot go (0 it can), and its deletion (UI thread)
  bkn_hook<int(int index)> newtrack_delete_check;
  bkn_hook<int(int index)> newtrack_delete;
  bkn_hook<void(int (*still_valid)())> explode_ask;      // the Explode question flow
};
stepscr_upper& stepscr_up();

// The pad event service, over all 128 sequences with one stock command per event list (callers
// wrap an operation in their undo group; stock UI thread). Pad sets are 128 bits; the sequence
// masks written are too. Erase counts or erases the events of the program's pads (the count, -1
// without the objects); copy puts one pad's events onto other pads (the source events found, -1);
// swap exchanges two pads' events (the events moved, -1).
BKN_EXPORT int stepscr_erase_pad_events(uintptr_t program, const uint64_t* pads, int erase, uint64_t* sequences);
BKN_EXPORT int stepscr_copy_pad_events(uintptr_t host, uintptr_t src_track, uintptr_t src_program, int src_pad,
                                       uintptr_t dst_track, uintptr_t dst_program, const uint64_t* pads, int copy,
                                       uint64_t* sequences, int* no_list, int* replaced);
BKN_EXPORT int stepscr_swap_pad_events(uintptr_t host, uintptr_t track_a, uintptr_t program_a, int pad_a,
                                       uintptr_t track_b, uintptr_t program_b, int pad_b);

// Event lists in tick order: the in-order successor over the stock's red-black tree, every read a
// safe one. A walk stops after the list's count, at a null node, back at the header or back at a
// node it walked.
BKN_EXPORT uintptr_t stepscr_list_next(uintptr_t node);  // 0 when unreadable
struct step_walk {
  uintptr_t header, node;
  int64_t left;  // nodes still to visit
  // a node walked before, checked against every next node: a list that loops ends there
  uintptr_t mark;
  int64_t lap, steps;
};
BKN_EXPORT step_walk stepscr_walk(uintptr_t list);
// The same walk over any tree of the kind: its header and where its 64-bit count lies.
BKN_EXPORT step_walk stepscr_walk_tree(uintptr_t header, uintptr_t count_at);
// The stock Add Event makes its note in the controller's edited list at its position, as long as
// one of its length fields says (a layout offset): list, position and that field are set for the
// call (list 0 keeps the edited one) and put back after it.
using stepscr_add_fn = void (*)(uintptr_t controller, int pad, int zero, float velocity);
void stepscr_add_at(stepscr_add_fn add, uintptr_t controller, uintptr_t list, size_t length_field, int64_t tick,
                    int64_t length, int pad, float velocity);
// The next event record's address, or 0 at the end.
BKN_EXPORT uintptr_t stepscr_walk_next(step_walk* w);
