// The touch fader as a MIDI controller: the FADER menu's "MIDI CC" row, and what the fader
// sends with it chosen.
#include "tests/device/device.h"

namespace {

const char kReady[] = "wait-log context: 32 of 32 stock screens found";

// One drum track, current, its MIDI output on port 1 (an outside device).
device_options one_track() {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum T1\\n' > /data/one.xpj"};
  return opt;
}

std::vector<std::string> light_blocks(const std::string& out) {
  std::vector<std::string> blocks;
  for (size_t at = 0;;) {
    size_t start = out.find("lights control:", at);
    size_t end = start == std::string::npos ? start : out.find("lights end\n", start);
    if (end == std::string::npos) return blocks;
    blocks.push_back(out.substr(start, end - start));
    at = end;
  }
}

}  // namespace

// The menu grows an 8th row; choosing it sets "Fader MIDI CC" On and the fader light to the
// last value; reopening the menu shows it chosen; another row gives the light back.
TEST(FaderCc, MidiCcRowTurnsTheSettingOnAndAnotherRowOff) {
  device_run r = run_device({kReady, "wait-log fadercc: menu hooks, 3 of 3 show sites", "go FaderMenuScreen", "idle",
                             "fader-menu", "cc 100 1", "idle", "fader-menu", "call settings_fader_midi", "lights",
                             "go MainScreen", "go FaderMenuScreen", "idle", "fader-menu", "fader-menu show back",
                             "fader-menu", "trace", "cc 100 127", "idle", "fader-menu", "call settings_fader_midi",
                             "lights", "trace", "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.log(), "fadercc: menu row added (8 rows)\n")) << r.log();
  EXPECT_TRUE(contains(r.out, "fader-menu rows=8 selected=6 mapping=6 Pitch|Filter|Resonance|Pan|Pad Level|"
                              "Pad FX Mix|Kit Volume|MIDI CC\n"))
      << r.out;
  EXPECT_EQ(count_of(r.out, "fader-menu rows=8 selected=7 mapping=6 "), 3u) << r.out;  // chosen, reopened, back
  EXPECT_EQ(count_of(r.out, "fader-menu rows=8 selected=6 mapping=6 "), 2u) << r.out;
  EXPECT_TRUE(contains(r.out, "settings_fader_midi -> 1\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "settings_fader_midi -> 0\n")) << r.out;
  auto blocks = light_blocks(r.out);
  ASSERT_EQ(blocks.size(), 2u) << r.out;
  EXPECT_TRUE(contains(blocks[0], "light 16 00 00 00\n")) << blocks[0];
  EXPECT_TRUE(contains(blocks[1], "light 16 20 20 20\n")) << blocks[1];  // the stock's own again
  // the stock's selection never ran for the MIDI CC row; for Kit Volume it did
  size_t second_trace = r.out.find("trace end\n") + 1;
  EXPECT_FALSE(contains(r.out.substr(0, second_trace), "fader-menu mapping")) << r.out;
  EXPECT_TRUE(contains(r.out.substr(second_trace), "fader-menu mapping 6\n")) << r.out;
}

// With "MIDI CC" chosen the fader is the library's: a sweep between two flushes sends only its
// last value, on the current track's port (1); a value already sent is not sent again.
TEST(FaderCc, SweepSendsOneControllerChangePerFlush) {
  std::vector<std::string> script = {kReady, "wait-log fadercc: menu hooks, 3 of 3 show sites",
                                     "project-load /data/one.xpj", "go FaderMenuScreen", "idle", "cc 100 1", "idle", "lights", "trace"};
  for (int v = 0; v <= 120; v += 8) script.push_back("cc 20 " + std::to_string(v));
  for (const char* line : {"idle", "midi-flush", "lights", "cc 20 120", "cc 20 5", "idle", "midi-flush", "midi-flush",
                           "lights", "trace", "quit"})
    script.push_back(line);
  device_run r = run_device(script, one_track());
  ASSERT_EQ(r.status, 0) << r.out;
  auto blocks = light_blocks(r.out);
  ASSERT_EQ(blocks.size(), 3u) << r.out;
  EXPECT_TRUE(contains(blocks[1], "lights port-1: B0 07 78\n")) << blocks[1];
  EXPECT_TRUE(contains(blocks[1], "light 16 78 78 78\n")) << blocks[1];
  EXPECT_TRUE(contains(blocks[2], "lights port-1: B0 07 05\n")) << blocks[2];
  EXPECT_FALSE(contains(r.out, "cc 20 ")) << r.out;  // the stock never saw the fader
}

// On an internal port (the DIN socket) the fader is still taken, and nothing goes out.
TEST(FaderCc, InternalPortSendsNothing) {
  device_run r = run_device({kReady, "wait-log fadercc: menu hooks, 3 of 3 show sites", "project-load /data/one.xpj",
                             "track-port 1 0x7ffffff6 0x7fffffff", "go FaderMenuScreen", "idle", "cc 100 1", "idle",
                             "lights", "trace", "cc 20 30", "cc 20 90", "idle", "midi-flush", "lights", "trace", "quit"},
                            one_track());
  ASSERT_EQ(r.status, 0) << r.out;
  auto blocks = light_blocks(r.out);
  ASSERT_EQ(blocks.size(), 2u) << r.out;
  EXPECT_TRUE(contains(r.out, "track-port 1 out=0x7ffffff6 ")) << r.out;
  EXPECT_FALSE(contains(blocks[1], "B0 07")) << blocks[1];
  EXPECT_FALSE(contains(r.out, "cc 20 ")) << r.out;
}

// The developer command "fcc" sends one controller change on the current track's port.
TEST(FaderCc, CommandFileSendsOneControllerChange) {
  device_options opt = one_track();
  opt.env = {"BRAKMOD_SYNTH=1"};
  device_run r = run_device({kReady, "wait-log fadercc: flush wrap installed", "project-load /data/one.xpj", "lights",
                             "put /tmp/brakmod.cmd fcc 2 10 64", "wait-log fcc: port 0x1 ch 2 cc 10 val 64",
                             "midi-flush", "lights", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  auto blocks = light_blocks(r.out);
  ASSERT_EQ(blocks.size(), 2u) << r.out;
  EXPECT_TRUE(contains(blocks[1], "lights port-1: B1 0A 40\n")) << blocks[1];
}
