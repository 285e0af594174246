// The Audio note mute's installer: the stock release functions, kept once their prologues are
// the build's, and the wrap of the stock event dispatch that asks the filter first.
#include "core/a64.h"
#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/patch.h"
#include "core/peek.h"
#include "core/settings.h"
#include "sequencer/notechoke.h"

namespace {

using dispatch_fn = uint64_t(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t);
dispatch_fn* stock_dispatch;
notechoke_stock stock;

bool begins_with(uintptr_t base, stock_sym s, uint32_t word) {
  return stock_has(s) && peek_u32(stock_addr(base, s), 0) == word;
}

uintptr_t return_site(stock_call c) { return stock_has_call(c) ? this_build.call[c].site + 4 : 0; }

// The dispatch's arguments: the second is handed on to the release, the third is the target
// (a track player), the fifth the event. The export's filter may keep the event back.
uint64_t export_dispatch_hook(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5,
                              uint64_t a6) {
  notechoke_event(uintptr_t(__builtin_return_address(0)), a1, a2, a4);
  if (notechoke_up().dispatch_filter.call_or(0, uintptr_t(a2), uintptr_t(a4))) return 0;
  return stock_dispatch(a0, a1, a2, a3, a4, a5, a6);
}

}  // namespace

int notechoke_dispatch_wrapped() { return stock_dispatch != nullptr; }

void notechoke_init(uintptr_t base) {
  if (!begins_with(base, SYM_stock_voice_release, A64_BTI_C) || !begins_with(base, SYM_stock_release_prep, A64_BTI_C) ||
      !begins_with(base, SYM_stock_post_event, A64_PACIASP)) {
    bkn_log("notechoke: prologue mismatch -- Audio note mute off\n");
    return;
  }
  stock = {base,
           stock_fn<void(uintptr_t, int, int, float)>(base, SYM_stock_voice_release),
           stock_fn<void(uintptr_t)>(base, SYM_stock_release_prep),
           stock_fn<void(uintptr_t, int, int, uintptr_t, uintptr_t)>(base, SYM_stock_post_event),
           {return_site(CALL_notechoke1), return_site(CALL_notechoke2), return_site(CALL_notechoke3)},
           stock_vtable(base, VT_DrumProgram),
           this_build.traits.drum_voices,
           this_build.traits.note_258_no_pad,
           settings_mute_type};
  notechoke_start(&stock);
  if (stock_has(SYM_stock_event_dispatch))
    stock_dispatch = stock_wrap(base, SYM_stock_event_dispatch, export_dispatch_hook, "export_dispatch");
}
