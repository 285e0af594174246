// Random project names on the Save Project screen: SHIFT relabels B3 and SHIFT+B3 proposes a
// name, a new one each time.
#include "tests/device/device.h"
#include "tests/frame_check.h"

namespace {

// The names the screen's field held after each SHIFT+B3, once each.
std::vector<std::string> field_names(const std::string& out) {
  std::vector<std::string> names;
  const std::string head = "save-screen-state shown=1 name=\"";
  for (size_t at = 0; (at = out.find(head, at)) != std::string::npos;) {
    at += head.size();
    std::string name = out.substr(at, out.find('"', at) - at);
    bool filled = out.compare(out.find('"', at), 11, "\" cursor=1 ") == 0;
    if (filled && (names.empty() || names.back() != name)) names.push_back(name);
  }
  return names;
}

// SHIFT held relabels B3, SHIFT+B3 fills the field (the cursor one step in), SHIFT let go; with
// `shots`, the screen is kept with each label as /tmp/random.png and /tmp/doit.png.
std::vector<std::string> shift_b3(bool shots) {
  std::vector<std::string> steps = {"note 49 127", "until save-screen-state ~ b3=\"Random\"", "mod-page-text Random"};
  if (shots) steps.insert(steps.end(), {"flips 2", "frame /tmp/random.png"});
  steps.insert(steps.end(), {"note 14 127", "note 14 0", "until save-screen-state ~ cursor=1 ", "note 49 0",
                             "until save-screen-state ~ b3=\"Do It!\"", "mod-page-text Do It!"});
  if (shots) steps.insert(steps.end(), {"flips 2", "frame /tmp/doit.png"});
  return steps;
}

// The soft-key row under B3.
constexpr frame_rect kB3Label = {224, 208, 96, 32};

}  // namespace

TEST(Namegen, ShiftB3TwiceGivesTwoNames) {
  std::vector<std::string> script = {kScreensFound, "wait-log namegen: init", "save-screen", "mod-page-text screen=Save Project|SAVE PROJECT"};
  for (const std::string& step : shift_b3(true)) script.push_back(step);
  script.push_back("save-screen");  // opened again: the stock's name, cursor 0
  for (const std::string& step : shift_b3(false)) script.push_back(step);
  script.push_back("quit");
  device_run r = run_device(script);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  std::vector<std::string> names = field_names(r.out);
  ASSERT_EQ(names.size(), 2u) << r.out;
  for (const std::string& n : names) {
    EXPECT_FALSE(n.empty() || n == "Untitled") << r.out;
    EXPECT_LE(n.size(), 20u) << n;
    EXPECT_TRUE(contains(r.out, "taken=\"" + n + "\"")) << "the screen took the name up\n" << r.out;
  }
  EXPECT_NE(names[0], names[1]) << r.out;
  for (const char* label : {"random", "doit"}) {
    frame_image screen = frame_read(r.keep + "/tmp/" + label + ".png");
    ASSERT_EQ(screen.w, 320) << label << "\n" << r.out;
    expect_frame(frame_crop(screen.px.data(), screen.w, kB3Label), std::string("namegen_b3_") + label);
  }
}
