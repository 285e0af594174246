// Chop mode in the stock: the slice limits, K3's range and names, the threshold limit, Link
// Slices and Zero Snap kept in the chop engine, the rechop question, the freeze to Manual, the
// lazy chop bank, a whole slice for a sample without slices on entering, the second cell kept by
// the save, and the selected pad's slices and index for the other pad tools.
#include <pthread.h>
#include <string.h>
#include <time.h>

#include <atomic>

#include "core/a64.h"
#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/dispatch.h"
#include "core/padroute.h"
#include "core/patch.h"
#include "core/peek.h"
#include "core/regions.h"
#include "core/settings.h"
#include "core/teardown.h"
#include "core/thread.h"
#include "core/uipost.h"
#include "sample/chop.h"
#include "sample/eq/eq.h"
#include "ui/dialog.h"
#include "ui/overlay.h"
#include "ui/text.h"

namespace L = stock_layout;

namespace {

// chop_init adds 0 to 16 to INSN_chop_limit1, so these instruction entries must stay consecutive.
constexpr int kRows = 17;
constexpr int kLinkId = 611;
constexpr int64_t kReadBackMs = 500;
uintptr_t base_addr;
std::atomic<bool> ready{false};
// Set when the four K3 words are all patched; it decides whether Manual is position 7 or 4.
bool k3_extended;
std::atomic<int> thr_limit{128};  // the limit in the stock word; 0 once a patch failed
std::atomic<int> zero_form{0};    // 0 stock, 1 always
std::atomic<bool> zero_broken{false};
// shift_changes counts SHIFT events and Link Slices writes, so that poll_overlay can tell when to
// redraw.
std::atomic<int> shift_state{0}, shift_changes{0};
// Raised around calls into the stock so that the hooks know who is calling: own_change and
// pass_through keep on_set_type from marking the pad, replaying sends k3_turn straight to the
// stock.
std::atomic<bool> own_change{false}, pass_through{false}, replaying{false};
// One bit for each slice 0-127 made by a tap and not yet played: slice 70 is bit 6 of word 1.
std::atomic<uint64_t> pending[2];

// the rechop question
std::atomic<bool> q_open{false};
std::atomic<uintptr_t> q_k3{0}, q_instr{0};
std::atomic<float> q_position{0};
// The latest raw K3 value while the question is open, -1 when K3 has not moved since it was asked.
std::atomic<int> q_raw{-1};

// The bank shown when Chop mode was entered, for restore_job to return to; -1 when none is held.
std::atomic<int> bank_memory{-1};
// Chop mode was left for another screen, so the bank is put back once the SAMPLE screen is active.
std::atomic<bool> restore_pending{false};
// One flag for each UI job: post_once raises it, the job lowers it as it starts.
std::atomic<bool> posted_sync{false}, posted_check{false}, posted_freeze{false}, posted_restore{false},
    posted_k3{false};

// the last Link Slices write, used until the stock's value can be read back
std::atomic<uintptr_t> wrote_instr{0};
std::atomic<int> wrote_state{-1};
std::atomic<int64_t> wrote_ms{0};

stock_post_fn post_fn;
void (*set_chop_type)(uintptr_t settings, int type);
void (*slices_whole)(uintptr_t holder, int64_t first, int64_t count, int64_t frames);
void (*string_make)(void* out, const char* text);
void (*set_bool)(uintptr_t cell, int value);
void (*k3_update)(uintptr_t k3);
void (*set_bank)(uintptr_t bank, int index);  // null: lazy bank off
void (*stock_enter)(uintptr_t screen);
void (*stock_save)(uintptr_t settings, uintptr_t saved, int64_t reserved);
int (*stock_k3)(uintptr_t k3, float position);
void (*stock_reset)(uintptr_t view);

uintptr_t site_of(stock_insn i) { return base_addr + this_build.insn[i].site; }

uintptr_t chop_object() {
  uintptr_t screen = context_smode_object();
  return screen ? peek_ptr(screen + L::smode_chop) : 0;
}

bool chop_active() {
  uintptr_t mode = chop_object();
  return mode && (peek_u32(mode + L::chopm_flag, 0) & 1);
}

// Sample screen in front (Note Repeat aside), its first B1 page, the Chop page live.
bool strict_chop() {
  uintptr_t screen = context_smode_object();
  if (!screen || !context_sample_mode_active() || context_other_screen_active_but_nr(screen)) return false;
  uintptr_t mode = peek_ptr(screen + L::smode_chop);
  // With these fallbacks an unreadable cell answers no: page 1 is not the first page, and state 0
  // lacks the live bit.
  return mode && peek_u32(mode + L::chopm_b1, 1) == 0 && (peek_u32(mode + L::chopm_state, 0) & 2);
}

uintptr_t settings_class() { return stock_addr(base_addr, SYM_stock_chop_settings_class); }
uintptr_t settings_of(uintptr_t instr) { return chop_settings_of(instr, settings_class()); }

void post_once(std::atomic<bool>& flag, void (*job)(void*)) {
  // The exchange lets one caller queue the job while the flag is down; later callers find it
  // raised and add no duplicate. Without post_fn the flag is left alone.
  if (post_fn && !flag.exchange(true)) ui_post(post_fn, job);
}

// ---- Link Slices -----------------------------------------------------------------------------

// The selected pad's own state: -1 not set, 0 Off, 1 On; -2 unreadable.
int pad_link_state() {
  uintptr_t instr = eq_current_instr();
  // For 500 ms after a write to this pad the written state is answered, since the parameter cell
  // may still hold the old value. Without this a second turn or the poller could act on the stale
  // one.
  if (instr && instr == wrote_instr.load() && now_ms64() - wrote_ms.load() < kReadBackMs) return wrote_state.load();
  uintptr_t params = eq_current_params();
  uint32_t bits;
  // Parameter cells are 4 bytes wide, so number 611 lies 2444 bytes past params_values.
  if (!params || peek_bytes(&bits, params + L::params_values + 4 * kLinkId, sizeof bits) != 0) return -2;
  return chop_link_state(bits);
}

// A pad that is not set (-1) or unreadable (-2) takes the default from the settings; the result is
// 0 or 1.
int effective_link() { return chop_link_effective(pad_link_state(), settings_link_slices()); }

// ---- patches ---------------------------------------------------------------------------------

bool patch_site(stock_insn i, uint32_t expected, uint32_t replacement, const char* name) {
  return stock_has_insn(i) && patch_insn(site_of(i), expected, replacement, name) == 0;
}

void apply_thrmax() {
  int want = settings_threshold_max(), have = thr_limit.load();
  // Zero marks an earlier failure and ends further attempts; an unchanged limit needs no patch.
  if (!have || have == want) return;
  // The expected word is built from the limit in force, so thr_limit must match what is in the
  // code. Going from 128 to another limit expects the word for 128.
  if (!patch_site(INSN_chop_thrmax, chop_thrmax_word(have), chop_thrmax_word(want), "thrmax")) {
    bkn_log("chop: Threshold Max not set -- Threshold stays at %d\n", have);
    thr_limit = 0;
    return;
  }
  thr_limit = want;
  bkn_log("chop: Threshold Max %d\n", want);
}

void apply_k3_range() {
  // The four words belong together. The first loop checks them all before the second writes any,
  // so an unknown word leaves the K3 range untouched.
  const stock_insn words[] = {INSN_chop_k3_double, INSN_chop_k3_cmp, INSN_chop_k3_fmov1, INSN_chop_k3_fmov2};
  for (stock_insn i : words) {
    if (!stock_has_insn(i)) return;
    uint32_t w = peek_u32(site_of(i), 0);
    // An already patched word is accepted as well as the stock one.
    if (w != this_build.insn[i].stock && w != this_build.insn[i].patched) {
      bkn_log("chop: K3 regions: 0x%lx is 0x%08x -- not patched\n", (unsigned long)this_build.insn[i].site, w);
      return;
    }
  }
  int done = 0;
  // patch_site answers a bool, so done counts the successes, and k3_extended needs all four.
  for (stock_insn i : words) done += patch_site(i, this_build.insn[i].stock, this_build.insn[i].patched, "chopk3range");
  k3_extended = done == 4;
  if (k3_extended) bkn_log("chop: K3 regions up to 128 (Manual = 7)\n");
}

// ---- engine sync (stock UI thread) -------------------------------------------------------------

void sync_job(void*) {
  // Lowered before the work, so that a change seen while the job runs can queue it again.
  posted_sync = false;
  // Done before the engine is looked up, so the threshold limit is applied even when no engine can
  // be read.
  apply_thrmax();
  uintptr_t mode = chop_object();
  uintptr_t engine = mode ? peek_ptr(mode + L::chopm_engine) : 0;
  uint8_t cells[2];
  if (!engine || peek_bytes(&cells[0], engine + L::chopeng_link, 1) != 0 ||
      peek_bytes(&cells[1], engine + L::chopeng_snap, 1) != 0)
    return;
  int e = effective_link(), snap = settings_zero_snap();
  // The setter is called on a difference only, so a cell that already agrees is left alone.
  if ((cells[0] & 1) != e) set_bool(engine + L::chopeng_link, e);
  if ((cells[1] & 1) != snap) set_bool(engine + L::chopeng_snap, snap);
  int form = zero_form.load();
  if (snap != form && !zero_broken && stock_has_insn(INSN_chop_zerosnap)) {
    const stock_insn_site& w = this_build.insn[INSN_chop_zerosnap];
    // form says which word is in place now: at 0 the stock word is expected and the patched one
    // written, at 1 the reverse.
    if (patch_insn(site_of(INSN_chop_zerosnap), form ? w.patched : w.stock, form ? w.stock : w.patched, "zerosnap") == 0) {
      zero_form = snap;
      bkn_log("chop: Zero Snap %s\n", snap ? "Always On" : "Stock");
    } else {
      zero_broken = true;  // the engine's log says why; not tried again
    }
  }
}

// ---- edit tracking and the lazy bank (captures) -------------------------------------------------

void mark(uintptr_t instr, int state) {
  if (chop_edit_mark(instr, state)) bkn_log("chop: pad %p %s\n", (void*)instr, state ? "has own edits" : "clean");
}

// The captures answer 0: the stock function runs.
int on_set_type(uintptr_t, int type) {
  // Type changes made by to_manual, by enter or by a K3 turn passed on to the stock are not the
  // user's slice edits. A replay after "Do It!" raises neither flag, so a type set during it is
  // tracked.
  if (own_change || pass_through || !chop_active()) return 0;
  // Type 0 marks the pad as having its own edits; another type marks it clean.
  if (uintptr_t instr = eq_current_instr()) mark(instr, type == 0);
  return 0;
}

int on_tap(uintptr_t tap) {
  uintptr_t instr = chop_active() ? eq_current_instr() : 0;
  if (!instr) return 0;
  if (chop_edit_state(instr) != 1) mark(instr, 1);
  int n = chop_tap_pending(tap);
  // Remembers the slice this tap makes, so that on_tap_play can tell it from a replay of an older
  // slice.
  if (n >= 0) pending[n / 64].fetch_or(1ull << (n % 64));
  return 0;
}

uintptr_t bank_object() {
  uintptr_t controls = context_padbank_object ? context_padbank_object() : 0;
  return controls ? peek_ptr(controls + L::padbank_bank) : 0;
}

int shown_bank() {
  uintptr_t b = bank_object();
  int i = b ? int(peek_u32(b + L::bank_index, 0xFFFFFFFF)) : -1;
  // An unreadable index becomes -1, and one outside banks 0-7 is treated the same.
  return i >= 0 && i <= 7 ? i : -1;
}

// set_bank must be non-null here; poll_pads tests it before posting the jobs that switch banks.
void switch_bank(int index) {
  if (uintptr_t b = bank_object()) set_bank(b, index);
}

int on_tap_play(uintptr_t play) {
  int played = chop_tap_played(play);
  if (played < 0) return 0;
  uint32_t i = uint32_t(played);
  uint64_t bit = 1ull << (i % 64);
  // Takes the bit and clears it in one step, so a new slice counts on its first play even when no
  // bank change follows.
  bool was = pending[i / 64].fetch_and(~bit) & bit;
  int next = chop_bank_after_tap(int(i), was, chop_active(), shown_bank());
  if (next < 0) return 0;
  switch_bank(next);
  // For slice index 15 this logs slice 16, bank A filled, bank B next.
  bkn_log("chop: slice %u fills bank %c: bank %c\n", i + 1, 'A' + next - 1, 'A' + next);
  return 0;
}

void check_job(void*) {
  posted_check = false;
  int n = chop_slice_count(), b = shown_bank();
  // Outside Chop mode the count is -1 and the bank stays. With 16 slices and bank B shown, the
  // check answers 0 and bank A is selected.
  if (b < 0 || chop_bank_check(n, b) < 0) return;
  switch_bank(0);
  bkn_log("chop: bank %c has no slices (%d): bank A\n", 'A' + b, n);
}

void restore_job(void*) {
  posted_restore = false;
  // Taking the value out with an exchange means one entry leads to at most one restore.
  int kept = bank_memory.exchange(-1);
  if (kept < 0 || chop_active()) return;
  if (context_sample_mode_active()) {
    int b = shown_bank();
    if (b >= 0 && b != kept) {
      switch_bank(kept);
      bkn_log("chop: exit: bank %c -> bank %c\n", 'A' + b, 'A' + kept);
    }
    return;
  }
  int none = -1;
  // Puts the bank back only if the slot is still -1, so a bank the poller stored meanwhile for a
  // new entry wins.
  bank_memory.compare_exchange_strong(none, kept);
  restore_pending = true;
  bkn_log("chop: exit on another screen: bank %c kept for SAMPLE\n", 'A' + kept);
}

// ---- the freeze ----------------------------------------------------------------------------------

// The pad is still one of a drum track's (at most 128 pads of each).
bool on_drum_track(uintptr_t instr) {
  uintptr_t tracks[16];
  // padroute_drum_tracks fills the array and gives the count; both are ready before
  // chop_pad_on_tracks runs, whichever argument is evaluated first.
  return chop_pad_on_tracks(tracks, padroute_drum_tracks(tracks), instr);
}

void to_manual(uintptr_t instr, uintptr_t settings, const char* reason) {
  int type = int(peek_u32(settings + L::chopset_type, 0));
  // Types other than 1 and 2 are left as they are, which includes a pad already at Manual (0).
  if (type != 1 && type != 2) return;
  // Without the flag, on_set_type could take this change to type 0 for a user edit and mark the
  // pad.
  own_change = true;
  set_chop_type(settings, 0);
  own_change = false;
  bkn_log("chop: %s: pad %p type %d -> Manual (now %d)\n", reason, (void*)instr, type,
          int(peek_u32(settings + L::chopset_type, 0)));
}

void mark_modified() {
  uintptr_t fm = context_filemgmt_object();
  // The write below goes straight to memory, so the object's vtable must first match the expected
  // class.
  if (fm && peek_ptr(fm) == stock_vtable(base_addr, VT_AC50FileManagement))
    *reinterpret_cast<volatile uint8_t*>(fm + L::filemgmt_modified) = 1;
}

void freeze_job(void*) {
  posted_freeze = false;
  // While Chop mode is active the selected pad stays in the list and keeps its type; on exit keep
  // is 0 and the whole list is taken.
  uintptr_t keep = chop_active() ? eq_current_instr() : 0;
  const char* reason = keep ? "pad change" : "exit";
  uintptr_t instr[16], settings[16];
  int n = chop_take_visited(keep, instr, settings);
  for (int i = 0; i < n; i++) {
    // The addresses were remembered earlier and the pad may have been removed since. It must still
    // be on a drum track, and its settings must be the object seen then, before set_chop_type gets
    // it.
    if (!on_drum_track(instr[i]) || settings_of(instr[i]) != settings[i] || !settings[i]) {
      bkn_log("chop: %s: pad %p gone -- skipped\n", reason, (void*)instr[i]);
      continue;
    }
    to_manual(instr[i], settings[i], reason);
  }
  if (n) mark_modified();
}

void remember(uintptr_t instr) {
  if (chop_visit(instr, settings_of(instr)) < 0) bkn_log("chop: pad %p not remembered (list full)\n", (void*)instr);
}

// ---- the rechop question -------------------------------------------------------------------------

void k3_call_job(void*) {
  posted_k3 = false;
  if (uintptr_t k3 = q_k3.load()) k3_update(k3);
}

// The dialog's validity test: the question stands while the Sample screen is in front and the pad
// it was asked about is still selected.
int question_valid() {
  uintptr_t screen = context_smode_object();
  return screen && context_sample_mode_active() && !context_other_screen_active(screen) &&
         eq_current_instr() == q_instr.load();
}

void replay_job(void*) {
  uintptr_t k3 = q_k3.load();
  // Tested again because this job runs some time after the answer, when the selection may have
  // moved.
  if (!k3 || eq_current_instr() != q_instr.load() || !chop_active()) {
    bkn_log("chop: Do It, but the pad or screen changed -- not replayed\n");
    return;
  }
  int raw = q_raw.load();
  // If K3 moved while the question was open its last raw value wins: raw 64 in the extended range
  // gives position 4, "Regions 32". Otherwise the position that raised the question is used.
  int position = raw >= 0 ? chop_replay_position(raw, k3_extended) : int(q_position.load());
  if (position == chop_manual_position(k3_extended)) {
    bkn_log("chop: Do It, but K3 is on Manual -- slices kept\n");
    return;
  }
  replaying = true;
  stock_k3(k3, float(position));
  replaying = false;
  bkn_log("chop: Do It -- Chop Type %d (K3 cc %d)\n", position, raw);
}

void answer(int a) {
  // Closed before the replay is posted; while it is open slice_reset holds back the stock reset.
  q_open = false;
  bkn_log("chop: answer %s\n", a == kAnswerB3 ? "Do It!" : "Cancel");
  if (a == kAnswerB3 && post_fn) ui_post(post_fn, replay_job);
}

// Stands in front of the stock K3 handler. A turn that would take a Manual pad to another type is
// held back and asked about when the warning setting is 1 or the pad has its own edits; other
// turns go through.
int k3_turn(uintptr_t k3, float position) {
  if (replaying) return stock_k3(k3, position);
  uintptr_t view = peek_ptr(k3 + L::k3ctl_view);
  // Starts at 1 so that an unreadable type does not count as Manual, which is 0.
  uint32_t type = 1;
  bool manual = view && peek_bytes(&type, view + L::chopview_type, sizeof type) == 0 && type == 0;
  bool to_manual_pos = int(position) == chop_manual_position(k3_extended);
  if (q_open) {
    // While the question is open the turn is dropped; chop_k3_raw keeps the knob's value for the
    // replay.
    q_k3 = k3;
    if (!to_manual_pos) post_once(posted_k3, k3_call_job);
    return 0;
  }
  uintptr_t instr = eq_current_instr();
  if (manual && !to_manual_pos && (settings_chop_warn() == 1 || chop_edit_state(instr) == 1)) {
    q_k3 = k3;
    post_once(posted_k3, k3_call_job);
    q_position = position;
    // Cleared so that a raw value from an earlier question cannot replace q_position in the
    // replay.
    q_raw = -1;
    q_instr = instr;
    // Raised after the pad and position are stored and before the dialog is asked, so that an
    // answer finds them ready.
    q_open = true;
    dialog_spec d{};
    d.title = "CHANGE CHOP TYPE";
    d.lines[0] = "Your own slice edits";
    d.lines[1] = "on this pad will";
    d.lines[2] = "be lost.";
    d.b3_label = "Do It!";
    d.b3_highlight = 1;
    d.still_valid = question_valid;
    d.answer = answer;
    bkn_log("chop: asked (K3 %d blocked)\n", int(position));
    // If the dialog is not accepted the question is closed again, or later turns and resets would
    // stay blocked. This turn is dropped either way.
    if (dialog_ask(&d) != 0) q_open = false;
    return 0;
  }
  pass_through = true;
  int r = stock_k3(k3, position);
  pass_through = false;
  return r;
}

void slice_reset(uintptr_t view) {
  // A reset let through now would act on the slices before the user has answered.
  if (q_open) {
    bkn_log("chop: slice reset skipped (question open)\n");
    return;
  }
  stock_reset(view);
}

// ---- entry, save, names ---------------------------------------------------------------------------

void type_name(void* out, double position) { string_make(out, chop_type_name(position)); }

void enter(uintptr_t screen) {
  chop_entry_pad e;
  chop_entry_read(screen, settings_class(), &e);
  // An unreadable sample has slices -1 and is left alone; only a count of exactly 0 with frames
  // present is given a slice.
  if (e.sample && e.slices == 0 && e.frames > 0) {
    slices_whole(e.sample + L::sample_slices, 0, 1, e.frames);
    // type is 0 without settings, so this test also keeps a null settings pointer from
    // set_chop_type.
    if (e.type) {
      own_change = true;
      set_chop_type(e.settings, 0);
      own_change = false;
    }
    bkn_log("chop: pad %p has no slices: Manual, one slice (len %d, type was %d)\n", (void*)e.instr, int(e.frames), e.type);
  }
  // Last, so that the stock's entry code already finds the whole slice and the Manual type.
  stock_enter(screen);
}

void save(uintptr_t settings, uintptr_t saved, int64_t reserved) {
  stock_save(settings, saved, reserved);
  // Copied after the stock save, so that this value stands over whatever the stock put in the
  // cell; unreadable settings give 0.
  if (settings && saved)
    *reinterpret_cast<uint32_t*>(saved + L::chopsaved_second) = peek_u32(settings + L::chopset_second, 0);
}

// ---- the poller and region 14 ---------------------------------------------------------------------

constexpr int kW = 92, kH = 40;

void draw_link(uint32_t* px, int on) {
  for (int i = 0; i < kW * kH; i++) px[i] = 0;
  text_draw(px, kW, kH, 15, 22, on ? "Link: On" : "Link: Off", 0xFFFFFF, 768);
  // Two bars of 36 pixels at x 14-49 and 53-88: the left one is white for Off, the right one for
  // On.
  for (int y = 30; y <= 33; y++)
    for (int x = 0; x < 36; x++) {
      px[y * kW + 14 + x] = on ? 0x45454D : 0xFFFFFF;
      px[y * kW + 53 + x] = on ? 0xFFFFFF : 0x45454D;
    }
}

// What the poller saw on its last pass. last is 0 outside Chop mode, which is how poll_pads tells
// an entry from a pad change; the -1 values differ from any real reading, so the first one is
// logged.
struct poll_state {
  uintptr_t last = 0;
  int last_h = -1;
  int engine_pair = -1;
  bool shown = false;
  int drawn_changes = -1, drawn_e = -1;
};

void poll_engine(poll_state& st, uintptr_t mode, int e) {
  uintptr_t engine = mode ? peek_ptr(mode + L::chopm_engine) : 0;
  uint8_t cells[2];
  if (!engine || peek_bytes(&cells[0], engine + L::chopeng_link, 1) != 0 ||
      peek_bytes(&cells[1], engine + L::chopeng_snap, 1) != 0)
    return;
  int link = cells[0] & 1, snap = cells[1] & 1;
  // Packs both cells in one number for the comparison: Link On with Snap Off is 2.
  if (st.engine_pair != link * 2 + snap) {
    st.engine_pair = link * 2 + snap;
    bkn_log("chop: engine Link Slices = %d, Zero Snap = %d (props %p)\n", link, snap, (void*)engine);
  }
  int setting = settings_zero_snap(), limit = thr_limit.load();
  bool swap = setting != zero_form.load() && !zero_broken && stock_has_insn(INSN_chop_zerosnap);
  // The poller only compares; sync_job makes the changes on the UI thread. A limit of 0 is
  // skipped, or a failed threshold patch would post the job on each pass.
  if (link != e || snap != setting || swap || (limit && limit != settings_threshold_max()))
    post_once(posted_sync, sync_job);
}

void poll_pads(poll_state& st, bool active) {
  uintptr_t instr = active ? eq_current_instr() : 0;
  if (active && instr && instr != st.last) {
    if (st.last) {
      // The new pad is listed before freeze_job is posted, which then freezes the pads left behind
      // and keeps the selected one.
      remember(instr);
      if (set_bank) post_once(posted_check, check_job);
      post_once(posted_freeze, freeze_job);
    } else {
      // Read before check_job is posted, since that job may switch to bank A and the user's bank
      // would be lost.
      bank_memory = shown_bank();
      restore_pending = false;
      remember(instr);
      if (set_bank) post_once(posted_check, check_job);
    }
  } else if (!active) {
    if (st.last) {
      post_once(posted_freeze, freeze_job);
      if (set_bank) post_once(posted_restore, restore_job);
    } else if (restore_pending && context_sample_mode_active()) {
      // Lowered before posting; restore_job raises it again if another screen is active by the
      // time it runs.
      restore_pending = false;
      if (set_bank) post_once(posted_restore, restore_job);
    }
  }
  st.last = instr;
}

void poll_overlay(poll_state& st, int e) {
  static uint32_t px[kW * kH];
  if (shift_state.load() && strict_chop() && !dialog_open()) {
    int changes = shift_changes.load();
    // Redraws only after a SHIFT event, a Link Slices write or a change of the effective state.
    if (st.shown && changes == st.drawn_changes && e == st.drawn_e) return;
    draw_link(px, e);
    overlay_update(REGION_chop, px, 1);
    st.shown = true, st.drawn_changes = changes, st.drawn_e = e;
  } else if (st.shown) {
    overlay_update(REGION_chop, nullptr, 0);
    st.shown = false;
  }
}

void* poller(void*) {
  poll_state st;
  for (;;) {
    timespec ts = {0, 30 * 1000 * 1000};
    nanosleep(&ts, nullptr);
    // Once teardown refuses entry the thread ends. A pass that got in must reach teardown_leave,
    // so no early exit belongs between the two.
    if (!teardown_enter()) break;
    uintptr_t mode = chop_object();
    int e = effective_link();
    poll_engine(st, mode, e);
    uintptr_t view = mode ? peek_ptr(mode + L::chopm_view) : 0;
    uint32_t flag, type;
    int h = -1;
    if (view && peek_bytes(&flag, mode + L::chopm_flag, 4) == 0 && peek_bytes(&type, view + L::chopview_type, 4) == 0)
      h = int(16 * (flag & 1) + type);
    // the jobs of an entry or exit are queued before its line is logged
    poll_pads(st, chop_active());
    if (h != st.last_h) bkn_log("chop: active=%d type=%d\n", h < 0 ? -1 : h / 16, h < 0 ? -1 : h % 16);
    st.last_h = h;
    poll_overlay(st, e);
    teardown_leave();
  }
  return nullptr;
}

}  // namespace

void chop_init(uintptr_t base) {
  if (ready.load()) return;
  base_addr = base;
  int patched = 0;
  for (int r = 0; r < kRows; r++) {
    auto i = stock_insn(INSN_chop_limit1 + r);
    patched += patch_site(i, this_build.insn[i].stock, this_build.insn[i].patched, "choplimits");
  }
  bkn_log("chop: slice limits: %d of %d words patched\n", patched, kRows);
  // Must come before the type name hook below, which depends on k3_extended.
  apply_k3_range();
  apply_thrmax();
  post_fn = uipost_fn();
  set_chop_type = stock_fn<void(uintptr_t, int)>(base, SYM_stock_set_chop_type);
  slices_whole = stock_fn<void(uintptr_t, int64_t, int64_t, int64_t)>(base, SYM_stock_slices_whole);
  string_make = stock_fn<void(void*, const char*)>(base, SYM_stock_string_make);
  set_bool = stock_fn<void(uintptr_t, int)>(base, SYM_stock_set_bool);
  k3_update = stock_fn<void(uintptr_t)>(base, SYM_stock_chop_k3_update);
  install_capture(stock_addr(base, SYM_stock_set_chop_type), reinterpret_cast<const void*>(on_set_type), "chopsetmode");
  install_capture(stock_addr(base, SYM_stock_chop_tap), reinterpret_cast<const void*>(on_tap), "choptap");
  uintptr_t setter = stock_addr(base, SYM_stock_set_pad_bank);
  // The bank setter is used only if it begins with the expected instruction and the tap-play
  // capture goes in. Otherwise set_bank stays null, and poll_pads posts no bank jobs.
  if (peek_u32(setter, 0) != A64_PACIASP)
    bkn_log("chop: 0x%x not PACIASP -- lazy chop bank off\n", unsigned(this_build.off[SYM_stock_set_pad_bank]));
  else if (install_capture(stock_addr(base, SYM_stock_chop_tap_play), reinterpret_cast<const void*>(on_tap_play),
                           "choptapplay") == 0)
    set_bank = stock_fn<void(uintptr_t, int)>(base, SYM_stock_set_pad_bank);
  stock_k3 = stock_wrap(base, SYM_stock_chop_k3, k3_turn, "chopk3");
  stock_reset = stock_wrap(base, SYM_stock_chop_reset, slice_reset, "chopreset");
  stock_enter = stock_wrap(base, SYM_stock_chop_enter, enter, "chopentry");
  stock_save = stock_wrap(base, SYM_stock_chop_save, save, "chopsave");
  if (k3_extended) {
    if (stock_wrap(base, SYM_stock_chop_type_name, type_name, "choptypetext"))
      bkn_log("chop: K3 names for 8 Chop Types\n");
    else
      bkn_log("chop: K3 names hook failed -- positions 4-7 show stock names\n");
  }
  dispatch_join(cc_row::chop_k3_raw, [](const cc_event& e) {
    // Notes the plain K3 turn and answers 0, so the event goes on to its usual handler.
    if (e.k == 18 && !e.s) chop_k3_raw(e.v);
    return 0;
  });
  dispatch_join(cc_row::chop_cc, [](const cc_event& e) { return chop_cc(e.k, e.v); });
  dispatch_join(shift_row::chop_shift, [](const note_event&) {
    chop_shift(shift_held());
    return 0;
  });
  // Raised before the poller starts, because the jobs it posts call chop_slice_count, which
  // answers -1 until then.
  ready = true;
  if (thread_start_detached(poller, nullptr, 256 * 1024) != 0) bkn_log("chop: poller failed to start\n");
  bkn_log("chop: init (Link Slices default %s)\n", settings_link_slices() ? "On" : "Off");
}

int chop_shift(int state) {
  shift_state = state;
  shift_changes++;
  return state;
}

int chop_k3_raw(int value) {
  if (q_open) q_raw = value;
  return value;
}

int chop_cc(int controller, int value) {
  if (!ready || controller != 18 || !shift_state.load() || !strict_chop()) return 0;
  // Values 0-63 ask for Off, 64-127 for On.
  int want = value > 63 ? 1 : 0;
  // The pad already has this state of its own: the turn is consumed without a write. A pad that
  // merely follows the default answers -1 and is still written.
  if (pad_link_state() == want) return 1;
  uintptr_t instr = eq_current_instr();
  if (eq_set_post && instr) {
    // eq_set_post takes a float, so the exact bits are copied into one rather than converted.
    uint32_t bits = chop_link_bits(want);
    float v;
    memcpy(&v, &bits, sizeof v);
    eq_set_post(kLinkId, v);
    // Lets pad_link_state answer the new state at once, until the written value can be read back.
    wrote_instr = instr, wrote_state = want, wrote_ms = now_ms64();
    shift_changes++;
    bkn_log("chop: Link Slices %s (pad)\n", want ? "On" : "Off");
  }
  // Consumed even when nothing could be written, so that SHIFT + K3 does not also turn the chop
  // type.
  return 1;
}

int chop_slice_count() {
  if (!ready || !chop_active()) return -1;
  uintptr_t instr = eq_current_instr();
  if (!instr) return -1;
  int n = chop_sample_slices(chop_sample_of(instr));
  // An unreadable sample counts as having no slices; -1 is kept for being outside Chop mode or
  // without a pad.
  return n < 0 ? 0 : n;
}

int chop_pad() { return ready && chop_active() ? eq_selected_pad() : -1; }

void chop_set_manual(uintptr_t instr) {
  if (!ready || !instr) return;
  // Taken off the list first, so that a later freeze does not handle this pad again.
  chop_forget(instr);
  uintptr_t settings = settings_of(instr);
  if (!settings) {
    bkn_log("chop: extract: pad %p gone -- skipped\n", (void*)instr);
    return;
  }
  to_manual(instr, settings, "extract");
  mark_modified();
}
