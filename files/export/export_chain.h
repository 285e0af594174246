// The export chain on the stock UI thread (export_chain_a64.cpp): the name step, the checks and
// the plan, the jobs the stock render engine renders one after another, their verification and
// the messages; the render report wrap and the screen thread's two timers post into it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/peek.h"

// Binds the stock calls; `report` is the stock progress report the wrap calls through.
// `filtered`: the dispatch wrap is there, so a stem render's filter can drop mute events.
void export_chain_init(uintptr_t base, stock_post_fn post, int (*report)(uintptr_t, int, int, float), bool filtered);
// After the B3 press: the name step, posted to the stock UI thread.
void export_name_step_post();
// One screen-thread cycle: the sequence-switch wait and the next-render timer.
void export_chain_timers();
// The wrap of the stock progress report (any thread the engine reports on).
int export_done_hook(uintptr_t engine, int status, int value, float fraction);
// The project name from the loaded-project path file, "" when never saved (export_a64.cpp).
void export_project_name(char* out, size_t size);
