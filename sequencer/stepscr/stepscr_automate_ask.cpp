// Track automate's questions: AUTOMATE with its knob rows and labels, the second question (one
// filter on a submix or one per track), TRACK INSERTS FULL, and the closing popup.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/bklog.h"
#include "core/padroute.h"
#include "sequencer/stepscr/stepscr_automate.h"
#include "ui/dialog.h"
#include "ui/ktake.h"

namespace {

// Shows the dialogs of the automation job and turns their answers into new jobs. The first
// question reads the gathered set; its knobs store target, curve, start and end in shared atomics,
// and a change of target posts a refresh of labels and title tag. An answer posts the first job
// again with another flag, and the writing pass may then open a second question or the one about
// full inserts. The dialogs share one static spec, which is cleared and filled again for each. The
// closing popup reports the inserts that the writing pass noted in the set and then clears the
// notes.
stepscr_automate_state& A = stepscr_auto;
automate_set& U = stepscr_auto.set;
const stepscr_automate_env& E() { return stepscr_automate_env_now(); }

constexpr int kKnobSteps = 101;       // 0 % to 100 %
// The lit segment is added to this base: index 1 gives level 1301.
constexpr int kThreeSegments = 1300;  // a bar of three segments, index lit
constexpr int kTakeoverIds = 1500;    // the question's knob targets, by row
// Row modulo 3 is the physical knob, so Target (2) and Curve (5, with Shift) share the third one.
enum { kRowStart = 0, kRowEnd = 1, kRowTarget = 2, kRowCurve = 5 };
// Indexed by target; the volume needs no inserts, so its entry is not used for a title.
const char* const kFilterTitles[kAutoTargets] = {"", "LP FILTER", "HP FILTER"};

// One takeover state for each physical knob, shared by its plain and its Shift row.
ktake_state takes[3];
ktake_state* const take_ptrs[3] = {&takes[0], &takes[1], &takes[2]};
kphys_state phys[3];

// The questions' texts live while they are open.
dialog_spec question;
char line1[96], title_tag[40];
char where_title[32], where_lines[3][48], where_b3[24], where_tag[40];

int takeover() {
  int mode = E().takeover ? E().takeover() : 0;
  // A negative mode means it could not be read, and pickup is used then.
  return mode < 0 ? kTakePickup : mode;
}

void post_labels() {
  // Only the caller that turns the flag from 0 to 1 posts, so a fast knob turn leads to one
  // refresh. When posting fails the flag goes back to 0, or no later turn could post again.
  if (A.posted.exchange(1) == 0 && !stepscr_post(stepscr_automate_labels)) A.posted.store(0);
}

void repost(int flag) {
  // Works on a copy: A.job keeps the range and mask of the first pass, which the next pass
  // compares with the set.
  step_job job = A.job;
  job.flag = flag;
  stepscr_job_post(job);
}

const char* b3_label(bool points) { return points ? "Replace" : "Do It!"; }

// A filter's first track that lacks it with every slot taken: its number, or -1.
int full_number(int target) {
  int first = -1;
  return stepscr_automate_is_filter(target) && stepscr_automate_full_tracks(target, &first) > 0 ? U.numbers[first] : -1;
}

// A full track outranks the count because it stops the pass. A single new insert gets no tag, as
// it goes in without a second question.
void fill_title_tag(int target) {
  int full = full_number(target), inserts = stepscr_automate_new_inserts(target);
  if (full >= 0)
    snprintf(title_tag, sizeof title_tag, "T%02d inserts full", full);
  else if (inserts > 1)
    snprintf(title_tag, sizeof title_tag, "%d new inserts", inserts);
  else
    title_tag[0] = 0;
}

// Looks at the tracks' own lists and not at the bus entry, unlike stepscr_automate_has_points.
int entries_with_points(int target, int* first) {
  int n = 0;
  *first = -1;
  for (int i = 0; i < U.count; i++) {
    automation_target t;
    if (stepscr_automate_record(i, target, &t) && automate_has(U.lists[i], &t, U.from, U.to, U.end)) {
      if (*first < 0) *first = i;
      n++;
    }
  }
  return n;
}

}  // namespace

// Sequence 1, track 3 and extra 2 give "S01/T03+2" before the range; with extra 0 the "+" part is
// left out.
void stepscr_automate_range_text(char* out, size_t size, int sequence, int track, int extra, const char* from,
                                 const char* to) {
  char more[16] = "";
  if (extra > 0) snprintf(more, sizeof more, "+%d", extra);
  snprintf(out, size, "S%02d/T%02d%s %s to %s", sequence, track, more, from, to);
}

void stepscr_automate_ask() {
  int n = 0;
  // Names at most three tracks: a set of T01 to T05 gives "T01 T02 T03 +2", then the range.
  for (int i = 0; i < U.count && i < 3; i++)
    n += snprintf(line1 + n, sizeof line1 - size_t(n), "%sT%02d", i ? " " : "", U.numbers[i]);
  if (U.count > 3) n += snprintf(line1 + n, sizeof line1 - size_t(n), " +%d", U.count - 3);
  // the range as the Cleared popup writes it, after the tracks
  snprintf(line1 + n, sizeof line1 - size_t(n), "  %s-%s", A.from_text, A.to_text);
  int target = A.target.load();
  bool points = stepscr_automate_has_points(target);
  // the title tag is the labels refresh's, which follows the question at once
  title_tag[0] = 0;
  // The spec is shared with the other questions, so it is cleared first, or their labels and lines
  // would stay in fields not set here.
  question = {};
  question.title = "AUTOMATE";
  question.lines[0] = line1;
  question.b2_label = stepscr_automate_points(target) > 0 ? "Remove" : "";
  question.b3_label = b3_label(points);
  question.b3_highlight = points ? 0 : 1;
  question.still_valid = stepscr_tv_question_valid;
  question.answer = stepscr_automate_answer;
  question.title_tag = title_tag;
  question.knob_labels[0] = "Start %";
  question.knob_labels[1] = "End %";
  question.knob_labels[2] = "Target";
  question.shift_knob_labels[2] = "Curve";
  question.value = stepscr_automate_knob;
  question.takeover = take_ptrs;
  question.shift_b2_label = stepscr_automate_points(-1) > 0 ? "Remove All" : "";
  // Anything but 0 means the question did not open, so no refresh is posted for it.
  if (!E().ask || E().ask(&question) != 0) return void(bkn_log("stepscr: track automate: a question is open -- nothing\n"));
  // Comes after the ask, because the refresh does nothing unless a dialog is open.
  post_labels();
}

// Other answers post nothing, so closing the question leaves the tracks as they are.
void stepscr_automate_answer(int answer) {
  if (answer == kAnswerB3)
    repost(kAutoWrite);
  else if (answer == kAnswerB2)
    repost(kAutoRemove);
  else if (answer == kAnswerShiftB2)
    repost(kAutoRemoveAll);
}

// Serves three cases by value: below 0 restarts the takeover for the row, 0 to 127 is a knob
// movement, and anything higher just fills in text and level.
void stepscr_automate_knob(int row, int value, char* text, int size, int* level) {
  int mode = takeover(), knob = row % 3;
  if (value < 0) {
    // The id differs by row, so a knob that changes between Target and Curve is not taken as still
    // holding the other row's value.
    ktake_reset(&takes[knob], kTakeoverIds + row);
  } else if (value <= 127) {
    // Registers the movement on the physical knob before the takeover below reads that state.
    kphys_cc(&phys[knob], knob);
  }
  bool move = value >= 0 && value <= 127;
  if (row == kRowTarget || row == kRowCurve) {
    std::atomic<int32_t>& cell = row == kRowTarget ? A.target : A.curve;
    int now = cell.load();
    if (move) {
      // A negative index means that the turn does not take hold, and the value stays.
      int index = ktake_index(&takes[knob], mode, &phys[knob], value, now, 3);
      if (index >= 0 && index != now) {
        cell.store(index);
        now = index;
        // The labels depend on the target's points and inserts; the curve changes neither, so it
        // needs no refresh.
        if (row == kRowTarget) post_labels();
      }
    }
    snprintf(text, size_t(size), "%s",
             row == kRowTarget ? stepscr_automate_target_name(now) : stepscr_automate_curve_name(now));
    *level = kThreeSegments + now;
    return;
  }
  std::atomic<int32_t>& cell = row == kRowStart ? A.start : A.end;
  int percent = cell.load();
  float out;
  if (move && ktake_knob(&takes[knob], mode, &phys[knob], value, kKnobSteps, &out, float(percent) / 100)) {
    // Rounded and not cut off: 0.296 becomes 30 %, not 29 %.
    percent = int(std::lround(out * 100));
    percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    cell.store(percent);
  }
  snprintf(text, size_t(size), "%d%%", percent);
  *level = percent;
}

void stepscr_automate_labels(void*) {
  // Cleared before the values are read, so a knob turned during the refresh can post another one
  // and its change is not missed.
  A.posted.store(0);
  // The dialog may have closed between the post and this call.
  if (!E().open || !E().open()) return;
  int target = A.target.load();
  fill_title_tag(target);
  bool points = stepscr_automate_has_points(target);
  if (E().set) E().set(title_tag, b3_label(points), points ? 0 : 1);
  if (E().set_b2)
    E().set_b2(stepscr_automate_points(target) > 0 ? "Remove" : "",
               stepscr_automate_points(-1) > 0 ? "Remove All" : "");
}

void stepscr_automate_ask_where(int target, int inserts) {
  // From the main output the set would move to a free submix; from a common submix it stays there;
  // mixed Outs have no candidate.
  int candidate = U.route == kRouteMain     ? stepscr_automate_up().free_submix.call_or(-1)
                  : U.route == kRouteSubmix ? U.submix
                                            : -1;
  bool on_bus = false, possible = false, full = false;
  uintptr_t bus = 0;
  if (candidate >= 0) {
    bus = E().submix_program ? E().submix_program(candidate) : 0;
    on_bus = bus && E().track_find && E().track_find(bus, stepscr_automate_effect(target)) >= 0;
    // A filter already on the bus needs no slot; otherwise one must be free. `full` then marks a
    // candidate that exists but cannot take the filter, apart from having no candidate at all.
    possible = on_bus || (bus && E().track_free && E().track_free(bus) >= 0);
    full = !possible;
  }
  // A ramp on the submix goes to the bus's list alone and leaves the tracks' own points in place,
  // so the tag names the tracks that have some. It matters only when the submix can be chosen.
  int first = -1, with_points = possible ? entries_with_points(target, &first) : 0;
  where_tag[0] = 0;
  if (with_points == 1)
    snprintf(where_tag, sizeof where_tag, "T%02d has points", U.numbers[first]);
  else if (with_points > 1)
    snprintf(where_tag, sizeof where_tag, "T%02d +%d have points", U.numbers[first], with_points - 1);
  // The long title is used when there is no tag to show beside it: "LP FILTER ON 3 TRACKS" against
  // plain "LP FILTER".
  if (with_points == 0 || !possible)
    snprintf(where_title, sizeof where_title, "%s ON %d TRACKS", kFilterTitles[target], U.count);
  else
    snprintf(where_title, sizeof where_title, "%s", kFilterTitles[target]);
  snprintf(where_lines[0], sizeof where_lines[0], "Track FX: %d new inserts.", inserts);
  question = {};
  question.title = where_title;
  question.title_tag = where_tag;
  if (possible) {
    snprintf(where_lines[1], sizeof where_lines[1], "Submix %d: %s.", candidate + 1,
             on_bus ? "its own filter" : "1 insert");
    if (U.route == kRouteMain) {
      snprintf(where_lines[2], 40, "The tracks go to Submix %d.", candidate + 1);
    } else {
      // Lists up to three tracks outside the set that the filter would affect too; with five of
      // them the line ends in three numbers and " +2".
      int n = snprintf(where_lines[2], 40, "Also on it:"), shown = 0;
      uintptr_t drums[kAutoTracks];
      int m = padroute_drum_tracks(drums);
      for (int t = 0; t < m; t++) {
        if (!stepscr_automate_on_submix(drums[t], candidate)) continue;
        // snprintf returns the length it wanted, which can pass the buffer's end; the test on n
        // keeps the remaining size from going below zero.
        if (shown < 3 && n < 40) n += snprintf(where_lines[2] + n, size_t(40 - n), " T%02d", t + 1);
        shown++;
      }
      if (shown > 3 && n < 40) snprintf(where_lines[2] + n, size_t(40 - n), " +%d", shown - 3);
    }
    snprintf(where_b3, sizeof where_b3, "Submix %d", candidate + 1);
    question.b2_label = "Track FX";
    question.b3_label = where_b3;
  } else {
    if (full) {
      snprintf(where_lines[1], sizeof where_lines[1], "Submix %d: inserts full.", candidate + 1);
      snprintf(where_lines[2], 40, "Free a slot in the Mixer.");
    } else if (U.route == kRouteMixed) {
      snprintf(where_lines[1], sizeof where_lines[1], "No submix: the tracks have");
      snprintf(where_lines[2], 40, "different Outs.");
    } else {
      snprintf(where_lines[1], sizeof where_lines[1], "No free submix.");
      where_lines[2][0] = 0;
    }
    // Without a usable submix B3 itself means Track FX and B2 gets no label.
    snprintf(where_b3, sizeof where_b3, "Track FX");
    question.b3_label = where_b3;
  }
  for (int i = 0; i < 3; i++) question.lines[i] = where_lines[i];
  question.b3_highlight = 1;
  question.still_valid = stepscr_tv_question_valid;
  question.answer = stepscr_automate_where_answer;
  // Tells the answer what B3 stood for when the question was shown.
  A.where_submix = possible;
  if (!E().ask || E().ask(&question) != 0) return void(bkn_log("stepscr: automate: a question is open -- nothing\n"));
  bkn_log("stepscr: automate %s: %d new inserts, out %d submix %d%s, %d track(s) with points -- asked\n",
          stepscr_automate_target_name(target), inserts, U.route, candidate + 1, full ? " full" : "", with_points);
}

// B3 follows the stored choice: kAutoOnSubmix if a submix was offered, else kAutoTrackFx, which is
// what B2 posts as well.
void stepscr_automate_where_answer(int answer) {
  if (answer == kAnswerB3)
    repost(A.where_submix ? kAutoOnSubmix : kAutoTrackFx);
  else if (answer == kAnswerB2)
    repost(kAutoTrackFx);
}

void stepscr_automate_full_question(int entry) {
  // Static because the question keeps a pointer to the text after this function has returned.
  static char text[40];
  snprintf(text, sizeof text, "Free an insert slot of T%02d", U.numbers[entry]);
  // Kept for the Mixer answer, which opens the track later from a posted call.
  A.mixer_track.store(U.tracks[entry]);
  question = {};
  question.title = "TRACK INSERTS FULL";
  question.lines[0] = text;
  question.lines[1] = "in the Mixer screen";
  question.lines[2] = "(PAD FX button)";
  question.b3_label = "Mixer";
  question.still_valid = stepscr_full_q_valid;
  question.answer = stepscr_full_answer;
  if (!E().ask || E().ask(&question) != 0) bkn_log("stepscr: automate: a question is open -- nothing\n");
}

// Asks no more than that the step screen is on, as its answer opens the Mixer and writes nothing
// to the set.
int stepscr_full_q_valid() { return stepscr_st.screen_on.load(); }

void stepscr_full_answer(int answer) {
  // Posted and not called directly, so the screen change runs on the UI thread and outside the
  // dialog's answer.
  if (answer == kAnswerB3) stepscr_post(stepscr_show_mixer);
}

void stepscr_show_mixer(void*) {
  if (uintptr_t track = A.mixer_track.load(); track && E().show_track) E().show_track(track);
}

int stepscr_automate_popup(const char* title, const char* text) {
  int n = 0, first = -1;
  // Goes up to and including `count`, since the bus entry may be the one that got the filter.
  for (int i = 0; i <= U.count; i++) {
    int target = U.added_target[i];
    // An insert is reported only if the effect is still in the slot noted when it was added.
    if (!target || !E().track_find || E().track_find(U.programs[i], stepscr_automate_effect(target)) != U.added_slot[i])
      continue;
    if (first < 0) first = i;
    n++;
  }
  int result = 0;
  // Without a title and without added inserts there is nothing to tell, and 0 is returned.
  if (title || n > 0) {
    char heading[40], body[64];
    // With a title, "added" goes to the body: "Automate LP Filter" over "T03 Insert 2 added".
    // Without one it goes to the heading: "LP Filter added" over "T03 Insert 2".
    const char* suffix = title ? " added" : "";
    if (n > 0) {
      if (!title) snprintf(heading, sizeof heading, "%s added", stepscr_automate_target_name(U.added_target[first]));
      if (first == U.count)
        snprintf(body, sizeof body, "Submix %d Insert %d%s", U.submix + 1, U.added_slot[first] + 1, suffix);
      else if (n == 1)
        snprintf(body, sizeof body, "T%02d Insert %d%s", U.numbers[first], U.added_slot[first] + 1, suffix);
      else
        snprintf(body, sizeof body, "T%02d +%d%s", U.numbers[first], n - 1, suffix);
      title = title ? title : heading;
      text = body;
    }
    result = E().popup ? E().popup(title, text) : -1;
    if (result != 0) bkn_log("stepscr: automate: no stock popup for \"%s\"\n", title);
  }
  // Cleared even when no popup came up, so that a later call does not report the same inserts
  // again.
  for (int& a : U.added_target) a = 0;
  return result;
}
