// A pad event copy that cannot read its source, or could not add what it erased, leaves the
// destination pads' events as they were.
#include <gtest/gtest.h>

#include "tests/sequencer/stepscr/stepscr_edit_world.h"

namespace {

using namespace edit;

struct copy_world : edit_world {
  copy_world() {
    add_track();
    fns.sequence_at = [](uintptr_t, int i) { return i == 0 ? ::world::current->sequence.at() : uintptr_t(0); };
    fns.evset_insert = [](void*, uintptr_t) {};
    fns.evset_find = [](void* set, const void*) { return uintptr_t(set) + L::evset_header; };
    stepscr_use_fns(&fns);
    add(test_note(0, 36), 0);  // the source pad, A01 of track 1
    add(test_note(480, 36), 1);  // the destination pad, A01 of track 2
  }
  int copy() {
    const uint64_t pads[2] = {1, 0};
    return stepscr_copy_pad_events(host.at(), track(0).track.at(), track(0).program.at(), 0, track(1).track.at(),
                                   track(1).program.at(), pads, 1, nullptr, nullptr, nullptr);
  }
};

}  // namespace

TEST(PadEventCopy, AnUnreadableSourceOrAMissingAddKeepsTheDestination) {
  struct {
    const char* what;
    int64_t source_count;  // 0: the list's own
    bool insert_bound;
    int result;
  } cases[] = {
      {"a negative source count", -1, true, 0},
      {"a count past a million", 1000001, true, 0},
      {"no set insert", 0, false, -1},
  };
  for (auto c : cases) {
    copy_world w;
    if (c.source_count) w.list(0).put_count(c.source_count);
    if (!c.insert_bound) w.fns.evset_insert = nullptr;
    EXPECT_EQ(w.copy(), c.result) << c.what;
    EXPECT_EQ(w.list(1).note_ticks(36), std::vector<int64_t>{480}) << c.what;
    w.list(0).put_count(int64_t(w.list(0).tree().size()));
  }
}
