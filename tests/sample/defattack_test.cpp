// Default attack over a fake program: which pads a project load, a new sample and a pad reset
// write, compared bit for bit, within the first 128 pads.
#include "sample/defattack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/builds/layout.h"
#include "tests/fake_object.h"

namespace L = stock_layout;

namespace {

constexpr int kAttack = 519;

struct fake_pad {
  fake_object<L::instr_layer_samples + 64> instr;
  std::unique_ptr<float[]> params{new float[1200]()};
};

struct fake_program {
  fake_object<64> object;
  std::vector<std::unique_ptr<fake_pad>> pads;
  std::vector<uintptr_t> list;
  explicit fake_program(size_t n) {
    for (size_t i = 0; i < n; i++) {
      pads.push_back(std::make_unique<fake_pad>());
      pads.back()->instr.put(L::instr_params, uintptr_t(pads.back()->params.get()) - L::params_values);
      list.push_back(pads.back()->instr.at());
    }
    object.put(L::program_pads_begin, uintptr_t(list.data()));
    object.put(L::program_pads_end, uintptr_t(list.data() + list.size()));
  }
  float& attack(size_t pad) { return pads[pad]->params[kAttack]; }
};

fake_program* program;
int setting = 64;
std::vector<int> written;

void write(uintptr_t g, int pad, int id, float value) {
  ASSERT_EQ(g, program->object.at());
  ASSERT_EQ(id, kAttack);
  written.push_back(pad);
  program->attack(size_t(pad)) = value;
}

defattack_stock stock_of() {
  defattack_stock s{};
  s.post = [](void (*invoker)(void*), uint64_t captured) { invoker(&captured); };
  s.write_param = write;
  s.setting = [] { return setting; };
  s.drum_tracks = [](uintptr_t tracks[16]) {
    tracks[0] = program->object.at();
    return 1;
  };
  s.track_program = [](uintptr_t track) { return track; };
  s.current_program = [] { return program->object.at(); };
  s.pad_instr = [](int pad) { return size_t(pad) < program->list.size() ? program->list[size_t(pad)] : uintptr_t(0); };
  return s;
}

// The program and setting the fake stock answers with; its table, for a test to change.
defattack_stock* use(fake_program* g, int attack) {
  static defattack_stock s;
  s = stock_of();
  program = g;
  setting = attack;
  written.clear();
  defattack_use(&s);
  return &s;
}

TEST(DefaultAttack, AProjectLoadWritesEmptyPadsNotAlreadyAtTheValue) {
  fake_program g(6);
  use(&g, 64);
  const float value = 64.0f / 127;
  g.pads[0]->instr.put(L::instr_layer_samples, uintptr_t(0x5a00));  // holds a sample
  g.attack(2) = value;                                               // already there
  g.attack(3) = std::nextafter(value, 1.0f);                         // one step off
  g.pads[4]->instr.put(L::instr_params, uintptr_t(0));              // no readable block
  defattack_loaded();
  EXPECT_EQ(written, (std::vector<int>{1, 3, 5}));
  EXPECT_EQ(g.attack(1), value);
  written.clear();
  defattack_loaded();
  EXPECT_TRUE(written.empty()) << "a second load finds every pad at the value";

  setting = -1;
  g.attack(1) = 0;
  defattack_loaded();
  defattack_on_load(1);
  defattack_after_reset(g.list[1]);
  EXPECT_TRUE(written.empty()) << "Off changes nothing";
}

TEST(DefaultAttack, OnlyTheFirst128PadsAreWritten) {
  fake_program g(130);
  use(&g, 10);
  defattack_loaded();
  EXPECT_EQ(written.size(), 128u);
  written.clear();
  defattack_after_reset(g.list[129]);  // beyond the first 128 entries
  defattack_after_reset(g.list[7]);
  defattack_on_load(128);
  EXPECT_EQ(written, (std::vector<int>{7}));
  EXPECT_EQ(g.attack(7), 10.0f / 127);
}

// A build whose parameter write did not bind: nothing is posted or called.
TEST(DefaultAttack, WithoutTheWriteFunctionNothingRuns) {
  fake_program g(4);
  defattack_stock* s = use(&g, 64);
  s->write_param = nullptr;
  static int posts;
  s->post = [](void (*invoker)(void*), uint64_t captured) {
    posts++;
    invoker(&captured);
  };
  defattack_after_reset(g.list[1]);
  defattack_on_load(1);
  defattack_loaded();
  EXPECT_EQ(posts, 0);
  EXPECT_EQ(g.attack(1), 0.0f);
}

}  // namespace
