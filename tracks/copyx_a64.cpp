// COPY PAD's five redirected stock calls and the stock functions the copies use.
#include "core/dispatch.h"
#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/init.h"
#include "core/patch.h"
#include "tracks/copyx.h"
#include "ui/overlay.h"
#include "ui/shortcuts.h"

namespace {

// Connects the COPY PAD module to the stock program. copyx_init resolves stock functions into one
// table for the module and keeps three more pointers here for the label and busy-screen wrappers,
// which hand the stock function on so the module can still call it. The pointers must be filled
// before the call sites are redirected, since a redirected call may use them straight away.
constexpr int kEventsRegion = REGION_copyx_events;

void (*pad_label)(void* out, int pad);
void (*label_text)(void* out, const char* text);
void (*copying_pad_screen)(uintptr_t screen, int show);

void dest_label(void* out, int pad) { copyx_dest_label(out, pad, pad_label); }
void none_label(void* out, const char* text) { copyx_none_label(out, text, label_text); }
void busy(uintptr_t screen, int show) { copyx_busy(screen, show, copying_pad_screen); }

// The site is an offset from this build's table added to base, while the callee is resolved from
// its symbol. Returns the installer's result, which copyx_init reads as 0 for success.
int redirect(uintptr_t base, stock_call call, stock_sym callee, const void* handler, const char* name) {
  return install_call_redirect(base + this_build.call[call].site, stock_addr(base, callee), handler, name);
}

}  // namespace

void copyx_init(uintptr_t base) {
  // The two dispatch registrations stand before the guard, so they are made again on a repeated
  // call; the rest runs once.
  dispatch_join(cc_row::copyx_cc, [](const cc_event& e) { return copyx_cc(e.k, e.v); });
  dispatch_neighbours().copyx_note = copyx_note;  // told of ERASE whoever takes it
  static bool done;
  if (done) return;
  // Set before the redirects are tried, so a failed submit redirect is not tried again by a later
  // call.
  done = true;
  shortcuts_up().copyx_active.fill(copyx_active);
  // Static, so the address given to copyx_use_stock stays valid after this function returns.
  static copyx_stock s;
  s.post = reinterpret_cast<stock_post_fn>(core_stock_cells()->post_to_ui);
  s.copy_pad = stock_fn<decltype(s.copy_pad)>(base, SYM_stock_copy_pad);
  s.pad_in_use = stock_fn<decltype(s.pad_in_use)>(base, SYM_stock_pad_in_use);
  s.select_track = stock_fn<decltype(s.select_track)>(base, SYM_stock_select_track);
  s.select_pad = stock_fn<decltype(s.select_pad)>(base, SYM_stock_select_pad);
  s.submit = stock_fn<decltype(s.submit)>(base, SYM_stock_submit_command);
  s.undo = stock_fn<decltype(s.undo)>(base, SYM_stock_undo);
  s.release_ref = stock_fn<decltype(s.release_ref)>(base, SYM_stock_release_ref);
  s.swap_pads = stock_fn<decltype(s.swap_pads)>(base, SYM_stock_swap_pads);
  s.erase_pad_mask = stock_fn<decltype(s.erase_pad_mask)>(base, SYM_stock_erase_pad_mask);
  s.set_pad_colour = stock_fn<decltype(s.set_pad_colour)>(base, SYM_stock_set_pad_colour);
  s.screen_refresh = stock_fn<decltype(s.screen_refresh)>(base, SYM_stock_copy_screen_refresh);
  s.string_make = stock_fn<decltype(s.string_make)>(base, SYM_stock_string_make);
  s.string_free = stock_fn<decltype(s.string_free)>(base, SYM_stock_string_free);
  s.drum_program_vt = stock_vtable(base, VT_DrumProgram);
  s.screen_vt = this_build.vt[VT_CopyPadScreen];
  copyx_use_stock(&s);
  pad_label = stock_fn<decltype(pad_label)>(base, SYM_stock_pad_label);
  label_text = stock_fn<decltype(label_text)>(base, SYM_stock_label_text);
  copying_pad_screen = stock_fn<decltype(copying_pad_screen)>(base, SYM_stock_copying_pad_screen);

  // Submit goes first because the rest depends on it: on failure the label and busy redirects are
  // not installed and the overlay region is not made live.
  if (redirect(base, CALL_copyx, SYM_stock_submit_command, reinterpret_cast<const void*>(copyx_submit), "copyx") != 0) {
    bkn_log("copyx: submit redirect failed -- COPY PAD stays stock\n");
    return;
  }
  redirect(base, CALL_copyx_text, SYM_stock_pad_label, reinterpret_cast<const void*>(dest_label), "copyx_text");
  redirect(base, CALL_copyx_src, SYM_stock_pad_label, reinterpret_cast<const void*>(pad_label), "copyx_src");
  redirect(base, CALL_copyx_busy, SYM_stock_copying_pad_screen, reinterpret_cast<const void*>(busy), "copyx_busy");
  redirect(base, CALL_copyx_none, SYM_stock_label_text, reinterpret_cast<const void*>(none_label), "copyx_none");
  overlay_set_live(kEventsRegion, copyx_active);
}
