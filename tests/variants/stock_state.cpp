#include "tests/variants/stock_state.h"

#include "core/builds/build.h"
#include "core/context.h"
#include "core/sfa.h"

fake_stock stock;

uintptr_t context_fsel_object() { return stock.fsel; }
uintptr_t context_sfa_object() { return 0; }
uintptr_t sfa_object() { return stock.sfa; }
int context_sample_select_active() { return stock.sample_select; }
int context_other_screen_active(uintptr_t) { return stock.other_screen; }
int context_selected_is_audio() { return stock.audio; }
int context_message_active() { return stock.message; }

// The font lies at offset 0 from the "stock base" the tests pass: the font file's bytes.
const stock_build this_build{};
