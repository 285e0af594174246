// Rear+USB over a fake stock: the input tap's conditions and mix, the Source knobs' ranges, the
// choice conversions and the refresh from the Tuner.
#include "audio/rearusb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/builds/layout.h"
#include "core/settings.h"
#include "tests/core/log_capture.h"

namespace L = stock_layout;

namespace {

// The stock objects, laid out as the build's layout says.
struct methods {
  // The two unused slots put convert third, at the offset that the static_assert below compares
  // with the layout.
  const void* unused[2];
  float (*convert)(const void*, float);
};
struct props_t {
  int32_t selection;
};
// The code under test can't name these test-local types, so it finds their fields through the
// layout's offsets alone. The order and types of the fields matter here, not their names.
struct knob_t {
  const methods* m;
  double min, max;
  float cell;
};
struct converter_t {
  const methods* m;
  const void* param;
};
struct param_t {
  double range[4];
  converter_t converter;
  float cell;
};
struct page_t {
  props_t* props;
  void* source;
};
// These checks stop the build when a fake drifts from the layout constants. Without them the tests
// would hand over objects whose fields are read and written at the wrong places.
static_assert(offsetof(knob_t, min) == L::knob_min && offsetof(knob_t, max) == L::knob_max &&
              offsetof(knob_t, cell) == L::knob_cell && offsetof(methods, convert) == L::methods_convert);
static_assert(offsetof(param_t, range) == L::srparam_range && offsetof(param_t, converter) == L::srparam_converter &&
              offsetof(param_t, cell) == L::srparam_cell);
static_assert(offsetof(page_t, props) == L::page_props && offsetof(page_t, source) == L::page_source);

float pass_through(const void*, float v) { return v; }
// Dividing by 8 turns choice 8 into 1.0 and choice 1 into 0.125. Both are exact in a float, so the
// tests can compare cells for equality.
float normalise(const void*, float v) { return v / 8; }
const methods kPlain{{}, pass_through}, kNormalise{{}, normalise};

// The lambdas in kStock capture nothing, so what they are given and what they leave behind passes
// through this one global. SetUp replaces it with a fresh value, which matters because calls keeps
// growing. A stage_out with zero channels stands for no stage block, and a zero first byte in
// screen stands for no Sample Record screen.
struct fake {
  std::vector<std::string> calls;
  float to_param_got = -1;
  double range_set[4] = {};
  stock_audio_block stage_out{};
  float out[2][4] = {};
  unsigned char screen[64] = {};
} f;

// The string's data points into its own local buffer, so the text must fit there together with the
// terminating zero, which size + 1 copies too.
void make(rearusb_text* s, const char* text) {
  s->size = strlen(text);
  s->data = s->local;
  memcpy(s->local, text, s->size + 1);
}

// The stock tap returns 11 and the input render 22, so a test can tell from the result alone which
// path ran.
const rearusb_stock kStock = {
    .ic_label = [](void*, const double*) { return rearusb_text(make, "stock ic"); },
    .sr_label = [](void*, const double*) { return rearusb_text(make, "stock sr"); },
    .to_param = [](void*, float choice) { f.to_param_got = choice; },
    .from_param = [](void*, int source) { return float(source); },
    .ic_bind = [](void*) { f.calls.push_back("ic_bind"); },
    .sr_bind = [](void*) { f.calls.push_back("sr_bind"); },
    .tap = [](void*, stock_audio_block*, long, long, uint64_t, long, long, long) -> long {
      f.calls.push_back("stock tap");
      return 11;
    },
    .stage_block = [](void*, int index) { return index == 0 && f.stage_out.channels ? &f.stage_out : nullptr; },
    .copy_samples = [](float* to, const float* from, int n) { memcpy(to, from, sizeof(float) * size_t(n)); },
    .add_samples = [](float* to, const float* from, int n) { for (int i = 0; i < n; i++) to[i] += from[i]; },
    .input_render = [](void*, stock_audio_block*, long frames) -> long {
      f.calls.push_back("render " + std::to_string(frames));
      return 22;
    },
    .string_make = make,
    .set_knob_value = [](void* cell, float v) { *static_cast<float*>(cell) = v; },
    .set_knob_range = [](void* param, const double* r) {
      // The range goes to the record for the test to inspect and also into the parameter itself,
      // so a later read of the parameter sees the widened range.
      memcpy(f.range_set, r, sizeof f.range_set);
      memcpy(static_cast<param_t*>(param)->range, r, sizeof f.range_set);
    },
    .pass_through = reinterpret_cast<uintptr_t>(&pass_through),
    .sample_record_screen = [] { return f.screen[0] ? reinterpret_cast<uintptr_t>(f.screen) : uintptr_t(0); },
};

class RearUsbTest : public testing::Test {
 protected:
  // The setting and the installed stock table live outside f and outlast a test, so they are put
  // back here as well.
  void SetUp() override {
    f = fake{};
    settings_set_rearusb(0);
    rearusb_use(&kStock);
    rearusb_ready(1, 1);
  }
};

// A four-channel block: codec 1, 2 and USB 10, 20 (per channel, every frame).
struct source_block {
  // The block points at buffers, and buffers at samples, all inside the same object. A copied
  // source_block would still refer to the original's arrays.
  float samples[4][4];
  float* buffers[4] = {samples[0], samples[1], samples[2], samples[3]};
  stock_audio_block block{4, 4, 0, buffers};
  source_block() {
    for (int i = 0; i < 4; i++) samples[0][i] = 1, samples[1][i] = 2, samples[2][i] = 10, samples[3][i] = 20;
  }
};

}  // namespace

// The first row meets every condition and the second alters bits that don't count. Each later row
// breaks a single condition, so a failure message names the one that went wrong.
TEST_F(RearUsbTest, TheTapAddsUsbOnlyOnTheStocksInputPath) {
  // The mode counts as input when the value from bit 40 up is 2 with nothing set below it. The
  // rows show that bit 0, bit 39 or a value of 3 rules it out, while the top eight bits are
  // ignored.
  const uint64_t input = uint64_t(2) << 40;
  struct row {
    const char* what;
    int on;
    long frames;
    uint64_t mode;
    uint32_t channels;
    uint8_t flags;
    uint32_t stage_channels;
    bool mixed;
  } rows[] = {
      {"all hold", 1, 4, input, 4, 0, 2, true},
      {"high bits of the mode are free", 1, 4, input | (uint64_t(0xff) << 56), 4, 0, 2, true},
      {"flag off", 0, 4, input, 4, 0, 2, false},
      {"no frames", 1, 0, input, 4, 0, 2, false},
      {"a low mode bit", 1, 4, input | 1, 4, 0, 2, false},
      {"bit 39", 1, 4, input | (uint64_t(1) << 39), 4, 0, 2, false},
      {"another mode", 1, 4, uint64_t(3) << 40, 4, 0, 2, false},
      {"no USB channels", 1, 4, input, 2, 0, 2, false},
      {"a still-empty block", 1, 4, input, 4, 1, 2, false},
      {"no stage block", 1, 4, input, 4, 0, 0, false},
      {"a mono stage block", 1, 4, input, 4, 0, 1, false},
  };
  for (const row& r : rows) {
    // Calls and output samples must start empty for each row, since the checks below compare the
    // whole call list and exact sums.
    f = fake{};
    float* out_buffers[2] = {f.out[0], f.out[1]};
    // The stage block starts with flag bit 0 set, so the mixed case can show that the bit is
    // cleared once samples are in the block.
    f.stage_out = {r.stage_channels, 0, 1, out_buffers};
    rearusb_set(r.on);
    source_block in;
    in.block.channels = r.channels;
    in.block.flags = r.flags;
    long result = rearusb_tap(nullptr, &in.block, r.frames, 0, r.mode, 0, 0, 0);
    // A mixed block goes through the input render instead of the stock tap, so "render 4" is the
    // only call. Each frame then holds codec plus USB: 1 + 10 = 11 on the left and 2 + 20 = 22 on
    // the right.
    if (r.mixed) {
      EXPECT_EQ(result, 22) << r.what;
      EXPECT_EQ(f.calls, std::vector<std::string>{"render 4"}) << r.what;
      EXPECT_EQ(f.stage_out.flags & 1, 0) << r.what;
      for (int i = 0; i < 4; i++) EXPECT_TRUE(f.out[0][i] == 11 && f.out[1][i] == 22) << r.what << " frame " << i;
    } else {
      EXPECT_EQ(result, 11) << r.what;
      EXPECT_EQ(f.calls, std::vector<std::string>{"stock tap"}) << r.what;
    }
  }
}

// The stock knows no choice 8: it is given 1, and a separate flag remembers that USB was asked
// for. On the way back, source 1 reads as 8 while the flag is on and as 1 while it is off.
TEST_F(RearUsbTest, ChoiceEightIsRearForTheStockAndShownAsRearUsb) {
  props_t props{1};
  rearusb_c2p(&props, 8.0f);
  EXPECT_EQ(f.to_param_got, 1.0f);
  EXPECT_EQ(rearusb_on(), 1);
  EXPECT_EQ(settings_rearusb(), 1);
  EXPECT_EQ(rearusb_p2c(&props, 1), 8.0f);
  double eight = 8, four = 4;
  EXPECT_STREQ(rearusb_fmt_ic(nullptr, &eight).data, "Rear+USB");
  EXPECT_STREQ(rearusb_fmt_sr(nullptr, &eight).data, "Rear+USB");
  EXPECT_STREQ(rearusb_fmt_sr(nullptr, &four).data, "stock sr");
  // any other source turns it off, and the stock gets the choice as it was
  EXPECT_EQ(rearusb_p2c(&props, 4), 4.0f);
  EXPECT_EQ(rearusb_on(), 0);
  rearusb_set(1);
  rearusb_c2p(&props, 5.0f);
  EXPECT_EQ(f.to_param_got, 5.0f);
  EXPECT_EQ(rearusb_on(), 0);
  EXPECT_EQ(settings_rearusb(), 0);
  EXPECT_EQ(rearusb_p2c(&props, 1), 1.0f);
  std::string log = log_text();
  EXPECT_NE(log.find("rearusb: on\n"), std::string::npos);
  EXPECT_NE(log.find("rearusb: off\n"), std::string::npos);
}

// The cell starts at the source's own number and becomes 8 when the flag is on and the source is
// 1. A range that isn't recognised leaves both the maximum and the cell alone, and the flag stays
// on.
TEST_F(RearUsbTest, InputConfigKnobIsWidenedOnlyFromZeroToSeven) {
  struct row {
    double min, max;
    int source;
    double max_after;
    float cell_after;
    int on_after;
    const char* logged;
  } rows[] = {
      {0, 7, 1, 8, 8, 1, nullptr},
      {0, 8, 1, 8, 8, 1, nullptr},  // already widened: nothing logged
      {0, 7, 5, 8, 5, 0, nullptr},  // the stock on another source: the choice goes off
      {0, 5, 1, 5, 1, 1, "rearusb: Input Config range is {0, 5}, not {0, 7} -- not changed\n"},
  };
  for (const row& r : rows) {
    props_t props{r.source};
    knob_t knob{&kPlain, r.min, r.max, float(r.source)};
    page_t page{&props, &knob};
    rearusb_set(1);
    // The log keeps growing across rows, so only the text added after this point is searched.
    std::string before = log_text();
    rearusb_bind_ic(&page);
    std::string added = log_text().substr(before.size());
    EXPECT_EQ(knob.max, r.max_after) << r.min << ".." << r.max;
    EXPECT_EQ(knob.cell, r.cell_after) << r.min << ".." << r.max;
    EXPECT_EQ(rearusb_on(), r.on_after) << r.min << ".." << r.max;
    // For a row that should log nothing, the search is for "not changed", and it has to fail.
    EXPECT_EQ(added.find(r.logged ? r.logged : "not changed") != std::string::npos, r.logged != nullptr) << added;
  }
  page_t empty{nullptr, nullptr};
  rearusb_bind_ic(&empty);  // no knob: the stock bind alone
  EXPECT_EQ(f.calls.back(), "ic_bind");
}

// All four range values must match before the maximum goes from 7 to 8. The second parameter
// differs in its last value alone, and it keeps both its range and its cell.
TEST_F(RearUsbTest, SampleRecordParameterIsWidenedOnlyFromItsStockRange) {
  props_t props{1};
  param_t param{{0, 7, 1, 1}, {&kNormalise, nullptr}, 0.125f};
  page_t page{&props, &param};
  rearusb_set(1);
  rearusb_bind_sr(&page);
  EXPECT_EQ(std::vector<double>(f.range_set, f.range_set + 4), (std::vector<double>{0, 8, 1, 1}));
  EXPECT_EQ(param.cell, 1.0f) << "8 through the parameter's own conversion";

  param_t other{{0, 7, 1, 2}, {&kNormalise, nullptr}, 0.125f};
  page_t other_page{&props, &other};
  rearusb_bind_sr(&other_page);
  EXPECT_EQ(other.range[1], 7);
  EXPECT_EQ(other.cell, 0.125f);
  EXPECT_NE(log_text().find("rearusb: Sample Record knob range is {0, 7, 1, 2}, not {0, 7, 1, 1} -- not changed\n"),
            std::string::npos);
}

TEST_F(RearUsbTest, RefreshShowsTheChoiceOnTheSampleRecordScreen) {
  rearusb_refresh(1);
  EXPECT_NE(log_text().find("rearusb: refresh: no Sample Record screen\n"), std::string::npos);

  param_t param{{0, 7, 1, 1}, {&kNormalise, nullptr}, 0};
  // The page is built inside the screen's bytes at the layout's offset, because the refresh is
  // given just the screen's address.
  page_t* page = reinterpret_cast<page_t*>(f.screen + L::srscreen_page);
  props_t props{1};
  *page = {&props, &param};
  f.screen[0] = 1;
  rearusb_refresh(1);
  EXPECT_NE(log_text().find("rearusb: refresh: knob max 7\n"), std::string::npos);
  // Widening by hand stands in for the bind, since a refresh leaves a knob with maximum 7 as it is
  // and logs that.
  param.range[1] = 8;
  rearusb_set(1);
  rearusb_refresh(1);
  EXPECT_EQ(param.cell, 1.0f);
  rearusb_set(0);
  rearusb_refresh(1);
  EXPECT_EQ(param.cell, 1.0f / 8);
  // No conversion here yields -1, so an unchanged -1 proves that the cell wasn't written.
  param.cell = -1;
  rearusb_refresh(4);  // another source: nothing to show
  EXPECT_EQ(param.cell, -1);
  EXPECT_NE(log_text().find("rearusb: refresh knob -> 8\n"), std::string::npos);
}
