/*
 * Lets the buttons, the encoder and K1 change the resample settings while the Resample screen
 * shows, and draws the result in overlay regions. The input calls (rsui_cc, rsui_note) write to
 * the settings; rsui_cycle reads them back, compares them with what it drew last and updates the
 * regions that differ. rsui_use must have installed the table first: until then the input calls
 * and the cycle return at once. Shift and the taken presses pass between threads as atomics, a
 * warning text as a pointer under a mutex.
 */
#include "sample/rsui.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdio>
#include <mutex>
#include <utility>

#include "core/bklog.h"
#include "core/peek.h"
#include "core/regions.h"
#include "core/settings.h"
#include "ui/text.h"

namespace {
constexpr int kEncoder = 100, kK1 = 16, kB2 = 13, kB3 = 14;
constexpr int kK1Detents = 6;  // raw steps to a second
constexpr int64_t kK1Gap = 1000;
constexpr int kSize = 768, kSmall = 704;
constexpr uint32_t kWhite = 0xffffff, kBlack = 0, kGrey = 0x808080, kBarGrey = 0x45454d, kWarn = 0xffbb00;
constexpr int64_t kWarnMs = 3000;
// Region sizes of core/regions.h.
constexpr int kBarW = 296, kBarH = 22, kCornerW = 92, kCornerH = 28, kRowW = 320, kRowH = 26;

const rsui_env* E;
std::atomic<int> shift{0};
// K1 on the control thread alone
int k1_last = -1, k1_acc = 0;
int64_t k1_time = 0;
std::atomic<uint8_t> consumed[128];
std::mutex warn_mu;
// One waiting text, kept as a pointer and not copied: it must outlive its display, and a newer one
// replaces it.
const char* warn_pending;
// the drawing thread's own
int last_b2 = -1, last_f = -2, last_tail = -1, corner_shown = 0;
const char* warn_shown;
std::atomic<void (*)()> closed_fn{nullptr};
bool was_shown;
int64_t warn_until;

bool resample() { return E && E->resample_shown && E->resample_shown(); }
// Reads E unchecked, so callers test E first.
bool covered() {
  return (E->knob_fx_shown && E->knob_fx_shown()) || (E->question_shown && E->question_shown());
}

// The title and the undo label, read through the safe reads: their positions are per build.
bool bytes_are(uintptr_t at, const char* text, size_t n) {
  char got[16];
  return at && n <= sizeof got && peek_bytes(got, at, n) == 0 && memcmp(got, text, n) == 0;
}

void box(uint32_t* px, int stride, int height, int x0, const char* label, bool on) {
  for (int y = 15; y <= 32 && y < height; y++)
    for (int x = x0; x <= x0 + 87 && x < stride; x++) {
      bool frame = y == 15 || y == 32 || x == x0 || x == x0 + 87;
      px[y * stride + x] = on || frame ? kWhite : kBlack;
    }
  int w = text_width(label, kSize);
  text_draw(px, stride, height, x0 + (88 - w) / 2, 28, label, on ? kBlack : kWhite, kSize);
}

void fill(uint32_t* px, int n, uint32_t c) { std::fill(px, px + n, c); }
}  // namespace

void rsui_use(const rsui_env* env) { E = env; }

void rsui_reset() {
  shift = 0, k1_last = -1, k1_acc = 0, k1_time = 0;
  for (auto& c : consumed) c = 0;
  warn_pending = nullptr, warn_shown = nullptr, warn_until = 0;
  last_b2 = -1, last_f = -2, last_tail = -1, corner_shown = 0;
  was_shown = false;
}

int rsui_k1_step(int value, int64_t now) {
  // The first reading, or one after a pause of a second or more, just sets the reference. Going
  // from 40 to 47 within a second gives 7 raw steps: one second returned, 1 kept in k1_acc.
  int delta = k1_last < 0 || now - k1_time >= kK1Gap ? 0 : value - k1_last;
  k1_last = value;
  k1_time = now;
  k1_acc += delta;
  if (k1_acc < kK1Detents && k1_acc > -kK1Detents) return 0;
  int seconds = k1_acc / kK1Detents;  // toward zero, the remainder keeps its sign
  k1_acc %= kK1Detents;
  return seconds;
}

int rsui_k1_rest() { return k1_acc; }

void rsui_shift(int held) {
  shift = held ? 1 : 0;
  // Forgets the reference and the remainder, so the next K1 reading moves nothing.
  k1_last = -1;
  k1_acc = 0;
}

int rsui_cc(int cc, int value) {
  if (!E || (cc != kEncoder && cc != kK1) || !resample() || !settings_resample_pad() || covered()) return 0;
  int tail = settings_resample_tail();
  // The encoder sends a 7-bit signed step: 1 is +1, and 127 is 127 - 128 = -1.
  if (cc == kEncoder) settings_set_resample_tail(tail + (value < 64 ? value : value - 128));
  else if (int d = rsui_k1_step(value, E->now())) settings_set_resample_tail(tail + d);
  return 1;
}

int rsui_note(int note, int pressed) {
  if (!E || note < 0 || note > 127) return 0;
  // A release is taken exactly when its press was, even if the screen has closed in between; the
  // exchange clears the mark.
  if (!pressed) return consumed[note].exchange(0) ? 1 : 0;
  if (note != kB2 && note != kB3) return 0;
  if (!resample()) return 0;
  // SHIFT counts in Pad mode alone; in Seq mode the buttons still choose the mode.
  if (shift && settings_resample_pad()) {
    if (note == kB3) settings_set_resample_kfx(!settings_resample_kfx());
    else settings_set_resample_pfx(!settings_resample_pfx());
  } else {
    settings_set_resample_pad(note == kB2);
  }
  consumed[note] = 1;
  return 1;
}

void rsui_paint(uint32_t* pixels, int stride, int height) {
  if (height < 16 || stride < 310) return;
  bool pad = settings_resample_pad();
  if (shift && pad && resample()) {
    box(pixels, stride, height, 115, "Pad FX", settings_resample_pfx());
    box(pixels, stride, height, 222, "Knob FX", settings_resample_kfx());
  } else {
    box(pixels, stride, height, 115, "Pad", pad);
    box(pixels, stride, height, 222, "Seq", !pad);
  }
}

int rsui_title_patch() {
  uintptr_t t = E ? E->title : 0;
  // The two overlapping reads together match "Resample Seq" and its closing null. Once patched,
  // the text no longer matches, and a second call returns 1.
  if (!bytes_are(t, "Resample", 8) || !bytes_are(t + 5, "ple Seq", 8)) {
    bkn_log("rsui: title string not found -- title stays stock\n");
    return 1;
  }
  const char zero = 0;
  if (E->write_ro(t + 8, &zero, 1) != 0) {
    bkn_log("rsui: title page not writable -- title stays stock\n");
    return 2;
  }
  char now[16] = {};
  peek_bytes(now, t, 9);
  bkn_log("rsui: title -> \"%s\"\n", now);
  return 0;
}

void rsui_undo_label(int pad_form) {
  static const char kSeq[7] = {' ', 'S', 'e', 'q', 'u', 'e', 'n'};
  static const char kPad[7] = {'\xc2', '\xa0', 'P', 'a', 'd', ' ', 0};
  uintptr_t l = E ? E->undo_label : 0;
  // The seven bytes at offset 8 hold one of the two forms, between a fixed head and tail. As both
  // forms are equally long, a swap stays inside the string; the pad form brings its own null, so
  // the "ce" behind it is not shown.
  if (!bytes_are(l, "Resample", 8) || !bytes_are(l + 15, "ce", 3) ||
      !(bytes_are(l + 8, kSeq, 7) || bytes_are(l + 8, kPad, 7))) {
    bkn_log("rsui: undo label string not found -- stays stock\n");
    return;
  }
  const char* want = pad_form ? kPad : kSeq;
  if (bytes_are(l + 8, want, 7)) return;
  if (E->write_ro(l + 8, want, 7) != 0) bkn_log("rsui: undo label page not writable -- stays stock\n");
}

void rsui_warn(const char* text) {
  if (!text) return;
  bkn_log("rsui: warn \"%s\"\n", text);
  std::lock_guard g(warn_mu);
  warn_pending = text;
}

const char* rsui_warning_shown() { return warn_shown; }

void rsui_on_close(void (*fn)()) { closed_fn.store(fn); }

void rsui_cycle() {
  if (!E) return;
  bool shown = resample(), pad = settings_resample_pad();
  // Runs once on closing, with warn_mu free, so the callback may call rsui_warn and its text can
  // show in this same cycle.
  if (was_shown && !shown)
    if (auto fn = closed_fn.load()) fn();
  was_shown = shown;
  int f = shown && pad ? 8 * settings_resample_pfx() + 2 * settings_resample_kfx() : -1;
  // region 2: the two buttons, painted into the frame
  int b2 = shown ? (f >= 0 ? f : 0) * 4 + pad + 2 * (f >= 0 && shift) : -1;
  if (b2 != last_b2) {
    E->show(REGION_rsui_b2, nullptr, shown);
    last_b2 = b2;
  }
  // region 42: what the render prints
  if (f != last_f) {
    if (f >= 0) {
      static uint32_t bar[kBarW * kBarH];
      fill(bar, kBarW * kBarH, kBlack);
      char line[64];
      snprintf(line, sizeof line, "Print Pad FX: %s  Knob FX: %s", f & 8 ? "On" : "Off", f & 2 ? "On" : "Off");
      text_draw(bar, kBarW, kBarH, (kBarW - text_width(line, kSize)) / 2, 16, line, f ? kWhite : kGrey, kSize);
      E->show(REGION_rsui_bar, bar, 1);
    } else {
      E->show(REGION_rsui_bar, nullptr, 0);
    }
    last_f = f;
  }
  // region 49: the tail
  int t = settings_resample_tail();
  if (shown && pad && !covered()) {
    if (t != last_tail || !corner_shown) {
      static uint32_t corner[kCornerW * kCornerH];
      fill(corner, kCornerW * kCornerH, kBlack);
      text_draw(corner, kCornerW, kCornerH, 11, 11, "Tail", kWhite, kSmall);
      char secs[16];
      snprintf(secs, sizeof secs, "%d s", t);
      text_draw(corner, kCornerW, kCornerH, 80 - text_width(secs, kSmall), 11, secs, kGrey, kSmall);
      // Zero lights nothing; 5 s lights 365 / 10 + 1 = 37 of the 72 pixels, and 10 s gives 74,
      // which fills the bar.
      int lit = t > 0 ? std::min(t * 73 / 10, 84) + 1 : 0;
      for (int y = 20; y <= 23; y++)
        for (int x = 7; x <= 78; x++) corner[y * kCornerW + x] = x - 7 < lit ? kWhite : kBarGrey;
      E->show(REGION_rsui_corner, corner, 1);
      last_tail = t, corner_shown = 1;
    }
  } else if (corner_shown) {
    E->show(REGION_rsui_corner, nullptr, 0);
    corner_shown = 0, last_tail = -1;
  }
  // region 3: a warning once the screen has closed
  bool midi = E->midi_config_shown && E->midi_config_shown();
  int64_t now = E->now();
  // A text hidden because a screen opened is dropped, not shown again later.
  if (warn_shown && (shown || midi || now >= warn_until)) {
    E->show(REGION_rsui_row, nullptr, 0);
    warn_shown = nullptr;
  }
  // A text waits in warn_pending until both screens are closed and the row is free.
  if (!warn_shown && !shown && !midi) {
    const char* w;
    {
      std::lock_guard g(warn_mu);
      w = std::exchange(warn_pending, nullptr);
    }
    if (w) {
      static uint32_t row[kRowW * kRowH];
      fill(row, kRowW * kRowH, kBlack);
      text_draw(row, kRowW, kRowH, std::max(0, (kRowW - text_width(w, kSize)) / 2), 17, w, kWarn, kSize);
      E->show(REGION_rsui_row, row, 1);
      warn_shown = w;
      warn_until = now + kWarnMs;
    }
  }
}
