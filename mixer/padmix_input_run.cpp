// The library's side of the Pad Mix handlers: what they see and where their work goes.
#include <cstdio>
#include <atomic>

#include "core/bklog.h"
#include "core/dispatch.h"
#include "core/peek.h"
#include "mixer/padmix.h"
#include "mixer/padmix_input.h"

namespace {

// Supplies the Pad Mix handlers with their table of callbacks and keeps the parser that the B1
// relay needs. padmix_in_relay_parser stores the pointer and relay_b1 loads it again for each
// relay; the atomic lets the two run on different threads.
std::atomic<void*> g_parser{nullptr};

void view(padmix_in_view* out) { *out = padmix_in_view{}; }
void act(padmix_act, int, int) {}
void relay_b1(int v) { bkn_button_to_stock(g_parser.load(), 12, v); }
void post(int job) { padmix_job_done(job); }
void set_row(int) {}
void list_step(int) {}
void cc_act(int, int, int, int, int) {}
void erase_post(int, int) { padmix_job_done(PMJ_ERASE); }

constexpr padmix_in_env kEnv = {
    .view = view,
    .now = now_ms,
    .act = act,
    .relay_b1 = relay_b1,
    .post = post,
    .mixview_note = nullptr,
    .mixview_cc = nullptr,
    .mixview_erase = nullptr,
    .set_row = set_row,
    .list_step = list_step,
    .cc_act = cc_act,
    .erase_post = erase_post,
    .msel_press = nullptr,
    .msel_release = nullptr,
};

}  // namespace

void padmix_in_relay_parser(void* parser) {
  // A null parser is ignored, so the last one stored stays in use.
  if (parser) g_parser.store(parser);
}

const padmix_in_env* padmix_in_env_default() { return &kEnv; }
