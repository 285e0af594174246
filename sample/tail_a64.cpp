// The Tail page in the stock: the B1 page switch capture that hides the Sample screen's content
// on page 3, the pad-light painter capture, the knobs and the encoder push, the 50 ms page
// thread and its three UI-thread jobs. The thread takes no teardown lock: it reads through the
// located-object accessors and safe reads, which answer 0 once the system stops, and changes
// stock objects only through closures posted to the UI thread.
#include <math.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/dispatch.h"
#include "core/patch.h"
#include "core/peek.h"
#include "core/regions.h"
#include "core/teardown.h"
#include "core/thread.h"
#include "core/uipost.h"
#include "sample/eq/eq.h"
#include "sample/tail.h"
#include "ui/a11y.h"
#include "ui/ktake.h"
#include "ui/overlay.h"
#include "ui/padled.h"

namespace L = stock_layout;

namespace {

constexpr int kIds[2] = {1182, 1178};  // Tail Start, Tail Length
constexpr int kPush = 111, kEncoder = 100, kK1 = 16, kK3 = 18;
constexpr int64_t kUserMs = 500, kTextMs = 1500;
constexpr int kRowW = 320, kRowH = 40;

// The stock's functions, filled once by tail_init before ready is set. Users test the pointers
// they need, since a job may find one unset.
struct tail_calls {
  stock_post_fn post;
  uintptr_t (*layer_region)(uintptr_t layer);
  void (*string_make)(void* record, const char* text);
  void (*string_free)(void* record);
  void (*list_clear)(uintptr_t list);
  void (*list_add)(uintptr_t list, const void* text);
  void (*content_refresh)(uintptr_t content);
  int (*voice_active)(uintptr_t voice);
  int (*voice_done)(uintptr_t voice);
} S;

std::atomic<int> ready, focus;
// A value of -1 means there is no region to show or edit. user_value is what the knobs last wrote,
// stock_value what values_job last read.
std::atomic<float> user_value[2] = {-1.0f, -1.0f}, stock_value[2] = {-1.0f, -1.0f};
// The erase time starts a full second in the past, so the first erase passes even at time 0.
std::atomic<int64_t> user_ms[2], erase_ms{-kTailEraseMs};
std::atomic<uintptr_t> painter;
std::atomic<int> sounding{-1};
// A flag is 1 from the moment post queues a job until the job clears it, so the page thread's
// passes cannot pile up copies of one job.
std::atomic<int> posted[3];  // lights, labels, values
std::atomic<int> page_logged;
ktake_state take[2];
kphys_state phys[2];
std::atomic<uintptr_t> take_instr;

// What the values job read, for the page thread.
struct shared_geometry {
  std::atomic<int64_t> frames{0}, rate{0}, region_start{0}, region_end{0};
  std::atomic<int> relative{0}, vx{0}, vy{0}, vw{0}, vh{0}, left{0}, right{0};
} geo;
// The marker the compositor paints.
struct shared_marker {
  std::atomic<int> x{-1}, from{0}, to{-1}, top{0}, height{0}, area{0};
} mark;

// The function's address is tested first, because the symbol may be absent; without it no question
// counts as being up.
bool question_up() { return context_question_active && context_question_active(); }
int64_t now() { return now_ms64(); }

uintptr_t b1_row(uintptr_t smode) { return smode ? peek_ptr(smode + L::smode_b1) : 0; }
// Answers -1 when the row or its page cannot be read, which never matches page 3.
int b1_page(uintptr_t smode) {
  uintptr_t row = b1_row(smode);
  return row ? int32_t(peek_u32(row + L::b1row_page, uint32_t(-1))) : -1;
}
int label_count(uintptr_t smode) {
  uintptr_t row = b1_row(smode);
  if (!row) return -1;
  uintptr_t begin = peek_ptr(row + L::b1row_labels_begin), end = peek_ptr(row + L::b1row_labels_end);
  // A list caught in an odd state (end before begin, or a length that is no whole number of
  // strings) gives -1, so it is never taken for the three labels that call for a fourth.
  if (!begin || end < begin || (end - begin) % L::stock_string_size) return -1;
  return int((end - begin) / L::stock_string_size);
}
// The Sample screen at B1 page 3, and nothing but Note Repeat over it.
bool page_open() {
  uintptr_t smode = context_smode_object();
  return smode && context_sample_mode_active() && b1_page(smode) == 3 && !context_other_screen_active_but_nr(smode);
}

// For half a second after a write the user's own value is shown, so an older stock read cannot
// make the knob jump back. After that the stock's value rules again.
float shown(int k) {
  if (now() - user_ms[k].load() < kUserMs) return user_value[k].load();
  return stock_value[k].load();
}

void write(int k, float v) {
  // The value goes in before its time. shown reads them the other way round, so a fresh time never
  // comes with the value before it.
  user_value[k] = v;
  user_ms[k] = now();
  if (eq_set_post) eq_set_post(kIds[k], v);
}

// The takeover states follow the selected pad.
void follow_pad() {
  uintptr_t instr = eq_current_instr();
  // The exchange both compares and remembers, so the states are reset on the first knob turn after
  // the pad changes and left alone on later ones.
  if (take_instr.exchange(instr) == instr) return;
  ktake_reset(&take[0], -1);
  ktake_reset(&take[1], -1);
}

// ---- the captures ----

int b1_capture(uintptr_t screen, int64_t page) {
  if (page != 3) return 0;
  uintptr_t content = peek_ptr(screen + L::smode_content);
  uintptr_t begin = content ? peek_ptr(content + L::content_widgets_begin) : 0;
  uintptr_t end = content ? peek_ptr(content + L::content_widgets_end) : 0;
  // The walk covers at most 64 pointers of 8 bytes, which bounds it even if the end pointer is
  // wrong.
  for (uintptr_t at = begin; begin && at < end && at < begin + 8 * 64; at += 8) {
    uintptr_t widget = peek_ptr(at);
    // The widget's first word leads to its function table, and the setter is taken from there, so
    // each kind of widget is hidden by its own function. A setter read as 0 skips the widget.
    uintptr_t setter = widget ? peek_ptr(peek_ptr(widget) + L::widget_set_visible) : 0;
    if (setter) reinterpret_cast<void (*)(uintptr_t, int)>(setter)(widget, 0);
  }
  if (content && S.content_refresh) S.content_refresh(content);
  if (!page_logged.exchange(1)) bkn_log("tail: page switch tid=%ld pid=%d\n", long(syscall(SYS_gettid)), int(getpid()));
  return 1;
}

int light_capture(uintptr_t object) {
  // Once an object is stored here, cycle starts to post lights_job. The pointer serves only as a
  // sign that the painter has run.
  painter.store(object);
  return 0;
}

// ---- the UI-thread jobs ----

void lights_job(void*) {
  uintptr_t program = eq_current_program();
  int count = 0;
  if (program && S.voice_active && S.voice_done) {
    uintptr_t begin = peek_ptr(program + this_build.traits.drum_voices);
    uintptr_t end = peek_ptr(program + this_build.traits.drum_voices + L::drum_voices_end);
    // At most 1024 voices are looked at. A voice counts while it is active and not yet done.
    for (uintptr_t at = begin; begin && at < end && at < begin + 8 * 1024; at += 8)
      if (uintptr_t v = peek_ptr(at); v && S.voice_active(v) && !S.voice_done(v)) count++;
  }
  int before = sounding.exchange(count);
  // Only a falling count repaints: 3 then 2 does, 2 then 3 does not. The first run finds -1 from
  // before and so never repaints.
  if (count < before && painter.load()) padled_sample_repaint();
  posted[0] = 0;
}

void labels_job(void*) {
  uintptr_t smode = context_smode_object();
  uintptr_t row = b1_row(smode);
  // The count is checked again here, because the list may have changed since the page thread
  // posted the job. With four labels already there, another run would add a second "Tail".
  if (row && label_count(smode) == 3 && S.string_make && S.list_clear && S.list_add) {
    uintptr_t list = row + L::b1row_labels_begin, begin = peek_ptr(list);
    char texts[3][32];
    // The three texts are copied out before the list is cleared, as the new list is built from
    // them. One that cannot be read becomes an empty label.
    for (int i = 0; i < 3; i++)
      if (peek_string(begin + L::stock_string_size * uintptr_t(i), texts[i], sizeof texts[i]) == 0) texts[i][0] = 0;
    S.list_clear(list);
    const char* four[4] = {texts[0], texts[1], texts[2], "Tail"};
    for (const char* t : four) {
      alignas(8) unsigned char record[L::stock_string_size] = {};
      S.string_make(record, t);
      S.list_add(list, record);
      S.string_free(record);
    }
    bkn_log("tail: B1 labels %s/%s/%s/Tail\n", texts[0], texts[1], texts[2]);
  }
  posted[1] = 0;
}

float peek_f32(uintptr_t at) {
  float v;
  // A failed read gives -1, the same value as having no region, so callers need only one test.
  return peek_bytes(&v, at, sizeof v) == 0 ? v : -1.0f;
}

void values_job(void*) {
  // Cleared at the start, so that the early return below cannot leave the job marked as posted and
  // block it for good.
  posted[2] = 0;
  uintptr_t instr = eq_current_instr();
  uintptr_t layer = instr ? instr + L::instr_layer1 : 0;
  uintptr_t region = layer && S.layer_region ? S.layer_region(layer) : 0;
  const auto& T = this_build.traits;
  stock_value[0] = region ? peek_f32(region + T.tail_start) : -1.0f;
  stock_value[1] = region ? peek_f32(region + T.tail_length) : -1.0f;
  uintptr_t sample = instr ? peek_ptr(instr + L::instr_layer_samples) : 0;
  uintptr_t smode = context_smode_object();
  uintptr_t content = smode ? peek_ptr(smode + L::smode_content) : 0;
  uintptr_t wave = content ? peek_ptr(content + L::content_wave) : 0;
  // On builds with the wave_holder trait the content points to a holder, and the view is one
  // pointer further on; on others it points to the view itself.
  uintptr_t view = wave && T.wave_holder ? peek_ptr(wave + L::holder_view) : wave;
  if (!region || !sample || !view || !content) {
    // A frame count of 0 is enough to stop the marker, as tail_marker_of then answers none; the
    // other fields may stay stale. The knob values above were published all the same.
    geo.frames = 0;
    return;
  }
  int64_t frames = 0;
  if (peek_bytes(&frames, sample + L::sample_frames, sizeof frames) != 0) frames = 0;
  geo.rate = int64_t(peek_u32(sample + L::sample_rate, 0));
  geo.region_start = int32_t(peek_u32(region + L::region_start, 0));
  geo.region_end = int32_t(peek_u32(region + L::region_end, 0));
  uint8_t relative = 0;
  peek_bytes(&relative, layer + T.tail_relative, 1);
  // Only bit 0 of the byte counts. The byte was preset to 0, so a failed read means not relative.
  geo.relative = relative & 1;
  int x, y, cx, cy;
  tail_view_place(view, &x, &y);
  tail_view_place(content, &cx, &cy);
  geo.vx = x, geo.vy = y;
  geo.vw = int32_t(peek_u32(view + L::view_w, 0)), geo.vh = int32_t(peek_u32(view + L::view_h, 0));
  geo.left = cx, geo.right = cx + int32_t(peek_u32(content + L::view_w, 0));
  // Frames is stored last and cycle loads it first, so when it rises from 0 the page thread finds
  // the rest of the geometry already in place.
  geo.frames = frames;
}

// Nothing is posted into a stock that is stopping (the lights job would still be, the painter
// once seen).
void post(int job, void (*fn)(void*)) {
  // The order matters: the flag is set only once the other tests have passed. Set earlier, it
  // would stay 1 with no job queued to clear it.
  if (!S.post || (teardown_stopping && teardown_stopping()) || posted[job].exchange(1)) return;
  ui_post(S.post, fn);
}

// ---- the page thread ----

struct thread_memory {
  // What the overlay was last told: whether the row and the marker are up, the row's pixels and
  // the texts that went with them. cycle compares against these to send only changes.
  bool row_shown = false;
  bool marker_on = false;
  uint32_t row[kRowW * kRowH];
  uint32_t last[kRowW * kRowH];
  char said[2][24];
};

void publish_marker(thread_memory& m, const tail_marker& t, bool on) {
  // While the marker stays off, differing fields are ignored, so a closed page causes no updates.
  bool changed = on != m.marker_on || (on && (mark.x != t.x || mark.from != t.shade_from || mark.to != t.shade_to ||
                                                mark.top != t.top || mark.height != t.height || mark.area != t.area));
  if (!changed) return;
  mark.from = t.shade_from, mark.to = t.shade_to, mark.top = t.top, mark.height = t.height, mark.area = t.area;
  // The column goes in last. The painter loads it first, so a marker that is just appearing is
  // seen either as none or with its shade and height set.
  mark.x = on ? t.x : -1;
  overlay_update(REGION_tail_marker, nullptr, on ? 1 : 0);
  m.marker_on = on;
}

void cycle(thread_memory& m) {
  // This runs whether or not the page is open, since notes end on any screen.
  if (painter.load()) post(0, lights_job);
  uintptr_t smode = context_smode_object();
  // The fourth label is added as soon as the Sample screen shows three, without waiting for page 3
  // to be open.
  if (smode && context_sample_mode_active() && label_count(smode) == 3) post(1, labels_job);
  const bool open = page_open();
  if (open) post(2, values_job);
  // The job just posted runs on another thread and is not waited for, so this pass may still use
  // the values of an earlier one.
  const float s = shown(0), l = shown(1);
  tail_geometry g{geo.frames, geo.rate, geo.region_start, geo.region_end, geo.relative,
                  geo.vx, geo.vy, geo.vw, geo.vh, geo.left, geo.right};
  tail_marker t = tail_marker_of(g, s, l);
  publish_marker(m, t, open && t.x >= 0);
  if (!open) {
    // The row is taken down once, on the first pass after the page closes.
    if (m.row_shown) overlay_update(REGION_tail_bottom, nullptr, 0);
    m.row_shown = false;
    return;
  }
  const int64_t t_now = now();
  float values[2] = {s, l};
  char texts[2][24] = {};
  const char* text_of[2] = {texts[0], texts[1]};
  int recent[2];
  float arrows[2];
  for (int k = 0; k < 2; k++) {
    tail_value_text(k, values[k], texts[k], sizeof texts[k]);
    // The text outlasts the user's own value: up to 500 ms after a turn the written value is
    // shown, up to 1500 ms the stock's value as text, and then the name returns.
    recent[k] = t_now - user_ms[k].load() < kTextMs;
    arrows[k] = ktake_indicator(&take[k]);
  }
  tail_draw_row(m.row, focus.load(), values, text_of, recent, arrows);
  a11y_band(m.row, kRowW, kRowH, 0, 0, kRowW, kRowH, m.last);
  char said[sizeof texts];  // the texts the page reads out, which the pixels may not show
  memcpy(said, texts, sizeof texts);
  // After the page was closed row_shown is false, which forces an update even if the pixels are
  // the same as before.
  if (!m.row_shown || memcmp(m.row, m.last, sizeof m.row) != 0 || memcmp(said, m.said, sizeof said) != 0) {
    memcpy(m.last, m.row, sizeof m.row);
    memcpy(m.said, said, sizeof said);
    overlay_update(REGION_tail_bottom, m.last, 1);
    m.row_shown = true;
  }
}

void* page_thread(void*) {
  // Static because the two pixel rows alone take 2 * 320 * 40 * 4 = 102400 bytes, a large part of
  // the thread's 256 KB stack.
  static thread_memory m;
  for (;;) {
    usleep(50 * 1000);
    cycle(m);
  }
  return nullptr;
}

}  // namespace

void tail_marker_paint(uint32_t* pixels, int stride, int rows) {
  tail_marker t{mark.x.load(), mark.from.load(), mark.to.load(), mark.top.load(), mark.height.load(), mark.area.load()};
  tail_paint(pixels, stride, rows, t);
}

// Looser than page_open: it stays 1 when another screen lies over the Sample screen.
int tail_ui_open() {
  uintptr_t smode = ready.load() ? context_smode_object() : 0;
  return smode && context_sample_mode_active() && b1_page(smode) == 3 ? 1 : 0;
}

int tail_ui_note(int button, int pressed) {
  if (button != kPush || !ready.load() || question_up() || !page_open()) return 0;
  // Only the press switches the knob in focus. The release is also taken, so that it does not
  // reach other handlers alone.
  if (pressed) focus = !focus.load();
  return 1;
}

int tail_ui_cc(int cc, int value, int erase) {
  if (!ready.load()) return 0;
  uintptr_t smode = context_smode_object();
  if (!smode || !context_sample_mode_active() || b1_page(smode) != 3) return 0;
  // While a question is up K1 to K3 are swallowed without effect, and the encoder is left for
  // others.
  if (question_up()) return cc >= kK1 && cc <= kK3 ? 1 : 0;
  if (context_other_screen_active_but_nr(smode)) return 0;
  // K3 has nothing to edit here but is still taken.
  if (cc == kK3) return 1;
  if (cc == kK1 || cc == kK1 + 1) {
    const int k = cc - kK1;
    if (erase) {
      // The take is asked first, so each erase turn renews the time, whether or not there is a
      // function to post to.
      if (tail_erase_take(&erase_ms, now()) && eq_erase_post) eq_erase_post(kIds[k]);
      return 1;
    }
    focus = k;
    // This must come before the takeover state is used, or the knob would go on from the position
    // it held for the previous pad.
    follow_pad();
    kphys_cc(&phys[k], k);
    const float cur = shown(k);
    if (cur < 0) return 1;
    ktake_outside(&take[k], cur);
    float out;
    // A result within 0.0001 of the shown value is not written, so a knob that barely moves makes
    // no edits.
    if (ktake_knob(&take[k], context_param_takeover(), &phys[k], value, 0, &out, cur) && fabsf(out - cur) >= 0.0001f) {
      ktake_wrote(&take[k], out);
      write(k, out);
    }
    return 1;
  }
  if (cc == kEncoder) {
    // The controller sends steps as 7-bit two's complement: 1 is +1, 127 is -1, 64 is -64.
    const int steps = value < 64 ? value : value - 128;
    const int k = focus.load();
    const float cur = shown(k);
    if (erase || steps == 0 || cur < 0) return 1;
    // 127 single steps cross the whole range. At either end the clamp gives back the same value,
    // and nothing is written though the turn is taken.
    const float next = std::clamp(cur + float(steps) / 127, 0.0f, 1.0f);
    if (next != cur) write(k, next);
    return 1;
  }
  return 0;
}

unsigned tail_render_seconds(uintptr_t instr) {
  if (!instr || !S.layer_region) return 0;
  const auto& T = this_build.traits;
  float lengths[8];
  int n = 0;
  for (int i = 0; i < L::instr_layer_count; i++) {
    if (!peek_ptr(instr + L::instr_layer_samples + 8 * uintptr_t(i))) continue;
    // The first layer has its own place and the rest follow each other elsewhere: i = 1 is slot 0
    // of instr_more_layers, i = 2 slot 1. The slot size depends on the build.
    uintptr_t layer = i == 0 ? instr + L::instr_layer1 : instr + L::instr_more_layers + T.tail_layer_slot * uintptr_t(i - 1);
    uintptr_t region = S.layer_region(layer);
    // A Length that could not be read comes in as -1, which tail_seconds_of passes over.
    if (region) lengths[n++] = peek_f32(region + T.tail_length);
  }
  return tail_seconds_of(lengths, n);
}

void tail_init(uintptr_t base) {
  static std::atomic<int> once;
  if (once.exchange(1)) return;
  S.post = uipost_fn();
  S.layer_region = stock_fn<decltype(S.layer_region)>(base, SYM_stock_layer_region);
  S.string_make = stock_fn<decltype(S.string_make)>(base, SYM_stock_string_make);
  S.string_free = stock_fn<decltype(S.string_free)>(base, SYM_stock_string_free);
  S.list_clear = stock_fn<decltype(S.list_clear)>(base, SYM_stock_label_list_clear);
  S.list_add = stock_fn<decltype(S.list_add)>(base, SYM_stock_label_list_add);
  S.content_refresh = stock_fn<decltype(S.content_refresh)>(base, SYM_stock_content_refresh);
  S.voice_active = stock_fn<decltype(S.voice_active)>(base, SYM_stock_voice_active);
  S.voice_done = stock_fn<decltype(S.voice_done)>(base, SYM_stock_voice_done);
  ktake_reset(&take[0], -1);
  ktake_reset(&take[1], -1);
  // Without this capture there is no page: ready stays 0, the handlers answer 0 and no thread
  // starts. tail_render_seconds still works, as it needs only the layer function resolved above.
  if (install_capture(stock_addr(base, SYM_stock_sample_b1_page), reinterpret_cast<const void*>(b1_capture), "tail_b1") != 0) {
    bkn_log("tail: page switch hook failed -- no Tail page\n");
    return;
  }
  install_capture(stock_addr(base, SYM_stock_ppl_repaint_all), reinterpret_cast<const void*>(light_capture), "tail_light");
  overlay_set_painter(REGION_tail_marker, tail_marker_paint);
  dispatch_join(cc_row::tail_ui_cc, [](const cc_event& e) { return tail_ui_cc(e.k, e.v, e.e); });
  dispatch_join(rest_row::tail_ui_note, [](const note_event& e) { return tail_ui_note(e.n, e.v); });
  // Set only after the functions, takeover states and handlers are in place, because the handlers
  // do nothing until they see it.
  ready = 1;
  if (thread_start_detached(page_thread, nullptr, 256 * 1024) != 0) bkn_log("tail: page thread failed\n");
}
