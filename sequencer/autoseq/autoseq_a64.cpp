// The three wraps of the rest values: the stock restore of one track's parameters for a sequence
// (guarded, then the track's stored pad mutes and the rest values), the stock track destructor
// and the stock setter of an effect's parameter.
#include <atomic>

#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/gate.h"
#include "core/padroute.h"
#include "core/patch.h"
#include "core/sidecar.h"
#include "core/uipost.h"
#include "mixer/padmix/padmix.h"
#include "sequencer/autoseq/autoseq.h"
#include "sequencer/cpguard.h"

namespace {

namespace L = stock_layout;
constexpr uintptr_t kLowest = 0x10000;

autoseq_stock stock;
void (*stock_restore)(uintptr_t part, uintptr_t x1, uint64_t flags);
void (*stock_restore_130)(uintptr_t context, uint64_t word);
void (*stock_destroy)(uintptr_t track);
void (*stock_fxset)(uintptr_t effect, int index, float value);
std::atomic<void (*)(uintptr_t)> after_restore{nullptr};

bool plausible(uintptr_t a) { return a > kLowest && !(a & 7); }

// Around the stock's own restore: the values in place before it writes the new sequence's.
template <class Restore>
void guarded(uintptr_t context, Restore restore) {
  if (!cp_restore_safe(context)) return;
  autoseq_restoring before;
  bool rests = autoseq_enabled() && autoseq_before_restore(context, &before);
  restore();
  if (auto after = after_restore.load()) after(context);
  if (rests) autoseq_restored(context, before);
}

// The stock passes the context's embedded part; bit 0 of the flags asks for the restore.
void autoseq_restore_hook(uintptr_t part, uintptr_t x1, uint64_t flags) {
  uintptr_t context = part - L::restore_part;
  if (!plausible(part) || !plausible(context) || !(flags & 1)) return stock_restore(part, x1, flags);
  guarded(context, [&] { stock_restore(part, x1, flags); });
}

// Stock 1.3.0 passes the context itself and no flag: every call restores.
void autoseq_restore_hook_130(uintptr_t context, uint64_t word) {
  if (!plausible(context)) return stock_restore_130(context, word);
  guarded(context, [&] { stock_restore_130(context, word); });
}

void autoseq_dtor_hook(uintptr_t track) {
  if (autoseq_enabled()) autoseq_track_dying(track);
  stock_destroy(track);
}

void autoseq_fxset_hook(uintptr_t effect, int index, float value) {
  if (autoseq_enabled()) autoseq_effect_param(effect, index, value);
  stock_fxset(effect, index, value);
}

uintptr_t shown_writer() {
  uintptr_t controller = context_stepedit_object ? context_stepedit_object() : 0;
  return controller ? peek_ptr(controller + L::stepedit_host) : 0;
}

bool wrap_restore(uintptr_t base) {
  if (this_build.traits.restore_two_args)
    return (stock_restore_130 = stock_wrap(base, SYM_stock_sequence_restore, autoseq_restore_hook_130, "autoseq_restore"));
  return (stock_restore = stock_wrap(base, SYM_stock_sequence_restore, autoseq_restore_hook, "autoseq_restore"));
}

}  // namespace

void autoseq_use_after_restore(void (*after)(uintptr_t context)) { after_restore.store(after); }

void autoseq_init(uintptr_t base) {
  static bool done;
  if (done) return;
  done = true;
  stock.apply_param = stock_fn<void(uintptr_t, int, int, float)>(base, SYM_stock_apply_param);
  stock.project = padroute_project;
  stock.drum_tracks = padroute_drum_tracks;
  stock.submix_vtable = stock_vtable(base, VT_SubmixProgram);
  stock_bind(stock.sequence_at, base, SYM_stock_sequence_at);
  stock_bind(stock.event_list, base, SYM_stock_event_list);
  stock_bind(stock.program_param, base, SYM_stock_program_param);
  stock_bind(stock.set_param, base, SYM_stock_set_param);
  stock.insert_fx = padmix_track_fx;
  stock.insert_get = padmix_track_get;
  stock.insert_add = padmix_track_add;
  stock.insert_set = padmix_track_set;
  stock.inserts_on = padmix_track_inserts_on;
  stock.sidecar_rest = sidecar_autorest;
  stock.sidecar_put = sidecar_set_autorest;
  stock.post_to_ui = uipost_fn();
  stock.writer = shown_writer;
  autoseq_use(&stock, debug_on());
  cpguard_init(base);
  // each wrap is tried and its failure logged; one missing keeps the module off
  bool restore = wrap_restore(base);
  bkn_log("cpguard: restore guard %s\n", restore ? "on" : "failed");
  stock_destroy = stock_wrap(base, SYM_stock_track_destroy, autoseq_dtor_hook, "autoseq_dtor");
  if (!stock_destroy) bkn_log("autoseq: track dtor wrap failed -- off\n");
  stock_fxset = stock_wrap(base, SYM_stock_effect_set_param, autoseq_fxset_hook, "autoseq_fxset");
  if (!stock_fxset) bkn_log("autoseq: fxset wrap failed -- off\n");
  if (!restore || !stock_destroy || !stock_fxset) return;
  autoseq_enable();
  padroute_join(kLoadAutoseq, [](uintptr_t) { autoseq_loaded(); });
  sidecar_up().autoseq_save_begin.fill(autoseq_save_begin);
  sidecar_up().autoseq_save_end.fill(autoseq_save_end);
  bkn_log("autoseq: on\n");
}
