/*
 * Runs two gestures: picking a Knob FX row by holding a button and turning, and toggling its
 * bypass. The input handlers only change the shared atomics and post; the posted steps do the
 * stock calls. A release posts kfxpick_switch, which loads at once when the effect is bypassed, or
 * else starts a fade and leaves the load to kfxpick_fade_check. in_flight admits one switch at a
 * time, and every way out of a switch goes through finish to release it. kfxpick_use must supply
 * the environment before any posted step runs.
 */
#include "mixer/kfxpick.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/bklog.h"
#include "core/dispatch.h"
#include "core/regions.h"
#include "core/thread.h"
#include "core/utf8.h"
#include "mixer/fxfilter.h"
#include "ui/text.h"

namespace {

constexpr int kNameChars = 23;
// Both edges belong to the box, so it is 96 - 9 + 1 = 88 pixels wide and 23 - 6 + 1 = 18 high
// inside the 107 by 28 label.
constexpr int kLabelW = 107, kLabelH = 28, kBoxLeft = 9, kBoxRight = 96, kBoxTop = 6, kBoxBottom = 23;
constexpr int kLabelSize = 768, kLabelBaseline = 19;
constexpr uint32_t kOrange = 0xFF7F00, kWhite = 0xFFFFFF, kBlack = 0x000000;
constexpr useconds_t kWorkerNapUs = 2000;

std::atomic<const kfxpick_env*> env_in_use{nullptr};
// Dereferences without a test, so a path must have passed have_env or stock_known before it gets
// here.
const kfxpick_env& E() { return *env_in_use.load(std::memory_order_acquire); }
bool have_env() { return env_in_use.load(std::memory_order_acquire) != nullptr; }

// armed covers an accepted hold, turned says the encoder moved during it, and cancelled that the
// hold went to the stock. pending sums encoder steps not yet applied. in_flight is 1 from the
// posting of a switch until finish, and b3_held remembers that a B3 press was consumed.
constinit std::atomic<int> armed, cancelled, turned, pending, in_flight, b3_held;
constinit std::atomic<int64_t> press_ms;
// The fade: the effect being faded out, the row to load, when it began and how often it was asked.
constinit std::atomic<uintptr_t> fade_fx;
constinit std::atomic<int> fade_target, fade_old_row, fade_checks;
constinit std::atomic<int64_t> fade_start;

constinit std::atomic<int> worker_present;
pthread_mutex_t wake_mu = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t wake_cv = PTHREAD_COND_INITIALIZER;
// Guarded by wake_mu. The flag keeps a wake that arrives while the worker naps or posts; two wakes
// before it looks again merge into one check.
bool wake_flag;

// A query left null answers 0, and any non-zero answer becomes 1, so results can be compared with
// each other.
int ask(int (*query)()) { return query && query(); }
int64_t now() { return E().now_ms ? E().now_ms() : 0; }
bool stock_known() { return have_env() && E().load_row && E().set_bypass && E().post; }
void post(void (*invoker)(void*)) { ui_post(E().post, invoker); }

// The worker puts a 2 ms nap between fade checks without holding up the UI thread. Without a
// worker the next check is posted at once.
void wake_or_post() {
  if (!worker_present.load(std::memory_order_acquire)) {
    post(kfxpick_fade_check);
    return;
  }
  pthread_mutex_lock(&wake_mu);
  wake_flag = true;
  pthread_cond_signal(&wake_cv);
  pthread_mutex_unlock(&wake_mu);
}

void* kfxpick_worker(void*) {
  for (;;) {
    pthread_mutex_lock(&wake_mu);
    while (!wake_flag) pthread_cond_wait(&wake_cv, &wake_mu);
    // Cleared under the lock, with the nap and the post outside it, so wake_or_post does not wait
    // for the nap.
    wake_flag = false;
    pthread_mutex_unlock(&wake_mu);
    usleep(kWorkerNapUs);
    post(kfxpick_fade_check);
  }
}

void name_of(uintptr_t kfx, int row, char* out, size_t n) {
  char name[96];
  if (!E().row_name || !E().row_name(kfx, row, name, sizeof name)) strcpy(name, "?");
  utf8_copy(out, std::min(utf8_prefix(name, kNameChars), n - 1) + 1, name);
}

void log_switch(uintptr_t kfx, int from, int to, const char* how) {
  char a[96], b[96];
  name_of(kfx, from, a, sizeof a);
  name_of(kfx, to, b, sizeof b);
  bkn_log("kfxpick: %s (row %d) -> %s (row %d, %s)\n", a, from, b, to, how);
}

// dry_next is raised for this one load only and must be lowered again right after it.
void load(uintptr_t kfx, int row, int enable) {
  if (E().dry_next) E().dry_next(1);
  E().load_row(kfx, row, enable);
  if (E().dry_next) E().dry_next(0);
}

// The switch is done: another follows for turns made meanwhile, unless KNOB FX is held again.
void finish() {
  // in_flight has to be released before the exchange below can take it again. If a release of KNOB
  // FX takes it in between, that release posts the switch and this path does not.
  fade_fx.store(0, std::memory_order_release);
  in_flight.store(0, std::memory_order_release);
  if (pending.load(std::memory_order_acquire) != 0 && !armed.load(std::memory_order_acquire) &&
      !in_flight.exchange(1, std::memory_order_acq_rel))
    post(kfxpick_switch);
}

int table_rows(uintptr_t kfx) { return kfx && E().rows ? E().rows(kfx) : 0; }

// Another note or a pad pressed during the hold, before any turn: the hold becomes the stock's.
bool cancelled_by_other_press() {
  // The exchange lets only the first other press of a hold return true, so the hold is handed over
  // once.
  return armed.load(std::memory_order_acquire) && !turned.load(std::memory_order_acquire) &&
         !cancelled.exchange(1, std::memory_order_acq_rel);
}

}  // namespace

// Keeps the pointer and not a copy, so the environment must outlive all use by the handlers and
// threads.
void kfxpick_use(const kfxpick_env* env) { env_in_use.store(env, std::memory_order_release); }

// Returns 0 for a note left alone, 1 for one consumed, 2 for a hold released without a turn, and 3
// when another press has just ended the hold.
int kfxpick_note(int note, int velocity, int shift) {
  if (note == kKfxpickButton) {
    if (velocity >= 1) {
      if (shift || !stock_known()) return 0;
      const kfxpick_env& e = E();
      if (!e.slot || e.slot() < 0 || !e.knobfx || !e.knobfx() || ask(e.question) || ask(e.dialog) || ask(e.padmix) ||
          ask(e.renaming) || ask(e.fx_select))
        return 0;
      // armed is stored last, so a thread that sees it set also sees this hold's turned, cancelled
      // and press_ms. pending is not cleared, as it may hold turns that wait for a running switch.
      turned.store(0, std::memory_order_release);
      cancelled.store(0, std::memory_order_release);
      press_ms.store(now(), std::memory_order_release);
      armed.store(1, std::memory_order_release);
      return 1;
    }
    if (!armed.exchange(0, std::memory_order_acq_rel) || cancelled.load(std::memory_order_acquire)) return 0;
    if (!turned.load(std::memory_order_acquire)) return 2;
    // With a switch already running the turns stay in pending, and finish posts the next switch
    // for them.
    if (in_flight.exchange(1, std::memory_order_acq_rel)) return 1;
    post(kfxpick_switch);
    return 1;
  }
  return velocity >= 1 && cancelled_by_other_press() ? 3 : 0;
}

int kfxpick_pad(void* parser, int press) {
  if (press && cancelled_by_other_press()) bkn_button_to_stock(parser, kKfxpickButton, 127);
  return 0;
}

int kfxpick_cc(int controller, int value) {
  if (!armed.load(std::memory_order_acquire) || cancelled.load(std::memory_order_acquire)) return 0;
  if (controller == kKfxpickEncoder) {
    // The value is a signed 7-bit step: 1 adds 1, 127 adds -1 and 65 adds -63. The sum goes in
    // before turned is set, so a release that sees turned also finds the step.
    pending.fetch_add(value <= 64 ? value : value - 128, std::memory_order_acq_rel);
    turned.store(1, std::memory_order_release);
    return 1;
  }
  // Before any turn these knobs give the hold back to the stock; after a turn they are ignored
  // here.
  if (controller >= kKfxpickK1 && controller <= kKfxpickK3 && !turned.load(std::memory_order_acquire)) {
    cancelled.store(1, std::memory_order_release);
    return 2;
  }
  return 0;
}

// Shown once the hold has lasted 250 ms, or at the first turn if that comes sooner.
int kfxpick_shown() {
  if (!have_env() || !armed.load(std::memory_order_acquire) || cancelled.load(std::memory_order_acquire)) return 0;
  if (!turned.load(std::memory_order_acquire) && now() - press_ms.load(std::memory_order_acquire) < kKfxpickShowMs)
    return 0;
  return !ask(E().question) && !ask(E().dialog);
}

// Previews the row without taking the turns, using the same fxfilter_step call as kfxpick_switch.
// Turns that cancel out, such as +2 and -2, give the row itself.
int kfxpick_target(int row) {
  int turns = pending.load(std::memory_order_acquire);
  if (!have_env() || !turns) return row;
  int rows = table_rows(E().knobfx ? E().knobfx() : 0);
  if (row < 0 || row >= rows) return row;
  return fxfilter_step(row, turns, 0, rows);
}

void kfxpick_switch(void*) {
  const kfxpick_env& e = E();
  // Takes all turns so far in one step; turns made from here on belong to the next switch.
  int turns = pending.exchange(0, std::memory_order_acq_rel);
  uintptr_t kfx = e.knobfx ? e.knobfx() : 0;
  uintptr_t fx = kfx && e.fx ? e.fx() : 0;
  int slot = e.slot ? e.slot() : -1;
  int row = kfx && e.current_row ? e.current_row(kfx) : -1;
  int rows = table_rows(kfx);
  // A row outside the table becomes its own target and so ends in the early return below.
  int target = row >= 0 && row < rows ? fxfilter_step(row, turns, 0, rows) : row;
  if (!turns || !fx || slot < 0 || target == row) {
    finish();
    return;
  }
  if (ask(e.master_on)) {
    // The old effect must be silent before its row is replaced, so the load waits for
    // kfxpick_fade_check and in_flight stays 1 until then.
    e.set_bypass(kfx, 1);  // the fade-out starts
    fade_target.store(target, std::memory_order_release);
    fade_old_row.store(row, std::memory_order_release);
    fade_start.store(now(), std::memory_order_release);
    fade_checks.store(0, std::memory_order_release);
    fade_fx.store(fx, std::memory_order_release);
    wake_or_post();
    return;
  }
  load(kfx, target, 0);
  log_switch(kfx, row, target, "bypassed");
  finish();
}

void kfxpick_fade_check(void*) {
  const kfxpick_env& e = E();
  int checks = fade_checks.fetch_add(1, std::memory_order_acq_rel) + 1;
  uintptr_t kfx = e.knobfx ? e.knobfx() : 0, fx = fade_fx.load(std::memory_order_acquire);
  // If the effect in the slot is no longer the one being faded, the stored target belongs to a
  // past state and is dropped.
  if (!kfx || !fx || !e.fx || e.fx() != fx) {
    bkn_log("kfxpick: the Knob FX changed during the fade-out -- switch dropped\n");
    finish();
    return;
  }
  int state = e.fade_state ? e.fade_state(fx) : 0;
  long waited = long(now() - fade_start.load(std::memory_order_acquire));
  if (state != 0) {
    // At 199 ms another check is asked for; from 200 ms on the load goes ahead, so a fade that
    // does not end cannot hold in_flight for good.
    if (waited < kKfxpickFadeMs) {
      wake_or_post();
      return;
    }
    bkn_log("kfxpick: fade-out not done in %d ms (state %d) -- load anyway\n", int(kKfxpickFadeMs), state);
  }
  bkn_log("kfxpick: fade-out wait %ld ms, %d checks\n", waited, checks);
  int target = fade_target.load(std::memory_order_acquire);
  load(kfx, target, 1);
  log_switch(kfx, fade_old_row.load(std::memory_order_acquire), target, "on");
  finish();
}

void kfxpick_start_worker() {
  if (worker_present.load(std::memory_order_acquire)) return;
  // Marked present only after a successful start, so a failed start leaves the direct posting in
  // force and can be tried again.
  if (thread_start_detached(kfxpick_worker, nullptr, kKfxpickStackBytes) == 0)
    worker_present.store(1, std::memory_order_release);
}

// The button and the label both ask this, so the label follows the condition under which a press
// is taken.
int kfxpick_bypass_here() {
  if (!have_env() || !E().set_bypass || !E().post) return 0;
  const kfxpick_env& e = E();
  return ask(e.bypass_setting) && ask(e.knob_fx_screen) && e.slot && e.slot() >= 0 && e.knobfx && e.knobfx() &&
         !ask(e.question) && !ask(e.dialog) && !ask(e.message) && !ask(e.note_repeat);
}

int kfxpick_b3(int note, int pressed, int shift) {
  if (note != kKfxpickB3) return 0;
  // The release is consumed exactly when its press was, even if the screen has changed in between.
  if (!pressed) return b3_held.exchange(0, std::memory_order_acq_rel);
  if (shift || !kfxpick_bypass_here()) return 0;
  b3_held.store(1, std::memory_order_release);
  post(kfxpick_b3_toggle);
  return 1;
}

void kfxpick_b3_toggle(void*) {
  const kfxpick_env& e = E();
  uintptr_t kfx = e.knobfx ? e.knobfx() : 0;
  // Asked again because the post runs later than the press. A running switch uses the bypass for
  // its own fade, so a toggle then would disturb it.
  if (!kfx || !e.slot || e.slot() < 0 || in_flight.load(std::memory_order_acquire)) {
    bkn_log("kfxpick: B3 Bypass dropped (no Knob FX, or a switch runs)\n");
    return;
  }
  e.set_bypass(kfx, ask(e.master_on) ? 1 : 0);
}

namespace {
struct label_state {
  bool shown = false;
  int on = -1;  // the state last drawn
};
label_state label;

void draw_label(uint32_t* px, bool on) {
  std::fill(px, px + kLabelW * kLabelH, 0u);
  // With the effect on only the outline is drawn; when bypassed the whole box is filled and the
  // text turns black.
  for (int y = kBoxTop; y <= kBoxBottom; y++)
    for (int x = kBoxLeft; x <= kBoxRight; x++)
      if (!on || y == kBoxTop || y == kBoxBottom || x == kBoxLeft || x == kBoxRight) px[y * kLabelW + x] = kOrange;
  const char* text = "Bypass";
  // Centres the text: a width of 40 starts at 9 + (88 - 40) / 2 = 33.
  int x = kBoxLeft + (kBoxRight - kBoxLeft + 1 - text_width(text, kLabelSize)) / 2;
  text_draw(px, kLabelW, kLabelH, x, kLabelBaseline, text, on ? kWhite : kBlack, kLabelSize);
}
}  // namespace

void kfxpick_label_cycle() {
  if (!have_env() || !E().update) return;
  const bool usable = kfxpick_bypass_here();
  // A switch bypasses the effect only for its fade, so the label keeps the state last drawn until
  // the switch is over.
  const int on = in_flight.load(std::memory_order_acquire) && label.on >= 0 ? label.on : ask(E().master_on);
  if (usable && (!label.shown || on != label.on)) {
    // Static to keep 107 * 28 * 4 = 11984 bytes off the stack, which means one thread at a time
    // may run this.
    static uint32_t px[kLabelW * kLabelH];
    draw_label(px, on);
    E().update(REGION_kfxpick, px, 1);
    label.shown = true;
    label.on = on;
  } else if (!usable && label.shown) {
    E().update(REGION_kfxpick, nullptr, 0);
    label.shown = false;
  }
}

// The environment and worker_present stay as they are, since a started worker goes on running.
void kfxpick_reset_for_test() {
  for (auto* a : {&armed, &cancelled, &turned, &pending, &in_flight, &b3_held, &fade_target, &fade_old_row, &fade_checks})
    a->store(0);
  fade_fx.store(0);
  press_ms.store(0);
  fade_start.store(0);
  label = label_state{};
}
