// The effect page's operations on the stock UI thread: opening it, the snapshot the Pad Mix
// thread draws, the knob and encoder writes through the soft takeover, the retry of an encoder
// step that left its parameter where it was, the meters and the Kill EQ knobs. Every operation
// finds the slot's effect again and compares it with the page's identity first.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <strings.h>

#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/peek.h"
#include "core/teardown.h"
#include "core/utf8.h"
#include "mixer/fxmap.h"
#include "mixer/killeq.h"
#include "mixer/knobfx/knobfx.h"
#include "mixer/padmix/padmix.h"
#include "mixer/padmix/padmix_actions.h"
#include "mixer/padmix/padmix_dsp.h"
#include "mixer/padmix/padmix_input.h"
#include "mixer/padmix/padmix_page.h"
#include "mixer/padmix/padmix_state.h"
#include "mixer/vemix.h"
#include "sample/eq/eq.h"
#include "ui/ktake.h"

namespace {

constexpr uint32_t kLoFi = 0x61464c46u;        // 'aFLF'
constexpr uint32_t kCompressor = 0x61464370u;  // 'aFCp'
constexpr uint32_t kDucker = 0x41437654u;      // 'ACvT'
constexpr uint32_t kVintage = 0x56494e54u;     // 'VINT'
constexpr int kLoFiPost = 7, kLoFiAntiAlias = 5;
// The longest time padmix_page_refresh keeps showing a requested bypass state that the slot does
// not report yet.
constexpr int kBypassShowMs = 500;
constexpr float kMoved = 0.0001f;
constexpr int kShownSlots = 4;
constexpr const char* kBandPass = "BP Filter";
constexpr const char* kLimiter = "Limiter";
constexpr int kRefreshEvery = 4;  // thread cycles
constexpr int kKillEqPage = -3;   // the list row code of Kill EQ
// Size of the arrays padmix_keq_apply hands to killeq_params, and the bound on the pairs it writes
// from them.
constexpr int kMaxPairs = 2;

// The page's identity and what it keeps between operations.
std::atomic<int> g_level{-1}, g_slot{-1}, g_target{-1}, g_row{-1};
std::atomic<uintptr_t> g_program{0}, g_fx{0}, g_keq_fx{0};
std::atomic<uint32_t> g_uid{0};
// The bypass display word: (ms << 2) | (active + 1), 0 none.
std::atomic<int64_t> g_bypass{0};
ktake_state g_take[kPageKnobs];  // the page knobs' takeovers (UI thread)
std::atomic<float> g_keq[kKillEqKnobs], g_keq_pending[kKillEqKnobs];
// The value is stored in g_keq_pending before its flag is set here, so the job that sees the flag
// reads that value or a newer one.
std::atomic<int> g_keq_dirty[kKillEqKnobs];
eq_knob_page g_keq_page;

// Under the view mutex: the snapshot and the meters last read.
padmix_page_snapshot g_snap;
// Kept apart from g_snap because padmix_page_refresh builds a whole new snapshot and copies the
// last meter readings into it from here.
float g_levels[2], g_gr;

// The retry of an encoder step (UI thread); the thread reads only its stamp.
struct retry_rec {
  int knob, dir, step, undoable, tries;
  float before;
  int param;  // -1: no retry
};
retry_rec g_retry{-1, 0, 0, 0, 0, 0, -1};
std::atomic<int64_t> g_retry_stamp{0};
// The last encoder write on a continuous parameter: a detent that finds it unmoved adds to it.
struct enc_rec {
  int knob, param, dir, amount;
  float before;
};
enc_rec g_last{-1, -1, 0, 0, 0};

// The inputs of the page-knob job (control parser -> UI thread).
std::atomic<int> g_in[kPageKnobs];
std::atomic<int> g_enc_knob{-1}, g_enc_steps{0}, g_column{0};
// One flag per job, 1 from the post until the job starts. They keep the thread from queueing a
// second copy while the first still waits.
std::atomic<int> g_refresh_posted{0}, g_meters_posted{0}, g_check_posted{0}, g_keq_posted{0};

bool stopping() { return teardown_stopping && teardown_stopping(); }
const padmix_stock* S() { return padmix_stock_used(); }
// Retry stamps and bypass words use this clock. padmix_page_tick and padmix_page_wait_ms subtract
// the stamp from their argument, so their caller must pass times of the same clock.
int64_t now() { return S() && S()->now_ms ? S()->now_ms() : now_ms64(); }
bool verbose() { return padmix_st().verbose.load() != 0; }
bool near(float a, float b) { return std::fabs(a - b) < kMoved; }

bool page_open() { return padmix_st().fx_page_open.load() && padmix_st().open.load(); }

// The exchange lets through the first caller alone. Each job clears its flag as its first step, so
// a request that arrives while the job runs posts it again and is not lost.
void post_once(std::atomic<int>& flag, void (*fn)()) {
  if (!flag.exchange(1)) padmix_post_fn(fn);
}

// A failed read gives 0, which callers cannot tell from a parameter that stands at 0.
float value_of(uintptr_t fx, int param) {
  float v = 0;
  return knobfx_fx_value(fx, param, &v) == 0 ? v : 0.0f;
}

void name_of(void* fx, int index, char* out, size_t n) { knobfx_fx_name_text(uintptr_t(fx), index, out, n); }

// The value of the knob named for resonance ("Res..." or "Q"), 0 without one.
float resonance_of(uintptr_t fx, const padmix_knobset& k, int count) {
  for (int i = 0; i < kPageKnobs; i++)
    if (k.params[i] >= 0 && k.params[i] < count && (!strncasecmp(k.names[i], "res", 3) || !strcmp(k.names[i], "Q")))
      return value_of(fx, k.params[i]);
  return 0;
}

// The page's slot still holds the page's effect on the page's strip: the effect, else 0.
uintptr_t same_page(strip_target* t) {
  // The slot number alone proves nothing, since the user may have changed the strip or the chain.
  // The strip is resolved again from its level, then slot range, program, target and uid must all
  // match.
  const padmix_stock* s = S();
  int slot = g_slot.load();
  if (!s || !s->count_inserts || !s->get_insert || !padmix_strip_resolve(g_level.load(), t) || !t->chain) return 0;
  int n = s->count_inserts(t->chain);
  // Slots past the fourth have no page: with six inserts slots 0 to 3 pass, with two inserts 0 and
  // 1.
  if (slot < 0 || slot >= (n < kShownSlots ? n : kShownSlots)) return 0;
  uintptr_t fx = s->get_insert(t->chain, slot);
  if (!fx || t->program != g_program.load() || t->target != g_target.load()) return 0;
  uint32_t uid = 0;
  padmix_fx_name(fx, nullptr, 0, &uid);
  // The uid decides, not the address, so an effect with the same uid at a new address still counts
  // as the page's. Callers must go on with the pointer returned here, not with one kept from
  // before.
  return uid == g_uid.load() ? fx : 0;
}

void keq_cache(uintptr_t fx) {
  for (int k = 0; k < kKillEqKnobs; k++) g_keq[k] = killeq_knob ? killeq_knob(fx, k) : 0.0f;
}

float keq_get(uintptr_t, int knob) { return padmix_keq_get(knob); }
// Queues the write instead of making it, because padmix_page_cc hands g_keq_page to the EQ code on
// the control parser's side and effects are written on the UI thread.
void keq_set(uintptr_t, int knob, float value) { padmix_keq_set(knob, value); }

void page_close(int slot) {
  // Clearing the flag is enough to close: page_open() then fails and jobs still queued return
  // without touching the effect. The identity stays until the next open or reset.
  padmix_st().fx_page_open = 0;
  bkn_log("padmix: effect page: slot %d changed -- back to Pad Mix\n", slot + 1);
  padmix_refresh();
  padmix_thread_signal(0);
}

void refresh_job() { padmix_page_refresh(); }
void meters_job() { padmix_page_meters(); }
void check_job() { padmix_enc_check(); }
void keq_job() { padmix_keq_apply(); }

// Leaves tries as it is, because padmix_page_knobs still reads it to size the next detent after a
// retry has ended.
void end_retry() {
  g_retry.param = -1;
  g_retry_stamp = 0;
}

}  // namespace

int padmix_fx_knobs(uintptr_t fx, int count, padmix_knobset* out) {
  uintptr_t kfx = knobfx_object();
  fx_row_info row{};
  // Row -1 means the effect has no Knob FX row. padmix_knobs_of then gets a null row, and row_name
  // is not filled from one.
  bool found = kfx && g_row.load() != -1 && fxmap_get_row(kfx, g_row.load(), &row);
  int r = padmix_knobs_of(found ? &row : nullptr, count, name_of, reinterpret_cast<void*>(fx), out);
  if (found) utf8_copy(out->row_name, sizeof out->row_name, row.name);
  uint32_t uid = 0;
  if (found && this_build.traits.vint_ring_knob && (padmix_fx_name(fx, nullptr, 0, &uid), uid == kVintage))
    padmix_vint_knob(out, vemix_ring ? vemix_ring(fx) : 0);
  return r;
}

// Runs on the UI thread. Identity, takeovers, inputs and the Kill EQ state are all set before
// fx_page_open goes to 1, so whoever sees the flag finds the new page's data and not a mix with
// the last one.
void padmix_fx_page_open(int level, int slot, uintptr_t fx, const strip_target* t, int code) {
  char name[32];
  uint32_t uid = 0;
  padmix_fx_name(fx, name, sizeof name, &uid);
  int row = padmix_fx_row(fx, uid, code);
  {
    std::lock_guard<std::mutex> g(padmix_view_mutex());
    // The blank snapshot has valid 0, so the panel draws nothing of the page before until the
    // refresh below has filled it.
    g_snap = padmix_page_snapshot{};
    g_levels[0] = g_levels[1] = g_gr = 0;
  }
  padmix_shared& st = padmix_st();
  g_level = level, g_slot = slot, g_program = t ? t->program : 0, g_target = t ? t->target : -1, g_uid = uid;
  g_row = row;
  g_bypass = 0;
  for (int k = 0; k < kPageKnobs; k++) {
    // Target -1 ties the takeover to no parameter. The refresh at the end gives each knob its real
    // one.
    ktake_reset(&g_take[k], -1);
    g_in[k] = -1;
  }
  for (auto& shown : st.shown_take) shown = 0;
  g_column = 0, g_enc_knob = -1, g_enc_steps = 0;
  end_retry();
  g_last = enc_rec{-1, -1, 0, 0, 0};
  // a band turned on the page before must not reach this page's effect
  for (int k = 0; k < kKillEqKnobs; k++) g_keq_dirty[k] = 0, g_keq_pending[k] = 0;
  g_keq_page = eq_knob_page{fx, keq_get, keq_set, nullptr};
  if (code == kKillEqPage || (killeq_is && killeq_is(fx))) {
    keq_cache(fx);
    if (eq_knobs_open) eq_knobs_open();
    if (eq_spectrum_clear) eq_spectrum_clear();
    // A nonzero g_keq_fx is also the switch that sends the encoder, the knobs and the push to the
    // EQ code in padmix_page_cc and padmix_page_push.
    g_keq_fx = fx;
    bkn_log("padmix: Kill EQ page on fx %p\n", reinterpret_cast<void*>(fx));
  } else {
    if (eq_spectrum_clear) eq_spectrum_clear();
    g_keq_fx = 0;
  }
  g_fx = fx;
  st.fx_page_open = 1;
  bkn_log("padmix: effect page: %s slot %d \"%s\" (uid 0x%08x, Knob FX row %d)\n", padmix_level_name(level), slot + 1,
          name, uid, row);
  // Called directly, not posted, so that a filled snapshot exists before the thread is woken to
  // draw it.
  padmix_page_refresh();
  padmix_thread_signal(0);
}

uintptr_t padmix_page_effect(strip_target* out) {
  strip_target t{};
  // Test the returned pointer and not the target: same_page may have filled the target before a
  // later comparison failed.
  uintptr_t fx = page_open() ? same_page(&t) : 0;
  if (out) *out = t;
  return fx;
}

void padmix_page_write(uintptr_t fx, int undoable, uintptr_t cf, const strip_target* t, int knob, int param,
                       float value) {
  // The undoable way goes through the stock setter and needs cf and t. If the setter is missing it
  // returns early, so neither the takeover nor the snapshot records a value that was not written.
  if (undoable) {
    const padmix_stock* s = S();
    if (!cf || !s || !s->set_param) return;
    s->set_param(cf, t->program, t->target, padmix_fx_param_id(t->target, g_slot.load(), param), value);
  } else {
    knobfx_fx_set(fx, param, value);
  }
  if (knob < 0 || knob >= kPageKnobs) return;
  // Tells the takeover that this change is the page's own. padmix_page_takeover reports values
  // read later as outside changes.
  ktake_wrote(&g_take[knob], value);
  std::lock_guard<std::mutex> g(padmix_view_mutex());
  // Moves the drawn value at once. The cell's text still shows the old value until the refresh the
  // callers post.
  g_snap.cells[knob].value = value;
}

void padmix_page_takeover(uintptr_t fx, const padmix_knobset* k, int count) {
  for (int i = 0; i < kPageKnobs; i++) {
    int p = k->params[i];
    int target = p >= 0 && p < count ? p : -1;
    // A knob whose parameter changed starts a new takeover. One that kept its parameter is told
    // the present value, so a change made elsewhere, by mouse for example, is seen.
    if (g_take[i].target_id != target) ktake_reset(&g_take[i], target);
    else if (target >= 0) ktake_outside(&g_take[i], value_of(fx, p));
  }
}

void padmix_page_refresh() {
  // Cleared before the reading starts, so a change that comes in halfway posts another refresh.
  g_refresh_posted = 0;
  if (!page_open() || stopping()) return;
  strip_target t{};
  uintptr_t fx = same_page(&t);
  int slot = g_slot.load(), level = g_level.load();
  if (!fx) return page_close(slot);
  padmix_page_snapshot p{};
  char strip[48] = "";
  padmix_strip_title(level, &t, strip, sizeof strip);
  // Input slots are shown counted from 0 and the others from 1: slot 2 reads "Slot 2" on an input
  // and "Slot 3" elsewhere.
  snprintf(p.location, sizeof p.location, "%s  Slot %d", strip, level == PM_INPUT ? slot : slot + 1);
  char own[sizeof p.name];  // the effect's display name, which the rules below test
  padmix_fx_name(fx, own, sizeof own, nullptr);
  memcpy(p.name, own, sizeof p.name);
  int active = padmix_slot_active(t.chain, slot, fx);
  // The requested state covers the real one until the two agree or 500 ms have passed. The
  // compare-exchange drops the word just read and leaves a newer one, set by another press
  // meanwhile, in place.
  if (int64_t word = g_bypass.load()) {
    int shown = int(word & 3) - 1;
    if (shown == active || now() - (word >> 2) >= kBypassShowMs) g_bypass.compare_exchange_strong(word, 0);
    else active = shown;
  }
  p.active = uint32_t(active);
  g_fx = fx;
  uint32_t uid = g_uid.load();
  if (killeq_is && killeq_is(fx)) {
    keq_cache(fx);
    g_keq_fx = fx;
    p.valid = 1, p.killeq = 1;
  } else {
    g_keq_fx = 0;
    int n = knobfx_fx_count(fx);
    padmix_knobset k{};
    padmix_fx_knobs(fx, n, &k);
    // The row's name replaces the shown name alone. The tests below use own, so a renamed row
    // cannot hide a band-pass filter or a limiter.
    if (k.row_name[0]) utf8_copy(p.name, sizeof p.name, k.row_name);
    padmix_page_takeover(fx, &k, n);
    for (int i = 0; i < kPageKnobs; i++) {
      padmix_page_cell& c = p.cells[i];
      int param = k.params[i];
      utf8_copy(c.name, sizeof c.name, k.names[i]);
      // An unused knob keeps its name but has shown 0, which the panel takes as an empty row.
      if (param < 0 || param >= n) continue;
      char text[24];
      knobfx_fx_value_text(fx, param, text, sizeof text);
      padmix_page_text(text, c.text, sizeof c.text);
      c.value = value_of(fx, param);
      c.shown = 1;
      // This parameter is drawn as "--" while parameter 5 is below 0.5, that is, switched off.
      if (uid == kLoFi && param == kLoFiPost && value_of(fx, kLoFiAntiAlias) < 0.5f) snprintf(c.text, sizeof c.text, "--");
    }
    // The text of parameter 1 goes out as p.second, which the panel reads as the filter type for
    // its curve.
    if (!strcmp(own, kBandPass) && n >= 2) {
      char text[24];
      knobfx_fx_value_text(fx, 1, text, sizeof text);
      padmix_page_text(text, p.second, sizeof p.second);
    }
    p.gr_meter = (uid == kCompressor || !strcmp(own, kLimiter)) && padmix_dyn_meter(fx);
    p.has_partner = uint32_t(padmix_ducker_text(fx, uid, p.partner, sizeof p.partner));
    utf8_copy(p.title, sizeof p.title, p.partner);
    p.resonance = resonance_of(fx, k, n);
    p.ducker_dsp = uid == kDucker && padmix_ducker_dsp(fx);
    p.comp_detector = padmix_comp_detector(fx) != 0;
    p.valid = 1;
  }
  std::lock_guard<std::mutex> g(padmix_view_mutex());
  // The meter job may have run since the last snapshot, so its latest readings are merged under
  // the same lock that publishes the rest.
  p.levels[0] = g_levels[0], p.levels[1] = g_levels[1], p.gr = g_gr;
  g_snap = p;
}

void padmix_page_meters() {
  g_meters_posted = 0;
  if (!page_open() || stopping()) return;
  strip_target t{};
  uintptr_t fx = same_page(&t);
  // Without the page's effect the readings are zero, so the meters fall to rest instead of
  // freezing.
  padmix_meter_read m = fx ? padmix_meters_of(fx) : padmix_meter_read{};
  std::lock_guard<std::mutex> g(padmix_view_mutex());
  g_levels[0] = m.levels[0], g_levels[1] = m.levels[1], g_gr = m.gr;
  // Written to the snapshot as well, so the meters move between two refreshes.
  g_snap.levels[0] = m.levels[0], g_snap.levels[1] = m.levels[1], g_snap.gr = m.gr;
}

void padmix_enc_check() {
  g_check_posted = 0;
  // Stops the thread from posting this check again. A new try below sets a fresh stamp.
  g_retry_stamp = 0;
  retry_rec& r = g_retry;
  if (r.param < 0) return;
  strip_target t{};
  uintptr_t fx = padmix_page_effect(&t);
  if (!fx) return end_retry();
  float now_value = value_of(fx, r.param);
  if (verbose())
    bkn_log("padmix: enc check knob %d param %d was %.4f now %.4f (try %d)\n", r.knob, r.param, double(r.before),
            double(now_value), r.tries);
  // Ends when the parameter has moved, whether by the write or by anything else, or when
  // kPadmixRetries tries are used up. The comparison is with the value before the first write, not
  // with the last try.
  if (!near(now_value, r.before) || r.tries > kPadmixRetries - 1) return end_retry();
  r.tries++;
  float v = padmix_retry_value(r.before, r.dir, r.step, r.tries);
  uintptr_t cf = r.undoable ? padmix_setter() : 0;
  // A try that lands on the old value, as at the end of the range, could not move anything. An
  // undoable write without a setter could not either.
  if (near(v, r.before) || (r.undoable && !cf)) return end_retry();
  padmix_page_write(fx, r.undoable, cf, &t, r.knob, r.param, v);
  g_retry_stamp = now();
  padmix_thread_signal(0);
  post_once(g_refresh_posted, refresh_job);
}

void padmix_page_knobs() {
  padmix_job_done(PMJ_PAGE_KNOBS);
  int in[kPageKnobs];
  // Taking the value leaves -1, so each knob is handled once with its latest position, however
  // many messages came since the last job.
  for (int k = 0; k < kPageKnobs; k++) in[k] = g_in[k].exchange(-1);
  int steps = g_enc_steps.exchange(0), enc_knob = g_enc_knob.load();
  strip_target t{};
  uintptr_t fx = padmix_page_effect(&t);
  if (!fx || stopping()) return;
  int n = knobfx_fx_count(fx);
  padmix_knobset ks{};
  padmix_fx_knobs(fx, n, &ks);
  uintptr_t cf = padmix_setter();
  // Decides once for the whole job whether writes go through the undoable setter. The retry record
  // keeps the answer for its later tries.
  int take = padmix_take_active(cf);
  int mode = padmix_takeover_mode();
  bool wrote = false;
  for (int k = 0; k < kPageKnobs; k++) {
    bool knob = in[k] >= 0, enc = k == enc_knob && steps != 0;
    int p = ks.params[k];
    if ((!knob && !enc) || p < 0 || p >= n) continue;
    // The row may have changed the knob's parameter since the last refresh. An old takeover would
    // then compare the hand with the wrong value.
    if (g_take[k].target_id != p) ktake_reset(&g_take[k], p);
    padmix_kshow(k % 3, &g_take[k]);
    float h = value_of(fx, p), out = h;
    // The row's step count wins if it is above 1, else the effect is asked. Fewer than 2 steps
    // means a continuous parameter.
    int m = ks.steps[k] > 1 ? int(ks.steps[k]) : knobfx_fx_steps(fx, p);
    bool continuous = m < 2;
    // A refusal means the physical knob has not yet picked the value up, so out goes back to h and
    // nothing is written.
    if (knob && !ktake_knob(&g_take[k], mode, padmix_kphys(k % 3), in[k], continuous ? 0 : m, &out, h)) out = h;
    if (enc && !continuous) {
      out = padmix_page_stepped(out, m, steps);
    } else if (enc) {
      // Detents on a continuous parameter that find it where the last write found it are added up,
      // or slow turning would repeat the same too small step. With a last amount of 1 after two
      // retries, one more detent gives 1 + (1 << 2) = 5.
      int dir = steps > 0 ? 1 : -1, amount = steps > 0 ? steps : -steps;
      if (g_last.knob == k && g_last.param == p && g_last.dir == dir && near(h, g_last.before))
        amount += g_last.amount << g_retry.tries;
      out = padmix_retry_value(out, dir, amount, 0);
      g_last = enc_rec{k, p, dir, amount, h};
    }
    // Nothing to write, for instance at the end of the range. A retry still waiting for this knob
    // would be pointless too.
    if (near(out, h)) {
      if (g_retry.knob == k) end_retry();
      continue;
    }
    padmix_page_write(fx, take, cf, &t, k, p, out);
    wrote = true;
    if (enc && continuous) {
      // There is one record, so a turn on another knob replaces the retry still open. The value h
      // from before the write is what the check compares with.
      g_retry = retry_rec{k, g_last.dir, g_last.amount, take, 0, h, p};
      g_retry_stamp = now();
      padmix_thread_signal(0);  // the thread's wait shortens to the check's time
    }
    if (verbose())
      bkn_log("padmix: knob %d param %d %.3f -> %.3f (mode %d, k %d)%s\n", k, p, double(h), double(out), mode, m,
              take ? " (take)" : "");
  }
  if (wrote) post_once(g_refresh_posted, refresh_job);
}

float padmix_keq_get(int knob) { return knob >= 0 && knob < kKillEqKnobs ? g_keq[knob].load() : 0.0f; }

void padmix_keq_set(int knob, float value) {
  if (knob < 0 || knob >= kKillEqKnobs) return;
  // The value goes in before the flag; the other way round the job could clear the flag and write
  // the old value.
  g_keq_pending[knob] = value;
  g_keq_dirty[knob] = 1;
  post_once(g_keq_posted, keq_job);
}

void padmix_keq_apply() {
  g_keq_posted = 0;
  if (!page_open() || stopping()) return;
  strip_target t{};
  uintptr_t fx = same_page(&t);
  // The effect must also be the one the Kill EQ state was opened or refreshed for. On return the
  // flags stay set, so the values wait for the next post unless a new page clears them.
  if (!fx || fx != g_keq_fx.load() || !killeq_is || !killeq_is(fx)) return;
  uintptr_t cf = padmix_setter();
  int level = g_level.load();
  bool take = level <= PM_SUBMIX && padmix_take_active(cf);
  const padmix_stock* s = S();
  for (int k = 0; k < kKillEqKnobs; k++) {
    // The flag is cleared before the value is read. A turn that lands between the two sets it
    // again and is written by the next job.
    if (!g_keq_dirty[k].exchange(0)) continue;
    float v = g_keq_pending[k].load();
    bool wrote = false;
    if (take) {
      int idx[kMaxPairs];
      float vals[kMaxPairs];
      // One band may map to several effect parameters, so killeq_params turns the value into index
      // and value pairs for the setter. No pairs means nothing was written.
      int pairs = cf && s && s->set_param && killeq_params ? killeq_params(fx, k, idx, vals, v) : 0;
      for (int i = 0; i < pairs && i < kMaxPairs; i++)
        s->set_param(cf, t.program, t.target, padmix_fx_param_id(t.target, g_slot.load(), idx[i]), vals[i]);
      wrote = pairs > 0;
    } else if (killeq_write) {
      killeq_write(fx, k, v);
      wrote = true;
    }
    if (!wrote) continue;
    // The cache changes after a real write alone, so padmix_keq_get does not report a value that
    // was dropped.
    g_keq[k] = v;
    if (verbose()) bkn_log("padmix: Kill EQ band %d := %.3f%s\n", k, double(v), take ? " (take)" : "");
  }
}

void padmix_page_bypass_shown(int level, int slot, const strip_target* t, int active_now) {
  if (!padmix_st().fx_page_open.load() || level != g_level.load() || slot != g_slot.load() || !t ||
      t->program != g_program.load() || t->target != g_target.load())
    return;
  // active_now is the state before the switch, so its opposite is shown. Going from active to
  // bypassed at 1000 ms stores 1000 << 2 | 1 = 4001, and the refresh reads back state 0 and time
  // 1000.
  int shown = active_now ? 0 : 1;
  g_bypass = (now() << 2) | (shown + 1);
  {
    std::lock_guard<std::mutex> g(padmix_view_mutex());
    g_snap.active = uint32_t(shown);
  }
  padmix_thread_signal(0);
}

// ---- the control parser's side ----

int padmix_page_cc(int k, int v, int shift) {
  // A result of 1 means an input was stored for padmix_page_knobs, whose job is not posted here.
  // Kill EQ turns take their own way through g_keq_page, hence 0.
  if (g_keq_fx.load()) {
    if (eq_knobs_cc) eq_knobs_cc(&g_keq_page, k, v, shift, 0);
    return 0;
  }
  // Shift selects the second bank: the middle knob is cell 1 plain and cell 4 with shift.
  int extra = shift ? 3 : 0;
  if (k >= PMC_K1 && k <= PMC_K3) {
    int column = k - PMC_K1;
    g_column = column;
    kphys_cc(padmix_kphys(column), column);
    g_in[column + extra] = v;
    padmix_thread_signal(0);
    return 1;
  }
  int steps = padmix_enc_steps(v);
  if (k != PMC_ENCODER || !steps) return 0;
  // The encoder acts on the column last touched or chosen by a push, in the bank shift selects at
  // this moment.
  g_enc_knob = g_column.load() + extra;
  g_enc_steps += steps;
  return 1;
}

void padmix_page_push(int shift) {
  if (g_keq_fx.load()) {
    if (eq_focus_step) eq_focus_step(shift);
    return;
  }
  // Adding 2 modulo 3 is one step back: from column 0 a push goes to 1, with shift to 2.
  g_column = (g_column.load() + (shift ? 2 : 1)) % 3;
  padmix_thread_signal(0);
}

void padmix_page_bypass() {
  // The action carries the full page identity, so it can be checked against the slot when it runs
  // later.
  padmix_action a{1, g_level.load(), g_slot.load(), 0, g_program.load(), g_target.load(), g_uid.load()};
  padmix_action_post(&a);
}

int padmix_page_column() { return g_column.load(); }

void padmix_page_tick(unsigned cycle, int64_t now_ms) {
  if (cycle % kRefreshEvery == 0) {
    post_once(g_refresh_posted, refresh_job);
    padmix_page_snapshot p;
    padmix_page_copy(&p);
    // The copy tells whether the page shows a meter at all; other effects cost no meter job.
    if (p.gr_meter || p.ducker_dsp || p.comp_detector) post_once(g_meters_posted, meters_job);
  }
  int64_t stamp = g_retry_stamp.load();
  if (stamp && now_ms - stamp >= kPadmixRetryMs) post_once(g_check_posted, check_job);
}

int padmix_page_wait_ms(int64_t now_ms) {
  int64_t stamp = g_retry_stamp.load();
  if (!stamp || g_check_posted.load() || !page_open() || stopping()) return -1;  // nothing the thread would post
  // Time until the check is due, 0 if it is overdue. The thread can sleep this long instead of its
  // normal cycle, and -1 leaves its wait alone.
  int64_t left = stamp + kPadmixRetryMs - now_ms;
  return left > 0 ? int(left) : 0;
}

void padmix_page_copy(padmix_page_snapshot* out) {
  std::lock_guard<std::mutex> g(padmix_view_mutex());
  *out = g_snap;
}

// The identity is filled in even with the page closed. The result tells whether it is current.
int padmix_page_ident(padmix_page_id* out) {
  *out = padmix_page_id{g_level.load(), g_slot.load(), g_program.load(), g_target.load(), g_uid.load()};
  return padmix_st().fx_page_open.load() ? 1 : 0;
}

uintptr_t padmix_page_fx() { return padmix_st().fx_page_open.load() ? g_fx.load() : 0; }
void padmix_page_keq_values(float* out) {
  // out must have room for kKillEqKnobs floats. Without the EQ code's own reading the cached
  // values serve.
  for (int k = 0; k < kKillEqKnobs; k++) out[k] = eq_knob_cur ? eq_knob_cur(&g_keq_page, k) : g_keq[k].load();
}

void padmix_page_reset() {
  g_level = -1, g_slot = -1, g_target = -1, g_row = -1, g_program = 0, g_fx = 0, g_keq_fx = 0, g_uid = 0;
  g_bypass = 0;
  end_retry();
  // end_retry leaves the count, so a full reset clears it here.
  g_retry.tries = 0;
  g_last = enc_rec{-1, -1, 0, 0, 0};
  for (auto& i : g_in) i = -1;
  g_enc_knob = -1, g_enc_steps = 0, g_column = 0;
  g_refresh_posted = 0, g_meters_posted = 0, g_check_posted = 0, g_keq_posted = 0;
  std::lock_guard<std::mutex> g(padmix_view_mutex());
  g_snap = padmix_page_snapshot{};
  g_levels[0] = g_levels[1] = g_gr = 0;
}
