/*
 * Holds one modal dialog and turns button, knob and encoder input into its answer. dialog_ask
 * copies the request into shared state and raises the open flag; the renderer thread wakes every
 * 30 ms, redraws when something changed and hides the region after a close. Button presses and the
 * validity poll both close through take_close, which lets one of them win, and the answer callback
 * runs with the mutex released, so it may open the next dialog. The value and toggle callbacks run
 * with the mutex held, so they must not call functions here that lock it.
 */
#include "ui/dialog.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/bklog.h"
#include "core/thread.h"
#include "core/utf8.h"
#include "ui/knobval.h"
#include "ui/overlay.h"
#include "ui/text.h"

namespace {

constexpr int kRegion = REGION_dialog, kWidth = 320, kHeight = 236;  // screen row = buffer row + 4
// Bytes per text buffer, closing zero included; value functions are given this size too.
constexpr int kText = 40;
constexpr int kB1 = 12, kB2 = 13, kB3 = 14, kPadBank = 35, kEncoder = 100;
constexpr int kCellX[3] = {15, 121, 228};
constexpr uint32_t kWhite = 0xFFFFFF, kGrey = 0x808080, kBarOff = 0x45454D;

struct knob_row {
  char label[kText];
  char value[kText];
  int level;
};

// Everything below is guarded by the dialog mutex; the open flag is swapped atomically so that
// exactly one closer answers.
struct dialog_state {
  // Texts are copies, so the strings in a request need not outlive dialog_ask.
  char title[kText], lines[3][kText], alt_lines[3][kText];
  char b2[kText], shift_b2[kText], b3[kText], tag[kText];
  bool has_shift_b2;
  knob_row rows[3], shift_rows[3];
  // Held as 0 or 1, apart from knob_style: draw indexes a table with wide_lines, so dialog_ask
  // reduces the request's values first.
  int no_b1, labels_after_turn, b2_toggle, b3_highlight, b3_off, pad_bank_passes, encoder_turns, back_style,
      box_while_on, wide_lines, knob_style;
  int b3_off_by_label;  // B3 went off with an empty label: a label given later brings it back
  int (*still_valid)();
  void (*answer)(int);
  dialog_value_fn value;
  void (*toggle_changed)(int);
  // Borrowed, not copied: the renderer reads it on later passes, so the array must stay valid as
  // long as the dialog.
  ktake_state* const* takeover;
  int focused, toggle;
  // shift_released stays false while a SHIFT held since before the opening is still down; until it
  // is let go, B2 keeps its plain meaning.
  bool shift_held, shift_released;
};

constinit std::mutex mu;
dialog_state st;
constinit std::atomic<int> open_flag;
constinit std::atomic<uint32_t> changes;
// Notes whose press the dialog took, so that dialog_note can take the matching release as well.
constinit std::atomic<bool> taken[128];
constinit std::atomic<bool> thread_started;
uint32_t buffer[kWidth * kHeight];  // the renderer's own

void copy(char* dst, const char* src) { utf8_copy(dst, kText, src); }

void changed() { changes.fetch_add(1); }

// With the mutex held: the row's text and level from the value function; value -1 fills it
// afresh, a turn starts from the row's current text.
void run_value(knob_row& r, int row, int value) {
  char text[kText] = "";
  if (value >= 0) copy(text, r.value);
  int level = r.level;
  st.value(row, value, text, kText, &level);
  // Ends the text even when the value function filled all 40 bytes.
  text[kText - 1] = 0;
  copy(r.value, text);
  r.level = level;
}

// For real turns; the first fill in dialog_ask calls run_value directly, so it does not bring back
// labels hidden by labels_after_turn.
void call_value(knob_row& r, int row, int value) {
  run_value(r, row, value);
  st.labels_after_turn = 0;
  changed();
}

// With the mutex held: closes when still open; the caller answers after releasing it.
bool take_close(char* title, void (**answer)(int)) {
  if (!open_flag.exchange(0)) return false;
  // Copied out because a new dialog_ask may overwrite both once the mutex is free.
  copy(title, st.title);
  *answer = st.answer;
  return true;
}

void answered(const char* title, void (*answer)(int), int code) {
  bkn_log("dialog: \"%s\" answer %d\n", title, code);
  if (answer) answer(code);
}

// ---- drawing ----

void text_at(int x, int baseline, const char* s, uint32_t colour, int size) {
  text_draw(buffer, kWidth, kHeight, x, baseline, s, colour, size);
}

// Both ends are drawn and nothing is clipped, so coordinates must lie inside the buffer.
void hline(int x1, int x2, int y, uint32_t c) {
  for (int x = x1; x <= x2; x++) buffer[y * kWidth + x] = c;
}

void vline(int x, int y1, int y2, uint32_t c) {
  for (int y = y1; y <= y2; y++) buffer[y * kWidth + x] = c;
}

// Hidden labels change the picture alone: dialog_note still answers B1 and B3 meanwhile.
void soft_keys() {
  bool labels = !st.labels_after_turn;
  if (!st.no_b1 && labels) {
    if (st.back_style) {
      text_chevron_left(buffer, kWidth, kHeight, 0, 14, 13, kWhite);
      text_at(44, 23, "Back", kWhite, 704);
    } else {
      text_at(32, 24, "Cancel", 0xD31145, 768);
    }
  }
  if (st.b2_toggle && st.b2[0] && (st.toggle || !st.box_while_on)) {
    text_toggle_b2(buffer, kWidth, kHeight, 0, 4, st.b2, st.toggle);
  } else {
    // The same test as in dialog_note; change both together.
    bool shifted = st.shift_held && st.shift_released && st.has_shift_b2;
    const char* b2 = shifted ? st.shift_b2 : st.b2;
    text_at(160 - text_width(b2, 768) / 2, 24, b2, kWhite, 768);
  }
  if (labels) text_at(284 - text_width(st.b3, 768), 24, st.b3, st.b3_highlight ? 0x36B2FF : kWhite, 768);
}

// Level 1402 gives n = 4 and lit = 2: the third segment runs from x + 39 to x + 53, and the last
// ends at x + 73 like the dark bar. A count outside 2 to 8, or a lit index not below n, leaves the
// bar dark.
void knob_bar(int x, int level) {
  if (level <= 999) return;
  for (int y = 226; y <= 229; y++) hline(x, x + 73, y, kBarOff);
  int n = (level - 1000) / 100, lit = (level - 1000) % 100;
  if (n < 2 || n > 8 || lit >= n) return;
  for (int y = 226; y <= 229; y++) {
    hline(x, x + 73, y, 0);
    for (int m = 0; m < n; m++) hline(x + m * 78 / n, x + (m + 1) * 78 / n - 5, y, m == lit ? kWhite : kBarOff);
  }
}

void knob_rows() {
  for (int i = 0; i < 3; i++) {
    // SHIFT swaps in a column's second row just where that row has a label; other columns keep
    // their plain row.
    const knob_row& r = st.shift_held && st.shift_rows[i].label[0] ? st.shift_rows[i] : st.rows[i];
    if (r.label[0]) {
      // Level 50 becomes 0.5; levels above 999 pass -1 here and are drawn by knob_bar below.
      float level = r.level >= 0 && r.level <= 999 ? float(r.level) / 100 : -1;
      // A name 50 wide and a value 28 wide make 82 with the gap and fit; one pixel more does not.
      int wide_fit = text_width(r.label, 768) + text_width(r.value, 768) + 4 < 83;
      if (st.knob_style == 0) {
        text_knob(buffer, kWidth, kHeight, 4, i, r.label, r.value, 0, level, kWhite, kGrey);
      } else if (st.knob_style == 2 && r.value[0] && wide_fit) {
        text_knob_info(buffer, kWidth, kHeight, 4, i, "", "", 0, level, kWhite, kGrey);
        // reported once as "name: value", drawn apart
        text_knob_say(buffer, kWidth, kCellX[i] - 4, 218, r.label, r.value);
        text_draw_quiet(buffer, kWidth, kHeight, kCellX[i] - 4, 218, r.label, kWhite, 768);
        text_draw_quiet(buffer, kWidth, kHeight, kCellX[i] + 78 - text_width(r.value, 768), 218, r.value, kGrey, 768);
      } else {
        text_knob_info(buffer, kWidth, kHeight, 4, i, r.label, r.value, 0, level, kWhite, kGrey);
      }
      knob_bar(kCellX[i], r.level);
    }
    // Drawn for unlabelled columns too; without a takeover state the arrow value is 0.
    ktake_state* take = st.takeover ? st.takeover[i] : nullptr;
    text_knob_arrow(buffer, kWidth, kHeight, 4, i, 0, take ? ktake_indicator(take) : 0);
  }
}

void draw() {
  std::fill(buffer, buffer + kWidth * kHeight, 0u);
  soft_keys();
  hline(6, 313, 47, kWhite);
  hline(6, 313, 192, kWhite);
  vline(6, 47, 192, kWhite);
  vline(313, 47, 192, kWhite);
  text_at(31, 79, st.title, kWhite, 1056);
  text_at(289 - text_width(st.tag, 1056), 79, st.tag, 0xFFBB00, 1056);
  hline(30, 289, 100, kWhite);
  static const int kBaselines[2][3] = {{125, 147, 169}, {125, 158, 180}};
  for (int i = 0; i < 3; i++)
    text_at(31, kBaselines[st.wide_lines][i], st.toggle ? st.alt_lines[i] : st.lines[i], kWhite, 1056);
  knob_rows();
}

// ---- the renderer thread ----

void* renderer(void*) {
  // False after a close, which forces a draw for the next dialog. One opened within the same pass
  // is redrawn too, since dialog_ask raises the change count.
  bool shown = false;
  uint32_t drawn_changes = 0;
  int drawn_labels = -1, drawn_arrows = -1;
  for (;;) {
    usleep(30 * 1000);
    // Fetched under the mutex but called without it, so the function may take its time or use the
    // dialog itself.
    int (*still_valid)() = nullptr;
    if (open_flag.load()) {
      std::lock_guard g(mu);
      still_valid = st.still_valid;
    }
    if (still_valid && !still_valid()) {
      char title[kText];
      void (*answer)(int) = nullptr;
      bool closed;
      {
        std::lock_guard g(mu);
        closed = take_close(title, &answer);
      }
      if (closed) {
        bkn_log("dialog: \"%s\" closed by a screen change\n", title);
        answered(title, answer, kAnswerCancel);
      }
    }
    if (!open_flag.load()) {
      if (shown) overlay_update(kRegion, nullptr, 0);
      shown = false;
      continue;
    }
    {
      std::lock_guard g(mu);
      uint32_t c = changes.load();
      // Both keys can move without a call to changed(): a knob's recent turn runs out by time, and
      // the takeover states belong to the caller.
      int labels = knobval_key(), arrows = ktake_arrow_key(st.takeover);
      if (shown && c == drawn_changes && labels == drawn_labels && arrows == drawn_arrows) continue;
      drawn_changes = c;
      drawn_labels = labels;
      drawn_arrows = arrows;
      draw();
    }
    // Outside the mutex, so input calls do not wait for the overlay; no other thread touches the
    // buffer.
    overlay_update(kRegion, buffer, 1);
    shown = true;
  }
  return nullptr;
}

}  // namespace

int dialog_ask(const dialog_spec* request) {
  std::lock_guard g(mu);
  if (open_flag.load()) {
    bkn_log("dialog: \"%s\" not asked, \"%s\" is open\n", request->title ? request->title : "", st.title);
    return -1;
  }
  copy(st.title, request->title);
  for (int i = 0; i < 3; i++) {
    copy(st.lines[i], request->lines[i]);
    copy(st.alt_lines[i], request->alt_lines[i]);
  }
  copy(st.b2, request->b2_label);
  copy(st.shift_b2, request->shift_b2_label);
  // Null leaves B2 its plain meaning under SHIFT; an empty label makes SHIFT with B2 do nothing.
  st.has_shift_b2 = request->shift_b2_label != nullptr;
  copy(st.b3, request->b3_label);
  copy(st.tag, request->title_tag);
  st.shift_released = !st.shift_held;
  // Set before the loop, since run_value calls through it.
  st.value = request->value;
  for (int i = 0; i < 3; i++) {
    knob_row* rows[2] = {&st.rows[i], &st.shift_rows[i]};
    const char* labels[2] = {request->knob_labels[i], request->shift_knob_labels[i]};
    for (int k = 0; k < 2; k++) {
      copy(rows[k]->label, labels[k]);
      rows[k]->value[0] = 0;
      rows[k]->level = -1;
      // K2's SHIFT row is 1 + 3 * 1 = 4.
      if (st.value && labels[k]) run_value(*rows[k], i + 3 * k, -1);
    }
  }
  st.no_b1 = request->no_b1_label != 0;
  st.labels_after_turn = request->labels_after_turn != 0;
  st.b2_toggle = request->b2_toggle != 0;
  st.b3_highlight = uint32_t(request->b3_highlight) != 0;
  st.b3_off = request->b3_off != 0;
  st.b3_off_by_label = 0;
  st.pad_bank_passes = request->pad_bank_passes != 0;
  st.encoder_turns = request->encoder_turns != 0;
  st.back_style = request->back_style != 0;
  st.box_while_on = request->box_while_on != 0;
  st.wide_lines = request->wide_lines != 0;
  st.knob_style = int(request->knob_style);
  st.still_valid = request->still_valid;
  st.answer = request->answer;
  st.toggle_changed = request->toggle_changed;
  st.takeover = request->takeover;
  // The encoder starts on the first labelled row; the last choice may have no label, so dialog_cc
  // tests it again.
  st.focused = st.rows[0].label[0] ? 0 : st.rows[1].label[0] ? 1 : 2;
  st.toggle = st.b2_toggle && request->toggle_on;
  changed();
  // Raised once the state is complete, as the early checks made without the mutex look at this
  // flag alone.
  open_flag.store(1);
  bkn_log("dialog: \"%s\" open\n", st.title);
  return 0;
}

// Takes no lock, so the value and toggle callbacks may call it.
int dialog_open() { return open_flag.load(); }

dialog_upper& dialog_up() {
  static dialog_upper up;
  return up;
}

// A null text stays as it was, and the highlight is applied just when a B3 label comes with it.
void dialog_set(const char* title_tag, const char* b3_label, uint64_t b3_highlight) {
  std::lock_guard g(mu);
  if (!open_flag.load()) return;
  if (title_tag) copy(st.tag, title_tag);
  if (b3_label) {
    copy(st.b3, b3_label);
    st.b3_highlight = uint32_t(b3_highlight) != 0;
    // a label brings back only a B3 an empty label took; the caller's own B3 off stays
    if (!b3_label[0]) {
      if (!st.b3_off) st.b3_off = st.b3_off_by_label = 1;
    } else if (st.b3_off_by_label) {
      st.b3_off = st.b3_off_by_label = 0;
    }
  }
  changed();
}

// Null lines clears all three lines, while null alt_lines leaves the alternatives alone.
void dialog_set_lines(const char* const* lines, const char* const* alt_lines) {
  std::lock_guard g(mu);
  if (!open_flag.load()) return;
  for (int i = 0; i < 3; i++) {
    copy(st.lines[i], lines ? lines[i] : nullptr);
    if (alt_lines) copy(st.alt_lines[i], alt_lines[i]);
  }
  changed();
}

void dialog_set_b2(const char* b2_label, const char* shift_b2_label) {
  std::lock_guard g(mu);
  if (!open_flag.load()) return;
  if (b2_label) copy(st.b2, b2_label);
  if (shift_b2_label) {
    copy(st.shift_b2, shift_b2_label);
    st.has_shift_b2 = true;
  }
  changed();
}

// Answers 1 when the dialog takes the note, 0 to let it pass. An open dialog takes presses that do
// nothing as well, except PAD BANK with pad_bank_passes.
int dialog_note(int note, int velocity) {
  if (note < 0 || note >= 128) return 0;
  // A release follows its press: B1 closes on the press, and its release, arriving after the
  // close, still answers 1.
  if (velocity == 0) return taken[note].exchange(false) ? 1 : 0;
  if (!open_flag.load()) return 0;
  char title[kText];
  void (*answer)(int) = nullptr;
  int code = 0;
  {
    std::lock_guard g(mu);
    if (note == kPadBank && st.pad_bank_passes) return 0;
    taken[note].store(true);
    if (note == kB1) {
      code = kAnswerCancel;
    } else if (note == kB2 && st.has_shift_b2 && st.shift_held && st.shift_released) {
      if (st.shift_b2[0]) code = kAnswerShiftB2;
    } else if (note == kB2 && st.b2[0]) {
      if (st.b2_toggle) {
        st.toggle = !st.toggle;
        changed();
        if (st.toggle_changed) st.toggle_changed(st.toggle);
        bkn_log("dialog: \"%s\" B2 %s\n", st.title, st.toggle ? "on" : "off");
      } else {
        code = kAnswerB2;
      }
    } else if (note == kB3 && !st.b3_off) {
      // With the toggle on, B3 gives 2 instead of 3, so the answer also tells the toggle's state.
      code = st.b2_toggle && st.toggle ? kAnswerB2 : kAnswerB3;
    }
    // Without a code, or when another closer came first, the press is taken but nothing is
    // answered.
    if (!code || !take_close(title, &answer)) return 1;
  }
  answered(title, answer, code);
  return 1;
}

void dialog_shift(int held) {
  std::lock_guard g(mu);
  bool was = st.shift_held;
  st.shift_held = held != 0;
  if (!held) st.shift_released = true;
  if (was != st.shift_held && open_flag.load()) changed();
}

int dialog_cc(int cc, int value, int shift) {
  if (!open_flag.load() || ((cc < 16 || cc > 18) && cc != kEncoder)) return 0;
  std::lock_guard g(mu);
  if (cc == kEncoder) {
    // The encoder acts on the plain row turned last: values below 64 send 200, others 201. While
    // trksel_held reports a hold, the row is left alone.
    if (st.encoder_turns && st.value && st.rows[st.focused].label[0] && !dialog_up().trksel_held.call_or(0))
      call_value(st.rows[st.focused], st.focused, value < 64 ? 200 : 201);
    return 1;
  }
  int row = cc - 16;
  if (shift && st.shift_rows[row].label[0]) {
    if (st.value) call_value(st.shift_rows[row], 3 + row, value);
  } else if (st.rows[row].label[0]) {
    st.focused = row;
    if (st.value) call_value(st.rows[row], row, value);
  }
  return 1;
}

void dialog_init() {
  // The exchange lets one caller start the thread, however many arrive.
  if (thread_started.exchange(true)) return;
  thread_start_detached(renderer, nullptr, 256 * 1024);
}
