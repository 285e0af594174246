// The Split screen in the stock: its entry on the Sample screen, buttons, knobs and pads, the
// refresh, Do It! and the effects question on the stock UI thread, the pad lights, and the
// 100 ms thread that draws the page into the regions 56 to 58.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/dispatch.h"
#include "core/peek.h"
#include "core/regions.h"
#include "core/teardown.h"
#include "core/thread.h"
#include "core/uipost.h"
#include "mixer/padmix/padmix.h"
#include "sample/eq/eq.h"
#include "sample/extract.h"
#include "sample/splitui.h"
#include "tracks/trksel/trksel.h"
#include "ui/a11y.h"
#include "ui/dialog.h"
#include "ui/overlay.h"
#include "ui/padled.h"
#include "ui/shortcuts.h"

namespace L = stock_layout;

namespace {

constexpr int kB1 = 12, kB2 = 13, kB3 = 14, kPlus = 54, kMinus = 55, kPush = 111;
constexpr int kEncoder = 100, kK1 = 16, kK3 = 18;
const char* const kRowNames[4] = {"Drums", "Bass", "Vox", "Other"};
// Mask bits by cursor row, not in ascending order: Drums 2, Bass 4, Vox 1, Other 8. The initial
// stems value 15 therefore selects the four of them.
constexpr int kStemBits[4] = {2, 4, 1, 8};

stock_post_fn post_fn;
int (*pad_in_use)(uintptr_t program, int pad);
void (*set_pad_bank)(uintptr_t bank, int index);

std::atomic<int> is_open, cursor, stems{15}, quality, merge;
// merged_target holds a pad as 0-127 with -1 for none, whereas targets count pads from 1 with 0
// for automatic. asked_pad is the source pad whose effects question was put, or -1.
std::atomic<int> merged_target{-1}, targets[4], pending_pad{-1}, last_half{-1}, asked_pad{-1}, copy_answer;
std::atomic<int64_t> start_ms;
// Buttons whose press was consumed here; the release is then consumed too, even if the screen has
// closed in between.
std::atomic<uint8_t> pressed[128];
std::atomic<uint32_t> held_pads;
std::atomic<int> leds_taken;

std::mutex screen_mutex;  // the checks handed from the UI thread to the screen thread
split_check latest{}, started{};
bool latest_valid;

bool question_up() { return context_question_active && context_question_active(); }
bool note_repeat() { return context_note_repeat_active && context_note_repeat_active(); }
int phase_now() {
  split_progress p{};
  if (split_status) split_status(&p);
  return p.phase;
}
bool done(int phase) { return phase == kSplitDone || phase == kSplitMessage; }

uintptr_t program_now() { return eq_pad_instr(0) ? eq_current_program() : 0; }
uintptr_t bank_object() {
  uintptr_t pb = context_padbank_object ? context_padbank_object() : 0;
  return pb ? peek_ptr(pb + L::padbank_bank) : 0;
}
int shown_bank() {
  uintptr_t bank = bank_object();
  return bank ? int32_t(peek_u32(bank + L::bank_index, uint32_t(-1))) : -1;
}

void post(void (*fn)(void*)) {
  if (post_fn) ui_post(post_fn, fn);
}
void refresh(void*);
void post_refresh() { post(refresh); }

split_request request_now(int copy_fx) {
  split_request r{};
  r.pad = -1;
  r.quality = quality.load();
  r.stems = stems.load();
  r.merge = merge.load();
  r.merged_target = merged_target.load();
  r.drums_target = targets[0].load(), r.bass_target = targets[1].load();
  r.vocals_target = targets[2].load(), r.other_target = targets[3].load();
  r.copy_fx = copy_fx;
  return r;
}

void store_latest(const split_check& c) {
  std::lock_guard g(screen_mutex);
  latest = c;
  latest_valid = true;
}

// The pads of the shown bank for the check, or the lights given back.
void leds(const split_check* c, bool on) {
  // While padmix has the lights on, they are neither painted nor given back; leds_taken stays set,
  // so a later call can still return them.
  const bool padmix = padmix_leds_on && padmix_leds_on();
  uintptr_t program = program_now();
  int bank = shown_bank();
  if (on && c && program && bank >= 0 && bank <= 7 && !padmix && padled_override && pad_in_use) {
    uint32_t colours[16];
    for (int p = 0; p < 16; p++) {
      int pad = bank * 16 + p;
      colours[p] = pad == c->pad ? 0xFF7600 : pad_in_use(program, pad) ? 0x061E28 : 0;
    }
    if (!c->new_track)
      for (int i = 0; i < c->outputs && i < 4; i++) {
        int pad = c->pads[i];
        if (pad / 16 != bank) continue;
        uint32_t colour = 0xFFFFFF;
        // The first matching bit wins, so an output with Drums and Vox (mask 3) is red. Bass, bit
        // 4, has no test of its own and ends up white like a merged output.
        if (!merge.load()) colour = c->masks[i] & 2 ? 0xFF0000 : c->masks[i] & 1 ? 0x00FF00 : c->masks[i] & 8 ? 0x7F00FF : 0xFFFFFF;
        colours[pad % 16] = colour;
      }
    padled_override(colours);
    leds_taken = 1;
  } else if (leds_taken.load() && !padmix) {
    if (padled_override) padled_override(nullptr);
    leds_taken = 0;
  }
}

// Runs posted on the UI thread and takes the states in order: closed gives the lights back, done
// shows the result's bank and closes, a running job or its message leaves the choices alone, and
// otherwise a waiting pad is assigned and a new estimate is made for the page and the lights.
void refresh(void*) {
  if (!is_open.load()) return leds(nullptr, false);
  split_progress p{};
  if (split_status) split_status(&p);
  if (p.phase == kSplitDone) {
    split_check c;
    {
      std::lock_guard g(screen_mutex);
      c = started;
    }
    char letter = '?';
    if (c.outputs > 0 && c.pads[0] >= 0 && c.pads[0] <= 127) {
      int bank = c.pads[0] / 16;
      letter = char('A' + bank);
      if (bank_object() && shown_bank() != bank && set_pad_bank) set_pad_bank(bank_object(), bank);
    }
    bkn_log("splitui: done: bank %c\n", letter);
    splitui_close();
    return;
  }
  if (p.phase >= kSplitPreparing && p.phase <= kSplitMessage) return leds(nullptr, false);
  // The exchange takes the waiting pad once, so the next periodic refresh does not apply the same
  // press again. A pad already in use is dropped.
  int pad = pending_pad.exchange(-1);
  uintptr_t program = program_now();
  if (pad >= 0 && pad <= 127 && program && pad_in_use && !pad_in_use(program, pad)) {
    if (merge.load()) {
      merged_target = pad;
    } else {
      int32_t t[4] = {targets[0].load(), targets[1].load(), targets[2].load(), targets[3].load()};
      splitui_take_pad(t, cursor.load(), pad);
      for (int i = 0; i < 4; i++) targets[i] = t[i];
    }
    bkn_log("splitui: pad %d for %s\n", pad, merge.load() ? "Merge" : kRowNames[cursor.load()]);
  }
  if (!split_estimate) return;
  split_request r = request_now(0);
  split_check c{};
  split_estimate(&r, &c);
  store_latest(c);
  leds(&c, true);
}

void do_it(void*);

// A B2 or B3 answer leaves asked_pad set and posts do_it again, which then passes the question and
// starts. Another answer clears asked_pad, so the next Do It! asks again.
void fx_answer(int answer) {
  bkn_log("splitui: FX answer %d\n", answer);
  if (answer == kAnswerB2 || answer == kAnswerB3) {
    copy_answer = answer == kAnswerB3 ? 1 : 0;
    post(do_it);
  } else {
    asked_pad = -1;
  }
}

// Goes through twice for a source pad with effects: the first pass asks and returns, the second,
// posted by fx_answer, starts the split. The state is checked afresh on both, since the screen may
// have closed or a split begun between the post and the run.
void do_it(void*) {
  if (!is_open.load() || !split_estimate || !split_start || (split_running && split_running()) || dialog_open()) return;
  split_request r = request_now(0);
  split_check c{};
  int why = split_estimate(&r, &c);
  const int source = c.pad;
  const int mask = why == 0 && split_src_fx ? split_src_fx(source) : 0;
  if (why == 0 && mask && asked_pad.load() != source) {
    static char title[32], line2[48];
    // Source pad 17 gives bank 'A' + 1 and pad 17 % 16 + 1, so B02; the effects count is the
    // number of bits set in the mask.
    snprintf(title, sizeof title, "PAD %c%02d HAS %d FX", 'A' + (source / 16) % 8, source % 16 + 1, __builtin_popcount(unsigned(mask)));
    snprintf(line2, sizeof line2, "%d stem%s: %d x the FX.", c.outputs, c.outputs == 1 ? "" : "s", c.outputs);
    dialog_spec q{};
    q.title = title;
    q.lines[0] = "The stem pads copy this pad.";
    q.lines[1] = line2;
    q.b2_label = "No FX";
    q.b3_label = "Copy FX";
    q.b3_highlight = 1;
    q.back_style = 1;
    q.still_valid = [] { return is_open.load(); };
    q.answer = fx_answer;
    if (dialog_ask(&q) != 0) {
      bkn_log("splitui: another dialog is open -- no start\n");
      return;
    }
    // Set after the dialog has accepted the question; a refused one leaves asked_pad as it was,
    // and the next press asks again.
    asked_pad = source;
    bkn_log("splitui: FX question: pad %d slots 0x%x\n", source, unsigned(mask));
    return;
  }
  // The answer counts only for the pad it was given for. If the source has changed since, a new
  // pad with effects is asked about above, and one without starts with copy_fx 0.
  const int copy = asked_pad.load() == source ? copy_answer.load() : 0;
  asked_pad = -1;
  r.copy_fx = copy;
  why = split_start(&r, &c);
  bkn_log("splitui: start: why %d, %s %lds, %d thr, need %ld / free %ld MB\n", why, r.quality ? "high" : "fast",
          long(c.seconds), c.threads, long(c.ram_need), long(c.free_ram));
  store_latest(c);
  if (why == 0) {
    {
      std::lock_guard g(screen_mutex);
      started = c;
    }
    start_ms = now_ms64();
    leds(nullptr, false);
  }
}

// ---- the screen thread ----

struct thread_memory {
  bool hidden = true;
  bool drawn = false;
  int cover = -1;
  int cycle = 0;
  splitui_model model;
  uint32_t frame[kSplituiW * kSplituiH];
  uint32_t shown[kSplituiW * kSplituiH];
};

// cover says which bands are withheld: 1 the top, 2 the bottom, 3 all three, while 0 shows the
// whole page. The bands are 31, 160 and 40 rows high, together the page's 231.
void push(thread_memory& m, int cover) {
  const bool changed = !m.drawn || cover != m.cover || memcmp(m.frame, m.shown, sizeof m.frame) != 0;
  if (changed) memcpy(m.shown, m.frame, sizeof m.frame);
  a11y_band(m.frame, kSplituiW, kSplituiH, 0, 0, kSplituiW, 31, m.shown);
  a11y_band(m.frame, kSplituiW, kSplituiH, 0, 31, kSplituiW, 160, m.shown + 31 * kSplituiW);
  a11y_band(m.frame, kSplituiW, kSplituiH, 0, 191, kSplituiW, 40, m.shown + 191 * kSplituiW);
  if (!changed) return;
  a11y_screen(REGION_splitui_middle, "Split");
  overlay_update(REGION_splitui_top, m.shown, cover != 1 && cover != 3);
  overlay_update(REGION_splitui_middle, m.shown + 31 * kSplituiW, cover != 3);
  overlay_update(REGION_splitui_bottom, m.shown + 191 * kSplituiW, cover != 2 && cover != 3);
  m.cover = cover;
  m.drawn = true;
  m.hidden = false;
}

void cycle(thread_memory& m) {
  if (!is_open.load()) {
    if (!m.hidden) {
      a11y_screen(REGION_splitui_middle, "");
      for (int id : {REGION_splitui_top, REGION_splitui_middle, REGION_splitui_bottom}) overlay_update(id, nullptr, 0);
      m.hidden = true;
    }
    m.drawn = false;
    return;
  }
  // About every 300 ms without a running job the refresh is posted, so that the estimate and the
  // lights follow a changed source pad or bank; it is also how a finished job gets noticed and the
  // screen closed.
  if (++m.cycle % 3 == 0 && !(split_running && split_running())) post_refresh();
  const int cover = question_up() || dialog_open() ? 3 : note_repeat() ? 1 : context_knob_fx_active() ? 2 : 0;
  splitui_view v{};
  if (split_status) split_status(&v.progress);
  v.phase = v.progress.phase;
  v.stems = stems.load(), v.quality = quality.load(), v.merge = merge.load(), v.cursor = cursor.load();
  {
    std::lock_guard g(screen_mutex);
    v.estimate = latest, v.valid = latest_valid, v.started = started;
  }
  if (v.phase >= kSplitPreparing && v.phase <= kSplitLoading)
    splitui_model_step(&m.model, start_ms.load(), now_ms64(), v.started.estimate, v.progress.done, v.progress.total);
  v.left_s = m.model.shown, v.bar = m.model.bar;
  splitui_draw(m.frame, v);
  push(m, cover);
}

void* screen_thread(void*) {
  // Two page images of 320 x 231 x 4 bytes take 591360 bytes, more than the 256 KiB stack this
  // thread is started with, so they must not be locals on it.
  static thread_memory m;
  for (;;) {
    usleep(100 * 1000);
    if (!teardown_enter()) return nullptr;
    cycle(m);
    teardown_leave();
  }
}

}  // namespace

void splitui_open() {
  if (is_open.load()) return;
  // Reset before is_open is set, because the other threads act on these as soon as it is. The
  // stems, quality and merge are kept from the last time.
  cursor = 0, merged_target = -1, pending_pad = -1, last_half = -1, asked_pad = -1;
  for (auto& t : targets) t = 0;
  {
    std::lock_guard g(screen_mutex);
    latest_valid = false;
  }
  is_open = 1;
  post_refresh();
  bkn_log("splitui: open\n");
}

void splitui_close() {
  if (!is_open.exchange(0)) return;
  if (split_ack) split_ack();
  post_refresh();
  bkn_log("splitui: close\n");
}

int splitui_is_open() { return is_open.load(); }

int splitui_entry(int b, int down, int shift) {
  if (b != kB3 || !down || !shift || is_open.load() || !post_fn) return 0;
  uintptr_t smode = context_smode_object();
  if (!smode || !context_sample_mode_active() || context_other_screen_active(smode) || question_up()) return 0;
  if ((eq_ui_open && eq_ui_open()) || (extract_chop_active && extract_chop_active(0))) return 0;
  // B3's release will reach splitui_note, which consumes it because of this mark.
  pressed[kB3] = 1;
  splitui_open();
  return 1;
}

int splitui_note(int b, int down, int shift) {
  if (b < 0 || b > 127) return 0;
  if (!down) return pressed[b].exchange(0) ? 1 : 0;
  if (!is_open.load() || question_up() || dialog_open()) return 0;
  if (note_repeat() && b >= kB1 && b <= kB3) return 0;
  const bool finished = done(phase_now());
  switch (b) {
    // These pass on and leave the screen open. A button not named in this switch passes on too,
    // its release included, but closes the screen first.
    case 0: case 9: case 11: case 35: case 49: case 53: case 80: case 81: case 82: return 0;
    case kB1: splitui_close(); break;
    case kB2:
      if (!finished) merge = !merge.load(), post_refresh();
      break;
    case kB3:
      if (!finished) post(do_it);
      break;
    case kPlus: case kMinus:
      if (shift) return 0;
      break;
    case kPush:
      // XOR flips the cursor row's bit: with the cursor on Bass, 15 becomes 11, and the next push
      // makes it 15 again.
      if (!shift && !finished) stems = stems.load() ^ kStemBits[cursor.load()], post_refresh();
      break;
    default: splitui_close(); return 0;
  }
  pressed[b] = 1;
  return 1;
}

int splitui_cc(int cc, int value) {
  if (!is_open.load() || question_up() || dialog_open()) return 0;
  if (cc >= kK1 && cc <= kK3 && context_knob_fx_active()) return 0;
  const bool finished = done(phase_now());
  if (cc == kEncoder) {
    // Values 1-63 move down and 64-127 up, one row an event whatever the speed; the cursor stops
    // at both ends.
    if (value && !finished) cursor = std::clamp(cursor.load() + (value < 64 ? 1 : -1), 0, 3);
    return 1;
  }
  if (cc == kK1) {
    if (!finished) {
      int half = last_half.load();
      int q = splitui_k1(value, &half, quality.load());
      last_half = half;
      if (q >= 0) quality = q, post_refresh();
    }
    return 1;
  }
  // K2 and K3 have no function here but are consumed, so their turns go no further down the chain.
  return cc == kK1 + 1 || cc == kK3 ? 1 : 0;
}

int splitui_pad(int pad, int down, int released) {
  if (pad < 0 || pad > 15) return 0;
  const uint32_t bit = 1u << pad;
  if (down && is_open.load() && !question_up() && !dialog_open() && !done(phase_now()) && !(trksel_held && trksel_held())) {
    int bank = shown_bank();
    if (bank >= 0 && bank <= 7) {
      // The press is only noted; refresh checks and assigns it on the UI thread. A second press
      // before that replaces the first.
      pending_pad = bank * 16 + pad;
      post_refresh();
    }
    held_pads.fetch_or(bit);
    return 1;
  }
  // A pad whose press was taken stays taken until its release, even after the screen has closed.
  if (held_pads.load() & bit) {
    if (released) held_pads.fetch_and(~bit);
    return 1;
  }
  return 0;
}

void splitui_init(uintptr_t base) {
  if (post_fn) return;
  pad_in_use = stock_fn<decltype(pad_in_use)>(base, SYM_stock_pad_in_use);
  set_pad_bank = stock_fn<decltype(set_pad_bank)>(base, SYM_stock_set_pad_bank);
  dispatch_join(cc_row::splitui_cc, [](const cc_event& e) { return splitui_cc(e.k, e.v); });
  dispatch_join(early_row::splitui_note, [](const note_event& e) { return splitui_note(e.n, e.v > 0, shift_held()); });
  dispatch_join(rest_row::splitui_entry, [](const note_event& e) { return splitui_entry(e.n, e.v > 0, shift_held()); });
  shortcuts_up().splitui_open.fill(splitui_open);
  post_fn = uipost_fn();
  if (thread_start_detached(screen_thread, nullptr, 256 * 1024) != 0) bkn_log("splitui: screen thread failed\n");
}
