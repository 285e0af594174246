// The Tail page on the stock Sample screen: the fourth B1 page, its knobs writing the pad's tail
// parameters, the marker on the waveform and the erase of a knob's automation.
#include "tests/device/device.h"
#include "tests/frame_check.h"

namespace {

// Pad A01 holds a 2 s sample at 44.1 kHz; the Sample screen shows it, at B1 page 3.
device_run run(std::vector<std::string> then) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum T1\\n' > /data/p.xpj",
             std::string(SOX_PATH) + " -D -n -r 44100 -c 2 -b 16 /data/Tone.wav synth 2 sine 220 gain -6"};
  std::vector<std::string> s = {kScreensFound, kSetterFound, kPopupsReady, "project-load /data/p.xpj",
                                "current-pad 0", "sample-load /data/Tone.wav", "select-pad 0", "note 6 127", "note 6 0",
                                "until b1-row ~ labels=Trim|Tune|Env|Tail ", "note 12 127", "note 12 0", "note 12 127",
                                "note 12 0", "note 12 127", "note 12 0", "until b1-row ~ page=3 ",
                                "wait-log tail: page switch tid="};
  s.insert(s.end(), then.begin(), then.end());
  s.push_back("quit");
  return run_device(s, opt);
}

}  // namespace

// The page hides the stock's widgets and shows its own knobs; K2 writes Tail Length (1178),
// the knob shows the time for a while and the marker shows on the waveform; at Length 0 (Off)
// none shows.
TEST(TailFrame, FourthPageKnobWritesLengthAndTheMarkerShows) {
  device_run r = run({"mod-page-text Start|Length|Off", "b1-row", "panel-count 301 84 4 4 36B2FF", "cc 17 0", "cc 17 64",
                      "until pad-param 0 1178 ~ pad-param 0 1178 0.503937", "mod-page-text Length: 1.27 s",
                      "until panel-count 301 84 4 4 36B2FF ~ panel-count 16 ", "flips 3", "frame /tmp/marker.png", "layer-tail 0", "note 12 127", "note 12 0",
                      "until b1-row ~ page=0 ", "until panel-count 301 84 4 4 36B2FF ~ panel-count 0 ", "b1-row"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.out, "b1-row page=3 labels=Trim|Tune|Env|Tail shown=- ")) << r.out;
  EXPECT_TRUE(contains(r.out, "panel-count 0 of")) << "no marker while Length is Off\n" << r.out;
  EXPECT_TRUE(contains(r.out, "layer-tail 0 start=0.000000 length=0.503937 relative=0 region=0..88200")) << r.out;
  EXPECT_TRUE(contains(r.out, "b1-row page=0 labels=Trim|Tune|Env|Tail shown=Start,End,Loop ")) << r.out;
  EXPECT_TRUE(contains(r.log(), "tail: B1 labels Trim/Tune/Env/Tail\n")) << r.log();
  // the shade, the line and the ticks at the tail's start over the stock waveform
  frame_image marker = frame_read(r.keep + "/tmp/marker.png");
  ASSERT_EQ(marker.w, 320);
  expect_frame(frame_crop(marker.px.data(), marker.w, {14, 82, 292, 114}), "tail_marker");
}

// ERASE with K1 twice in quick succession erases Tail Start's automation once.
TEST(Tail, EraseWithAKnobOncePerSecond) {
  device_run r = run({"mod-page-text Start|Length", "note 9 127", "cc 16 10", "cc 16 20", "note 9 0",
                      "wait-log eq: erase dialog id 1182", "idle", "erase-name", "pad-param 0 1182"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_EQ(count_of(r.log(), "eq: erase dialog id 1182"), 1u) << r.log();
  EXPECT_TRUE(contains(r.out, "erase-name \"Tail Start\"\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "pad-param 0 1182 0.000000")) << "an erase turns nothing\n" << r.out;
}

// A layer with the start-relative bit: the tail runs from the region's start and the marker stands
// at its end (Start 0: 4 ms in, the waveform's left edge), none at the region's end.
TEST(Tail, AStartRelativeLayerHasItsMarkerAtTheTailsEnd) {
  device_run r = run({"mod-page-text Start|Length|Off", "layer-tail 0 relative 1", "cc 17 0", "cc 17 64",
                      "until pad-param 0 1178 ~ pad-param 0 1178 0.503937",
                      "until panel-count 15 84 4 4 36B2FF ~ panel-count 16 ", "panel-count 301 84 4 4 36B2FF",
                      "layer-tail 0"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.out, "panel-count 0 of")) << "no marker at the region's end\n" << r.out;
  EXPECT_TRUE(contains(r.out, " relative=1 ")) << r.out;
}
