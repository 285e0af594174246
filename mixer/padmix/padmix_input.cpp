/*
 * Decides for each control event whether Pad Mix consumes it or leaves it to the stock. The
 * handlers take a snapshot through the padmix_in_env callbacks, reduce it to a context, and hand
 * the resulting work back through the same callbacks; buttons go through a lookup table on the
 * way. Three kinds of state outlive an event: swallow flags that pair a consumed press with its
 * release, job flags that keep one post of each job in flight, and pending inputs that the posted
 * jobs collect.
 */
#include "mixer/padmix/padmix_input.h"

#include <cstdio>
#include "core/bklog.h"
#include "core/peek.h"
#include "mixer/padmix/padmix_state.h"

namespace {

struct map_row {
  padmix_ctx ctx;
  int button;  // PMB_PLUS stands for + and -
  int shift;
  padmix_act act;
};

// Levels 4 and 5 send every button but B1 and B2 without SHIFT to the mixer view (handled
// before the table); SHIFT+B2 is consumed elsewhere.
constexpr map_row kMap[] = {
    {PMX_LIST, PMB_B1, 0, PMA_LIST_CLOSE},      {PMX_LIST, PMB_B2, 0, PMA_NOTHING},
    {PMX_LIST, PMB_B3, 0, PMA_LIST_PICK},       {PMX_LIST, PMB_B1, 1, PMA_NOTHING},
    {PMX_LIST, PMB_B2, 1, PMA_NOTHING},         {PMX_LIST, PMB_B3, 1, PMA_NOTHING},
    {PMX_LIST, PMB_PLUS, 0, PMA_NOTHING},       {PMX_LIST, PMB_PUSH, 0, PMA_LIST_PICK},
    {PMX_LIST, PMB_PUSH, 1, PMA_LIST_PICK},

    {PMX_PAGE, PMB_B1, 0, PMA_PAGE_CLOSE},      {PMX_PAGE, PMB_B2, 0, PMA_NOTHING},
    {PMX_PAGE, PMB_B3, 0, PMA_PAGE_BYPASS},     {PMX_PAGE, PMB_B1, 1, PMA_NOTHING},
    {PMX_PAGE, PMB_B2, 1, PMA_NOTHING},         {PMX_PAGE, PMB_B3, 1, PMA_NOTHING},
    {PMX_PAGE, PMB_PLUS, 0, PMA_NOTHING},       {PMX_PAGE, PMB_PUSH, 0, PMA_PAGE_PUSH},
    {PMX_PAGE, PMB_PUSH, 1, PMA_PAGE_PUSH},

    {PMX_INPUT, PMB_B1, 0, PMA_INPUT_CLOSE},    {PMX_INPUT, PMB_B2, 0, PMA_INPUT_FX},
    {PMX_INPUT, PMB_B3, 0, PMA_ROW_OPEN},       {PMX_INPUT, PMB_B1, 1, PMA_NOTHING},
    {PMX_INPUT, PMB_B2, 1, PMA_NOTHING},        {PMX_INPUT, PMB_B3, 1, PMA_REMOVE},
    {PMX_INPUT, PMB_PLUS, 0, PMA_MOVE},         {PMX_INPUT, PMB_PUSH, 0, PMA_PUSH_ROW},
    {PMX_INPUT, PMB_PUSH, 1, PMA_PUSH_ROW},

    {PMX_STRIP, PMB_B1, 0, PMA_LEVEL_B1},       {PMX_STRIP, PMB_B2, 0, PMA_LEVEL_B2},
    {PMX_STRIP, PMB_B3, 0, PMA_STRIP_B3},       {PMX_STRIP, PMB_B1, 1, PMA_RENAME},
    {PMX_STRIP, PMB_B2, 1, PMA_NOTHING},        {PMX_STRIP, PMB_B3, 1, PMA_REMOVE},
    {PMX_STRIP, PMB_PLUS, 0, PMA_MOVE},         {PMX_STRIP, PMB_PUSH, 0, PMA_PUSH_ROW},
    {PMX_STRIP, PMB_PUSH, 1, PMA_PUSH_ROW},

    {PMX_MIXVIEW, PMB_B1, 0, PMA_LEVEL_B1},     {PMX_MIXVIEW, PMB_B2, 0, PMA_LEVEL_B2},
};

std::atomic<uint8_t> g_swallow[2][128];
std::atomic<int> g_jobs[PMJ_COUNT];
std::atomic<int> g_b2_relayed{0};
padmix_pending g_pending;
const padmix_in_env* g_env = nullptr;

int is_knob(int k) { return k >= PMC_K1 && k <= PMC_K3; }

}  // namespace

padmix_act padmix_map(padmix_ctx ctx, int button, int shift) {
  // Minus shares the rows of plus. The caller still passes the original button to act, which needs
  // it to tell the two directions of PMA_MOVE apart.
  if (button == PMB_MINUS) button = PMB_PLUS;
  shift = shift ? 1 : 0;
  if (ctx == PMX_MIXVIEW && !(shift == 0 && (button == PMB_B1 || button == PMB_B2)))
    return PMA_MIXVIEW;
  // Outside the mixer view, SHIFT with + or - has no row in any context, so it reaches the
  // PMA_PASS below.
  for (const map_row& r : kMap)
    if (r.ctx == ctx && r.button == button && r.shift == shift) return r.act;
  return PMA_PASS;
}

// B1 cycles 0, 1, 2, 3 and back to 0; from 4 or 5 it also returns to 0.
int padmix_level_b1(int level) { return level >= 0 && level < 3 ? level + 1 : 0; }
// B2 alternates between 4 and 5, and enters at 4 from any other level.
int padmix_level_b2(int level) { return level == 4 ? 5 : 4; }

int padmix_row_step(int row, int dir, int level, int eq_row) {
  int last = level == 6 ? 2 : eq_row ? 4 : 3;
  row += dir;
  return row < 0 ? 0 : row > last ? last : row;
}

// With n = 3 and c = 2, one step forward gives 3, which equals n, so the new-track focus becomes
// pending; a step back then starts from 3 and returns to 2. With 16 tracks the top is 15, so no
// new-track focus can be reached. When the current track was not found, c equals n and pending
// stays clear.
int padmix_focus_track(int n, int c, int pending, int steps, int* new_pending) {
  bool found = c < n;
  int start = pending ? n : c;
  int top = n < 16 ? n : 15;
  int nw = start + steps;
  nw = nw < 0 ? 0 : nw > top ? top : nw;
  *new_pending = nw == n && found;
  return nw;
}

// The order is the priority: an open list hides the page, and either one hides the level beneath
// it.
padmix_ctx padmix_ctx_of(const padmix_in_view* v) {
  if (v->list_open) return PMX_LIST;
  if (v->page_open) return PMX_PAGE;
  if (v->level == 6) return PMX_INPUT;
  if (v->level == 4 || v->level == 5) return PMX_MIXVIEW;
  return PMX_STRIP;
}

int padmix_job_claim(int job) {
  if (job < 0 || job >= PMJ_COUNT) return 0;
  // The exchange tests and sets in one step, so two threads can't both win the claim.
  return g_jobs[job].exchange(1) == 0;
}
void padmix_job_done(int job) {
  if (job >= 0 && job < PMJ_COUNT) g_jobs[job].store(0);
}

void padmix_swallow(int set, int note) {
  if (note >= 0 && note < 128) g_swallow[set & 1][note].store(1);
}
// Test and clear are one exchange, so a swallowed press consumes just one release.
int padmix_swallow_take(int set, int note) {
  if (note < 0 || note >= 128) return 0;
  return g_swallow[set & 1][note].exchange(0) != 0;
}

padmix_pending& padmix_pending_st() { return g_pending; }

void padmix_in_use(const padmix_in_env* env) { g_env = env; }
const padmix_in_env* padmix_in_env_default();  // padmix_input_run.cpp

static const padmix_in_env* env() { return g_env ? g_env : padmix_in_env_default(); }

void padmix_input_reset() {
  for (auto& set : g_swallow)
    for (auto& f : set) f.store(0);
  for (auto& j : g_jobs) j.store(0);
  g_b2_relayed = 0;
  padmix_shared& st = padmix_st();
  st.shift = 0;
  st.padfx_held = 0, st.pad_while_held = 0, st.new_track_pending = 0;
  st.padfx_press_ms = 0, st.held_pads = 0;
  g_pending.pad = -1, g_pending.steps = 0;
}

static bool held(const padmix_in_env* e) { return e->padfx_held && e->padfx_held(); }

// While the job is in flight the event only leaves its pending value. The pad and step jobs clear
// their flag before they read that value, so a late one is either picked up or posted again.
static void post(const padmix_in_env* e, int job) {
  if (padmix_job_claim(job)) e->post(job);
}

padmix_in_result padmix_note_decide(int n, int v, int s) {
  const padmix_in_env* e = env();
  if (n < 0 || n > 127) return {0, PMA_PASS};
  // This comes before the view is read, because the press may have closed Pad Mix or changed the
  // context. The stock never saw the press, so it must not see the release.
  if (v == 0 && padmix_swallow_take(0, n)) {
    if (n == PMB_B2 && g_b2_relayed.exchange(0)) e->relay_b1(0);
    return {1, PMA_NOTHING};
  }
  padmix_in_view w{};
  // The effect screen state is asked for only on unshifted B1 to B3 presses, the only ones that
  // use it below.
  e->view(&w, v && !s && (n == PMB_B1 || n == PMB_B2 || n == PMB_B3));
  auto take = [&](padmix_act a) {
    padmix_swallow(0, n);
    return padmix_in_result{1, a};
  };
  if (v && !s && (n == PMB_B1 || n == PMB_B2)) {
    if (w.fx_screen == 4) {
      if (n == PMB_B1) {
        post(e, PMJ_INPUT_BACK);
      } else {
        // B2 acts as B1 for the stock here. The flag makes the release of B2 send the matching B1
        // release, so that the stock's B1 does not stay down.
        g_b2_relayed = 1;
        e->relay_b1(127);
      }
      return take(PMA_NOTHING);
    }
    if ((w.fx_screen == 1 || w.fx_screen == 2) && n == PMB_B2) {
      post(e, PMJ_B2_SWITCH);
      return take(PMA_NOTHING);
    }
  }
  if (v && !s && n == PMB_B3 && (w.fx_screen == 2 || w.fx_screen == 4)) {
    e->act(PMA_FIXED, n, s);
    return take(PMA_FIXED);
  }
  // PAD FX is tracked but still passed on. A press with SHIFT starts no hold, while a release ends
  // one whatever SHIFT is.
  if (n == PMB_PADFX && (!s || !v)) {
    if (v) {
      padmix_st().padfx_press_ms = e->now();
      padmix_st().pad_while_held = 0;
      padmix_st().new_track_pending = 0;
      padmix_st().padfx_held = 1;
    } else {
      // Unsigned subtraction stays right when the millisecond counter wraps: a press at 0xFFFFFFF0
      // and a release at 0x130 give 320, which counts as a long hold.
      if (padmix_st().padfx_held && uint32_t(e->now() - uint32_t(padmix_st().padfx_press_ms.load())) >= kPadmixLongHoldMs)
        padmix_st().pad_while_held = 1;
      padmix_st().padfx_held = 0;
    }
    return {0, PMA_PASS};
  }
  if (v && n == PMB_PAD_BANK && held(e)) return take(PMA_NOTHING);
  if (!v || !w.open) return {0, PMA_PASS};
  if (n == PMB_SAMPLE || n == PMB_CHOP || n == PMB_SAMPLE_SELECT) {
    // The press is not swallowed, so the stock also receives the release.
    e->act(PMA_MODE_CLOSE, n, s);  // the stock opens its screen
    return {0, PMA_MODE_CLOSE};
  }
  if (w.cover == 3 || w.question) return {0, PMA_PASS};
  padmix_ctx ctx = padmix_ctx_of(&w);
  // Under cover 1 the three buttons go to the stock, while the other buttons still use the map.
  if (w.cover == 1 && (n == PMB_B1 || n == PMB_B2 || n == PMB_B3))
    return {0, PMA_PASS};
  padmix_act a = padmix_map(ctx, n, s);
  if (a == PMA_PASS) return {0, a};
  if (a == PMA_MIXVIEW) {
    int view = w.level == 4 ? 1 : 2;
    // The mixer view may refuse the button or be absent; the press then passes on and nothing is
    // swallowed.
    if (!e->mixview_note || !e->mixview_note(view, n, s, w.cover)) return {0, PMA_PASS};
    return take(a);
  }
  e->act(a, n, s);
  return take(a);
}

int padmix_note(int n, int v, int s) { return padmix_note_decide(n, v, s).consumed; }

int padmix_cc(int k, int v) {
  const padmix_in_env* e = env();
  padmix_in_view w{};
  e->view(&w, 0);
  int s = padmix_st().shift.load();
  if (!w.open || w.question || w.cover == 3) return 0;
  if (k == PMC_ENCODER && held(e)) {
    // Steps add up until the job takes them, so a fast turn is not lost while one post is in
    // flight.
    g_pending.steps += padmix_enc_dir65(v);
    padmix_st().pad_while_held = 1;
    post(e, PMJ_FOCUS_STEP);
    return 1;
  }
  padmix_ctx ctx = padmix_ctx_of(&w);
  if (ctx == PMX_MIXVIEW) {
    if (!e->mixview_cc) return 0;
    return e->mixview_cc(w.level == 4 ? 1 : 2, k, v, s, w.cover) != 0;
  }
  if (is_knob(k)) {
    if (w.cover == 2) return 0;
    if (ctx == PMX_LIST) return 1;
    int level = w.level;
    if (ctx == PMX_STRIP || ctx == PMX_INPUT) {
      // These knobs have no action at these levels but are still consumed, so that the stock does
      // not react to them.
      if (k == PMC_K2 && (level == 3 || level == 6)) return 1;
      if (k == PMC_K3 && level == 6) return 1;
    }
    e->cc_act(k, v, s, level, ctx == PMX_PAGE);
    return 1;
  }
  if (k != PMC_ENCODER) return 0;
  if (ctx == PMX_PAGE) {
    if (padmix_enc_steps(v) != 0) e->cc_act(k, v, s, w.level, 1);
    return 1;
  }
  if (ctx == PMX_LIST) {
    e->list_step(padmix_enc_dir65(v));
    return 1;
  }
  e->set_row(padmix_row_step(w.row, padmix_enc_dir64(v), w.level, w.eq_row));
  return 1;
}

int padmix_pad(int pad, int press, int release) {
  if (pad < 0 || pad > 15) return 0;
  int bit = 1 << pad;
  const padmix_in_env* e = env();
  if (press && held(e)) {
    // The bit keeps the pad's later events consumed up to its release, even when PAD FX is let go
    // first.
    padmix_st().held_pads |= bit;
    padmix_st().pad_while_held = 1;
    padmix_in_view w{};
    e->view(&w, 0);
    // Multi Select is asked first; a press it takes posts no pad pick.
    if (e->msel_press && e->msel_press(w.level, pad)) return 1;
    g_pending.pad = pad;
    post(e, PMJ_PAD_PICK);
    return 1;
  }
  if (padmix_st().held_pads.load() & bit) {
    if (release) {
      padmix_st().held_pads &= ~bit;
      if (e->msel_release) e->msel_release(pad);
    }
    return 1;
  }
  return 0;
}

int padmix_erase(int is_cc, int number, int value, int erase, int s) {
  // Checked before the ERASE state, since ERASE may be let go before the button is.
  if (!is_cc && value == 0 && padmix_swallow_take(1, number)) return 1;
  if (!erase || s) return 0;
  const padmix_in_env* e = env();
  padmix_in_view w{};
  e->view(&w, 0);
  if (!w.open) return 0;
  if (w.dialog) return is_cc && number == PMC_FADER;
  if (w.question || w.cover == 3) return 0;
  padmix_ctx ctx = padmix_ctx_of(&w);
  if (ctx == PMX_LIST) return 0;
  if (ctx == PMX_MIXVIEW)
    return e->mixview_erase && e->mixview_erase(w.level == 4 ? 1 : 2, is_cc, number, w.cover);
  // A kind of -1 means the event is consumed with no erase, as for K2 on a strip. Kind 1 is K1, 2
  // is the focused row or B3, and 3 is a page knob with its index 0 to 2.
  int kind = -1, knob = 0;
  if (is_cc) {
    if (!is_knob(number)) return 0;
    if (w.cover == 2) return 0;
    if (ctx == PMX_PAGE) {
      kind = 3, knob = number - PMC_K1;
    } else if (number == PMC_K1) {
      kind = 1;
    }
  } else {
    if (value == 0) return 0;
    if (number == PMB_B3) {
      if (ctx == PMX_PAGE && w.cover != 1) kind = 2;
    } else if (number == PMB_PUSH && ctx != PMX_PAGE) {
      kind = 2;
    } else {
      return 0;
    }
    padmix_swallow(1, number);
  }
  // The claim is made only when there is something to post, as only the job clears the flag. A
  // second erase during that time is dropped and leaves the first one's pending values alone.
  if (kind > 0 && padmix_job_claim(PMJ_ERASE)) e->erase_post(kind, knob);
  return 1;
}
