// The stock screens, painted on the UI thread: each screen's paint pass goes through the stock
// paint entry and draws its texts through the stock text functions. The screen in front (the
// Main screen with its knob row, the MIDI Config screen or the FADER menu), then the Question
// screen over it and the Message popup over all while they are shown. What the Main screen shows
// besides its own lines is set by the `stock-text` command (sim/README.md).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "sim/stock/screens/resample_screen.h"
#include "sim/stock/commands.h"
#include "sim/stock/objects.h"
#include "sim/stock/screens/browser.h"
#include "sim/stock/project/save_screen.h"
#include "sim/stock/screens/fader_menu.h"
#include "sim/stock/screens/knobs.h"
#include "sim/stock/screens/responders.h"
#include "sim/stock/screens/sample_screen.h"
#include "sim/stock/screens/screen_text.h"
#include "sim/stock/sequences/song_screen.h"
#include "sim/stock/sequences/step_edit.h"
#include "sim/stock/stock.h"

namespace {

// A stock string for one text function call (the UI thread's own).
const StockString* say(const char* text) {
  static StockString s;
  stock_string_free(&s);
  stock_string_make(&s, text);
  return &s;
}

void style(StockGraphics* g, uint32_t colour, int size) {
  g->colour = colour;
  g->font_size = size;
}

// Near black, as on the device: text on a lit background reads as selected.
void background(StockGraphics* g) {
  graphics_fill(g, 0, 0, 320, 240, 0x0c1018);
  graphics_fill(g, 0, 0, 320, 13, 0x181c24);
}

// A line of the `stock-text` scene: one line (width -1) or a multi-line text.
struct free_text {
  int x, y, width, flags;
  std::string text;
};

// What the `stock-text` command put on the Main screen.
struct scene {
  std::vector<free_text> texts;
  std::vector<std::string> rows;
  int selected = -1;
  std::string pair_label, pair_digits;
  int pair_decimal = 0;
  std::string title, edit;
  int cursor = -1;
};
std::mutex scene_lock;
scene shown;
int frame_now;  // the Main screen's running position

// The knob labels go into the graphics of the pass, in their own colour and size.
void knob_text(StockDrawContext* ctx, int x, int baseline, const char* text) {
  auto* g = static_cast<StockGraphics*>(ctx->target);
  StockGraphics label = *g;
  style(&label, 0xc0c0c0, 768);
  graphics_glyphs(&label, x, baseline, text);
}

// The Main screen's sequence label: the current sequence by number.
StockTextLabel& seq_label() {
  static StockTextLabel label;
  return label;
}

struct MainView : StockComponent {
  MainView() {
    knobs_init();
    StockTextLabel& label = seq_label();
    label.font_size = 1056;
    label.text_colour = 0xffe0e0e0;
    stock_set_bounds(&label, uint64_t(44) << 32 | 12, uint64_t(20) << 32 | 200);
  }
  void paint(StockGraphics* g) override {
    scene now;
    {
      std::lock_guard lk(scene_lock);
      now = shown;
    }
    background(g);
    style(g, 0xffffff, 704);
    stock_draw_single_line(g, say("MAIN"), 4, 10, 0);
    stock_draw_single_line(g, say("120.0 BPM"), 316, 10, 2);
    sequence_label(g);
    char pos[32];
    snprintf(pos, sizeof pos, "Bar %d.%d", frame_now / 16 + 1, frame_now % 16 + 1);
    style(g, 0x80c0ff, 768);
    stock_draw_text_fit(g, say(pos), 12, 106, 100, 18, 0);

    g->colour = 0xd0d0d0;
    for (const free_text& t : now.texts) {
      if (t.width < 0)
        stock_draw_single_line(g, say(t.text.c_str()), t.x, t.y, t.flags);
      else
        stock_draw_multi_line(g, say(t.text.c_str()), t.x, t.y, t.width, t.flags, 1.0f);
    }
    list(g, now);
    if (!now.pair_label.empty()) pair(g, now);
    if (now.cursor >= 0) editor(g, now);

    StockFonts fonts{768, stock_face()};
    StockDrawContext labels{g, &fonts, knob_text};
    knobs_draw(&labels);
  }

  static void sequence_label(StockGraphics* g) {
    auto* s = static_cast<Sequencer*>(stock_object("Sequencer"));
    char text[24];
    snprintf(text, sizeof text, "Sequence %02d", (s ? s->current : 0) + 1);
    StockTextLabel& label = seq_label();
    stock_string_free(&label.text);
    stock_string_make(&label.text, text);
    paint_child(&label, g);
  }

  // a list component at (0, 130), drawn through a translated context
  static void list(StockGraphics* g, const scene& now) {
    StockTransform saved = g->transform;
    g->transform.dy += 130;
    for (size_t i = 0; i < now.rows.size(); i++) {
      int y = int(i) * 16;
      bool sel = int(i) == now.selected;
      if (sel) graphics_fill(g, 8, y, 304, 16, 0xffffff);
      g->colour = sel ? 0x000000 : 0xd0d0d0;
      stock_draw_fitted_text(g, say(now.rows[i].c_str()), uint64_t(uint32_t(y)) << 32 | 12,
                             uint64_t(16) << 32 | 200, 0, 1, 0);
    }
    g->transform = saved;
  }

  // a bottom-row label with a decimal value in the same box
  static void pair(StockGraphics* g, const scene& now) {
    static StockLabelFormat format;
    static StockLabel label{2, 0, {}, &format};
    static StockLabelLayout layout;
    format.decimal_at = now.pair_decimal;
    g->colour = 0xc0c0c0;
    stock_draw_text_fit(g, say(now.pair_label.c_str()), 240, 196, 76, 14, 0);
    stock_label_format(&label, &layout, now.pair_digits.c_str());
    stock_label_draw(&layout, g, 240, 196, 76, 14);
  }

  static void editor(StockGraphics* g, const scene& now) {
    static TextEditor* widget = new TextEditor();
    widget->x = 20, widget->y = 88, widget->w = 280, widget->h = 16;
    stock_string_free(&widget->text);
    stock_string_make(&widget->text, now.edit.c_str());
    widget->cursor = now.cursor;
    g->colour = 0xffffff;
    stock_draw_single_line(g, say(now.title.c_str()), 20, 80, 0);
    StockTransform outside = g->transform;
    g->transform.dx += widget->x, g->transform.dy += widget->y;
    stock_editor_paint(widget, g);
    g->transform = outside;
  }
};

// A stock menu page: its tab at B2 and a few rows of a name and a value.
struct MenuView : StockComponent {
  const char* tab;
  const char* const (*rows)[2];
  int count;
  MenuView(const char* t, const char* const (*r)[2], int n) : tab(t), rows(r), count(n) {}
  void paint(StockGraphics* g) override {
    background(g);
    graphics_fill(g, 121, 10, 86, 19, 0xd0d0d0);
    style(g, 0x000000, 768);
    stock_draw_single_line(g, say(tab), 164, 23, 4);
    style(g, 0xffffff, 704);
    for (int i = 0; i < count; i++) {
      stock_draw_single_line(g, say(rows[i][0]), 16, 60 + 28 * i, 0);
      if (rows[i][1][0]) stock_draw_single_line(g, say(rows[i][1]), 304, 60 + 28 * i, 2);
    }
  }
};

// A screen over the one in front that paints only its box and leaves the rest shown.
struct BoxView : StockComponent {
  int bx, by, bw, bh;
  BoxView(int x_, int y_, int w_, int h_) : bx(x_), by(y_), bw(w_), bh(h_) {}
  uint32_t box_visible(int x_, int y_, int w_, int h_) const override {
    return x_ < bx + bw && y_ < by + bh && x_ + w_ > bx && y_ + h_ > by;
  }
  void frame(StockGraphics* g, uint32_t edge, uint32_t inside) {
    graphics_fill(g, bx, by, bw, bh, edge);
    graphics_fill(g, bx + 2, by + 2, bw - 4, bh - 4, inside);
  }
};

// The stock question: a title, its text laid out for reading, and the two answers.
struct QuestionView : BoxView {
  QuestionView() : BoxView(30, 60, 260, 120) {}
  void paint(StockGraphics* g) override {
    static StockLabel question{0, 0, {}, nullptr};
    static StockLabelLayout layout;
    frame(g, 0xd0d0d0, 0x181818);
    style(g, 0xffffff, 1056);
    // a record's question shows its title and answers; the plain one asks "Question"
    const StockQuestion* q = question_shown();
    stock_draw_single_line(g, say(q && q->title.data ? q->title.data : "Question"), 160, 88, 4);
    stock_string_free(&question.text);
    stock_string_make(&question.text, q ? "" : question_text());
    style(g, 0xd0d0d0, 768);
    stock_label_balanced(&layout, &question, 1.0f);
    stock_label_draw(&layout, g, 40, 104, 240, 22);
    style(g, 0xffffff, 768);
    auto answer = [q](int i, const char* plain) { return q ? (q->answers[i].data ? q->answers[i].data : "") : plain; };
    stock_draw_single_line(g, say(answer(0, "No")), 44, 168, 0);
    if (q && q->count >= 3) stock_draw_single_line(g, say(answer(1, "")), 160, 168, 4);
    stock_draw_single_line(g, say(answer(q && q->count >= 3 ? 2 : 1, "Yes")), 276, 168, 2);
  }
};

struct MessageView : BoxView {
  MessageView() : BoxView(40, 80, 240, 80) {}
  void paint(StockGraphics* g) override {
    const char *title, *text;
    popup_texts(&title, &text);
    frame(g, 0xffffff, 0x181818);
    style(g, 0xffffff, 1056);
    stock_draw_single_line(g, say(title), 160, 108, 4);
    style(g, 0xd0d0d0, 768);
    stock_draw_multi_line(g, say(text), 50, 140, 220, 4, 1.0f);
  }
};

// The stock Step Edit screen: its title, the controller's position and step length, and the
// soft keys.
struct StepEditView : StockComponent {
  void paint(StockGraphics* g) override {
    auto* c = static_cast<StepEditController*>(stock_object("StepEditController"));
    auto* s = static_cast<Sequencer*>(stock_object("Sequencer"));
    background(g);
    style(g, 0xffffff, 704);
    stock_draw_single_line(g, say("STEP EDIT"), 4, 10, 0);
    char line[48];
    snprintf(line, sizeof line, "Sequence %02d", (s ? s->current : 0) + 1);
    stock_draw_single_line(g, say(line), 316, 10, 2);
    style(g, 0xd0d0d0, 768);
    snprintf(line, sizeof line, "Step %d", c ? c->step + 1 : 0);
    stock_draw_single_line(g, say(line), 16, 60, 0);
    snprintf(line, sizeof line, "%lld ticks a step", c ? static_cast<long long>(c->step_ticks) : 0LL);
    stock_draw_single_line(g, say(line), 16, 88, 0);
    char label_text[32];
    if (const char* label = responders_fader_label(label_text, sizeof label_text)) {
      snprintf(line, sizeof line, "FADER %s", label);
      stock_draw_single_line(g, say(line), 16, 116, 0);
    }
    style(g, 0xffffff, 704);
    stock_draw_single_line(g, say("Prev"), 44, 230, 4);
    stock_draw_single_line(g, say("Next"), 276, 230, 4);
  }
};

// Knob FX and Note Repeat over Step Edit: each paints its band of rows and leaves the rest shown.
struct BandView : BoxView {
  const char* title;
  BandView(int y_, int h_, const char* t) : BoxView(0, y_, 320, h_), title(t) {}
  void paint(StockGraphics* g) override {
    frame(g, 0x606060, 0x101418);
    style(g, 0xffffff, 704);
    stock_draw_single_line(g, say(title), 160, by + bh / 2 + 5, 4);
  }
};

// The Sample Select screen while a browser lists a folder: its title, the rows around the
// selected one (lit) with each row's two icons as the list paints them. Stock 1.3.0 shows its
// fixed rows before any folder is listed, and while a file is auditioned the play state in the
// lower right corner (where the library's volume overlay sits).
void paint_icon(StockGraphics* g, const SoftwareImage* image, int x, int y) {
  if (!image || image->bytes_per_pixel != 4) return;
  for (int row = 0; row < image->height; row++)
    for (int col = 0; col < image->width; col++) {
      uint32_t p;
      memcpy(&p, image->pixels + size_t(row) * size_t(image->stride) + size_t(col) * 4, 4);
      graphics_fill(g, x + col, y + row, 1, 1, p);
    }
}

struct SampleSelectView : StockComponent {
  void paint(StockGraphics* g) override {
    auto* select = static_cast<SampleSelectScreen*>(stock_object("SampleSelectScreen"));
    auto* audition = static_cast<SampleFileAudition*>(stock_object("SampleFileAudition"));
    int selected = select && select->list ? select->list->selected_row : -1;
    background(g);
    style(g, 0xffffff, 704);
    BrowserList* list = browser_open_list();
    stock_draw_single_line(g, say(list && select->mode ? "LOAD PROJECT" : "SAMPLE SELECT"), 4, 10, 0);
    style(g, 0xd0d0d0, 768);
    if (list) {
      constexpr int kShown = 9;
      int count = int(list->rows.end - list->rows.begin), first = std::max(0, std::min(selected - 4, count - kShown));
      for (int i = first; i < count && i < first + kShown; i++) {
        const BrowserRow& r = list->rows.begin[i];
        int y = 24 + 22 * (i - first);
        bool lit = i == selected;
        if (lit) graphics_fill(g, 8, y, 304, 20, 0xffffff);
        paint_icon(g, r.painted[0], 12, y + 4);
        paint_icon(g, r.painted[1], 30, y + 4);
        g->colour = lit ? 0x000000 : 0xd0d0d0;
        std::string name = std::string(r.name.data, r.name.size) + (r.folder ? "/" : "");
        stock_draw_single_line(g, say(name.c_str()), 48, y + 15, 0);
      }
      const BrowserLabels* l = select->labels;
      style(g, 0xffffff, 704);
      if (l->b1.visible) stock_draw_single_line(g, say(l->b1.text.data), 53, 232, 4);
      if (l->b3.visible) stock_draw_single_line(g, say(l->b3.text.data), 267, 232, 4);
    }
#ifdef VAZ_STOCK_130
    static const char* const kRows[] = {"Drums/",      "Loops/",     "Bass 01.wav", "Kick 01.wav",
                                        "Snare 02.wav", "Hat 03.wav", "Pad 04.wav",  "Vox 05.wav"};
    for (int i = 0; !list && i < int(std::size(kRows)); i++) {
      int y = 24 + 22 * i;
      bool lit = i == selected;
      if (lit) graphics_fill(g, 8, y, 304, 20, 0xffffff);
      g->colour = lit ? 0x000000 : 0xd0d0d0;
      stock_draw_single_line(g, say(kRows[i]), 14, y + 15, 0);
    }
#endif
    if (audition && audition->playing) {
      style(g, 0xffffff, 704);
      stock_draw_single_line(g, say("Playing"), 300, 230, 2);
    }
  }
};

const char* const kMidiRows[][2] = {{"Input Channel", "All"}, {"Output Port", "Off"}, {"Clock", "Receive"}};

void paint_pass(StockComponent* screen, uint32_t* pixels, int stride) {
  StockGraphics g{screen, {}, pixels, stride, 768, 0, stock_face(), {}, 0};
  stock_screen_paint(screen, &g);
}

}  // namespace

StockTextLabel* main_seq_label() { return &seq_label(); }

void screens_paint(uint32_t* pixels, int stride, int frame) {
  static MainView main_view;
  static MenuView midi("MIDI", kMidiRows, 3);
  static QuestionView question;
  static MessageView message;
  const char* front = screen_in_front();
  StockComponent* screen = &main_view;
  if (front && !strcmp(front, "MidiConfigScreen")) screen = &midi;
  if (front && !strcmp(front, "FaderMenuScreen")) screen = fader_menu_view();
  static const char* was_front;
  if (front && !strcmp(front, "SampleScreen")) {
    if (front != was_front) sample_view_shown();
    screen = sample_view();
  }
  was_front = front;
  if (front && !strcmp(front, "SongScreen")) screen = song_view();
  if (front && !strcmp(front, "ProjectSaveLoadScreen")) screen = project_screen_view();
  if (front && !strcmp(front, "SaveProjectScreen")) screen = save_screen_view();
  if (front && !strcmp(front, "ResampleScreen")) screen = resample_view();
  static StepEditView step_edit;
  static BandView knob_fx(202, 38, "KNOB FX"), note_repeat(4, 44, "NOTE REPEAT");
  bool step_edit_front = front && !strcmp(front, "StepEditScreen");
  if (step_edit_front) screen = &step_edit;
  static SampleSelectView sample_select;
#ifdef VAZ_STOCK_130
  if (front && !strcmp(front, "SampleSelectScreen")) screen = &sample_select;
#else
  if (front && !strcmp(front, "SampleSelectScreen") && browser_open_list()) screen = &sample_select;
#endif
  frame_now = frame;
  popup_timer();
  paint_pass(screen, pixels, stride);
  if (step_edit_front && screen_shown("KnobFxScreen")) paint_pass(&knob_fx, pixels, stride);
  if (step_edit_front && screen_shown("NoteRepeatScreen")) paint_pass(&note_repeat, pixels, stride);
  if (screen_shown("QuestionScreen")) paint_pass(&question, pixels, stride);
  if (screen_shown("MessagePopup")) paint_pass(&message, pixels, stride);
}

namespace {

// stock-text add X Y TEXT | line X Y FLAGS TEXT | multi X Y WIDTH FLAGS TEXT | list SELECTED A|B|C
// | pair LABEL DIGITS DECIMAL | editor TITLE|TEXT|CURSOR | clear
int stock_text_command(const char* args) {
  char what[16];
  int used = 0;
  if (sscanf(args, "%15s %n", what, &used) != 1) return 0;
  const char* rest = args + used;
  std::lock_guard lk(scene_lock);
  if (!strcmp(what, "clear")) {
    shown = {};
    return 1;
  }
  free_text t{0, 0, -1, 0, {}};
  int n = 0;
  if (!strcmp(what, "add") || !strcmp(what, "line") || !strcmp(what, "multi")) {
    bool parsed = !strcmp(what, "add")    ? sscanf(rest, "%d %d %n", &t.x, &t.y, &n) == 2
                  : !strcmp(what, "line") ? sscanf(rest, "%d %d %d %n", &t.x, &t.y, &t.flags, &n) == 3
                                          : sscanf(rest, "%d %d %d %d %n", &t.x, &t.y, &t.width, &t.flags, &n) == 4;
    if (!parsed || !n) return 0;
    t.text = rest + n;
    shown.texts.push_back(t);
    return 1;
  }
  auto split = [](const char* s) {
    std::vector<std::string> parts;
    for (const char* p = s;; p++) {
      const char* bar = strchr(p, '|');
      parts.emplace_back(p, bar ? bar - p : strlen(p));
      if (!bar) break;
      p = bar;
    }
    return parts;
  };
  if (!strcmp(what, "list")) {
    int sel;
    if (sscanf(rest, "%d %n", &sel, &n) != 1 || !n) return 0;
    shown.selected = sel;
    shown.rows = split(rest + n);
    return 1;
  }
  if (!strcmp(what, "pair")) {
    char label[32], digits[32];
    int d;
    if (sscanf(rest, "%31s %31s %d", label, digits, &d) != 3) return 0;
    shown.pair_label = label, shown.pair_digits = digits, shown.pair_decimal = d;
    return 1;
  }
  if (!strcmp(what, "editor")) {
    std::vector<std::string> parts = split(rest);
    if (parts.size() != 3) return 0;
    shown.title = parts[0], shown.edit = parts[1], shown.cursor = atoi(parts[2].c_str());
    return 1;
  }
  return 0;
}

// The Message popup, opened or closed as the stock does (drawn in the next frames).
int popup_command(const char* args) {
  int on;
  if (!parse_on_off(args, &on)) return 0;
  popup_hold();
  if (!screen_set("MessagePopup", on)) printf("error: no Message popup yet\n");
  return 1;
}

// A stock question that opens over the screen in front and leaves it shown under it.
int cover_command(const char* args) {
  int on;
  if (!parse_on_off(args, &on)) return 0;
  if (!screen_set("QuestionScreen", on)) printf("error: no Question screen yet\n");
  return 1;
}

}  // namespace

const sim_command screens_commands[] = {
    {"stock-text", stock_text_command}, {"popup", popup_command}, {"cover", cover_command}, {nullptr, nullptr}};
