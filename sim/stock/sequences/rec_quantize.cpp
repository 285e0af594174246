// The record quantiser of the Step Edit controller: its toggle (two paths, each with its popup),
// its snap of recorded notes, the Note Repeat screen's divisions and repeat ticks, the Time
// Correct command (a pass that plans the moves and erases, then one undoable edit) and the Q
// text. Pads played while the sequencer records become notes of the current track.
#include "sim/stock/sequences/rec_quantize.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/builds/layout.h"
#include "sim/stock/commands.h"
#include "sim/stock/project/project.h"
#include "sim/stock/screens/lights.h"
#include "sim/stock/sequences/event_edits.h"
#include "sim/stock/sequences/step_edit.h"

namespace {

StepEditController* controller() { return static_cast<StepEditController*>(stock_object("StepEditController")); }
Sequencer* sequencer() { return static_cast<Sequencer*>(stock_object("Sequencer")); }

bool on(const StockQuantiser* q) { return q->settings->flags & 1; }

// The stock's grid: the nearest grid tick (half a step rounds down) within the window, odd
// steps swung (never on whole bars nor on value 12's 2560 ticks), moved by the strength.
int64_t grid_snap(const StockQuantiser* q, int64_t t, float window, float strength) {
  const int d = int(q->divisions);
  if (d <= 0 || d == 960) return t;
  const int64_t step = 3840 / d, half = step / 2, a = std::llabs(t);
  const int64_t k = (a + half - 1) / step;
  int64_t g = k * step;
  if (window != 100 && window / 100 * float(half) < float(std::llabs(g - a))) return t;
  if (q->swing.value != 0 && step != 3840 && step != 2560 && (k & 1))
    g += std::lround(q->swing.value * float(half) - 0.5f + 0.0001f);
  const int64_t r = a + q->tick_offset + int64_t(strength * float(g - a) / 100);
  return t < 0 ? -r : r;
}

MessagePopup* message_popup() {
  auto* popups = static_cast<PopupManager*>(stock_object("PopupManager"));
  return popups ? stock_popup_lookup(popups, stock_layout::message_popup_key) : nullptr;
}

void flip(StepEditController* c) { c->quantiser->settings->flags ^= 1; }

StockProgram* current_drum_program(StockProject* p) {
  StockProgram* program = p && p->current ? p->current->program : nullptr;
  return program && !strcmp(program->kind(), "drum") ? program : nullptr;
}

// One undoable edit adding a note to the current track's list in the current sequence.
void add_note(StockProject* p, int64_t tick, int note, float velocity, int64_t length) {
  StockSequence* q = p->current_sequence;
  if (!q || !p->current) return;
  ensure_clips(q);
  StockClip* list = stock_event_list(q, p->current, 0);
  if (!list) return;
  EventSet add, remove;
  EventPairs pairs;
  add.insert(note_event(tick, note, velocity, length));
  StockString name{}, second{};
  stock_string_make(&name, "Record");
  stock_string_make(&second, "");
  EditAnswer answer = stock_edit_events(stock_app().controller, list, &remove, &add, &pairs, &name, &second, 2);
  stock_release_ref(answer.control);
  stock_string_free(&name);
  stock_string_free(&second);
}

struct PadHit {
  int32_t pad, velocity;
  int64_t tick;
};
static_assert(sizeof(PadHit) == 16);

void post_hit(void (*fn)(void*), const PadHit& hit) {
  StockClosure c{};
  memcpy(c.captured, &hit, sizeof hit);
  c.manager = [](void* dst, const void* src, int op) {
    if (op == 2) memcpy(dst, src, sizeof(PadHit));
    return 0;
  };
  c.invoker = fn;
  stock_post_to_ui(&c);
}

// Both toggles' body, inlined: each keeps its own call of stock_show_popup.
[[gnu::always_inline]] inline void toggle(StepEditController* c) {
  flip(c);
  MessagePopup* popup = message_popup();
  if (!popup) return;
  StockString title{}, text{};
  stock_string_make(&title, "Rec Quantize");
  stock_string_make(&text, on(c->quantiser) ? "On" : "Off");
  stock_show_popup(popup, &title, &text);
  stock_string_free(&title);
  stock_string_free(&text);
}

}  // namespace

STOCK void stock_set_float(StockFloatCell* cell, float value) { cell->value = value; }

STOCK void stock_rq_toggle(StepEditController* c) { toggle(c); }
STOCK void stock_rq_toggle_post(StepEditController* c) { toggle(c); }

STOCK void stock_rec_snap(StockQuantiser* q, int64_t* tick) {
  if (on(q)) *tick = grid_snap(q, *tick, q->window.value, q->strength.value);
}

STOCK float stock_snap_divs(StockQuantiser* q) { return on(q) ? q->divisions : 960.0f; }

STOCK int64_t stock_snap_repeat(StockQuantiser* q, int64_t tick) {
  return on(q) ? grid_snap(q, tick, 100, 100) : tick;
}

// The Time Correct command's snap moves by the strength too.
STOCK int64_t stock_snap_tick(StockQuantiser* q, int64_t tick) {
  return grid_snap(q, tick, q->window.value, q->strength.value);
}

STOCK void stock_rec_note(StepEditController* c, int pad, int velocity, int64_t tick) {
  StockProject* p = stock_app().project;
  StockProgram* program = current_drum_program(p);
  if (!program || pad < 0 || pad > 127) return;
  int64_t at = tick;
  stock_rec_snap(c->quantiser, &at);
  add_note(p, at < 0 ? 0 : at, program->pad_notes[pad], float(velocity) / 127, c->note_ticks);
}

STOCK void stock_nr_repeat(StepEditController* c, int pad, int velocity, int64_t tick) {
  StockQuantiser* q = c->quantiser;
  float divisions = stock_snap_divs(q);
  int64_t at = stock_snap_repeat(q, tick);
  printf("note-repeat pad=%d velocity=%d divs=%g tick=%" PRId64 "\n", pad, velocity, double(divisions), at);
}

// Plans the edit: every note whose snapped tick differs moves there, unless a note of its number
// already stays or lands there; then it is erased.
STOCK int stock_tc_pass(StockQuantiser* q, int, EventSet* events, EventPairs* moves, EventSet* erase, int) {
  std::vector<std::pair<const StockEvent*, StockEvent>> notes;  // each note, then moved to its snapped tick
  for (const StockEvent& e : *events) {
    if (e.kind != 3) continue;
    StockEvent moved = e;
    moved.tick = stock_snap_tick(q, e.tick);
    notes.emplace_back(&e, moved);
  }
  EventSet landed;
  for (const auto& [e, moved] : notes)
    if (moved.tick == e->tick) landed.insert(moved);
  for (auto [e, moved] : notes) {
    if (moved.tick == e->tick) continue;
    if (moved.tick < 0) moved.tick = 0;
    bool taken = false;
    for (auto it = landed.lower_bound(moved); it != landed.end() && it->tick == moved.tick; ++it)
      taken |= it->note == e->note;
    if (taken) {
      stock_evset_insert(erase, e);
      continue;
    }
    landed.insert(moved);
    StockEvent pair[2] = {*e, moved};
    stock_event_push(moves, pair);
  }
  return int(moves->size() + erase->size());
}

STOCK int stock_tc_value(TimeCorrectHolder* holder) { return holder->cell.value; }

// The stock's Q text: "1/" and the divisions per bar ("Bar" for one).
STOCK void stock_q_text(StockString* out, TimeCorrectHolder* holder) {
  int value = stock_tc_value(holder);
  int64_t ticks = time_correct_ticks(value);
  char text[16];
  if (ticks == 3840)
    snprintf(text, sizeof text, "Bar");
  else
    snprintf(text, sizeof text, "1/%d", ticks > 0 ? int(3840 / ticks) : 0);
  stock_string_make(out, text);
}

void rec_quantize_on_pad(int pad, int status, int velocity) {
  Sequencer* s = sequencer();
  if (status != 0x90 || !velocity || !s || !controller()) return;
  if ((s->transport->running.load() & 3) != 3) return;
  post_hit([](void* captured) {
    PadHit hit;
    memcpy(&hit, captured, sizeof hit);
    stock_rec_note(controller(), hit.pad, hit.velocity, hit.tick);
  }, PadHit{lights_bank() * 16 + pad, velocity, s->transport->position.load()});
}

namespace {

StockQuantiser* quantiser() { return controller() ? controller()->quantiser : nullptr; }

// The current track's list in the current sequence, or null.
StockClip* current_list() {
  StockProject* p = stock_app().project;
  StockSequence* q = p ? p->current_sequence : nullptr;
  return q && p->current ? stock_event_list(q, p->current, 0) : nullptr;
}

// "rq-toggle [post]": the user toggles Rec Quantize (the posted path with "post"):
// "rq-toggle on=O".
int rq_toggle_command(const char* args) {
  static bool posted;
  if (strcmp(args, "") && strcmp(args, "post")) return 0;
  if (!quantiser()) {
    printf("error: no StepEditController\n");
    return 1;
  }
  posted = !strcmp(args, "post");
  ui_run([](void*) { (posted ? stock_rq_toggle_post : stock_rq_toggle)(controller()); }, nullptr);
  printf("rq-toggle on=%d\n", on(quantiser()));
  return 1;
}

// "tc-run": the stock Time Correct over the current track's list in the current sequence, one
// undoable edit: "tc-run moved=M erased=E".
int tc_run_command(const char*) {
  static size_t moved, erased;
  if (!quantiser()) {
    printf("error: no StepEditController\n");
    return 1;
  }
  ui_run([](void*) {
    moved = erased = 0;
    StockClip* list = current_list();
    if (!list) return;
    EventSet events(list->events.begin(), list->events.end()), erase, none;
    EventPairs moves;
    stock_tc_pass(quantiser(), 0, &events, &moves, &erase, 0);
    moved = moves.size();
    erased = erase.size();
    if (!moved && !erased) return;
    StockString name{}, second{};
    stock_string_make(&name, "Time Correct");
    stock_string_make(&second, "");
    EditAnswer answer = stock_edit_events(stock_app().controller, list, &erase, &none, &moves, &name, &second, 2);
    stock_release_ref(answer.control);
    stock_string_free(&name);
    stock_string_free(&second);
  }, nullptr);
  printf("tc-run moved=%zu erased=%zu\n", moved, erased);
  return 1;
}

// "quantiser [window W | offset T]": the user sets the window (percent) or the tick offset; then
// "quantiser on=O value=V divisions=D swing=S window=W strength=P offset=T q=TEXT".
int quantiser_command(const char* args) {
  static char field[16];
  static double number;
  static std::string line;
  field[0] = 0;
  if (*args && (sscanf(args, "%15s %lf", field, &number) != 2 || (strcmp(field, "window") && strcmp(field, "offset"))))
    return 0;
  if (!quantiser()) {
    printf("error: no StepEditController\n");
    return 1;
  }
  ui_run([](void*) {
    StepEditController* c = controller();
    StockQuantiser* q = c->quantiser;
    if (!strcmp(field, "window")) stock_set_float(&q->window, float(number));
    if (!strcmp(field, "offset")) q->tick_offset = int32_t(number);
    StockString text{};
    stock_q_text(&text, c->tc_holder);
    char out[200];
    snprintf(out, sizeof out, "quantiser on=%d value=%d divisions=%g swing=%.4f window=%g strength=%g offset=%d q=%s",
             on(q), c->tc_holder->cell.value, double(q->divisions), double(q->swing.value), double(q->window.value),
             double(q->strength.value), q->tick_offset, text.data ? text.data : "");
    stock_string_free(&text);
    line = out;
  }, nullptr);
  printf("%s\n", line.c_str());
  return 1;
}

// "note-repeat PAD TICK": the Note Repeat screen repeats the held pad at TICK: "note-repeat
// pad=P velocity=V divs=D tick=T" (the divisions it repeats at, the tick the hit lands on).
int note_repeat_command(const char* args) {
  static int pad;
  static long long tick;
  if (sscanf(args, "%d %lld", &pad, &tick) != 2 || pad < 0 || pad > 127) return 0;
  if (!quantiser()) {
    printf("error: no StepEditController\n");
    return 1;
  }
  ui_run([](void*) { stock_nr_repeat(controller(), pad, 100, tick); }, nullptr);
  return 1;
}

}  // namespace

const sim_command rec_quantize_commands[] = {{"rq-toggle", rq_toggle_command},
                                             {"tc-run", tc_run_command},
                                             {"quantiser", quantiser_command},
                                             {"note-repeat", note_repeat_command},
                                             {nullptr, nullptr}};

#pragma GCC diagnostic ignored "-Winvalid-offsetof"
namespace L = stock_layout;
static_assert(offsetof(StockQuantiser, divisions) == L::quant_divisions &&
              offsetof(StockQuantiser, settings) == L::quant_settings &&
              offsetof(StockQuantiser, swing) == L::quant_swing && offsetof(StockQuantiser, window) == L::quant_window &&
              offsetof(StockQuantiser, strength) == L::quant_strength &&
              offsetof(StockQuantiser, tick_offset) == L::quant_tick_offset &&
              offsetof(StockFloatCell, value) == L::fcell_value);
