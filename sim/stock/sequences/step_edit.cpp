/*
 * Keeps the Step Edit controller pointed at the current track's clip and turns pad presses into
 * undoable edits of it. stepedit_follow swaps in the right clip, read_events gathers the events
 * around the position, and the select, delete and add functions work on that window by index. The
 * window holds pointers into the clip's own records, so it has to be read again whenever the clip,
 * the position or the step length changes. Edits go through the controller's host. The Time
 * Correct setting and the question asked before erasing a pad are handled here too.
 */
#include "sim/stock/sequences/step_edit.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "sim/stock/commands.h"
#include "sim/stock/project/project.h"
#include "sim/stock/project/undo.h"
#include "sim/stock/screens/lights.h"
#include "sim/stock/sequences/event_edits.h"

STOCK void stock_pad_label(StockString* out, int pad);  // objects.cpp

namespace {

// The note numbers of the two buttons that answer the erase question.
constexpr int kB1 = 12, kB3 = 14;
// Ticks a step of each Time Correct value.
constexpr int64_t kGridTicks[15] = {3840, 960, 640, 480, 320, 240, 160, 120, 80, 60, 40, 1, 2560, 1920, 1280};
constexpr int kFirstTimeCorrect = 5;  // 1/16
// Guards `text`, which one thread may set while another reads it.
std::mutex text_lock;
std::string text = "Are you sure?";
bool asking;  // the parser's

StepEditController* controller() { return static_cast<StepEditController*>(stock_object("StepEditController")); }

// The application's project, none while a load or a new project replaces it (the loader holds
// the new one, the old one is gone).
StockProject* live_project() {
  VazApplication& app = stock_app();
  return app.loader && app.loader->project != app.project ? nullptr : app.project;
}

// Null for any program that is not a drum program, so pads then have no notes and no lights.
StockProgram* current_drum_program() {
  StockProject* p = live_project();
  StockProgram* program = p && p->current ? p->current->program : nullptr;
  return program && !strcmp(program->kind(), "drum") ? program : nullptr;
}

int pad_note(int pad) {
  StockProgram* program = current_drum_program();
  return program && pad >= 0 && pad < 128 ? program->pad_notes[pad] : -1;
}

// The pads whose notes the list holds, for the Step Edit pad lights.
void light_pads(const StockClip* list) {
  uint64_t pads[2] = {0, 0};
  StockProgram* program = current_drum_program();
  if (list && program) {
    // Notes are collected first and pads matched afterwards, so several pads that share a note all
    // light up. Pad 70 is bit 6 of the second word.
    bool notes[128] = {};
    for (const StockEvent& e : list->events)
      if (e.kind == 3) notes[e.note & 127] = true;
    for (int pad = 0; pad < 128; pad++)
      if (notes[program->pad_notes[pad] & 127]) pads[pad >> 6] |= uint64_t(1) << (pad & 63);
  }
  lights_stepedit_pads(pads);
}

// The events around the position: half a step before it up to half a step after it.
void read_events(StepEditController* c) {
  size_t n = 0;
  // With a step of 240 at position 960 the window is 840 up to, but not including, 1080.
  // Subtracting the same half at both ends keeps it exactly one step long for odd steps too: a
  // step of 1 covers just the position's own tick.
  int64_t half = c->step_ticks / 2;
  if (c->list) {
    for (const StockEvent& e : c->list->events) {
      bool at = c->step_ticks > 0 ? e.tick >= c->position - half && e.tick < c->position + c->step_ticks - half
                                  : e.tick == c->position;
      if (!at) continue;
      if (n == c->events_capacity) {
        // The store grows from 16 by doubling and is kept between calls, so a later read reuses
        // it.
        size_t grown = c->events_capacity ? 2 * c->events_capacity : 16;
        auto* store = new StockEvent*[grown];
        if (n) memcpy(store, c->events_store, n * sizeof *store);
        delete[] c->events_store;
        c->events_store = store;
        c->events_capacity = grown;
      }
      c->events_store[n++] = const_cast<StockEvent*>(&e);  // the stock hands its records out
    }
  }
  // Set after the loop, because growing moves the store. Without a store both ends are null and
  // the count comes out as 0.
  c->events_begin = c->events_store;
  c->events_end = c->events_store ? c->events_store + n : nullptr;
  // Keeps the selection inside a window that has shrunk; an empty one gives -1.
  if (c->selection >= int(n)) c->selection = int(n) - 1;
}

// The edit of the controller's list, made and answered as any stock edit, its reference dropped.
void edit(StepEditController* c, const StockEvent* add, const StockEvent* remove, const char* name) {
  EventSet a, r;
  if (add) a.insert(*add);
  if (remove) r.insert(*remove);
  edit_named(c->host, c->list, r, a, name);
}

// Set while stepedit_follow runs, so that a nested call returns at once instead of swapping clips
// halfway through.
bool following;

}  // namespace

void stepedit_attach(StepEditController* c) {
  c->quantiser = new StockQuantiser();
  c->quantiser->settings = new QuantiserSettings();
  // The cell points back to the controller, which is how stock_set_time_correct finds what to
  // update.
  c->tc_holder = new TimeCorrectHolder{nullptr, {c, kFirstTimeCorrect, 0}};
  // Both lengths start at 240 ticks, which makes 3840 / 240 = 16 divisions. stock_set_time_correct
  // later changes the step but leaves the note length alone.
  c->step_ticks = c->note_ticks = kGridTicks[kFirstTimeCorrect];
  c->quantiser->divisions = 3840.0f / float(c->step_ticks);
}

void stepedit_follow() {
  StepEditController* c = controller();
  if (!c || following) return;
  following = true;
  StockProject* p = live_project();
  StockSequence* q = p ? p->current_sequence : nullptr;
  StockTrack* t = p ? p->current : nullptr;
  c->host = stock_app().controller;
  if (q && t && !q->clips.count(t) && screen_shown("StepEditScreen")) ensure_clips(q);
  // Stays empty without a project, sequence, track or clip, and the controller then lets go of its
  // old list.
  ClipRef now{nullptr, nullptr};
  if (q && t)
    if (auto it = q->clips.find(t); it != q->clips.end()) now = it->second;
  c->seq_ticks = q ? q->length : 0;
  if (now.clip != c->clip) {
    // The new reference is taken first and the old one dropped last. Until read_events has run,
    // the window still points into the old clip's records, which could be freed with that
    // reference.
    if (now.control) now.control->uses++;
    ClipControl* old = c->held;
    // with SIM_STEPEDIT_CLOSED=1 the Step Edit screen stays closed, and the stock then keeps no
    // list to edit
    static const bool closed = getenv("SIM_STEPEDIT_CLOSED") && !strcmp(getenv("SIM_STEPEDIT_CLOSED"), "1");
    // `clip` is recorded even when `list` is kept null, so the comparison above still detects a
    // change and the eraser still has a clip to work on.
    c->clip = now.clip;
    c->list = closed ? nullptr : now.clip;
    c->held = now.control;
    c->selection = -1;
    read_events(c);
    light_pads(c->list);
    stock_release_ref(old);
  }
  following = false;
}

void stepedit_list_changed(StockClip* clip) {
  StepEditController* c = controller();
  // Changes to other lists don't touch the window. The selection is kept here, apart from
  // read_events limiting it.
  if (!c || !clip || c->list != clip) return;
  read_events(c);
  light_pads(clip);
}

STOCK void stock_stepedit_locate(StepEditController* c, int64_t tick) {
  // Comes first so that the limit below uses the current sequence's length. In a 3840-tick
  // sequence a request for 5000 lands on 3839, which is step 15 at 240 ticks; with a length of 0
  // there is no upper limit.
  stepedit_follow();
  if (c->seq_ticks > 0 && tick >= c->seq_ticks) tick = c->seq_ticks - 1;
  c->position = tick < 0 ? 0 : tick;
  c->step = c->step_ticks > 0 ? int32_t(c->position / c->step_ticks) : 0;
  c->selection = -1;
  read_events(c);
}

STOCK void stock_stepedit_select_pad(StepEditController* c, int pad) {
  stepedit_follow();
  read_events(c);
  int n = int(c->events_end - c->events_begin), note = pad_note(pad);
  // Falls back to the first event, so a selection alone does not show that the pad has a note
  // here; stepedit_on_pad checks the note again before deleting.
  c->selection = n ? 0 : -1;
  for (int i = 0; i < n; i++)
    if (c->events_begin[i]->kind == 3 && c->events_begin[i]->note == note) {
      c->selection = i;
      break;
    }
}

STOCK void stock_stepedit_delete(StepEditController* c) {
  stepedit_follow();
  int n = int(c->events_end - c->events_begin);
  if (!c->list || !c->host || c->selection < 0 || c->selection >= n) return;
  // Copied because the edit removes the very record that the window points to.
  StockEvent gone = *c->events_begin[c->selection];
  edit(c, nullptr, &gone, "Delete Event");
}

// Its edit is made here, its own call of the list edit (the one To Seq hooks).
STOCK void stock_add_event(StepEditController* c, int pad, int, float velocity) {
  stepedit_follow();
  int note = pad_note(pad);
  if (!c->list || !c->host || note < 0 || note > 127) return;
  // The note starts exactly at the position, not at the nearest grid line.
  StockEvent e = note_event(c->position, note, velocity, c->note_ticks);
  EventSet a{e}, none;
  EventPairs pairs;
  EditNames names;
  edit_names_make(&names, "Add Event");
  edit_names_done(&names, stock_edit_events(c->host, c->list, &none, &a, &pairs, &names.name, &names.second, 2));
  // This finds the note only once the window has been read again after the edit, as
  // stepedit_list_changed does. If nothing matches, the selection stays as it was.
  for (StockEvent** at = c->events_begin; at != c->events_end; at++)
    if (same_event(**at, e)) c->selection = int(at - c->events_begin);  // the new note is selected
}

STOCK void stock_set_time_correct(TimeCorrectCell* cell, int value) {
  if (!cell || value < 0 || value > 14) return;
  cell->value = value;
  StepEditController* c = cell->controller;
  c->step_ticks = kGridTicks[value];
  c->quantiser->divisions = 3840.0f / float(kGridTicks[value]);
  // The position itself does not move. At position 960, value 7 gives 120 ticks, 32 divisions and
  // step 8; the window changes width, hence the new read.
  c->step = int32_t(c->position / c->step_ticks);
  read_events(c);
}

int stepedit_time_correct() {
  StepEditController* c = controller();
  return c && c->tc_holder ? c->tc_holder->cell.value : -1;
}

void stepedit_time_correct_load(int value) {
  StepEditController* c = controller();
  // A saved -1, meaning there was no controller, is ignored by the setter's range check.
  if (c && c->tc_holder) stock_set_time_correct(&c->tc_holder->cell, value);
}

STOCK void stock_question_set_text(StockScreen*, const StockString* s) {
  std::lock_guard g(text_lock);
  text = s->data;
}

const char* question_text() {
  // Each thread gets its own copy, so the returned pointer stays usable after the lock is
  // released, until that thread asks again.
  static thread_local std::string copy;
  std::lock_guard g(text_lock);
  copy = text;
  return copy.c_str();
}

STOCK void stock_stepedit_erase_question(StepEditController* c, int pad) {
  // the eraser erases from what Step Edit edits now
  if (AutomationEraser* eraser = objects_eraser(); eraser && eraser->current)
    *eraser->current = {current_drum_program(), c ? c->clip : nullptr};
  StockString question{}, label{};
  stock_string_make(&question, "Erase events of Pad ");
  stock_pad_label(&label, pad);
  stock_string_append(&question, &label);
  // The text is copied into `text` here, so both strings can be freed right after.
  stock_question_set_text(static_cast<StockScreen*>(stock_object("QuestionScreen")), &question);
  stock_string_free(&label);
  stock_string_free(&question);
}

// The stock builds the question on its UI thread.
void stepedit_erase_pad(int pad) {
  static int asked_pad;
  // Pad 3 in bank 2 is pad 35. It is static because the posted function captures nothing.
  asked_pad = lights_bank() * 16 + pad;
  ui_post([](void*) {
    stock_stepedit_erase_question(controller(), asked_pad);
    screen_set("QuestionScreen", 1);
  }, nullptr);
  asking = true;
}

void stepedit_on_note(int note, int velocity) {
  // Releases have velocity 0 and don't count as an answer. Either button clears `asking`, so later
  // presses leave the screen alone.
  if (!asking || !velocity || (note != kB1 && note != kB3)) return;
  asking = false;
  screen_set("QuestionScreen", 0);
}

void stepedit_on_pad(int pad, int velocity) {
  static int pressed;
  static float level;
  if (!velocity || !controller()) return;
  pressed = lights_bank() * 16 + pad;
  // Scales 0..127 to 0..1, so 127 becomes 1.0.
  level = float(velocity) / 127.0f;
  ui_post([](void*) {
    StepEditController* c = controller();
    stock_stepedit_select_pad(c, pressed);
    int n = int(c->events_end - c->events_begin);
    const StockEvent* e = c->selection >= 0 && c->selection < n ? c->events_begin[c->selection] : nullptr;
    // The pad works as a toggle: on an empty step the first press adds its note and the next one
    // deletes it. An event that was selected merely as the fallback fails this test, and the pad's
    // note is added beside it.
    if (e && e->kind == 3 && e->note == pad_note(pressed))
      stock_stepedit_delete(c);
    else
      stock_add_event(c, pressed, 0, level);
  }, nullptr);
}

namespace {

// "time-correct V [on|off]": the user sets the Time Correct (0..14) and the record quantiser on or
// off; "time-correct value=V ticks=T divisions=D on=O".
int time_correct_command(const char* args) {
  static int value, on;
  char how[8] = "";
  int n = sscanf(args, "%d %7s", &value, how);
  // -1 means no on or off was given, and the quantiser's flag is then left as it is.
  on = -1;
  if (n < 1 || value < 0 || value > 14 || (n == 2 && !parse_on_off(how, &on))) return 0;
  if (!controller()) {
    printf("error: no StepEditController\n");
    return 1;
  }
  ui_run([](void*) {
    StepEditController* c = controller();
    stock_set_time_correct(&c->tc_holder->cell, value);
    QuantiserSettings* q = c->quantiser->settings;
    // Replaces bit 0 and keeps the other flags.
    if (on >= 0) q->flags = uint8_t((q->flags & ~1u) | unsigned(on));
  }, nullptr);
  StepEditController* c = controller();
  printf("time-correct value=%d ticks=%" PRId64 " divisions=%g on=%d\n", c->tc_holder->cell.value, c->step_ticks,
         double(c->quantiser->divisions), c->quantiser->settings->flags & 1);
  return 1;
}

// "step-edit [TICK]": with TICK the stock moves the position there (`stock_stepedit_locate`);
// then the controller: "step-edit shown=S position=P step=N step-ticks=L note-ticks=N seq-ticks=Q
// list=ID events=E selection=I" (ID 0: no list), and the project's "pad=P sequence=N/COUNT".
int step_edit_command(const char* args) {
  static long long tick;
  static bool locate;
  static std::string line;
  locate = sscanf(args, "%lld", &tick) == 1;
  // Text that is not a number is refused, while an empty argument just reports.
  if (!locate && args[0]) return 0;
  if (!controller()) {
    printf("error: no StepEditController\n");
    return 1;
  }
  ui_run([](void*) {
    StepEditController* c = controller();
    if (locate)
      stock_stepedit_locate(c, tick);
    else
      stepedit_follow();
    StockProject* p = live_project();
    char text[240];
    snprintf(text, sizeof text,
             "step-edit shown=%d position=%" PRId64 " step=%d step-ticks=%" PRId64 " note-ticks=%" PRId64
             " seq-ticks=%" PRId64 " list=%d events=%d selection=%d pad=%d sequence=%d/%d",
             screen_shown("StepEditScreen"), c->position, c->step, c->step_ticks, c->note_ticks, c->seq_ticks,
             c->list ? c->list->id : 0, int(c->events_end - c->events_begin), c->selection, p ? p->current_pad : -1,
             p && p->current_sequence ? p->current_sequence->index + 1 : 0, p ? p->sequence_count : 0);
    line = text;
  }, nullptr);
  printf("%s\n", line.c_str());
  return 1;
}

}  // namespace

int64_t time_correct_ticks(int value) { return value >= 0 && value <= 14 ? kGridTicks[value] : 0; }

const sim_command step_edit_commands[] = {
    {"time-correct", time_correct_command}, {"step-edit", step_edit_command}, {nullptr, nullptr}};
