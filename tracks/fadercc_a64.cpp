// Fader MIDI CC's hooks: the wrap on the stock MIDI flush, the FADER menu's selection capture
// and its three show sites.
#include "core/dispatch.h"
#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/padroute.h"
#include "core/patch.h"
#include "core/peek.h"
#include "sequencer/faderstep.h"
#include "tracks/fadercc.h"
#include "ui/btnled.h"

namespace L = stock_layout;

namespace {

void (*stock_flush)(void* output, uint64_t a, uint64_t b);
void (*stock_send)(void* output, uint32_t port, const void* message);

uint32_t coarse_ms() { return now_ms(); }

// Adapts the argument order: the stock function takes the port before the message, and unsigned.
void send(void* output, const void* message, int32_t port) { stock_send(output, uint32_t(port), message); }

void flush_hook(void* output, uint64_t a, uint64_t b) {
  fadercc_flush_pending(output);
  stock_flush(output, a, b);
}

void install_menu(uintptr_t base) {
  fadercc_use_menu({stock_fn<void (*)(void*, const char*)>(base, SYM_stock_string_make),
                    stock_fn<void (*)(void*)>(base, SYM_stock_string_free),
                    stock_fn<void (*)(void*, const void*, int)>(base, SYM_stock_fader_row_make),
                    stock_fn<void (*)(void*, void*)>(base, SYM_stock_fader_rows_emplace)});
  // The selection capture goes in first. If it fails, the show sites stay unpatched, so no row
  // appears whose selection nobody would handle.
  if (install_capture(stock_addr(base, SYM_stock_fader_menu_select), reinterpret_cast<const void*>(fadercc_select),
                      "fadercc_select") != 0) {
    bkn_log("fadercc: menu select hook failed -- no MIDI CC row\n");
    return;
  }
  const uintptr_t rows = stock_addr(base, SYM_stock_fader_menu_rows);
  const struct {
    stock_call call;
    const char* name;
  } sites[] = {{CALL_fadercc_show1, "fadercc_show1"}, {CALL_fadercc_show2, "fadercc_show2"},
               {CALL_fadercc_show3, "fadercc_show3"}};
  int hooked = 0;
  // Each site is patched on its own; one that fails is left out of the count and the others still
  // get the row.
  for (const auto& s : sites)
    if (install_call_redirect(base + this_build.call[s.call].site, rows, reinterpret_cast<const void*>(fadercc_show),
                              s.name) == 0)
      hooked++;
  bkn_log("fadercc: menu hooks, %d of 3 show sites\n", hooked);
}

}  // namespace

int32_t fadercc_current_port() {
  uintptr_t project = padroute_project();
  uintptr_t track = project ? uintptr_t(peek_ptr(project + L::project_current_track)) : 0;
  if (!track) return kFaderccNoPort;
  // The port is read from the value inside the track's MIDI out cell, and an unreadable cell gives
  // the same answer as no track.
  return int32_t(peek_u32(track + L::track_midi_out + L::value_cell_value, uint32_t(kFaderccNoPort)));
}

void fadercc_init(uintptr_t base) {
  // This runs on every call, ahead of the once-only guard below. Controllers other than the fader
  // get 0.
  dispatch_join(cc_row::fadercc_cc, [](const cc_event& e) { return e.k == kFaderController ? fadercc_cc(e.v) : 0; });
  static bool done;
  if (done) return;
  done = true;
  btnled_up().fadercc_led_ok.fill(fadercc_led_ok);
  btnled_up().fadercc_last.fill(fadercc_last);
  // The send function and the module's table are bound before the flush wrap goes in, because
  // flush_hook reaches both as soon as it runs.
  stock_send = stock_fn<decltype(stock_send)>(base, SYM_stock_midi_send);
  fadercc_use({coarse_ms, fadercc_current_port, faderstep_menu_acts, btnled_fader_led, send});
  stock_flush = stock_wrap(base, SYM_stock_midi_flush, flush_hook, "fadercc_flush");
  // On failure the flush flag stays 0, so fadercc_cc takes no moves, and the menu hooks are not
  // installed either.
  if (!stock_flush) {
    bkn_log("fadercc: flush wrap failed -- FADER MIDI CC off\n");
    return;
  }
  fadercc_set_flush(1);
  bkn_log("fadercc: flush wrap installed\n");
  install_menu(base);
}
