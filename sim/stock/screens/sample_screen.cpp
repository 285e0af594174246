// The Sample screen as the stock paints it: the pad label (the focus pad's bank letter and
// number, formatted by the stock label builder) and the pad's name field beside it. The stock
// lays both out when the screen comes to the front and builds the label again only when the
// focus pad changes. Below them the B1 page's label, the waveform of the selected pad's sample
// and the page's three knob widgets; B1 moves round the pages of its label list.
#include "sim/stock/screens/sample_screen.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/stock/commands.h"
#include "sim/stock/objects.h"
#include "sim/stock/chop.h"
#include "sim/stock/project/project.h"
#include "sim/stock/screens/lights.h"
#include "sim/stock/tracks/pads.h"

namespace {

constexpr uint32_t kBackground = 0x0c1018;
constexpr uint32_t kWave = 0x203040, kWaveLine = 0x6080a0, kNoWave = 0x101418;
const char* const kPages[3] = {"Trim", "Tune", "Env"};
const char* const kWidgets[3][3] = {{"Start", "End", "Loop"}, {"Semi", "Fine", "Level"}, {"Attack", "Decay", "Release"}};

// The waveform of the selected pad's first-layer sample: a band with its centre line.
struct StockWaveView : StockView {
  void paint(StockGraphics* g) override {
    StockSelection* sel = pads_selection();
    const StockPadInstrument* pad =
        sel->program && sel->program->pads_begin && sel->pad >= 0 && sel->pad < 128 ? sel->program->pads_begin[sel->pad] : nullptr;
    const auto* sample = pad ? static_cast<const StockSample*>(pad->layer_samples[0]) : nullptr;
    if (!sample || sample->frames <= 0) return graphics_fill(g, 0, 0, w, h, kNoWave);
    graphics_fill(g, 0, 0, w, h, kWave);
    graphics_fill(g, 0, h / 2, w, 1, kWaveLine);
  }
};

void place(StockView* v, StockView* parent, int x, int y, int w, int h) {
  v->parent = parent, v->x = x, v->y = y, v->w = w, v->h = h;
}

// The content at (14, 76) 292 x 164; the waveform view at (16, 82) 288 x 114, behind its holder
// (on stock 1.3.0 straight in the content); the widgets along the bottom row.
struct SampleContentParts {
  StockView root;
  StockSampleContent content;
  StockWaveHolder holder;
  StockWaveView wave;
  StockWidget widgets[9];
  StockWidget* list[9];
  SampleContentParts() {
    place(&root, nullptr, 0, 0, 320, 240);
    place(&content, &root, 14, 76, 292, 164);
#ifdef VAZ_STOCK_130
    place(&wave, &content, 2, 6, 288, 114);
    content.wave = &wave;
#else
    place(&holder, &content, 0, 4, 292, 120);
    place(&wave, &holder, 2, 2, 288, 114);
    holder.view = &wave;
    content.wave = &holder;
#endif
    for (int i = 0; i < 9; i++) {
      StockWidget& wd = widgets[i];
      place(&wd, &content, 98 * (i % 3), 124, 92, 40);
      wd.name = kWidgets[i / 3][i % 3];
      wd.page = i / 3;
      wd.visible = wd.page == 0;
      list[i] = &wd;
    }
    content.widgets_begin = list, content.widgets_end = content.widgets_cap = list + 9;
  }
  void paint(StockGraphics* g) {
    StockTransform outside = g->transform;
    g->transform.dx += content.x, g->transform.dy += content.y;
    for (StockWidget** w = content.widgets_begin; w != content.widgets_end; w++) paint_child(*w, g);
#ifndef VAZ_STOCK_130
    g->transform.dx += holder.x, g->transform.dy += holder.y;
#endif
    paint_child(&wave, g);
    g->transform = outside;
  }
};

SampleContentParts& parts() {
  static SampleContentParts p;
  return p;
}

StockB1Row& b1_row() {
  static StockB1Row row;
  if (!row.labels.begin) row.labels.begin = row.labels.end = row.labels.storage;
  return row;
}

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
    StockB1Row& row = b1_row();
    int page = __atomic_load_n(&row.page, __ATOMIC_ACQUIRE);
    if (page >= 0 && row.labels.begin + page < row.labels.end && row.labels.begin[page].data) {
      g->colour = 0xffffffff, g->font_size = 704;
      graphics_glyphs(g, 8, 58, row.labels.begin[page].data);
      g->font_size = 768;
    }
    parts().paint(g);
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
  StockB1Row& row = b1_row();
  stock_label_list_clear(&row.labels);
  for (const char* name : kPages) {
    StockString text;
    stock_string_make(&text, name);
    stock_label_list_add(&row.labels, &text);
    stock_string_free(&text);
  }
  int page = __atomic_load_n(&row.page, __ATOMIC_ACQUIRE);
  if (page < 0 || page >= 3) page = 0;
  __atomic_store_n(&row.page, page, __ATOMIC_RELEASE);
  stock_sample_b1_page(screen, page);
}

StockB1Row* sample_b1_row() { return &b1_row(); }
StockSampleContent* sample_content() { return &parts().content; }

void StockWidget::set_visible(bool on) { __atomic_store_n(&visible, on ? 1 : 0, __ATOMIC_RELEASE); }
void StockWidget::paint(StockGraphics* g) {
  if (!__atomic_load_n(&visible, __ATOMIC_ACQUIRE)) return;
  graphics_fill(g, 0, 0, w, h, 0x1c2430);
  g->colour = 0xffffffff;
  graphics_glyphs(g, 8, 24, name);
}

STOCK void stock_label_list_clear(StockLabelList* list) {
  for (StockString* s = list->begin; s != list->end; s++) stock_string_free(s);
  list->end = list->begin;
}

STOCK void stock_label_list_add(StockLabelList* list, const StockString* text) {
  if (list->end == list->storage + 8) return;
  stock_string_make(list->end, text->data ? text->data : "");
  list->end++;
}

STOCK void stock_content_refresh(StockSampleContent* content) {
  __atomic_add_fetch(&content->refreshes, 1, __ATOMIC_ACQ_REL);
}

STOCK void stock_sample_b1_page(SampleScreen* screen, int64_t page) {
  StockSampleContent* content = screen->content;
  for (StockWidget** w = content->widgets_begin; w != content->widgets_end; w++) (*w)->set_visible((*w)->page == page);
  stock_content_refresh(content);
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

// "sample-screen [b3page N] [knobview V] [chop on|off] [slice I]": sets the screen's words, its
// Chop flag and the Chop view's selected slice, then prints them: "sample-screen b3page=N
// knobview=V", with " chop=C slice=I" after it when either was given.
int sample_screen_command(const char* args) {
  auto* screen = static_cast<SampleScreen*>(stock_object("SampleScreen"));
  if (!screen) {
    printf("error: sample-screen: no Sample screen\n");
    return 1;
  }
  static char word[16], value[16];
  int used;
  for (const char* at = args; sscanf(at, "%15s %15s%n", word, value, &used) == 2; at += used) {
    if (!strcmp(word, "b3page"))
      __atomic_store_n(&screen->b3_page, atoi(value), __ATOMIC_RELEASE);
    else if (!strcmp(word, "knobview"))
      __atomic_store_n(&screen->knob_view, atoi(value), __ATOMIC_RELEASE);
    else if (!strcmp(word, "chop") && (!strcmp(value, "on") || !strcmp(value, "off")))
      ui_run([](void* s) {
        auto* sc = static_cast<SampleScreen*>(s);
        if (!strcmp(value, "on")) return stock_chop_enter(sc);
        sc->chop->flag &= uint8_t(~1u);
        sc->chop->state &= ~2u;
      }, screen);
    else if (!strcmp(word, "slice"))
      ui_run([](void*) { chop_select_slice(atoi(value)); }, nullptr);
    else
      return 0;
  }
  static int chop, slice;
  if (!strstr(args, "chop") && !strstr(args, "slice")) {
    printf("sample-screen b3page=%d knobview=%d\n", __atomic_load_n(&screen->b3_page, __ATOMIC_ACQUIRE),
           __atomic_load_n(&screen->knob_view, __ATOMIC_ACQUIRE));
    return 1;
  }
  ui_run([](void* s) {
    auto* sc = static_cast<SampleScreen*>(s);
    chop = sc->chop->flag & 1;
    slice = sc->chop->view->slice ? sc->chop->view->slice_index : sc->chop->view->slice_index == 129 ? 129 : -1;
  }, screen);
  printf("sample-screen b3page=%d knobview=%d chop=%d slice=%d\n", __atomic_load_n(&screen->b3_page, __ATOMIC_ACQUIRE),
         __atomic_load_n(&screen->knob_view, __ATOMIC_ACQUIRE), chop, slice);
  return 1;
}

}  // namespace

void sample_screen_on_note(int note, int velocity, bool shift) {
  auto* screen = static_cast<SampleScreen*>(stock_object("SampleScreen"));
  const char* front = screen_in_front();
  if ((note != 14 && note != 12) || !velocity || shift || !screen || !front || strcmp(front, "SampleScreen")) return;
  if (note == 12) {
    if (screen->chop && (screen->chop->flag & 1)) return;
    ui_post([](void* s) {
      auto* screen = static_cast<SampleScreen*>(s);
      StockB1Row* row = screen->b1;
      int count = int(row->labels.end - row->labels.begin);
      if (count <= 0) return;
      int page = (__atomic_load_n(&row->page, __ATOMIC_ACQUIRE) + 1) % count;
      __atomic_store_n(&row->page, page, __ATOMIC_RELEASE);
      stock_sample_b1_page(screen, page);
    }, screen);
    return;
  }
  __atomic_store_n(&screen->b3_page, (__atomic_load_n(&screen->b3_page, __ATOMIC_ACQUIRE) + 1) % 3, __ATOMIC_RELEASE);
}

namespace {

// "b1-row": the B1 page row and the content as the user sees them: "b1-row page=P
// labels=A|B|C shown=W,... refreshes=R" (shown "-" with no widget shown).
int b1_row_command(const char*) {
  static std::string line;
  ui_run([](void*) {
    StockB1Row& row = b1_row();
    line = "b1-row page=" + std::to_string(row.page) + " labels=";
    for (StockString* s = row.labels.begin; s != row.labels.end; s++)
      line += std::string(s == row.labels.begin ? "" : "|") + (s->data ? s->data : "");
    std::string shown;
    StockSampleContent& c = parts().content;
    for (StockWidget** w = c.widgets_begin; w != c.widgets_end; w++)
      if ((*w)->visible) shown += std::string(shown.empty() ? "" : ",") + (*w)->name;
    line += " shown=" + (shown.empty() ? std::string("-") : shown) + " refreshes=" + std::to_string(c.refreshes);
  }, nullptr);
  printf("%s\n", line.c_str());
  return 1;
}

// "layer-tail PAD [relative 0|1]": pad PAD's first layer as the Tail page reads it: "layer-tail
// PAD start=S length=L relative=R region=A..B".
int layer_tail_command(const char* args) {
  static int pad, relative;
  int n = sscanf(args, "%d relative %d", &pad, &relative);
  if (n < 1 || pad < 0 || pad > 127) return 0;
  if (n < 2) relative = -1;
  static char line[160];
  ui_run([](void*) {
    StockProgram* program = pads_selection()->program;
    if (!program || !program->pads_begin) return void(snprintf(line, sizeof line, "layer-tail %d none", pad));
    StockLayer* layer = pad_layer(program->pads_begin[pad], 0);
    if (relative >= 0) layer->start_relative = uint8_t(relative);
    const LayerRegion* r = layer->region;
    snprintf(line, sizeof line, "layer-tail %d start=%.6f length=%.6f relative=%d region=%d..%d", pad, double(r->tail_start),
             double(r->tail_length), layer->start_relative & 1, r->start, r->end);
  }, nullptr);
  printf("%s\n", line);
  return 1;
}

}  // namespace

const sim_command sample_screen_commands[] = {{"knob", knob_command},
                                              {"sample-screen", sample_screen_command},
                                              {"b1-row", b1_row_command},
                                              {"layer-tail", layer_tail_command},
                                              {nullptr, nullptr}};
