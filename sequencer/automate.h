// Automation written into stock sequences: ramps of one parameter, single points given by a
// caller, the removal of a lane's points, and questions about lanes. Each write is one stock edit
// of the event list (with its live value, one Undo step). The text of automation undo steps too.
#pragma once
#include "core/common.h"
#include "core/peek.h"
#include "sequencer/autoseq/autoseq.h"

// What a lane automates and the values a ramp refers to.
struct automation_target {
  int32_t target;   // the pad's note 0..127, or 257: the program itself
  int32_t param;
  float level;      // 100 % of a ramp
  float rest;       // the value a lane returns to when nothing better is known
  uintptr_t program;  // the StockProgram (0: none)
  int32_t index;    // pad 0..127, or 257
  int32_t reserved;
};

struct automation_point {
  int64_t tick;
  float value;
  int32_t target;   // the note 0..127 of the pad it automates
  int32_t replace;  // nonzero: an existing point at that tick with another value is replaced
  uint32_t reserved;
};

enum ramp_curve { ramp_linear = 0, ramp_exponential = 1, ramp_smoothstep = 2 };

// Stores the stock load address once.
BKN_EXPORT void automate_init(uintptr_t base);
// The program's volume (pad -1) or pad 0..127's level, at its value now: 1 filled, 0 refused.
BKN_EXPORT int automate_target(uintptr_t program, int pad, automation_target* out);
// 1 when a point of the lane (no anchor) lies in from..to, both inclusive, before the end.
BKN_EXPORT int automate_has(uintptr_t list, const automation_target* t, int64_t from, int64_t to, int64_t end);
// Parameter ids: 518 a pad's level, 7 the program's volume, 0x6000 + slot x 0x1000 + n an insert
// effect's parameter n (slots 0 to 3).
// A ramp from start to end percent of the lane's level over ticks from..to as one Undo step
// (`end` the sequence's length): the points added, 0 when refused or the stock made no edit.
BKN_EXPORT int automate_ramp(uintptr_t writer, uintptr_t list, const automation_target* t, int64_t from, int64_t to,
                             int start_percent, int end_percent, int curve, int64_t end);
// The lane's points in from..to (to exclusive; all of them with `all`) out as one Undo step:
// the points removed, with no writer the number that would be; 0 when refused or not done.
BKN_EXPORT int automate_remove(uintptr_t writer, uintptr_t list, const automation_target* t, int64_t from, int64_t to,
                               int64_t end, int all);
// ORs into `set` (bits 0..63 in the first word) the pad notes 0..127 that have a point of `param`
// exactly at `tick`.
BKN_EXPORT void automate_notes_at(uintptr_t list, int param, int64_t tick, uint64_t set[2]);
// Adds the points as one stock edit named "Pad Mutes": the number added, 0 when nothing was.
BKN_EXPORT int automate_add_points(uintptr_t controller, uintptr_t list, int param, const automation_point* points,
                                   int count);
// "Automate", the parameter's name, "S01/T02" with "+extra" and "from to ..." when both texts are
// given, and a space; always terminated within size, never a character cut.
BKN_EXPORT void automate_name(char* buf, size_t size, const char* param_name, int sequence, int track, int extra,
                              const char* from, const char* to);

// A stock event record as the stock's point maker returns it.
struct automate_record {
  alignas(8) unsigned char bytes[56];
};

// The stock services and neighbours the writes use; automate_init fills them, tests give their
// own. Any may be null: what needs it is not done.
struct automate_stock {
  void* (*set_init)(void* set);  // an empty event set in L::evset_size + 8 bytes
  void (*set_insert)(uintptr_t set, uintptr_t event);
  void (*set_free)(uintptr_t set, uintptr_t root);
  // One undoable edit: the command, 0 when the stock made none.
  uintptr_t (*edit)(uintptr_t writer, uintptr_t list, void* remove, void* add, const char* name, int flags);
  int (*edit_ready)();  // 1 once the edit has the stock functions it calls
  automate_record (*make_point)(int64_t tick, int param, int target, float value);
  float (*param_value)(uintptr_t program, int target, int param);
  void (*set_param)(uintptr_t writer, uintptr_t program, int target, int param, float value);  // undoable
  void (*apply_param)(uintptr_t program, int target, int param, float value);                  // live only
  int (*stopped)(uintptr_t writer);  // 1 only when the writer's transport is known to be stopped
  // the step screen's undo group on the writer's command manager: 0 opened, -1 not
  int (*group_begin)(uintptr_t manager, const char* name);
  void (*group_end)();
  // the rest-value registry
  int (*registry_tracks)(uintptr_t out[kAutoseqTracks]);
  int (*registry_rest)(uintptr_t track, int param, float* out);
  void (*registry_note)(uintptr_t track, int param, uintptr_t effect, float value);
  // a program's insert effects
  uintptr_t (*track_fx)(uintptr_t program, int slot);
  void (*track_set)(uintptr_t program, int slot, int index, float value);
};
void automate_use_stock(const automate_stock& stock, uintptr_t base);

// ---- developer probes: command words and a capture on the stock apply (debug mode only) ----

// What the probes use beyond the writes' table; any may be null.
struct automate_probe_stock {
  void (*post_to_ui)(ui_closure* closure);
  uintptr_t (*project)();
  int (*drum_tracks)(uintptr_t tracks[16]);
  uintptr_t (*controller)();  // the shown StepEditController
  uintptr_t (*event_list)(uintptr_t sequence, uintptr_t track, int zero);
  void (*set_automation_state)(uintptr_t program, int which, int param, int state);
  int (*insert_find)(uintptr_t program, int id);
  int (*insert_add)(uintptr_t program, int id, int slot);
  float (*insert_get)(uintptr_t program, int slot, int index);
  void (*insert_set)(uintptr_t program, int slot, int index, float value);
  int64_t (*now_ns)();  // CLOCK_MONOTONIC
};
// Turns the words on with that table.
void automate_probe_use(const automate_probe_stock& stock);
// A developer line: 1 handled, 0 not a word of this module (or not in debug mode).
BKN_EXPORT int automate_cmd(const char* line) BKN_WEAK;
// The capture's body: one stock apply of the automation event (its third argument). Never vetoes.
int automate_probe_apply(uintptr_t a0, uintptr_t a1, uintptr_t event);
// The probe's figures back to the start (tests).
void automate_probe_reset();
