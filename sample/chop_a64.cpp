// Chop mode in the stock: the slice limits, K3's range and names, the threshold limit, a whole
// slice for a sample without slices on entering, the second cell kept by the save, and the
// selected pad's slices and index for the other pad tools.
#include <pthread.h>
#include <string.h>

#include <atomic>

#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/dispatch.h"
#include "core/patch.h"
#include "core/peek.h"
#include "core/settings.h"
#include "sample/chop.h"
#include "sample/eq/eq.h"

namespace L = stock_layout;

namespace {

constexpr int kRows = 17;
uintptr_t base_addr;
std::atomic<bool> ready{false};
bool k3_extended;
int thr_limit = 128;  // the limit in the stock word; 0 once a patch failed
std::atomic<int> shift_state{0}, shift_changes{0}, k3_raw{-1};
std::atomic<bool> own_change{false};
void (*set_chop_type)(uintptr_t settings, int type);
void (*slices_whole)(uintptr_t holder, int64_t first, int64_t count, int64_t frames);
void (*string_make)(void* out, const char* text);
void (*stock_enter)(uintptr_t screen);
void (*stock_save)(uintptr_t settings, uintptr_t saved, int64_t reserved);

uintptr_t site_of(stock_insn i) { return base_addr + this_build.insn[i].site; }

bool chop_active() {
  uintptr_t screen = context_smode_object();
  uintptr_t mode = screen ? peek_ptr(screen + L::smode_chop) : 0;
  return mode && (peek_u32(mode + L::chopm_flag, 0) & 1);
}

// The pad's chop settings when they are of the stock class, else 0.
uintptr_t settings_of(uintptr_t instr) {
  uintptr_t s = instr ? peek_ptr(instr + L::instr_chop_settings) : 0;
  return s && peek_ptr(s) == stock_addr(base_addr, SYM_stock_chop_settings_class) ? s : 0;
}

uintptr_t sample_of(uintptr_t instr) { return instr ? peek_ptr(instr + L::instr_layer_samples) : 0; }

// The slices of a sample (a vector of 12-byte records), -1 when unreadable.
int slice_count(uintptr_t sample) {
  uint64_t v[2];
  if (!sample || peek_bytes(v, sample + L::sample_slices, sizeof v) != 0 || v[1] < v[0]) return -1;
  return int((v[1] - v[0]) / 12);
}

bool patch_site(stock_insn i, uint32_t expected, uint32_t replacement, const char* name) {
  return stock_has_insn(i) && patch_insn(site_of(i), expected, replacement, name) == 0;
}

void apply_thrmax() {
  int want = settings_threshold_max();
  if (!thr_limit || thr_limit == want) return;
  if (!patch_site(INSN_chop_thrmax, chop_thrmax_word(thr_limit), chop_thrmax_word(want), "thrmax")) {
    bkn_log("chop: Threshold Max not set -- Threshold stays at %d\n", thr_limit);
    thr_limit = 0;
    return;
  }
  thr_limit = want;
  bkn_log("chop: Threshold Max %d\n", want);
}

void apply_k3_range() {
  const stock_insn words[] = {INSN_chop_k3_double, INSN_chop_k3_cmp, INSN_chop_k3_fmov1, INSN_chop_k3_fmov2};
  for (stock_insn i : words) {
    if (!stock_has_insn(i)) return;
    uint32_t w = peek_u32(site_of(i), 0);
    if (w != this_build.insn[i].stock && w != this_build.insn[i].patched) {
      bkn_log("chop: K3 regions: 0x%lx is 0x%08x -- not patched\n", (unsigned long)this_build.insn[i].site, w);
      return;
    }
  }
  int done = 0;
  for (stock_insn i : words) done += patch_site(i, this_build.insn[i].stock, this_build.insn[i].patched, "chopk3range");
  k3_extended = done == 4;
  if (k3_extended) bkn_log("chop: K3 regions up to 128 (Manual = 7)\n");
}

void type_name(void* out, double position) { string_make(out, chop_type_name(position)); }

void enter(uintptr_t screen) {
  uintptr_t mode = screen ? peek_ptr(screen + L::smode_chop) : 0;
  uintptr_t view = mode ? peek_ptr(mode + L::chopm_view) : 0;
  uintptr_t instr = view ? peek_ptr(view + L::chopview_instr) : 0;
  if (!instr) instr = eq_current_instr();
  uintptr_t settings = settings_of(instr), sample = sample_of(instr);
  int64_t frames = sample ? int64_t(peek_ptr(sample + L::sample_frames)) : 0;
  if (settings && slice_count(sample) == 0 && frames > 0) {
    slices_whole(sample + L::sample_slices, 0, 1, frames);
    int type = int(peek_u32(settings + L::chopset_type, 0));
    if (type) {
      own_change = true;
      set_chop_type(settings, 0);
      own_change = false;
    }
    bkn_log("chop: pad %p has no slices: Manual, one slice (len %d, type was %d)\n", (void*)instr, int(frames), type);
  }
  stock_enter(screen);
}

void save(uintptr_t settings, uintptr_t saved, int64_t reserved) {
  stock_save(settings, saved, reserved);
  if (settings && saved) *reinterpret_cast<uint32_t*>(saved + L::chopsaved_second) = peek_u32(settings + L::chopset_second, 0);
}

void freeze(uintptr_t instr, const char* reason) {
  uintptr_t settings = settings_of(instr);
  if (!settings) {
    bkn_log("chop: %s: pad %p gone -- skipped\n", reason, (void*)instr);
    return;
  }
  int type = int(peek_u32(settings + L::chopset_type, 0));
  if (type != 1 && type != 2) return;
  own_change = true;
  set_chop_type(settings, 0);
  own_change = false;
  bkn_log("chop: %s: pad %p type %d -> Manual (now %d)\n", reason, (void*)instr, type, int(peek_u32(settings + L::chopset_type, 0)));
}

}  // namespace

void chop_init(uintptr_t base) {
  base_addr = base;
  int patched = 0;
  for (int r = 0; r < kRows; r++) {
    auto i = stock_insn(INSN_chop_limit1 + r);
    patched += patch_site(i, this_build.insn[i].stock, this_build.insn[i].patched, "choplimits");
  }
  bkn_log("chop: slice limits: %d of %d words patched\n", patched, kRows);
  apply_k3_range();
  apply_thrmax();
  set_chop_type = stock_fn<void(uintptr_t, int)>(base, SYM_stock_set_chop_type);
  slices_whole = stock_fn<void(uintptr_t, int64_t, int64_t, int64_t)>(base, SYM_stock_slices_whole);
  string_make = stock_fn<void(void*, const char*)>(base, SYM_stock_string_make);
  stock_enter = stock_wrap(base, SYM_stock_chop_enter, enter, "chopentry");
  stock_save = stock_wrap(base, SYM_stock_chop_save, save, "chopsave");
  if (k3_extended) {
    if (stock_wrap(base, SYM_stock_chop_type_name, type_name, "choptypetext"))
      bkn_log("chop: K3 names for 8 Chop Types\n");
    else
      bkn_log("chop: K3 names hook failed -- positions 4-7 show stock names\n");
  }
  dispatch_join(cc_row::chop_k3_raw, [](const cc_event& e) {
    if (e.k == 18 && !e.s) chop_k3_raw(e.v);
    return 0;
  });
  dispatch_join(shift_row::chop_shift, [](const note_event&) {
    chop_shift(shift_held());
    return 0;
  });
  ready = true;
  bkn_log("chop: init (Link Slices default %s)\n", settings_link_slices() ? "On" : "Off");
}

int chop_shift(int state) {
  shift_state = state;
  shift_changes++;
  return state;
}

int chop_k3_raw(int value) {
  k3_raw = value;
  return value;
}

int chop_slice_count() {
  if (!ready || !chop_active()) return -1;
  uintptr_t instr = eq_current_instr();
  if (!instr) return -1;
  int n = slice_count(sample_of(instr));
  return n < 0 ? 0 : n;
}

int chop_pad() { return ready && chop_active() ? eq_selected_pad() : -1; }

void chop_set_manual(uintptr_t instr) {
  if (ready && instr) freeze(instr, "extract");
}
