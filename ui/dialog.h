// The library's one modal dialog: a title, three lines, soft-key labels and up to three knob
// rows, drawn into overlay region 15 by its own thread; one answer per opened dialog.
#pragma once
#include "core/common.h"
#include "core/hook.h"
#include "ui/ktake.h"

// row 0..2 the K1..K3 rows, 3..5 their SHIFT rows; value -1 asks for the initial text, 0..127
// is the knob's CC value, 200 / 201 one encoder step. Writes the text and the level: 0..100 a
// bar, 1000 + 100 n + i a bar of n segments with segment i lit, other values above 999 a dark bar.
using dialog_value_fn = void (*)(int row, int value, char* text, int size, int* level);

struct dialog_spec {
  const char* title;
  const char* lines[3];           // null = empty
  const char* b2_label;           // empty or null: B2 does nothing
  const char* b3_label;
  uint64_t b3_highlight;          // low 32 bits: light blue B3
  int (*still_valid)();           // polled every 30 ms; 0 closes with answer 1
  void (*answer)(int);
  int32_t no_b1_label;            // B1 still answers
  int32_t labels_after_turn;      // B1 and B3 labels hidden until a knob row turns
  int32_t b2_toggle;
  int32_t reserved0;
  const char* alt_lines[3];       // while the toggle is on
  const char* title_tag;
  const char* knob_labels[3];     // null: no row
  dialog_value_fn value;
  const char* shift_knob_labels[3];
  ktake_state* const* takeover;   // three states, for the arrows
  uint32_t knob_style;            // 0 plain, 1 name and value when they fit, 2 wide labels
  uint32_t pad_bank_passes;
  uint32_t b3_off;
  uint32_t reserved1;
  const char* shift_b2_label;     // B2 with SHIFT held: answer 4
  uint32_t encoder_turns;
  uint32_t back_style;
  uint32_t toggle_on;
  uint32_t box_while_on;
  void (*toggle_changed)(int);
  uint32_t wide_lines;
  uint32_t reserved2;
};
static_assert(sizeof(dialog_spec) == 240);

enum { kAnswerCancel = 1, kAnswerB2 = 2, kAnswerB3 = 3, kAnswerShiftB2 = 4 };

BKN_EXPORT int dialog_ask(const dialog_spec* request);  // 0, or -1 while another is open

// A notice: a title, up to three lines and B3 "OK"; any answer only closes it. kNoticeLit draws
// B3 light blue; kNoticeCancel keeps B1's "Cancel" label, which a notice otherwise hides.
enum { kNoticeLit = 1, kNoticeCancel = 2 };
inline dialog_spec dialog_notice_spec(int style, const char* title, const char* line0, const char* line1 = nullptr,
                                      const char* line2 = nullptr) {
  dialog_spec d{};
  d.title = title;
  d.lines[0] = line0, d.lines[1] = line1, d.lines[2] = line2;
  d.b3_label = "OK";
  d.b3_highlight = style & kNoticeLit ? 1 : 0;
  d.no_b1_label = style & kNoticeCancel ? 0 : 1;
  return d;
}
// dialog_ask of that notice.
inline int dialog_notice(int style, const char* title, const char* line0, const char* line1 = nullptr,
                         const char* line2 = nullptr) {
  dialog_spec d = dialog_notice_spec(style, title, line0, line1, line2);
  return dialog_ask(&d);
}
BKN_EXPORT int dialog_open();
BKN_EXPORT void dialog_set(const char* title_tag, const char* b3_label, uint64_t b3_highlight);
BKN_EXPORT void dialog_set_lines(const char* const* lines, const char* const* alt_lines);
BKN_EXPORT void dialog_set_b2(const char* b2_label, const char* shift_b2_label);
// The input chains (control-parser thread).
BKN_EXPORT int dialog_note(int note, int velocity);
BKN_EXPORT void dialog_shift(int held);
BKN_EXPORT int dialog_cc(int cc, int value, int shift);
// Starts the renderer thread once.
void dialog_init();

// The upper modules the dialog asks; each one's installer fills its own.
struct dialog_upper {
  bkn_hook<int()> trksel_held;  // PAD BANK held for a track pick: the encoder picks the track then
};
dialog_upper& dialog_up();
