// Random project names on the Save Project screen: SHIFT relabels B3 and SHIFT+B3 proposes a
// name, a new one each time.
#include "tests/device/device.h"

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

// SHIFT held relabels B3, SHIFT+B3 fills the field (the cursor one step in), SHIFT let go.
const std::vector<std::string> kShiftB3 = {"note 49 127", "until save-screen-state ~ b3=\"Random\"", "mod-page-text Random",
                                           "note 14 127", "note 14 0", "until save-screen-state ~ cursor=1 ",
                                           "note 49 0", "until save-screen-state ~ b3=\"Do It!\"", "mod-page-text Do It!"};

}  // namespace

TEST(Namegen, ShiftB3TwiceGivesTwoNames) {
  std::vector<std::string> script = {kScreensFound, "wait-log namegen: init", "save-screen", "mod-page-text screen=Save Project|SAVE PROJECT"};
  script.insert(script.end(), kShiftB3.begin(), kShiftB3.end());
  script.push_back("save-screen");  // opened again: the stock's name, cursor 0
  script.insert(script.end(), kShiftB3.begin(), kShiftB3.end());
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
}
