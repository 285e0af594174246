// Test helper: the step screen's fake project with what the step edits reach besides: the
// command host, the stock erase, undo groups, the Time Correct holder and quantiser, and the
// AutomationEraser with its current object.
#pragma once
#include "tests/core/log_capture.h"
#include "tests/sequencer/stepscr/stepscr_world.h"

namespace edit {

namespace L = stock_layout;
using ::world::run_posted;

struct edit_world : ::world::world {
  fake_object<64> host, quantiser, holder;
  fake_object<512> eraser;
  fake_object<32> pad_context, eraser_current;
  int groups_open = 0, groups_closed = 0, erases = 0;
  std::string erase_name;
  std::vector<std::string> groups;
  std::vector<int> time_corrects;
  int save_hooked = 1;
  bool filter_bound = true;
  stepscr_env env{};

  static edit_world& now() { return *static_cast<edit_world*>(::world::current); }

  edit_world() {
    queue_posts();
    controller.put<uintptr_t>(L::stepedit_list, list().addr());
    controller.put<uintptr_t>(L::stepedit_clip, list().addr());
    host.put<uintptr_t>(L::host_manager, 0x4000);
    controller.put<uintptr_t>(L::stepedit_host, host.at());
    controller.put<int64_t>(L::stepedit_note_ticks, 240);
    controller.put<uintptr_t>(L::stepedit_quantiser, quantiser.at());
    controller.put<uintptr_t>(L::stepedit_tc_holder, holder.at());
    time_correct(5);
    stock_add_event();
    stock_replace_event();
    fns.erase_events = [](uintptr_t, uintptr_t list, const stock_filter_closure* filter,
                          const void* name) -> stock_cmd_ref {
      edit_world& w = now();
      w.erase_name = ::world::get_string(name);
      auto& events = reinterpret_cast<test_list*>(list)->tree();
      size_t before = events.size();
      for (auto it = events.begin(); it != events.end();)
        it = filter->invoker(filter->payload, uintptr_t(it->b)) & 1 ? events.erase(it) : std::next(it);
      if (events.size() == before) return {0, 0};
      w.erases++;
      return {1, 2};
    };
    fns.group_begin = [](void* record, uintptr_t, const void* name, const void*) {
      now().groups.push_back(::world::get_string(name));
      now().groups_open++;
      memset(record, 0x5a, 24);
    };
    fns.group_end = [](void*) { now().groups_closed++; };
    fns.set_time_correct = [](uintptr_t at, int value) {
      edit_world& w = now();
      EXPECT_EQ(at, w.holder.at() + L::tcholder_setter_this);
      w.time_corrects.push_back(value);
      w.time_correct(value);
    };
    // the stock's erase-by-pad test: an automation point on the note of the record's pad, of the
    // one parameter id the record names
    fns.erase_filter_match = [](const void* filter, uintptr_t event) {
      const auto* r = static_cast<const unsigned char*>(filter);
      const int32_t *begin, *end;
      memcpy(&begin, r + L::efilter_ids_begin, 8);
      memcpy(&end, r + L::efilter_ids_end, 8);
      uintptr_t program;
      int32_t pad;
      memcpy(&program, r + L::efilter_program, 8);
      memcpy(&pad, r + L::efilter_pad, 4);
      test_event e;
      memcpy(e.b, reinterpret_cast<const void*>(event), L::ev_size);
      int32_t note;
      memcpy(&note, reinterpret_cast<const unsigned char*>(program) + L::program_pad_notes + 4 * size_t(pad), 4);
      return int(end == begin + 1 && e.b[L::ev_kind] == 2 && e.get<int32_t>(L::ev_target) == note &&
                 e.get<int32_t>(L::ev_param) == *begin);
    };
    stepscr_use_fns(&fns);
    eraser.put<uintptr_t>(L::eraser_context, host.at());
    eraser.put<uintptr_t>(L::eraser_current, eraser_current.at());
    eraser_current.put<uintptr_t>(L::ecur_program, track().program.at());
    eraser_current.put<uintptr_t>(L::ecur_clip, list().addr());
    env.eraser = [] { return now().eraser.at(); };
    env.save_hooked = [] { return now().save_hooked; };
    stepscr_use_env(&env);
  }
  ~edit_world() { stepscr_use_env(nullptr); }

  // The stock Time Correct value, its step length and the quantiser's divisions.
  void time_correct(int value) {
    static constexpr int kDivisions[] = {1, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96};
    holder.put<int32_t>(L::tcholder_value, value);
    quantiser.put<float>(L::quant_divisions, float(kDivisions[value]));
    step_ticks(3840 / kDivisions[value]);
  }
  // The notes of a note number in the current list, by tick.
  std::vector<int64_t> ticks(int note) { return list().note_ticks(note); }
};

// An undo-step text's words as the stock gets them: joined by no-break spaces.
inline std::string nb(std::string s) {
  for (size_t at; (at = s.find(' ')) != std::string::npos;) s.replace(at, 1, "\xc2\xa0");
  return s;
}

inline void post(step_job j) {
  ASSERT_EQ(stepscr_job_post(j), 1);
  run_posted();
}

// A selection job of that type: rows, steps first..last, on bank 0.
inline step_job selection(int type, int rows, int first, int last) {
  step_job j{};
  j.type = type;
  j.rows = rows;
  j.first = first;
  j.last = last;
  j.sel_bank = 0;
  return j;
}

}  // namespace edit
