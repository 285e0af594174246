// Multi Select on the simulated device: SAMPLE + pad held turns it on and its bar shows the
// count; a stock focus move goes back to the pad added last.
#include "tests/device/device.h"

TEST(MultiSelect, HoldTurnsItOnAndTheFocusComesBack) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum T1\\nsample 0\\n' > /data/kit.xpj"};
  device_run r = run_device({kScreensFound, kSetterFound, kPopupsReady, "project-load /data/kit.xpj", "note 6 127",
                             "note 6 0", "idle", "note 6 127", "pad 3 100", "wait-log multisel: on, pad 3", "pad 3 0",
                             "note 6 0", "mod-page-text MULTI SELECT: 1 PADS", "note 6 127", "pad 6 100", "pad 6 0",
                             "note 6 0", "wait-log multisel: pad 6 in (2 pads)", "mod-page-text MULTI SELECT: 2 PADS",
                             "pad 9 100", "pad 9 0", "wait-log multisel: focus -> pad 6", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "MULTI SELECT: 2 PADS\npage text end")) << r.out;
  EXPECT_TRUE(contains(r.log(), "multisel: SAMPLE + pad 3 held: on\n")) << r.log();
}

// The developer commands: "msel 1" turns it on with the focus pad, "mselget" logs the selection
// and the pads' values of one parameter.
TEST(MultiSelect, DeveloperCommandsTurnItOnAndReadValues) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum T1\\nsample 0\\n' > /data/kit.xpj"};
  opt.env = {"BRAKMOD_DEBUG=1"};
  device_run r = run_device({kScreensFound, kSetterFound, kPopupsReady, "project-load /data/kit.xpj", "note 6 127",
                             "note 6 0", "idle", "pad 2 100", "pad 2 0", "idle", "put /tmp/brakmod.cmd msel 1",
                             "wait-log multisel: on, pad 2", "put /tmp/brakmod.cmd mselget 1043 1 3",
                             "wait-log multisel: get 0x413", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.log(), "multisel: get 0x413 on 1 focus 2 n 1 mask 00000004000000000000000000000000 |"
                                " 1:0.5000 2:0.5000 3:0.5000\n"))
      << r.log();
}

// One turn of the Level knob with 4 pads selected writes all 4 pads of the current track's
// program as one undo step, and Undo puts each of the 4 back to its own level; pad 4, set on the
// track beforehand, shows that the Sample screen edits the track's own program.
TEST(MultiSelect, LevelKnobWritesEverySelectedPadInOneStep) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum T1\\nsample 0\\n' > /data/kit.xpj"};
  std::vector<std::string> script = {kScreensFound, kSetterFound, kPopupsReady, "project-load /data/kit.xpj",
                                     "param 3 518 0.2", "param 4 518 0.3", "param 6 518 0.6", "param 9 518 0.4",
                                     "param 12 518 0.4", "note 6 127", "note 6 0", "idle", "note 6 127", "pad 3 100",
                                     "wait-log multisel: on, pad 3", "pad 3 0", "note 6 0"};
  for (const char* pad : {"6", "9", "12"})
    script.insert(script.end(), {"note 6 127", std::string("pad ") + pad + " 100", std::string("pad ") + pad + " 0",
                                 "note 6 0", std::string("wait-log multisel: pad ") + pad + " in"});
  const std::vector<std::string> levels = {"pad-param 3 518", "pad-param 4 518", "pad-param 6 518",
                                           "pad-param 9 518", "pad-param 12 518"};
  script.push_back("knob 1 5");
  // leaving the Sample screen ends Multi Select and with it the knob's open step
  script.insert(script.end(), {"go MainScreen", "wait-log multisel: off (4 pads)", "undo-name"});
  script.insert(script.end(), levels.begin(), levels.end());
  script.push_back("undo");
  script.insert(script.end(), levels.begin(), levels.end());
  script.push_back("quit");
  device_run r = run_device(script, opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "undo-name \"Multi Select 4 Pads\"\n")) << r.out;
  // the knob turns the focus, pad 12 (added last), from its 0.4; the other selected pads follow it
  EXPECT_TRUE(contains(r.out, "pad-param 3 518 0.450000\npad-param 4 518 0.300000\npad-param 6 518 0.450000\n"
                              "pad-param 9 518 0.450000\npad-param 12 518 0.450000\nundo "))
      << r.out;
  EXPECT_TRUE(contains(r.out, "pad-param 3 518 0.200000\npad-param 4 518 0.300000\npad-param 6 518 0.600000\n"
                              "pad-param 9 518 0.400000\npad-param 12 518 0.400000\n"))
      << r.out;
}
