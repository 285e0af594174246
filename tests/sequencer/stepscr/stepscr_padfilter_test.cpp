// A pad's parameter event goes with the pad only when the stock erase test takes the record the
// filter hands it, in either build's record form: a list of ids, or stock 1.3.0's one id.
#include <gtest/gtest.h>

#include "tests/sequencer/stepscr/stepscr_edit_world.h"

namespace {

using namespace edit;

int record_id_alone;

// The stock's erase-by-pad test reading the record in the form of the build it stands for: an
// automation point of the record's parameter on the note of the record's pad.
int stock_test(const void* filter, uintptr_t event) {
  const auto* r = static_cast<const unsigned char*>(filter);
  int32_t id;
  if (record_id_alone) {
    memcpy(&id, r + L::efilter_id, 4);
  } else {
    const int32_t *begin, *end;
    memcpy(&begin, r + L::efilter_ids_begin, 8);
    memcpy(&end, r + L::efilter_ids_end, 8);
    if (end != begin + 1) return 0;
    id = *begin;
  }
  uintptr_t program;
  int32_t pad, note;
  memcpy(&program, r + L::efilter_program, 8);
  memcpy(&pad, r + L::efilter_pad, 4);
  memcpy(&note, reinterpret_cast<const unsigned char*>(program) + L::program_pad_notes + 4 * size_t(pad), 4);
  test_event e;
  memcpy(e.b, reinterpret_cast<const void*>(event), L::ev_size);
  return int(e.b[L::ev_kind] == L::ev_kind_point && e.get<int32_t>(L::ev_target) == note &&
             e.get<int32_t>(L::ev_param) == id);
}

}  // namespace

TEST(PadFilter, AParameterEventGoesWithItsPadInEitherRecordForm) {
  constexpr int kPadLevel = 1100;
  for (int id_alone : {0, 1}) {
    edit_world w;
    w.fns.erase_filter_match = stock_test;
    stepscr_use_fns(&w.fns);
    record_id_alone = id_alone;
    const uintptr_t program = w.track().program.at();
    stepscr_pad_filter a01, a02;
    ASSERT_EQ(stepscr_pad_filter_make(&a01, program, 0, INT64_MIN, INT64_MAX, nullptr), 1);
    ASSERT_EQ(stepscr_pad_filter_make(&a02, program, 1, INT64_MIN, INT64_MAX, nullptr), 1);
    test_event point = test_point(480, kPadLevel, 36), note = test_note(0, 36);
    EXPECT_EQ(stepscr_pad_filter_match_in(a01, uintptr_t(point.b), id_alone), 1) << id_alone;
    EXPECT_EQ(stepscr_pad_filter_match_in(a02, uintptr_t(point.b), id_alone), 0) << "A02 plays 37: " << id_alone;
    EXPECT_EQ(stepscr_pad_filter_match_in(a01, uintptr_t(note.b), id_alone), 1) << id_alone;
    w.fns.erase_filter_match = nullptr;
    stepscr_use_fns(&w.fns);
    EXPECT_EQ(stepscr_pad_filter_match_in(a01, uintptr_t(point.b), id_alone), 0) << "no stock test: " << id_alone;
  }
}
