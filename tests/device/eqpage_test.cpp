// The EQ page on the stock Sample screen (B3) and the Stereo knob (SHIFT + K3 on the second
// knob view), as the user sees them: the page text, the stock's B3 page word, undo names.
#include <cmath>
#include <complex>

#include "tests/device/device.h"
#include "tests/frame_check.h"

namespace {

const char kProject[] = "printf 'vaz-project 1\\ntrack drum T1\\nsample 0\\n' > /data/p.xpj";

std::vector<std::string> on_sample_screen(std::vector<std::string> then) {
  std::vector<std::string> s = {kScreensFound, kSetterFound, kPopupsReady, "project-load /data/p.xpj",
                                "note 6 127", "note 6 0", "idle", "select-pad 0"};
  s.insert(s.end(), then.begin(), then.end());
  s.push_back("quit");
  return s;
}

device_run run(std::vector<std::string> then, std::string pre = "true") {
  device_options opt;
  opt.env = {"BRAKMOD_SYNTH=1"};  // the developer command file
  opt.pre = {kProject, pre};
  return run_device(on_sample_screen(std::move(then)), opt);
}

}  // namespace

// B3 page 0 is the stock's; on page 1 B3 opens the EQ page, SHIFT + B3 toggles Bypass, and the
// next B3 closes the page (Bypass off) and goes to the stock. The page dots mark B3 pages 0 and 1;
// the open page, its B3 label with the third dot, knobs, axis and crossovers match their references.
// SHIFT alone shows "Bypass" and the crossover cells.
TEST(EqPageFrame, B3OpensThePageOnPageOneAndBypassEndsWithIt) {
  device_run r = run({"until panel-count 249 33 13 3 FFFFFF ~ panel-count 39 of", "flips 2", "frame /tmp/dots0.png",
                      "note 14 127", "note 14 0", "idle", "sample-screen",
                      "until panel-count 260 33 13 3 FFFFFF ~ panel-count 39 of", "flips 2", "frame /tmp/dots1.png",
                      "note 14 127", "note 14 0",
                      "wait-log equi: EQ page open", "mod-page-text EQ|Low|Mid|High", "sample-screen", "flips 3",
                      "frame /tmp/open.png", "note 49 127", "mod-page-text Bypass|Lo X|Hi X", "note 14 127", "note 14 0",
                      "wait-log equi: bypass 1",
                      "mod-page-text Bypass|Lo X|Hi X", "note 49 0", "mod-page-text Bypass|Low", "flips 3",
                      "frame /tmp/bypass.png", "note 14 127", "note 14 0", "wait-log equi: bypass off (page closed)", "idle",
                      "sample-screen"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_EQ(count_of(r.out, "sample-screen b3page=1 knobview=0\n"), 2u) << "the opening B3 stays ours\n" << r.out;
  EXPECT_TRUE(contains(r.out, "sample-screen b3page=2 knobview=0\n")) << r.out;
  frame_image open = frame_read(r.keep + "/tmp/open.png"), bypass = frame_read(r.keep + "/tmp/bypass.png");
  ASSERT_EQ(open.w, 320);
  ASSERT_EQ(bypass.w, 320);
  for (const char* page : {"dots0", "dots1"}) {
    frame_image dots = frame_read(r.keep + "/tmp/" + page + ".png");
    ASSERT_EQ(dots.w, 320) << page;
    expect_frame(frame_crop(dots.px.data(), dots.w, {240, 32, 52, 5}), std::string("eq_page_") + page);
  }
  expect_frame(frame_crop(open.px.data(), open.w, {214, 13, 106, 27}), "eq_page_b3_label");
  expect_frame(frame_crop(open.px.data(), open.w, {0, 76, 320, 164}), "eq_page_open");
  // the flat curve on the 0 dB row (103), white, then grey under Bypass
  for (int x : {40, 150, 280}) {
    EXPECT_EQ(open.at(x, 103), 0xFFFFFFu) << x;
    EXPECT_EQ(bypass.at(x, 103), 0x808080u) << x;
  }
}

// From Pad Mix's EQ row, B3 brings the Sample screen to the EQ page from B3 page 0 (one stock
// B3) and from page 2 (two), through the stock's own B3.
TEST(EqPage, PadMixEqRowGoesToTheEqPage) {
  for (int from : {0, 2}) {
    device_run r = run({"sample-screen b3page " + std::to_string(from), "note 1 127", "note 1 0",
                        "wait-log padmix: opened on Pad", "mod-page-text Pad FX", "cc 100 1", "cc 100 1", "cc 100 1", "cc 100 1",
                        "cc 100 1", "cc 100 1", "idle", "note 14 127", "note 14 0", "wait-log equi: EQ page open (goto)",
                        "mod-page-text EQ|Low|Mid|High", "idle", "sample-screen"});
    ASSERT_EQ(r.status, 0) << r.out;
    std::string log = r.log();
    EXPECT_FALSE(contains(r.out, "timeout")) << from << "\n" << r.out << log;
    EXPECT_TRUE(contains(log, "padmix: EQ row -> EQ page\n")) << log;
    EXPECT_TRUE(contains(log, "equi: goto EQ page (B3 page " + std::to_string(from) + ", " + std::to_string(from ? 2 : 1) +
                                  " stock B3)\n"))
        << log;
    EXPECT_TRUE(contains(r.out, "sample-screen b3page=1 knobview=0\n")) << from << "\n" << r.out;
  }
}

// ENCODER PUSH moves the encoder's column on by one (Mid), with SHIFT back by one (Low again).
TEST(EqPage, EncoderPushMovesTheFocus) {
  device_run r = run({"sample-screen b3page 1", "note 14 127", "note 14 0", "wait-log equi: EQ page open",
                      "mod-page-text EQ|Low|Mid", "note 111 127", "note 111 0", "cc 100 10",
                      "until pad-param 0 618 ~ pad-param 0 618 0.473425", "pad-param 0 617", "note 49 127", "note 111 127",
                      "note 111 0", "note 49 0", "idle", "cc 100 10", "until pad-param 0 617 ~ pad-param 0 617 0.473425",
                      "pad-param 0 619"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.out, "pad-param 0 617 0.375000")) << "Low waits for the second turn\n" << r.out;
  EXPECT_TRUE(contains(r.out, "pad-param 0 619 0.375000")) << "High stays\n" << r.out;
}

// A stored Low of 0 reads "Kill"; a Question over the page swallows K1 to K3, which move nothing.
TEST(EqPage, LowZeroShowsKill) {
  device_run r = run({"sample-screen b3page 1", "put /tmp/brakmod.cmd eqset 617 0",
                      "until pad-param 0 617 ~ pad-param 0 617 0.000000", "note 14 127", "note 14 0",
                      "wait-log equi: EQ page open", "mod-page-text Kill", "pad-param 0 618", "pad-param 0 619", "cover on",
                      "cc 16 0", "cc 16 60", "cc 16 120", "cc 17 0", "cc 17 127", "cc 18 0", "cc 18 127", "idle",
                      "cover off", "idle", "pad-param 0 617", "pad-param 0 618", "pad-param 0 619"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  auto last_line = [&](const std::string& head) {
    size_t at = r.out.rfind(head);
    return at == std::string::npos ? std::string() : r.out.substr(at, r.out.find('\n', at) - at);
  };
  auto first_line = [&](const std::string& head) {
    size_t at = r.out.find(head);
    return at == std::string::npos ? std::string("?") : r.out.substr(at, r.out.find('\n', at) - at);
  };
  EXPECT_EQ(last_line("pad-param 0 617 "), "pad-param 0 617 0.000000") << "K1 under the Question\n" << r.out;
  for (const char* id : {"pad-param 0 618 ", "pad-param 0 619 "})
    EXPECT_EQ(last_line(id), first_line(id)) << "K2 and K3 under the Question\n" << r.out;
}

// SHIFT + K3 on the second knob view: the "Stereo" cell shows and the turn is one undo step
// named "Stereo" with the pad; on the first view (the key root's) it shows nothing.
TEST(StereoKnob, ShowsOnTheSecondKnobViewAndIsAnUndoStep) {
  device_run r = run({"note 49 127", "flips 5", "mod-page-text", "sample-screen knobview 1", "mod-page-text Stereo|St",
                      "cc 18 64", "cc 18 65", "cc 18 100", "until pad-param 0 612 ~ pad-param 0 612 0.29", "note 49 0",
                      "undo-name"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_FALSE(contains(page_text(r, 0), "Stereo")) << page_text(r, 0);
  EXPECT_TRUE(contains(r.out, "undo-name \"Stereo\xc2\xa0" "A01 \"\n")) << r.out;
}

// SHIFT + the encoder on the third knob column: 64 is 64 steps down, St to L Mono, and no
// further; on the first knob view SHIFT + K3 leaves Stereo alone.
TEST(StereoKnob, ShiftEncoderOnTheThirdColumnStopsAtLMono) {
  device_run r = run({"sample-screen knobview 1", "touch 250 210", "note 49 127", "mod-page-text Stereo|St", "cc 100 64",
                      "until pad-param 0 612 ~ pad-param 0 612 0.510000", "mod-page-text L Mono", "idle", "undo-steps", "cc 100 64",
                      "idle", "undo-steps", "note 49 0", "sample-screen knobview 0", "note 49 127", "cc 18 100", "cc 18 20", "idle", "note 49 0",
                      "idle", "pad-param 0 612"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  size_t first = r.out.find("undo-steps "), second = r.out.find("undo-steps ", first + 1);
  ASSERT_NE(second, std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(first, r.out.find('\n', first) - first), r.out.substr(second, r.out.find('\n', second) - second))
      << "at L Mono a step down writes nothing\n" << r.out;
  EXPECT_EQ(count_of(r.out, "pad-param 0 612 0.510000"), 2u) << r.out;
}

// A 1 kHz pad at 0.99 of full scale lights band 39 (columns 172 to 174) with its peak on the row
// the analysis gives: the newest 1024 samples, Hann-windowed, the band's loudest bin; another pad
// starts the spectrum again.
TEST(EqPage, APadAtOneKilohertzLightsItsBand) {
  double best = 0;
  for (int b = 22; b <= 24; b++) {
    std::complex<double> x = 0;
    for (int i = 0; i < 1024; i++)
      x += 0.99 * sin(2 * M_PI * 1000 * i / 44100) * (0.5 - 0.5 * cos(2 * M_PI * i / 1023)) *
           std::polar(1.0, -2 * M_PI * b * i / 1024);
    best = std::max(best, std::norm(x));
  }
  const double level = 10 * log10(best + 1e-12) - 48.164803;
  const int row = 188 - int(std::min(1.0, (level + 66) / 66) * 99);
  std::vector<std::string> s = {"pad-load 1 1 /data/k.wav", "sample-screen b3page 1", "note 14 127", "note 14 0",
                                "wait-log equi: EQ page open", "pad 0 127", "idle", "audio 300", "flips 2",
                                "frame /tmp/s.png", "select-pad 1", "flips 3", "frame /tmp/t.png"};
  device_run r = run(s, "sox -q -n -r 44100 -b 32 -e signed-integer -c 2 /data/k.wav synth 3 sine 1000 vol 0.99");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  frame_image f = frame_read(r.keep + "/tmp/s.png");
  ASSERT_EQ(f.w, 320) << r.out;
  for (int x : {172, 174}) {
    bool peak = false;
    for (int y : {row - 1, row, row + 1}) peak |= f.at(x, y) == 0xFFBB00u;
    EXPECT_TRUE(peak) << "the peak about row " << row << " in column " << x;
    EXPECT_EQ(f.at(x, 150), 0x8B690Du) << x;
  }
  EXPECT_EQ(f.at(171, 150), 0x0B0B0Du) << "between the bands";
  // another pad: the spectrum starts again from the floor (falling alone it would take 1.3 s)
  frame_image g = frame_read(r.keep + "/tmp/t.png");
  ASSERT_EQ(g.w, 320) << r.out;
  EXPECT_EQ(g.at(172, 150), 0x0B0B0Du);
}

// SHIFT on the Sample screen shows "Stems" over B3, but not in Chop mode.
TEST(EqPage, StemsWithShiftOutsideChopModeOnly) {
  device_run r = run({"note 49 127", "mod-page-text Stems", "note 49 0", "mod-page-text", "sample-screen chop on", "note 49 127",
                      "flips 5", "mod-page-text", "note 49 0"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(page_text(r, 0), "Stems")) << page_text(r, 0);
  EXPECT_FALSE(contains(page_text(r, 2), "Stems")) << "Chop mode\n" << page_text(r, 2);
}
