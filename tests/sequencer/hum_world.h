// Test helper: one drum track of the step-screen world set up for humanize and note mutes, with
// the stock's Replace Event and an undo group that records its names.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "sequencer/stepscr/stepscr_humanize.h"
#include "tests/sequencer/stepscr/stepscr_world.h"

struct hum_world : world::world {
  fake_object<64> host;
  std::vector<std::string> names;
  hum_world() {
    namespace L = stock_layout;
    queue_posts();
    controller.put<uintptr_t>(L::stepedit_list, list().addr());
    controller.put<uintptr_t>(L::stepedit_clip, list().addr());
    controller.put<uintptr_t>(L::stepedit_host, host.at());
    host.put<uintptr_t>(L::host_manager, 0x4000);
    stock_replace_event();
    fns.group_begin = [](void* record, uintptr_t, const void* name, const void*) {
      static_cast<hum_world*>(::world::current)->names.push_back(::world::get_string(name));
      memset(record, 0x5a, 24);
    };
    fns.group_end = [](void*) {};
    stepscr_use_fns(&fns);
    stepscr_humanize_reset();
  }
  std::vector<test_event> events() { return {list().tree().begin(), list().tree().end()}; }
  void set_events(const std::vector<test_event>& v) {
    list().tree().clear();
    for (const test_event& e : v) list().add(e);
  }
};

inline step_job humanize_job(int series, int variation, bool cancel = false) {
  step_job j{};
  j.type = JOB_HUMANIZE;
  j.count = series;
  j.flag = cancel;
  int32_t values[6] = {60, 40, 30, 50, variation, 0};
  memcpy(j.humanize, values, sizeof values);
  j.bar_ticks = 3840;
  j.sel_bank = -1;
  return j;
}
