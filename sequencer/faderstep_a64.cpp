// The fader's stock patches and the Step Edit switch capture.
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <iterator>

#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/context.h"
#include "core/dispatch.h"
#include "core/gate.h"
#include "core/patch.h"
#include "core/peek.h"
#include "core/settings.h"
#include "sequencer/faderstep.h"

namespace L = stock_layout;

namespace {

constexpr int kFader = 20;
constexpr stock_insn kTrackVolumeWords[] = {INSN_trackvol_target, INSN_trackvol_scope, INSN_trackvol_level};

// Stays 0 until the stock Step Edit switch first runs; from then on on_switch refreshes it at each
// call. It is atomic because the exported queries and the log step read it outside that call.
std::atomic<uintptr_t> switch_object;
void (*responder_enable)(uintptr_t component, int on);

// The context lookup is used only as long as no switch object is known. After that the located
// argument is 0, and the answer comes from the object's own responder.
uintptr_t fader_responder() {
  uintptr_t object = switch_object.load();
  return faderstep_responder_of(object, object ? 0 : context_fader_responder());
}

// The Kit Volume write is changed whole or not at all: every word is checked before any is written.
int trackvol_words(uintptr_t base) {
  // Sites this build lacks are left out, so words[0..count) holds just the ones checked and the
  // second loop cannot touch an unchecked address.
  stock_insn words[std::size(kTrackVolumeWords)];
  int count = 0;
  for (stock_insn i : kTrackVolumeWords) {
    if (!stock_has_insn(i)) continue;
    const stock_insn_site& s = this_build.insn[i];
    uint32_t found = peek_u32(base + s.site, 0);
    // A word that already holds the patch passes too, so it does not stop the remaining ones from
    // being written.
    if (found != s.stock && found != s.patched) {
      bkn_log("trackvol: 0x%lx is 0x%08x, not 0x%08x -- none patched\n", base + s.site, found, s.stock);
      return 0;
    }
    words[count++] = i;
  }
  int patched = 0;
  for (int k = 0; k < count; k++) {
    const stock_insn_site& s = this_build.insn[words[k]];
    patched += patch_insn(base + s.site, s.stock, s.patched, "trackvol") == 0;
  }
  return patched;
}

// The mapping's record slot: from the plain routine to the one that records the move.
bool record_slot(uintptr_t base) {
  uintptr_t slot = stock_addr(base, SYM_stock_fader_map_vtable) + L::fmap_apply_slot;
  uintptr_t plain = stock_addr(base, SYM_stock_fader_map_plain), record = stock_addr(base, SYM_stock_fader_map_record);
  uintptr_t found = peek_ptr(slot);
  // The slot already points to the recording routine, so it counts as done and its page is not
  // touched.
  if (found == record) return true;
  if (found != plain) {
    bkn_log("faderstep: record slot = %p, not stock -- Track Volume does not record\n", reinterpret_cast<void*>(found));
    return false;
  }
  // The slot lies in a vtable page that is not expected to be writable, so write access is opened
  // just for the store and taken away again below.
  if (protect_page(slot, PROT_READ | PROT_WRITE) != 0) {
    bkn_log("faderstep: mprotect vtable failed -- Track Volume does not record\n");
    return false;
  }
  // One atomic pointer store: a thread that calls through the slot meanwhile finds either the
  // plain or the recording routine, never a mix of both addresses.
  __atomic_store_n(reinterpret_cast<uintptr_t*>(slot), record, __ATOMIC_RELEASE);
  protect_page(slot, PROT_READ);
  return true;
}

// The text pointer is swapped in the saved registers, which is how the replacement reaches the
// stock string call.
void on_label(uint64_t* regs) {
  auto* text = reinterpret_cast<const char*>(regs[1]);
  regs[1] = reinterpret_cast<uint64_t>(faderstep_label(text));
}

// Runs at the stock switch's entry: 0 lets the stock do its own switching, 1 means it was done
// here and the stock's is skipped. The object is stored before anything is decided, so the queries
// know it in both cases.
int on_switch(uintptr_t object, int flags) {
  switch_object.store(object);
  uintptr_t fr = peek_ptr(object + L::fswitch_fader), sfr = peek_ptr(object + L::fswitch_step_fader);
  const int opens = flags & 1, follow = settings_fader_follow();
  bkn_log("faderstep: switch stepEdit=%d follow=%d fr=%p sfr=%p tid=%ld\n", opens, follow,
          reinterpret_cast<void*>(fr), reinterpret_cast<void*>(sfr), long(syscall(SYS_gettid)));
  if (!faderstep_switch_keeps(opens, follow, fr, sfr)) return 0;
  // What is switched is the component inside each responder, at fader_component from its start,
  // not the responder's own address.
  responder_enable(fr + L::fader_component, 1);
  responder_enable(sfr + L::fader_component, 0);
  return 1;
}

// Any value other than 1 or 2 reads as "Nudge".
const char* mode_name(int mode) { return mode == 1 ? "Follow" : mode == 2 ? "Zoom" : "Nudge"; }

}  // namespace

int faderstep_menu_acts() { return faderstep_menu_acts_at(fader_responder()); }
int faderstep_track_volume() { return faderstep_track_volume_at(fader_responder()); }
int faderstep_follow() { return faderstep_follow_at(switch_object.load(), fader_responder()); }
int faderstep_fader_on() { return faderstep_fader_on_at(fader_responder()); }

void faderstep_log_state(int value) {
  uintptr_t object = switch_object.load();
  char line[160];
  // The step fader is reachable only through the switch object, so before the first switch the
  // line gets 0 for it.
  faderstep_state_text(line, sizeof line, value, fader_responder(),
                       object ? uintptr_t(peek_ptr(object + L::fswitch_step_fader)) : 0);
  bkn_log("%s", line);
}

// Runs once; later calls return at the flag. The memory patches and the label hook come first and
// stay in place when the capture cannot be installed, in which case only the log step and the
// final line are left out.
void faderstep_init(uintptr_t base) {
  static bool done;
  if (done) return;
  done = true;
  int patched = trackvol_words(base);
  if (stock_has(SYM_stock_fader_map_vtable)) patched += record_slot(base);
  bkn_log("faderstep: kit volume -> strip vol, %d of %d patches\n", patched, 3);
  install_call_regs(base + this_build.call[CALL_faderstep_label].site, stock_addr(base, SYM_stock_string_make),
                    on_label, "faderstep-label");
  // the capture may run as soon as it is live
  responder_enable = stock_fn<decltype(responder_enable)>(base, SYM_stock_responder_enable);
  if (install_capture(stock_addr(base, SYM_stock_stepedit_switch), reinterpret_cast<const void*>(on_switch),
                      "faderstep") != 0)
    return;
  // The step only observes: it returns 0 for each event, whether or not it logged.
  dispatch_join(cc_row::faderstep_log_state, [](const cc_event& e) {
    if (e.k == kFader && debug_on()) faderstep_log_state(e.v);
    return 0;
  });
  bkn_log("faderstep: init (Step Edit fader = %s)\n", mode_name(settings_fader_mode()));
}
