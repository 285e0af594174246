// The pad lights' hooks on the stock lighting paths.
#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/gate.h"
#include "core/init.h"
#include "core/patch.h"
#include "ui/padled.h"

namespace {

const void* handler(auto f) { return reinterpret_cast<const void*>(f); }

// The trampoline, or the stock entry itself when the wrap is off.
template <typename F>
F* wrap(uintptr_t base, stock_sym target, F* h, const char* name, bool* installed = nullptr) {
  F* trampoline = stock_wrap(base, target, h, name);
  if (installed) *installed = trampoline != nullptr;
  return trampoline ? trampoline : stock_fn<F>(base, target);
}

using colour_call = void(uintptr_t light, uint64_t colour);

// A per-pad LED colour call. Stock 1.3.0 calls plainly with a light that notes its pad; the
// current stock keeps the pad in a register, which the redirect stores in the cell.
bool call_hook(uintptr_t base, stock_call c, colour_call* reg, colour_call* plain, uint64_t* cell, const char* name) {
  if (!stock_has_call(c)) return false;
  uintptr_t site = base + this_build.call[c].site, callee = stock_addr(base, SYM_stock_pad_led_colour);
  if (this_build.traits.padlight_pad) return install_call_redirect(site, callee, handler(plain), name) == 0;
  return install_call_redirect_reg(site, callee, handler(reg), cell, stock_layout::pad_paint_pad_reg, name) == 0;
}

}  // namespace

void padled_init(uintptr_t base) {
  static padled_stock s;
  s.set_colour = stock_fn<decltype(s.set_colour)>(base, SYM_stock_padlight_set);
  s.entry_float = stock_fn<decltype(s.entry_float)>(base, SYM_stock_padentry_set);
  s.pad_colour = stock_fn<decltype(s.pad_colour)>(base, SYM_stock_pad_led_colour);
  s.make_led_colour = stock_fn<decltype(s.make_led_colour)>(base, SYM_stock_make_led_colour);
  s.post = reinterpret_cast<decltype(s.post)>(core_stock_cells()->post_to_ui);
  s.padfx_led = stock_fn<decltype(s.padfx_led)>(base, SYM_stock_padfx_led_set);
  s.padbank_object = context_padbank_object;
  s.painter_vtable = stock_vtable(base, VT_PadLightPainter);
  s.pv_vtable = stock_vtable(base, VT_StepEditLights);
  s.padmix_vtable = stock_vtable(base, VT_PadMixScreen);
  // the handlers call through these: the stock entries until each wrap gives its trampoline
  s.bank_paint = stock_fn<decltype(s.bank_paint)>(base, SYM_stock_padbank_paint);
  s.pplall = stock_fn<decltype(s.pplall)>(base, SYM_stock_ppl_repaint_all);
  s.bank_mode = stock_fn<decltype(s.bank_mode)>(base, SYM_stock_padbank_select_mode);
  s.ssjob = stock_fn<decltype(s.ssjob)>(base, SYM_stock_sample_led_job);
  s.refresh = stock_fn<decltype(s.refresh)>(base, SYM_stock_light_refresh);
  s.light_pad = this_build.traits.padlight_pad;
  padled_use_stock(s, debug_on());

  install_capture(stock_addr(base, SYM_stock_ppl_paint_pad), handler(padled_ppl), "padled_ppl");
  s.pplall = wrap(base, SYM_stock_ppl_repaint_all, padled_pplall, "padled_pplall");
  const struct {
    stock_call call;
    const char* name;
  } msel[] = {{CALL_padled_msel1, "padled_msel1"}, {CALL_padled_msel2, "padled_msel2"},
              {CALL_padled_msel3, "padled_msel3"}, {CALL_padled_msel4, "padled_msel4"}};
  for (const auto& m : msel) call_hook(base, m.call, padled_msel, padled_msel_plain, &padled_msel_cell, m.name);
  s.bank_paint = wrap(base, SYM_stock_padbank_paint, padled_pbs, "padled_pbs", &s.pbs_hook);
  s.bank_mode = wrap(base, SYM_stock_padbank_select_mode, padled_pbsmode, "padled_pbsmode");
  bool se = install_capture(stock_addr(base, SYM_stock_stepedit_pad_light), handler(padled_se), "padled_se") == 0;
  s.pv_hooks = se && call_hook(base, CALL_padled_pv, padled_pv, padled_pv_plain, &padled_pv_cell, "padled_pv");
  s.ssjob = wrap(base, SYM_stock_sample_led_job, padled_ssjob, "padled_ssjob", &s.ssjob_hook);
  // the light refresh's PAD FX light needs the job's wrap too
  if (s.ssjob_hook) s.refresh = wrap(base, SYM_stock_light_refresh, padled_refresh, "padled_refresh");
}
