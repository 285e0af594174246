/*
 * Redirects two stock calls to the responder switch so that Step Edit turns the responder on. Each
 * redirect saves the mode register in its own mode_at slot, and site1 or site2 passes the call on
 * with the flag that flag_for chooses.
 */
#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/patch.h"
#include "sequencer/nrstep.h"

namespace {

constexpr int kStepEdit = 8366, kModeReg = 20;

void (*responder_enable)(uintptr_t component, int on);
uint64_t mode_at[2];  // the mode id each site held in w20

// Only the register's low 32 bits count. Mode 8366 with on = 0 gives 1; another mode keeps its
// flag.
int flag_for(uint64_t mode, int on) { return uint32_t(mode) == uint32_t(kStepEdit) ? 1 : on; }
void site1(uintptr_t component, int on) { responder_enable(component, flag_for(mode_at[0], on)); }
void site2(uintptr_t component, int on) { responder_enable(component, flag_for(mode_at[1], on)); }

}  // namespace

void nrstep_init(uintptr_t base) {
  static bool done;
  if (done) return;
  done = true;
  uintptr_t callee = stock_addr(base, SYM_stock_responder_enable);
  // Set before the redirects, since both replacements call through it.
  responder_enable = reinterpret_cast<decltype(responder_enable)>(callee);
  install_call_redirect_reg(base + this_build.call[CALL_nrstep1].site, callee, reinterpret_cast<const void*>(site1),
                            &mode_at[0], kModeReg, "nrstep1");
  install_call_redirect_reg(base + this_build.call[CALL_nrstep2].site, callee, reinterpret_cast<const void*>(site2),
                            &mode_at[1], kModeReg, "nrstep2");
}
