// Track automate: the step screen's job that writes a volume or filter ramp on the selected drum
// tracks over the Track View range, or removes their points, each pass one stock Undo step. A
// filter that would need new inserts on several tracks may go on one submix instead, the tracks
// routed there. Passes run on the stock UI thread; the questions' answers re-post the first job.
#pragma once
#include <atomic>

#include "core/common.h"
#include "core/hook.h"
#include "sequencer/automate.h"
#include "sequencer/stepscr/stepscr_state.h"

// Targets and curves as the question lists them.
enum { kAutoVolume = 0, kAutoLpFilter = 1, kAutoHpFilter = 2, kAutoTargets = 3 };
enum { kAutoLinear = 0, kAutoLog = 1, kAutoSCurve = 2, kAutoCurves = 3 };
// Modes of a pass (the job's flag).
enum {
  kAutoAsk = 0,
  kAutoWrite = 1,
  kAutoRemove = 2,
  kAutoRemoveAll = 3,
  kAutoTrackFx = 4,
  kAutoOnSubmix = 5,
};
constexpr int kAutoTracks = 16;
constexpr int kLpFilterId = 45, kHpFilterId = 41;  // the stock's effect ids
constexpr int kFilterParam = 12;

// The tracks a pass works on; entry `count` is the submix bus's.
struct automate_set {
  int32_t count;
  uintptr_t tracks[kAutoTracks + 1];
  uintptr_t programs[kAutoTracks + 1];
  uintptr_t lists[kAutoTracks + 1];
  int32_t numbers[kAutoTracks];
  automation_target targets[kAutoTracks];
  int32_t added_target[kAutoTracks + 1];
  int32_t added_slot[kAutoTracks + 1];
  int32_t route;   // 0 mixed, 1 all to the first output, 2 all to one submix
  int32_t submix;  // 0-based
  int32_t others;  // drum tracks outside the set on that submix
  int64_t from, to, end;
};
enum { kRouteMixed = 0, kRouteMain = 1, kRouteSubmix = 2 };

// The neighbours the job asks; stepscr_automate_a64.cpp fills them, host tests give their own.
// A null entry answers "no".
struct dialog_spec;
struct stepscr_automate_env {
  // a program's track insert slots
  int (*track_find)(uintptr_t program, int id);
  int (*track_free)(uintptr_t program);
  float (*track_get)(uintptr_t program, int slot, int index);
  void (*track_set)(uintptr_t program, int slot, int index, float value);
  int (*track_add)(uintptr_t program, int id, int slot);
  int (*inserts_on)(uintptr_t program);
  void (*show_track)(uintptr_t track);  // Pad Mix on the track's level
  // the submixes (0-based)
  uintptr_t (*submix_program)(int submix);
  void (*submix_activate)(int submix);
  // the library's dialog
  int (*ask)(const dialog_spec* question);
  int (*open)();
  void (*set)(const char* title_tag, const char* b3_label, uint64_t b3_highlight);
  void (*set_b2)(const char* b2_label, const char* shift_b2_label);
  int (*popup)(const char* title, const char* text);
  int (*takeover)();  // the knobs' stock takeover mode
};
void stepscr_automate_use_env(const stepscr_automate_env* env);  // null: every answer "no"
const stepscr_automate_env& stepscr_automate_env_now();
void stepscr_automate_bind();  // the installer's (stepscr_automate_a64.cpp)

// Tracks, pads and mutes builds on this folder: Explode's submix routing comes in through here.
struct stepscr_automate_upper {
  bkn_hook<int()> free_submix;                                              // -1 none
  bkn_hook<int(const uintptr_t* tracks, int count, int submix)> route_sub;  // 0 routed
  bkn_hook<uintptr_t(uintptr_t manager)> route_group;
  bkn_hook<int()> route_back;  // the routed Outs back
};
stepscr_automate_upper& stepscr_automate_up();

// Job 15, every mode (stock UI thread).
void stepscr_track_automate(const step_job& job);
// The AUTOMATE question over the set the first pass gathered; its answers, its knob rows and its
// labels refresh (UI thread).
void stepscr_automate_ask();
void stepscr_automate_answer(int answer);
void stepscr_automate_knob(int row, int value, char* text, int size, int* level);
void stepscr_automate_labels(void* captured = nullptr);
// The second question (a filter that needs more than one new insert) and its answer.
void stepscr_automate_ask_where(int target, int new_inserts);
void stepscr_automate_where_answer(int answer);
// TRACK INSERTS FULL for set entry `entry`, its still-valid test and answer, and Pad Mix on it.
void stepscr_automate_full_question(int entry);
int stepscr_full_q_valid();
void stepscr_full_answer(int answer);
void stepscr_show_mixer(void* captured = nullptr);

// The set's questions.
int stepscr_automate_routes(int* submix);                           // kRoute*
int stepscr_automate_submix_entry(uintptr_t sequence, int submix);  // 0, or -1
int stepscr_automate_on_submix(uintptr_t track, int submix);
int stepscr_automate_has_points(int target);
int stepscr_automate_points(int target);  // -1: all three
int stepscr_automate_new_inserts(int target);
int stepscr_automate_submix_has(int target);
int stepscr_automate_full_tracks(int target, int* entry);
void stepscr_automate_range_text(char* out, size_t size, int sequence, int track, int extra, const char* from,
                                 const char* to);
int stepscr_automate_popup(const char* title, const char* text);

// What the passes and the questions share (UI thread unless atomic).
struct stepscr_automate_state {
  automate_set set;
  uintptr_t sequence;  // the one the question was asked on: every pass takes its lists there
  int32_t sequence_index;
  step_job job;  // the first pass's, re-posted by the answers
  std::atomic<int32_t> posted{0};
  std::atomic<int32_t> target{kAutoVolume}, start{100}, end{0}, curve{kAutoLinear};
  int32_t where_submix;  // the second question offered a submix
  std::atomic<uintptr_t> mixer_track{0};
  char from_text[24], to_text[24];
};
extern stepscr_automate_state stepscr_auto;

// The target's name, its effect id (0 for the volume) and its parameter 12's default; a curve's
// name.
inline bool stepscr_automate_is_filter(int target) { return target == kAutoLpFilter || target == kAutoHpFilter; }
const char* stepscr_automate_target_name(int target);
const char* stepscr_automate_curve_name(int curve);
int stepscr_automate_effect(int target);
float stepscr_automate_default(int target);
// Entry i's record for the target: 1 built, 0 when a filter is not in its program.
int stepscr_automate_record(int i, int target, automation_target* out);
