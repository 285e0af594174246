// Knob FX accessors over stock objects laid out as the stock build lays them out.
#include <gtest/gtest.h>

#include "core/peek.h"
#include "log_capture.h"
#include "mixer/knobfx.h"
#include "padmix_world.h"

using namespace padmix_world;

TEST(Knobfx, ParameterNameIsBuiltWhereItIsKept) {
  world w;
  uintptr_t fx = w.make_effect(fx_kind::delay);
  // a label field of a stock row: the returned string's text lies inside the record itself
  alignas(8) unsigned char label[L::stock_string_size] = {};
  ASSERT_EQ(knobfx_fx_param_name(fx, 2, label), 0);
  EXPECT_EQ(get<uintptr_t>(uintptr_t(label) + L::string_data), uintptr_t(label) + 16);
  char text[16];
  peek_string(uintptr_t(label), text, sizeof text);
  EXPECT_STREQ(text, "P3");
  EXPECT_EQ(knobfx_fx_param_name(fx, 8, label), -1) << "beyond the effect's count";
  EXPECT_EQ(knobfx_fx_param_name(0, 0, label), -1);
  EXPECT_EQ(knobfx_fx_param_name(fx, 0, nullptr), -1);
}

TEST(Knobfx, HideAndUnhideRefuseWithOneLine) {
  world w;
  EXPECT_EQ(knobfx_hide(2), -1);
  EXPECT_EQ(knobfx_unhide(4, 0), -1);
  std::string log = log_text();
  EXPECT_EQ(count_of(log, "knobfx: hide row 3 refused"), 1) << log;
  EXPECT_EQ(count_of(log, "knobfx: unhide 4 to row 1 refused"), 1) << log;
}
