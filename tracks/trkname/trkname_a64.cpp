// The rename's stock functions and hooks: the name entry's two show routines wrapped, and the
// SampleSaveMode check (a vtable slot in read-only data) replaced by the empty-track guard.
#include <sys/mman.h>
#include <time.h>

#include <cstdio>
#include <cstring>

#include "core/dispatch.h"
#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/teardown.h"
#include "core/thread.h"
#include "ui/overlay.h"
#include "core/patch.h"
#include "core/peek.h"
#include "core/uipost.h"
#include "files/storage.h"
#include "sample/eq/eq.h"
#include "tracks/trkname/trkname.h"

namespace {

namespace L = stock_layout;

// Stock calls enter here through the wrappers below, which run or replace the stock routine and
// pass the event to the rename module. In the other direction, trkname_init fills one table of
// stock functions and screen queries, through which that module reaches the stock. The two
// pointers here are set by trkname_init and give the wrappers their way back to the stock
// routines.
void (*stock_show)(uintptr_t screen, int shown);
void (*stock_show_eb)(uintptr_t enableable, int shown);

// The drive choice is Save Sample's: a rename of ours on the same entry is left alone.
void on_show(uintptr_t screen, int shown) {
  // The stock runs first, so the rename sees the screen already shown or hidden. trkname_active()
  // is asked only after trkname_on_show has handled this same event.
  stock_show(screen, shown);
  trkname_on_show(screen, shown);
  if (shown && !trkname_active() && storage_ssave_shown) storage_ssave_shown(screen);
}

void on_show_eb(uintptr_t enableable, int shown) {
  // The stock routine gets the pointer it was called with. The rest needs the start of the screen,
  // which lies screen_sub bytes before the enableable part.
  stock_show_eb(enableable, shown);
  trkname_on_show(enableable - L::screen_sub, shown);
  if (shown && !trkname_active() && storage_ssave_shown) storage_ssave_shown(enableable - L::screen_sub);
}

int guard(uintptr_t mode) { return trkname_may_enter(mode); }

// Folds every value outside 0..127 into -1, the table's "none", so 128 gives -1 just as -5 does.
int current_pad() {
  int pad = eq_selected_pad();
  return pad >= 0 && pad <= 127 ? pad : -1;
}

void region(int id, const uint32_t* pixels, int show) { overlay_update(id, pixels, show); }

// All Pads Color: the 128 colours written at once and the pads repainted once, not 128 times.
void (*repaint_pads)(uintptr_t block);
// Stands in for the stock routine without calling it, and ignores the context. Each colour is a
// 4-byte cell, so pad 5 is written 20 bytes past colours_pad. The mask keeps the low 24 bits:
// 0xff102030 is stored as 0x102030.
void set_all_pads(const uintptr_t*, uintptr_t block, uint32_t rgb) {
  for (int pad = 0; pad < 128; pad++)
    __atomic_store_n(reinterpret_cast<uint32_t*>(block + L::colours_pad + 4 * uintptr_t(pad)), rgb & 0xffffff,
                     __ATOMIC_RELAXED);
  repaint_pads(block);
}

// A load's reset of the current program's pad colours.
void (*stock_reset_pads)(uintptr_t block);
// The stock passes the colour block, which sits program_colours bytes inside the program, so
// subtracting that gives the program. A 0 from trkname_load_pad_colours leaves the current
// program's colours as they are.
void pad_defaults(uintptr_t block) {
  if (trkname_load_pad_colours(block - L::program_colours) && stock_reset_pads) stock_reset_pads(block);
}

// Looked up anew on each call; 0 while there is no setter object.
uintptr_t controller() {
  uintptr_t setter = context_setter_object();
  return setter ? peek_ptr(setter + L::setter_controller) : 0;
}

void* list_thread(void*) {
  timespec step{0, 30 * 1000 * 1000};
  for (;;) {
    nanosleep(&step, nullptr);
    // Each cycle runs between teardown_enter and teardown_leave. A refused enter ends the thread,
    // with no leave owed.
    if (!teardown_enter()) return nullptr;
    trkname_list_cycle();
    teardown_leave();
  }
}

// Slot 2 of the SampleSaveMode vtable: the guard, when it still holds the stock check.
bool install_guard(uintptr_t base) {
  uintptr_t slot = stock_addr(base, SYM_stock_ssave_mode_vtable) + L::ssave_mode_slot;
  uintptr_t stock_check = stock_addr(base, SYM_stock_ssave_may_enter);
  uintptr_t found = peek_ptr(slot);
  // Compared before anything is written, so a slot holding some other function is left untouched.
  if (found != stock_check) {
    bkn_log("trkname: SampleSaveMode slot 2 = %p, not stock -- empty tracks stay refused\n",
            reinterpret_cast<void*>(found));
    return false;
  }
  // The page's own protection is read first, so that write access can be added for the one store
  // and then taken away again. The store is a single atomic one, so a concurrent reader finds
  // either the old pointer or the guard.
  int prot = patch_page_prot(slot);
  if (prot < 0 || protect_page(slot, prot | PROT_WRITE) != 0) {
    bkn_log("trkname: mprotect vtable failed -- empty tracks stay refused\n");
    return false;
  }
  __atomic_store_n(reinterpret_cast<uintptr_t*>(slot), uintptr_t(guard), __ATOMIC_RELEASE);
  protect_page(slot, prot);
  return true;
}

}  // namespace

void trkname_init(uintptr_t base) {
  dispatch_join(cc_row::trkname_cc, [](const cc_event& e) { return trkname_cc(e.k, e.v); });
  dispatch_join(shift_row::trkname_shift, [](const note_event&) {
    // Takes the shift state from shift_held(), not from the event, and returns 0 so the event is
    // not consumed here.
    trkname_shift(shift_held());
    return 0;
  });
  dispatch_join(rest_row::trkname_note, [](const note_event& e) { return trkname_note(e.n, e.v, shift_held()); });
  // Static because the module is handed its address, which has to outlive this call.
  static trkname_stock s;
  s.post = uipost_fn();
  s.open_sub = stock_fn<decltype(s.open_sub)>(base, SYM_stock_open_subscreen);
  s.leave_to = stock_fn<decltype(s.leave_to)>(base, SYM_stock_leave_to);
  s.set_string = stock_fn<decltype(s.set_string)>(base, SYM_stock_set_string);
  s.string_make = stock_fn<decltype(s.string_make)>(base, SYM_stock_string_make);
  s.string_free = stock_fn<decltype(s.string_free)>(base, SYM_stock_string_free);
  s.set_track_name = stock_fn<decltype(s.set_track_name)>(base, SYM_stock_set_track_name);
  s.set_sequence_name = stock_fn<decltype(s.set_sequence_name)>(base, SYM_stock_set_sequence_name);
  // The check's direct address, not the vtable slot, so calling it still reaches the stock after
  // the guard has taken the slot.
  s.may_enter = stock_fn<decltype(s.may_enter)>(base, SYM_stock_ssave_may_enter);
  s.softkey_refresh = stock_addr(base, SYM_stock_softkey_refresh);
  s.name_entry_vt = this_build.vt[VT_SaveSampleScreen];
  s.main_vt = this_build.vt[VT_MainScreen];
  s.sequencer = context_sequencer_object;
  s.screen_object = context_screen_object;
  s.screen_shown = context_screen_shown;
  s.other_screen_active = context_other_screen_active;
  s.question_active = context_question_active;
  s.note_repeat_active = context_note_repeat_active;
  s.knob_fx_active = context_knob_fx_active;
  s.region = region;
  s.current_pad = current_pad;
  s.drum_program_vt = stock_vtable(base, VT_DrumProgram);
  s.controller = controller;
  s.sample_name = stock_fn<decltype(s.sample_name)>(base, SYM_stock_pad_sample_name);
  s.set_pad_colour = stock_fn<decltype(s.set_pad_colour)>(base, SYM_stock_set_pad_colour);
  s.pads_set_all = stock_fn<decltype(s.pads_set_all)>(base, SYM_stock_pads_set_all_colours);
  s.set_colour_mode = stock_fn<decltype(s.set_colour_mode)>(base, SYM_stock_padcolour_option_a);
  s.repaint_pads = stock_fn<decltype(s.repaint_pads)>(base, SYM_stock_padcolour_repaint);
  s.main_update = stock_fn<decltype(s.main_update)>(base, SYM_stock_main_screen_update);
  stock_show = stock_wrap(base, SYM_stock_name_entry_show, on_show, "trkname_show");
  // Without either show wrap, init returns before trkname_use_stock, so the module gets no table
  // and neither the guard nor the list thread is installed.
  if (!stock_show) {
    bkn_log("trkname: show wrap failed -- rename off\n");
    return;
  }
  stock_show_eb = stock_wrap(base, SYM_stock_name_entry_show_eb, on_show_eb, "trkname_show_eb");
  if (!stock_show_eb) {
    bkn_log("trkname: show wrap (EnableableBase) failed -- rename off\n");
    return;
  }
  // Set before the wrap below, since set_all_pads calls it as soon as the hook is live.
  repaint_pads = s.repaint_pads;
  if (!stock_wrap(base, SYM_stock_pads_set_all_colours, set_all_pads, "trkname_pads_set_all"))
    bkn_log("trkname: pads set-all wrap failed -- All Pads Color repaints 128x\n");
  if (auto reset = stock_wrap(base, SYM_stock_reset_pad_colours, pad_defaults, "trkname_pad_defaults"))
    stock_reset_pads = reset;
  else
    bkn_log("trkname: pad defaults wrap failed -- a load resets the pad colours\n");
  // Handed over before the guard and the list thread start, as both call into the module.
  trkname_use_stock(&s);
  bool guarded = install_guard(base);
  bkn_log("trkname: init (empty-track guard %s)\n", guarded ? "on" : "off");
  if (thread_start_detached(list_thread, nullptr, 128 * 1024) != 0) bkn_log("trkname: no list thread\n");
}
