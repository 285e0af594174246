// The effect-add prompts. Questions are asked from the button's thread or the watch thread;
// every project change runs on the stock UI thread as one answer job at a time.
#include "mixer/perfadd.h"

#include <atomic>
#include <cstdio>

#include "core/bklog.h"
#include "core/peek.h"
#include "ui/dialog.h"

namespace {

// Asks whether to add a missing effect and carries out the answer. ask() records the kind of
// question and opens the dialog; perfadd_answer takes that kind back, copies it with the answer
// and row into the job fields and posts answer_run, which adds the effect. in_flight is set from
// an accepted answer until its job ends, so answers that come meanwhile are dropped. Without a
// table from perfadd_use no question is asked.
constexpr int kKnobFxRow = 4, kFxSelect = 8357;
constexpr const char* kNames[kPerfaddRows + 1] = {"", "Pad FX", "Flex Beat", "Color Comp.", "Knob FX"};
constexpr const char* kTitles[kPerfaddRows + 1] = {"", "PAD FX", "FLEX BEAT", "COLOR COMP.", "KNOB FX"};

perfadd_stock S;
std::atomic<int> on{0};
std::atomic<uintptr_t> button{0};
std::atomic<int> shifted{0}, asked{0}, last_answer{0}, full_row{0}, in_flight{0};
std::atomic<int> question{0};  // 0 none, 1 Knob FX, 2 effect off, 3 master full
int was_shown[kPerfaddRows + 1];  // the watch thread's

// Static, so the pointers ask() puts in the dialog request stay valid after it returns.
char title[32], line0[48];

bool dialog_busy() { return (S.dialog_open && S.dialog_open()) || (S.question && S.question()); }

int valid_plain() { return !(S.question && S.question()); }
int valid_row() { return valid_plain() && S.screen_shown && S.screen_shown(asked.load()); }
int valid_full() {
  // Knob FX has no screen among rows 1 to 3, so only the other rows need theirs still shown.
  return full_row.load() == kKnobFxRow ? valid_plain() : valid_row();
}

bool ask(int kind) {
  dialog_spec d{};
  d.answer = perfadd_answer;
  d.b3_highlight = 1;
  if (kind == 1) {
    d.title = "ADD KNOB FX?";
    d.lines[0] = "There is no Knob FX insert", d.lines[1] = "on the Master. Do you want", d.lines[2] = "to add it?";
    d.b2_label = "Hidden", d.b3_label = "Insert", d.still_valid = valid_plain;
  } else if (kind == 2) {
    int r = asked.load();
    snprintf(title, sizeof title, "%s IS OFF", kTitles[r]);
    snprintf(line0, sizeof line0, "%s is off.", kNames[r]);
    d.title = title;
    d.lines[0] = line0, d.lines[1] = "Add it?";
    d.b2_label = "Hidden", d.b3_label = "Insert", d.still_valid = valid_row;
  } else {
    d.title = "MASTER FULL";
    d.lines[0] = "Free a slot on the Master", d.lines[1] = "channel in the Mixer screen", d.lines[2] = "(PAD FX button)";
    d.b2_label = "Use Hidden", d.b3_label = "Mixer", d.b3_highlight = 0, d.still_valid = valid_full;
  }
  // Set before the dialog opens, so an answer that comes at once finds its kind; a refused request
  // clears it again.
  question.store(kind);
  if (!S.ask || S.ask(&d) != 0) {
    question.store(0);
    return false;
  }
  return true;
}

// The KNOB FX press that led to the question, carried out again (UI thread).
void repress() {
  uintptr_t b = button.load();
  if (!b) return;
  if (shifted.load()) {
    if (S.open_subscreen) S.open_subscreen(peek_ptr(b + S.button_modes), kFxSelect);
  } else if (S.button) {
    S.button(b, 1);
  }
}

// The answer's work on the UI thread: kind of question, answer and the row as it was answered
// (a question asked meanwhile changes the asked row).
std::atomic<int> job_kind{0}, job_answer{0}, job_row{0};
void answer_run() {
  int kind = job_kind.load(), a = job_answer.load(), row = job_row.load();
  // B2 adds to the hidden home, slot -1; B3 needs a visible slot. With row 4, answer 3 and
  // free_row giving 2, add(4, 2) runs and, if it returns 0, the KNOB FX press is repeated.
  if (kind != 3 && a == 2) {
    if (S.add(row, -1) == 0 && row == kKnobFxRow) repress();
  } else if (kind != 3 && a == 3) {
    int slot = S.free_row(row);
    if (slot < 0) {
      full_row.store(row);
      // Released before asking, or perfadd_answer would drop the reply to the MASTER FULL
      // question.
      in_flight.store(0);
      ask(3);
      return;
    }
    if (S.add(row, slot) == 0 && row == kKnobFxRow) repress();
  } else if (kind == 3 && a == 3) {
    if (S.show_master) S.show_master(row == kKnobFxRow && button.load() ? peek_ptr(button.load() + S.button_modes) : 0);
  } else if (kind == 3 && a == 2) {
    if (S.add(row, -1) == 0 && row == kKnobFxRow) repress();
  }
  in_flight.store(0);
}

}  // namespace

void perfadd_use(const perfadd_stock* stock) {
  // Off first and on last, so a press or watch cycle that starts during the copy asks nothing.
  on.store(0);
  S = stock ? *stock : perfadd_stock{};
  button.store(0), shifted.store(0), asked.store(0), last_answer.store(0), full_row.store(0), in_flight.store(0);
  question.store(0);
  for (int& w : was_shown) w = 0;
  on.store(stock ? 1 : 0);
}

int perfadd_on_button(uintptr_t b, int pressed) {
  if (on.load() && (pressed & 1) && b) {
    bool shift = peek_u32(b + S.button_shifted, 0) & 0xff;
    // With SHIFT each press counts; without it only one with bit 0 of the state clear, so state 1
    // goes straight to the stock handler.
    bool counts = shift || !(peek_u32(b + S.button_state, 0) & 1);
    if (counts && S.knobfx_slot && S.knobfx_slot() < 0 && S.master && S.master() && !dialog_busy()) {
      button.store(b), shifted.store(shift);
      asked.store(0);
      if (ask(1)) {
        bkn_log("perfadd: KNOB FX%s with no Knob FX -- asked (tid %ld)\n", shift ? " (SHIFT)" : "",
                S.thread_id ? S.thread_id() : 0L);
        return 1;
      }
    }
  }
  if (S.button) S.button(b, pressed);
  return 0;
}

void perfadd_watch() {
  if (!on.load()) return;
  for (int r = 1; r < kKnobFxRow; r++) {
    int shown = S.screen_shown && S.screen_shown(r);
    if (shown && !was_shown[r] && S.side_row && S.side_row(r) == 0 && !dialog_busy()) {
      asked.store(r);
      if (ask(2)) bkn_log("perfadd: %s screen with the effect off -- asked\n", kNames[r]);
    }
    // Updated even if a busy dialog kept the question back, so it is asked only after the screen
    // has closed and opened again.
    was_shown[r] = shown;
  }
}

void perfadd_answer(int a) {
  int kind = question.exchange(0);
  last_answer.store(a);
  // The exchange stands last so that in_flight is set only by an answer that passes the other
  // tests.
  if (!on.load() || !kind || (a != 2 && a != 3) || in_flight.exchange(1)) return;
  job_kind.store(kind), job_answer.store(a);
  job_row.store(kind == 1 ? kKnobFxRow : kind == 2 ? asked.load() : full_row.load());
  if (S.post) S.post(answer_run);
  else in_flight.store(0);
}
