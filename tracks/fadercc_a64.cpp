// Fader MIDI CC's hooks: the wrap on the stock MIDI flush, the FADER menu's selection capture
// and its three show sites.
#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/padroute.h"
#include "core/patch.h"
#include "core/peek.h"
#include "sequencer/faderstep.h"
#include "tracks/fadercc.h"
#include "ui/btnled.h"

namespace {

uint32_t coarse_ms() { return now_ms(); }

int install_menu(uintptr_t base) {
  fadercc_use_menu({stock_fn<void (*)(void*, const char*)>(base, SYM_stock_string_make),
                    stock_fn<void (*)(void*)>(base, SYM_stock_string_free),
                    stock_fn<void (*)(void*, const void*, int)>(base, SYM_stock_fader_row_make),
                    stock_fn<void (*)(void*, void*)>(base, SYM_stock_fader_rows_emplace)});
  if (install_capture(stock_addr(base, SYM_stock_fader_menu_select), reinterpret_cast<const void*>(fadercc_select),
                      "fadercc_select") != 0) {
    bkn_log("fadercc: menu select hook failed -- no MIDI CC row\n");
    return 0;
  }
  const uintptr_t rows = stock_addr(base, SYM_stock_fader_menu_rows);
  const struct {
    stock_call call;
    const char* name;
  } sites[] = {{CALL_fadercc_show1, "fadercc_show1"}, {CALL_fadercc_show2, "fadercc_show2"},
               {CALL_fadercc_show3, "fadercc_show3"}};
  int hooked = 0;
  for (const auto& s : sites)
    if (install_call_redirect(base + this_build.call[s.call].site, rows, reinterpret_cast<const void*>(fadercc_show),
                              s.name) == 0)
      hooked++;
  bkn_log("fadercc: menu hooks, %d of 3 show sites\n", hooked);
  return 1;
}

}  // namespace

void fadercc_init(uintptr_t base) {
  static bool done;
  if (done) return;
  done = true;
  fadercc_use({coarse_ms, nullptr, faderstep_menu_acts, btnled_fader_led, nullptr});
  fadercc_set_flush(1);
  install_menu(base);
}
