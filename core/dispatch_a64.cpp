// The chains on the device: the stock answers the core's own steps read. The rows are joined by
// the wiring (the floors below the features) and by the feature modules' installers.
#include "core/context.h"
#include "core/dispatch.h"
#include "core/init.h"

namespace {

stock_post_fn stock_post() { return reinterpret_cast<stock_post_fn>(core_stock_cells()->post_to_ui); }

const dispatch_stock kStock = {
    stock_post,
    context_question_active,
    context_sample_select_active,
    context_sample_mode_active,
    context_note_repeat_active,
    context_other_screen_active,
    context_smode_object,
    context_fsel_object,
    context_setter_object,
};

}  // namespace

void dispatch_init() { dispatch_use_stock(&kStock); }
