// The Sample screen as the stock paints it: the pad label (the focus pad's bank letter and
// number, formatted by the stock label builder) and the pad's name field beside it. The stock
// lays both out when the screen comes to the front and builds the label again only when the
// focus pad changes.
#include "sim/stock/screens/sample_screen.h"

#include <algorithm>
#include <cstring>

#include "sim/stock/commands.h"
#include "sim/stock/objects.h"
#include "sim/stock/screens/lights.h"
#include "sim/stock/tracks/pads.h"

namespace {

constexpr uint32_t kBackground = 0x0c1018;

struct SampleView : StockComponent {
  StockTextLabel label, name_field;
  int built_pad = -1;
  SampleView() {
    name_field.text_colour = 0xffb0b0b0;
    stock_string_make(&label.text, "");
    stock_string_make(&name_field.text, "");
  }
  void paint(StockGraphics* g) override {
    graphics_fill(g, 0, 0, 320, 240, kBackground);
    if (lights_focus_pad() != built_pad) build();
    paint_child(&label, g);
    paint_child(&name_field, g);
  }
  void build() {
    auto* screen = static_cast<SampleScreen*>(stock_object("SampleScreen"));
    if (!screen) return;
    built_pad = lights_focus_pad();
    stock_sample_label_build(screen, built_pad);
    char text[16];
    snprintf(text, sizeof text, "Pad %c%02d", 'A' + (built_pad / 16) % 8, built_pad % 16 + 1);
    stock_string_free(&name_field.text);
    stock_string_make(&name_field.text, text);
  }
};

SampleView& view() {
  static SampleView v;
  return v;
}

}  // namespace

// The stock label text of a pad: its bank letter and number ("B05").
STOCK void stock_sample_label(StockString* out, int pad) {
  char text[8];
  snprintf(text, sizeof text, "%c%02d", 'A' + (pad / 16) % 8, pad % 16 + 1);
  stock_string_make(out, text);
}

STOCK void stock_sample_label_build(SampleScreen* screen, int pad) {
  StockString* text = &screen->label->text;
  stock_string_free(text);
  stock_sample_label(text, pad);
  asm volatile("" ::: "memory");  // a call, not a tail jump: the label's call site stays a BL
}

STOCK void stock_sample_label_bounds(SampleScreen* screen) {
  stock_set_bounds(screen->label, uint64_t(20) << 32 | 8, uint64_t(16) << 32 | 60);
  asm volatile("" ::: "memory");
}

STOCK void stock_sample_name_bounds(SampleScreen* screen) {
  stock_set_bounds(screen->name_field, uint64_t(20) << 32 | 72, uint64_t(16) << 32 | 240);
  asm volatile("" ::: "memory");
}

StockComponent* sample_view() { return &view(); }
StockTextLabel* sample_view_label() { return &view().label; }
StockTextLabel* sample_view_name_field() { return &view().name_field; }

void sample_view_shown() {
  auto* screen = static_cast<SampleScreen*>(stock_object("SampleScreen"));
  if (!screen) return;
  stock_sample_label_bounds(screen);
  stock_sample_name_bounds(screen);
  view().build();
}

namespace {

constexpr int kLevelParam = 518;

// "knob 1 STEPS": the user turns K1 of the Sample screen, the focus pad's Level, by STEPS detents
// of 0.01; each detent is one write through the stock's parameter setter.
int knob_command(const char* args) {
  static int steps;
  int knob;
  if (sscanf(args, "%d %d", &knob, &steps) != 2 || knob != 1) return 0;
  if (!screen_shown("SampleScreen")) {
    printf("error: knob: the Sample screen is not shown\n");
    return 1;
  }
  ui_run([](void*) {
    auto* setter = static_cast<AutomationParameterSetter*>(stock_object("AutomationParameterSetter"));
    StockSelection* sel = pads_selection();
    if (!setter || !sel->program || sel->pad < 0) return;
    float level = stock_param_normalized(sel->program, sel->pad, kLevelParam);
    for (int i = 0; i < std::abs(steps); i++) {
      level = std::clamp(level + (steps < 0 ? -0.01f : 0.01f), 0.0f, 1.0f);
      stock_setter_set_param(setter, kLevelParam, level);
    }
  }, nullptr);
  printf("knob 1 %d\n", steps);
  return 1;
}

// "sample-screen [b3page N] [knobview V]": sets the screen's words, then prints them:
// "sample-screen b3page=N knobview=V".
int sample_screen_command(const char* args) {
  auto* screen = static_cast<SampleScreen*>(stock_object("SampleScreen"));
  if (!screen) {
    printf("error: sample-screen: no Sample screen\n");
    return 1;
  }
  char word[16];
  int value, used;
  for (const char* at = args; sscanf(at, "%15s %d%n", word, &value, &used) == 2; at += used) {
    if (!strcmp(word, "b3page"))
      __atomic_store_n(&screen->b3_page, value, __ATOMIC_RELEASE);
    else if (!strcmp(word, "knobview"))
      __atomic_store_n(&screen->knob_view, value, __ATOMIC_RELEASE);
    else
      return 0;
  }
  printf("sample-screen b3page=%d knobview=%d\n", __atomic_load_n(&screen->b3_page, __ATOMIC_ACQUIRE),
         __atomic_load_n(&screen->knob_view, __ATOMIC_ACQUIRE));
  return 1;
}

}  // namespace

void sample_screen_on_note(int note, int velocity, bool shift) {
  auto* screen = static_cast<SampleScreen*>(stock_object("SampleScreen"));
  const char* front = screen_in_front();
  if (note != 14 || !velocity || shift || !screen || !front || strcmp(front, "SampleScreen")) return;
  __atomic_store_n(&screen->b3_page, (__atomic_load_n(&screen->b3_page, __ATOMIC_ACQUIRE) + 1) % 3, __ATOMIC_RELEASE);
}

const sim_command sample_screen_commands[] = {
    {"knob", knob_command}, {"sample-screen", sample_screen_command}, {nullptr, nullptr}};
