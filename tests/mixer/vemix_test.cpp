// The Vintage Emulator's dry/wet blend through its wrap, over a fake processor whose wet
// signal differs per channel, and the duck fix's group cycles.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/stock_audio.h"
#include "log_capture.h"
#include "mixer/duckfix.h"
#include "mixer/vemix.h"

namespace {

struct fake_proc {
  const void* vtable = nullptr;
  int32_t state = 2;
  float mix = 0.92f;
  bool empties = false;  // the stock leaves (or makes) the block empty
};
float get(uintptr_t p, int i) { return i == 1 ? reinterpret_cast<fake_proc*>(p)->mix : -1.0f; }
// Wet: channel c becomes 3 - c times its input plus one, so a swapped or dry channel shows.
void process(uintptr_t p, uintptr_t b, long arg) {
  auto* block = reinterpret_cast<stock_audio_block*>(b);
  EXPECT_EQ(arg, 77);
  if (reinterpret_cast<fake_proc*>(p)->empties) {
    block->flags |= 1;
    return;
  }
  for (uint32_t c = 0; c < block->channels; c++)
    for (int i = 0; i < block->frames; i++) block->buffers[c][i] = float(3 - int(c)) * block->buffers[c][i] + 1;
}
const vemix_stock kStock{get, process, offsetof(fake_proc, state), offsetof(stock_audio_block, channels),
                         offsetof(stock_audio_block, frames), offsetof(stock_audio_block, flags),
                         offsetof(stock_audio_block, buffers)};

struct block {
  std::vector<std::vector<float>> ch;
  std::vector<float*> ptrs;
  stock_audio_block b{};
  block(int channels, int frames) : ch(size_t(channels), std::vector<float>(size_t(frames))) {
    for (size_t c = 0; c < ch.size(); c++)
      for (size_t i = 0; i < ch[c].size(); i++) ch[c][i] = 0.01f * float(i) - 0.2f * float(c);
    for (auto& c : ch) ptrs.push_back(c.data());
    b = {uint32_t(channels), frames, 0, ptrs.data()};
  }
};

class Vemix : public testing::Test {
 protected:
  void SetUp() override { vemix_use(&kStock); }
  void TearDown() override { vemix_use(nullptr); }
};

}  // namespace

// Per sample, out = x wet + (1 - x) dry on the first two channels; about 0.92 is the stock's
// own (fully wet) sound, as is a processor not in a running state.
TEST_F(Vemix, BlendsPerSample) {
  struct {
    float mix;
    int32_t state;
    float x;  // the wet share expected
  } cases[] = {{0.5f, 2, 0.5f}, {0.0f, 1, 0.0f}, {-0.3f, 3, 0.0f}, {0.25f, 2, 0.25f}, {0.92f, 2, 1.0f},
               {0.9196f, 2, 1.0f}, {0.9195f, 2, 0.9195f}, {0.5f, 0, 1.0f}, {0.5f, 4, 1.0f}, {1.5f, 2, 1.0f}};
  for (auto& c : cases) {
    fake_proc p;
    p.mix = c.mix, p.state = c.state;
    block b(3, 64), dry(3, 64);
    vemix_process(uintptr_t(&p), uintptr_t(&b.b), 77);
    for (int ch = 0; ch < 2; ch++)
      for (int i = 0; i < 64; i++) {
        float d = dry.ch[size_t(ch)][size_t(i)], wet = float(3 - ch) * d + 1;
        ASSERT_NEAR(b.ch[size_t(ch)][size_t(i)], c.x * wet + (1 - c.x) * d, 1e-6) << c.mix << " ch " << ch << " " << i;
      }
    EXPECT_FLOAT_EQ(b.ch[2][5], 1 * dry.ch[2][5] + 1) << "a third channel keeps the stock output";
  }
}

TEST_F(Vemix, OutOfRangeBlocksAndEmptyOnes) {
  fake_proc p;
  p.mix = 0.5f;
  block big(2, 2048), dry(2, 2048);
  vemix_process(uintptr_t(&p), uintptr_t(&big.b), 77);
  EXPECT_FLOAT_EQ(big.ch[0][2047], 3 * dry.ch[0][2047] + 1) << "2048 frames: the stock alone";
  // an empty block the effect leaves empty stays empty and untouched
  p.empties = true;
  block e(2, 16);
  e.b.flags = 1;
  vemix_process(uintptr_t(&p), uintptr_t(&e.b), 77);
  EXPECT_EQ(e.b.flags & 1, 1);
  EXPECT_FLOAT_EQ(e.ch[0][3], 0.03f);
  // sound the effect reports empty: its wet part is silence
  block s(2, 16), sdry(2, 16);
  vemix_process(uintptr_t(&p), uintptr_t(&s.b), 77);
  EXPECT_EQ(s.b.flags & 1, 0);
  EXPECT_FLOAT_EQ(s.ch[1][9], 0.5f * sdry.ch[1][9]);
  // mono: the one channel blends
  p.empties = false;
  block m(1, 8), mdry(1, 8);
  vemix_process(uintptr_t(&p), uintptr_t(&m.b), 77);
  EXPECT_FLOAT_EQ(m.ch[0][4], 0.5f * (3 * mdry.ch[0][4] + 1) + 0.5f * mdry.ch[0][4]);
}

namespace {
std::vector<int> fill_answers;
std::vector<std::string> fills;
int fake_fill(uintptr_t base, uintptr_t kfx, uint32_t uid, int slot, int param, const char* label) {
  char t[96];
  snprintf(t, sizeof t, "%#lx %#lx %08x K%d p%d %s", (unsigned long)base, (unsigned long)kfx, uid, slot + 1, param, label);
  fills.push_back(t);
  int r = fill_answers.empty() ? 0 : fill_answers.front();
  if (!fill_answers.empty()) fill_answers.erase(fill_answers.begin());
  return r;
}
}  // namespace

// K2 "Mix" on the Vintage Emulator's row: tried again while the fill answers 0, given up silently
// on a refusal, logged once on success; nothing without a Knob FX object or a load address.
TEST(VemixKfx, FillsOnceThenStops) {
  vemix_use_fill(fake_fill);
  struct {
    const char* name;
    std::vector<int> answers;
    size_t fills;
    int logged;
  } cases[] = {{"later, then filled", {0, 0, 1}, 3, 1}, {"refused", {-1}, 1, 0}};
  for (const auto& c : cases) {
    size_t logged_before = log_lines("vemix: Knob FX Vintage Emulator K2 = Mix\n").size();
    fills.clear();
    fill_answers = c.answers;
    vemix_keep_base(0);
    vemix_kfx(0x500);
    vemix_keep_base(0x1000);
    vemix_kfx(0);
    EXPECT_TRUE(fills.empty()) << c.name;
    for (int k = 0; k < 5; k++) vemix_kfx(0x500);
    ASSERT_EQ(fills.size(), c.fills) << c.name;
    EXPECT_EQ(fills[0], "0x1000 0x500 56494e54 K2 p1 Mix") << c.name;
    EXPECT_EQ(log_lines("vemix: Knob FX Vintage Emulator K2 = Mix\n").size() - logged_before, size_t(c.logged)) << c.name;
  }
  vemix_keep_base(0);
  vemix_use_fill(nullptr);
}

namespace {

struct shared_flags {
  uint8_t active[8], done[8];
};
struct instance {
  int32_t group;
  shared_flags* shared;
};
const duckfix_layout kDuck{offsetof(instance, group), offsetof(instance, shared), offsetof(shared_flags, active),
                           offsetof(shared_flags, done)};

}  // namespace

// The cycle of a group completes at an instance's second call or at the 65th caller; other
// groups, other shared objects and inactive cycles keep their own records.
TEST(Duckfix, CyclesComplete) {
  duckfix_use(&kDuck);
  duckfix_reset_for_tests();
  shared_flags s{}, other{};
  s.active[0] = s.active[1] = s.active[2] = 1;
  instance a{0, &s}, b{0, &s}, c{1, &s}, lone{2, &s};
  duckfix_call(uintptr_t(&a));
  duckfix_call(uintptr_t(&c));
  duckfix_call(uintptr_t(&b));
  EXPECT_EQ(s.done[0], 0);
  duckfix_call(uintptr_t(&a));  // a again: its group's cycle is done
  EXPECT_EQ(s.done[0], 1);
  EXPECT_EQ(s.done[1], 0) << "another group's record is its own";
  duckfix_call(uintptr_t(&c));
  EXPECT_EQ(s.done[1], 1);
  // one instance alone: done at its second call of each active cycle
  duckfix_call(uintptr_t(&lone));
  EXPECT_EQ(s.done[2], 0);
  duckfix_call(uintptr_t(&lone));
  EXPECT_EQ(s.done[2], 1);
  s.done[2] = s.active[2] = 0;  // the stock ends the cycle, and starts the next at the next call
  duckfix_call(uintptr_t(&lone));
  s.active[2] = 1;
  EXPECT_EQ(s.done[2], 0);
  duckfix_call(uintptr_t(&lone));
  EXPECT_EQ(s.done[2], 1);
  // 64 different callers fill the record: the next one completes the cycle
  other.active[3] = 1;
  std::vector<instance> many(65, instance{3, &other});
  for (int i = 0; i < 64; i++) duckfix_call(uintptr_t(&many[size_t(i)]));
  EXPECT_EQ(other.done[3], 0);
  duckfix_call(uintptr_t(&many[64]));
  EXPECT_EQ(other.done[3], 1);
  // an inactive cycle, a bad group or no shared object: nothing is set
  shared_flags idle{};
  instance x{4, &idle}, bad{9, &s}, none{0, nullptr};
  for (int i = 0; i < 3; i++) duckfix_call(uintptr_t(&x)), duckfix_call(uintptr_t(&bad)), duckfix_call(uintptr_t(&none));
  EXPECT_EQ(idle.done[4], 0);
  duckfix_use(nullptr);
}
