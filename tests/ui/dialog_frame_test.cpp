// The dialog as a user sees it: each layout the screens build on, drawn by the dialog's thread
// into region 15 and committed over a stock frame, against its reference image. Every layout
// runs in a process of its own (the dialog and the overlay live for the process).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "core/settings.h"
#include "tests/frame_check.h"
#include "tests/ui/screen_fixture.h"
#include "ui/dialog.h"
#include "ui/text.h"

namespace {

// Screen rows: the soft keys, the title line, the knob rows, and the whole dialog (region 15).
constexpr frame_rect kKeys = {0, 4, 320, 40}, kTitle = {0, 60, 320, 36}, kKnobs = {0, 196, 320, 44},
                     kWhole = {0, 4, 320, 236};

// Three knob rows: a value that fits beside its name, a long one, and one that never fits; then
// the SHIFT rows.
void knob_values(int row, int, char* text, int size, int* level) {
  static const struct {
    const char* text;
    int level;
  } kRows[6] = {{"64", 50}, {"-6.0 dB", 80}, {"12000 Hz", 100}, {"+3", 30}, {"Off", 0}, {"1/16", 60}};
  snprintf(text, size, "%s", kRows[row].text);
  *level = kRows[row].level;
}

// Bars of 4 and 8 segments with the second and the last lit, and a level that draws a dark bar.
void segment_values(int row, int, char* text, int size, int* level) {
  static const int kLevels[3] = {1000 + 4 * 100 + 1, 1000 + 8 * 100 + 7, 1000 + 3 * 100 + 5};
  snprintf(text, size, "%s", row == 2 ? "" : "Step");
  *level = kLevels[row % 3];
}

void knob_rows(dialog_spec& d, uint32_t style) {
  d.knob_labels[0] = "Level";
  d.knob_labels[1] = "Pan";
  d.knob_labels[2] = "Frequency";
  d.value = knob_values;
  d.knob_style = style;
}

struct layout {
  const char* name;
  frame_rect crop;
  void (*fill)(dialog_spec&);
  bool shift_held = false, knob_values_always = false;
};

const layout kLayouts[] = {
    {"plain", kWhole,
     [](dialog_spec& d) {
       d.lines[1] = "Its events stay.";
       d.lines[2] = "Undo brings it back.";
     }},
    {"b2_toggle_on", kKeys,
     [](dialog_spec& d) {
       d.b2_label = "Events";
       d.b2_toggle = 1;
       d.toggle_on = 1;
     }},
    {"b2_toggle_off", kKeys,
     [](dialog_spec& d) {
       d.b2_label = "Events";
       d.b2_toggle = 1;
     }},
    {"b2_toggle_label_while_off", kKeys,
     [](dialog_spec& d) {
       d.b2_label = "Events";
       d.b2_toggle = 1;
       d.box_while_on = 1;
     }},
    {"cancel_b2_b3_highlight", kKeys,
     [](dialog_spec& d) {
       d.b2_label = "Keep";
       d.b3_highlight = 1;
     }},
    {"back", kKeys,
     [](dialog_spec& d) {
       d.back_style = 1;
       d.b2_label = "Rename";
     }},
    {"title_tag", kTitle, [](dialog_spec& d) { d.title_tag = "2/5"; }},
    {"knobs_plain", kKnobs, [](dialog_spec& d) { knob_rows(d, 0); }},
    {"knobs_plain_values_shown", kKnobs, [](dialog_spec& d) { knob_rows(d, 0); }, false, true},
    {"knobs_name_and_value", kKnobs, [](dialog_spec& d) { knob_rows(d, 1); }},
    {"knobs_wide_labels", kKnobs, [](dialog_spec& d) { knob_rows(d, 2); }},
    {"knobs_segment_and_dark_bars", kKnobs,
     [](dialog_spec& d) {
       knob_rows(d, 1);
       d.value = segment_values;
     }},
    {"knobs_shift_rows", kKnobs,
     [](dialog_spec& d) {
       knob_rows(d, 0);
       d.shift_knob_labels[0] = "Fine";
       d.shift_knob_labels[2] = "Grid";
     },
     true},
};

int row_of(const char* key) {
  for (int r = 0; r < kSettingsRows; r++)
    if (settings_table()[r].key && !strcmp(settings_table()[r].key, key)) return r;
  return -1;
}

void PrintTo(const layout& l, std::ostream* out) { *out << l.name; }

struct DialogFrame : testing::TestWithParam<layout> {};

}  // namespace

TEST_P(DialogFrame, MatchesItsReference) {
  const layout& l = GetParam();
  ASSERT_EQ(text_init(uintptr_t(font_file().data())), 0);
  settings_set_value(row_of("knobvalues"), l.knob_values_always);
  one_screen screen;
  dialog_shift(l.shift_held);
  dialog_spec d{};
  d.title = "Erase Pad";
  d.lines[0] = "Erase the pad?";
  d.b3_label = "Erase";
  l.fill(d);
  dialog_init();
  ASSERT_EQ(dialog_ask(&d), 0);
  // the dialog's thread draws it once; the next frame carries it
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!overlay_on_screen(15) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    screen.commit();
  }
  ASSERT_TRUE(overlay_on_screen(15));
  std::vector<uint32_t> panel(kPanelWidth * kPanelHeight);
  simdrm_panel(panel.data());
  expect_frame(frame_crop(panel.data(), kPanelWidth, l.crop), std::string("dialog_") + l.name);
}

INSTANTIATE_TEST_SUITE_P(Layouts, DialogFrame, testing::ValuesIn(kLayouts),
                         [](const testing::TestParamInfo<layout>& info) { return std::string(info.param.name); });
