// Pad and surface lights on the simulated device: what the control port carries, as `lights`
// shows it (each handle's bytes since the last `lights`, then every light as last sent).
#include "tests/device/device.h"

namespace {

// The answers of each `lights` command, in order.
std::vector<std::string> light_blocks(const std::string& out) {
  std::vector<std::string> blocks;
  size_t at = 0;
  for (;;) {
    size_t start = out.find("lights control:", at);
    if (start == std::string::npos) return blocks;
    size_t end = out.find("lights end\n", start);
    if (end == std::string::npos) return blocks;
    blocks.push_back(out.substr(start, end - start));
    at = end;
  }
}

// How many pad colour messages the control port carried in that block.
int colour_messages(const std::string& block) {
  int n = 0;
  for (size_t at = block.find("F0 47 7F 5C"); at != std::string::npos; at = block.find("F0 47 7F 5C", at + 1)) n++;
  return n;
}

std::string all_pads(const char* rgb) {
  std::string s;
  for (int p = 0; p < 16; p++) s += "light " + std::to_string(p) + " " + rgb + "\n";
  return s;
}

const char kStockPads[] = "light 0 7f 00 00\nlight 1 00 7f 00\nlight 2 00 00 7f\nlight 3 7f 7f 00\n";
const char kReady[] = "wait-log context: PadBankControls";

}  // namespace

TEST(Lights, PadColoursFollowTheBrightnessAndMidiOutIsLeftAlone) {
  device_options opt;
  opt.pre = {"echo padlevel=0 > /media/VAZSD/brakmod.conf"};
  device_run r = run_device({kReady, "note 6 127", "note 6 0", "idle", "audio 1", "lights",
                             "midi-send F0 47 7F 5C 65 00 04 00 7F 7F 7F F7",
                             "lights", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  auto blocks = light_blocks(r.out);
  ASSERT_EQ(blocks.size(), 2u) << r.out;
  // the stock's SAMPLE-mode colours at 25 %: the focus pad full, the others a quarter
  EXPECT_TRUE(contains(blocks[0], "light 0 1f 00 00\nlight 1 00 07 00\n")) << blocks[0];
  EXPECT_TRUE(contains(blocks[1], "lights midi-out: F0 47 7F 5C 65 00 04 00 7F 7F 7F F7\n")) << blocks[1];
}

TEST(Lights, AnOverrideIsPaintedOnceGivesWayToTheBankSelectionAndLeavesTheStockColours) {
  device_options opt;
  opt.env = {"BRAKMOD_DEBUG=1"};
  device_run r = run_device({kReady, "audio 1", "lights",
                             "mod-leds 00ff00", "mod-leds 00ff00", "audio 2", "lights",
                             "note 35 127", "idle", "audio 1", "lights",
                             "note 35 0", "idle", "audio 1", "lights",
                             "mod-leds off", "audio 1", "lights", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  auto blocks = light_blocks(r.out);
  ASSERT_EQ(blocks.size(), 5u) << r.out;
  EXPECT_TRUE(contains(r.out, "mod-leds 1\n")) << r.out;
  // two identical requests, one paint
  EXPECT_EQ(colour_messages(blocks[1]), 16) << blocks[1];
  EXPECT_TRUE(contains(blocks[1], all_pads("00 7f 00"))) << blocks[1];
  // PAD BANK shows the stock's bank selection over the override ...
  EXPECT_TRUE(contains(blocks[2], "light 0 7f 40 00\nlight 1 10 08 00\n")) << blocks[2];
  // ... which is painted again once the selection ends
  EXPECT_TRUE(contains(blocks[3], all_pads("00 7f 00"))) << blocks[3];
  // released: the stock colours come back through the stock painter
  EXPECT_TRUE(contains(blocks[4], kStockPads)) << blocks[4];
  std::string log = r.log();
  for (const char* hook : {"padled_ppl", "padled_pplall", "padled_msel1", "padled_msel2", "padled_pbs",
                           "padled_pbsmode", "padled_se", "padled_pv", "padled_ssjob", "padled_refresh"})
    EXPECT_TRUE(contains(log, std::string(hook) + ": ")) << hook << "\n" << log;
#ifdef DEVICE_STOCK_130
  // its SAMPLE-mode paints light each row of a bank through a call of their own
  for (const char* hook : {"padled_msel3", "padled_msel4"})
    EXPECT_TRUE(contains(log, std::string(hook) + ": call hook installed")) << hook << "\n" << log;
#else
  EXPECT_FALSE(contains(log, "padled_msel3")) << log;
#endif
  EXPECT_FALSE(contains(log, "-- hook off")) << log;
  EXPECT_TRUE(contains(log, "padled: stock bank select on\n")) << log;
  EXPECT_TRUE(contains(log, "padled: stock bank select off\n")) << log;
}

// The command file's "ledpal": eight palette colours bright and dim on the pads, then "ledpal 3"
// gives the pads back to the stock.
TEST(Lights, CommandFilePaletteAndItsRelease) {
  device_options opt;
  opt.env = {"BRAKMOD_DEBUG=1"};
  device_run r = run_device({kReady, "audio 1", "lights", "put /tmp/brakmod.cmd ledpal 1",
                             "wait-log ledpal: pad 8/16", "audio 1", "lights", "put /tmp/brakmod.cmd ledpal 3",
                             "wait-log ledpal: off", "audio 1", "lights", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  auto blocks = light_blocks(r.out);
  ASSERT_EQ(blocks.size(), 3u) << r.out;
  EXPECT_TRUE(contains(r.log(), "ledpal: pad 1/9 Neon 55ff00 -> 55ff00 / 081900\n")) << r.log();
  EXPECT_TRUE(contains(blocks[1], "light 0 2a 7f 00\n")) << blocks[1];
  EXPECT_TRUE(contains(blocks[2], kStockPads)) << blocks[2];
  EXPECT_FALSE(contains(r.log(), "synth: bad cmd")) << r.log();
}

TEST(Lights, SampleModeRepaintsAreFoldedIntoOneAtTheNextBlock) {
  device_options opt;
  opt.env = {"BRAKMOD_DEBUG=1"};
  device_run r = run_device({kReady, "lights", "note 6 127", "note 6 0", "pad 3 100", "pad 3 0", "pad 5 100", "pad 5 0",
                             "idle", "lights", "audio 1", "lights", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  auto blocks = light_blocks(r.out);
  ASSERT_EQ(blocks.size(), 3u) << r.out;
  EXPECT_EQ(colour_messages(blocks[1]), 0) << blocks[1];
  EXPECT_EQ(colour_messages(blocks[2]), 16) << blocks[2];
  // the focus pad (6) keeps its full stock colour, the others are dimmed by the stock
  EXPECT_TRUE(contains(blocks[2], "light 4 1f 00 00\nlight 5 00 7f 00\nlight 6 00 00 1f\n")) << blocks[2];
  EXPECT_TRUE(contains(r.log(), "padled: 3 PPL repaints -> 1\n")) << r.log();
}

TEST(Lights, PadViewAndPadMixLights) {
  device_options opt;
  // without a drum track the step grid has no rows of its own to light: the call's pad shows
  opt.env = {"BRAKMOD_DEBUG=1", "SIM_NO_TRACKS=1"};
  // the Step Edit and Pad Mix screens are built in the stock's later batches
  device_run r = run_device({kReady, "wait-log context: 32 of 32 stock screens found", "go StepEditScreen",
                             "wait-log stepscr: shown band", "idle",
                             "lights", "call padled_pv_pad 2", "audio 1", "lights",
                             "call padled_padfx_mode 1", "go PadMixScreen",
                             // the step grid over Step Edit swapped SAMPLE and SEQ until it hid
                             "wait-log stepscr: hidden band", "idle", "lights", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  auto blocks = light_blocks(r.out);
  ASSERT_EQ(blocks.size(), 3u) << r.out;
  EXPECT_TRUE(contains(blocks[0], "light 2 08 08 08\n")) << blocks[0];
  EXPECT_TRUE(contains(blocks[1], "light 1 08 08 08\nlight 2 7f 7f 7f\n")) << blocks[1];
  EXPECT_TRUE(contains(r.log(), "padled: Pad View pad 2 lit 0xffffff\n")) << r.log();
  // on Pad Mix with its PAD FX mode: the PAD FX light and a dimmed SAMPLE light
  EXPECT_TRUE(contains(blocks[2], "button 1 2\nbutton 6 1\n")) << blocks[2];
  EXPECT_TRUE(contains(r.log(), "padled: PAD FX LED 2 (Pad Mix)\n")) << r.log();
  EXPECT_TRUE(contains(r.log(), "padled: SAMPLE LED 1 (Pad Mix)\n")) << r.log();
}

// Multi Select in SAMPLE mode: the selected pads light white in either row of the bank, the focus
// pad (added last) keeps its full stock colour and the others their dimmed one.
TEST(Lights, MultiSelectedPadsLightWhite) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum T1\\nsample 0\\n' > /data/kit.xpj"};
  // SAMPLE + pad 3 held turns it on; pads 9 and 12 join with a press each
  // the selection's program is read through the parameter writer, found a pass after the screens
  std::vector<std::string> script = {kReady,       kScreensFound, kSetterFound, "project-load /data/kit.xpj",
                                     "note 6 127", "note 6 0",    "idle",       "note 6 127",
                                     "pad 3 100", "wait-log multisel: on, pad 3", "pad 3 0", "note 6 0"};
  for (const char* pad : {"9", "12"})
    script.insert(script.end(), {"note 6 127", std::string("pad ") + pad + " 100", std::string("pad ") + pad + " 0",
                                 "note 6 0", std::string("wait-log multisel: pad ") + pad + " in"});
  script.insert(script.end(), {"idle", "audio 1", "lights", "quit"});
  device_run r = run_device(script, opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  auto blocks = light_blocks(r.out);
  ASSERT_EQ(blocks.size(), 1u) << r.out;
  for (const char* line : {"light 3 7f 7f 7f\n", "light 9 7f 7f 7f\n", "light 12 7f 00 00\n", "light 4 1f 00 00\n",
                           "light 10 00 00 1f\n"})
    EXPECT_TRUE(contains(blocks[0], line)) << line << blocks[0];
}

TEST(Lights, SleepSwapAndFaderLevel) {
  device_options opt;
  opt.env = {"BRAKMOD_DEBUG=1"};
  // the stock repaints its button lights as it brings up the main screen (a SEQ press would too,
  // unless a slow machine made it a hold)
  device_run r = run_device({kReady, kScreensFound, "note 6 127", "idle", "lights",
                             "call btnled_sleep 1", "note 43 127", "note 12 127", "idle", "lights",
                             "call btnled_sleep 0", "lights", "call btnled_override 1", "go MainScreen", "lights",
                             "call btnled_fader_led 200", "lights", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  auto blocks = light_blocks(r.out);
  ASSERT_EQ(blocks.size(), 5u) << r.out;
  // asleep: every light dark; MUTE (in the sleep list) stays dark when pressed, B1 does not
  EXPECT_TRUE(contains(blocks[1], all_pads("00 00 00") + "light 16 00 00 00\n")) << blocks[1];
  EXPECT_TRUE(contains(blocks[1], "B0 2B 00 B0 0C 7F")) << blocks[1];
  EXPECT_TRUE(contains(blocks[2], "light 16 20 20 20\n")) << blocks[2];
  EXPECT_TRUE(contains(blocks[2], "button 43 127\n")) << blocks[2];
  // swapped: the stock's SEQ light shows on SAMPLE and the other way round
  EXPECT_TRUE(contains(blocks[3], "B0 06 00 B0 07 7F B0 06 7F B0 01 00 B0 07 00")) << blocks[3];
  EXPECT_TRUE(contains(blocks[4], "light 16 7f 7f 7f\n")) << blocks[4];
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "btnled: sleep 1, fader LED -1\n")) << log;
  EXPECT_TRUE(contains(log, "btnled: override 1 (SAMPLE=127 SEQ=0)\n")) << log;
  EXPECT_TRUE(contains(log, "btnled: stock SAMPLE=127 SEQ=127 (swapped)\n")) << log;
  EXPECT_TRUE(contains(log, "btnled: fader LED 127\n")) << log;
}

// The PAD BANK light while it is held: 1, 2 with SHIFT or after a pad, dark at its release.
TEST(Lights, PadBankLightShowsTheHoldAndItsCombinations) {
  device_run r = run_device({kReady, "note 35 127", "idle", "lights", "note 49 127", "idle", "lights", "note 49 0",
                             "idle", "lights", "pad 3 100", "pad 3 0", "idle", "lights", "note 35 0", "idle", "lights",
                             "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  auto blocks = light_blocks(r.out);
  ASSERT_EQ(blocks.size(), 5u) << r.out;
  const char* want[] = {"button 35 1\n", "button 35 2\n", "button 35 1\n", "button 35 2\n", "button 35 0\n"};
  for (int i = 0; i < 5; i++) EXPECT_TRUE(contains(blocks[size_t(i)], want[i])) << i << "\n" << blocks[size_t(i)];
  EXPECT_TRUE(contains(blocks[1], "button 49 127\n")) << blocks[1];
  EXPECT_TRUE(contains(r.log(), "trksel_pbled: wrap installed")) << r.log();
}

// PAD BANK held alone: pads 1-8 show the banks of the current track's pads (the current bank
// white, banks with samples red, empty ones dim red); its release brings the stock colours back.
TEST(Lights, PadBankShowsTheBanksThatHoldSamples) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum Kit\\nsample 3\\nsample 40\\n' > /data/kit.xpj"};
  // the select grid's poll recomputes the banks while PAD BANK is held: bank C lights once it has
  device_run r = run_device({kReady, "project-load /data/kit.xpj", "note 35 127",
                             "until idle ; audio 1 ; lights ~ light 2 7f 00 00", "note 35 0", "idle", "audio 1",
                             "lights", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  auto blocks = light_blocks(r.out);
  ASSERT_EQ(blocks.size(), 2u) << r.out;
  EXPECT_TRUE(contains(blocks[0], "light 0 7f 7f 7f\nlight 1 0d 00 00\nlight 2 7f 00 00\nlight 3 0d 00 00\n"))
      << blocks[0];
  EXPECT_TRUE(contains(blocks[0], "light 8 00 00 00\n")) << blocks[0];
  EXPECT_TRUE(contains(blocks[1], kStockPads)) << blocks[1];
}
