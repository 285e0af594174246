// Sixteen drum tracks and Half/Double Seq over every track: the stock's own limit code, changed
// in place at start-up, runs with the new words; a second installer pass changes nothing.
#include "tests/device/device.h"

#ifdef DEVICE_STOCK_130
// the limits are compared constants there: a bank of 8 tracks becomes 16 banks, a load keeps 128
constexpr const char* kStock = "track-limits limit=8 load=8 can-add(15)=0 half=8,8 double=8,8,1\n";
constexpr const char* kChanged = "track-limits limit=128 load=128 can-add(15)=1 half=16,16 double=16,16,16\n";
constexpr const char* kChangedFive = "track-limits limit=128 load=128 can-add(15)=1 half=5,5 double=5,5,5\n";
constexpr const char* kLastLimit = "load";
const char* const kPatched[] = {"tracklimit: cmds patched 0x7100041f -> 0x7100401f\n",
                                "tracklimit: load patched 0x7100201f -> 0x7102001f\n"};
const char* const kLimitNames[] = {"cmds", "load"};
#else
constexpr const char* kStock = "track-limits limit=8 load=8 can-add(15)=0 half=8,8 double=8,8,8\n";
constexpr const char* kChanged = "track-limits limit=16 load=16 can-add(15)=1 half=16,16 double=16,16,16\n";
constexpr const char* kChangedFive = "track-limits limit=16 load=16 can-add(15)=1 half=5,5 double=5,5,5\n";
constexpr const char* kLastLimit = "canAdd limit";
const char* const kPatched[] = {"tracklimit: limit patched 0xb9400120 -> 0x52800200\n",
                                "tracklimit: load limit patched 0xb9400120 -> 0x52800200\n",
                                "tracklimit: canAdd limit patched 0xb940012a -> 0x5280020a\n"};
const char* const kLimitNames[] = {"limit", "load limit"};
#endif

TEST(TrackLimit, StockLimitsWithoutTheLibrary) {
  device_options opt;
  opt.mod = false;
  device_run r = run_device({"track-limits 16", "quit"}, opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, kStock)) << r.out;
}

TEST(TrackLimit, SixteenTracksAndEveryTrackForHalfAndDoubleSeqOnceOnly) {
  device_run r = run_device({"wait-log tracklimit: Half/Double Seq all tracks", "track-limits 16", "track-limits 5",
                             "call tracklimit_init base", std::string("wait-log tracklimit: ") + kLastLimit + " already patched",
                             "track-limits 16", "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_EQ(count_of(r.out, kChanged), 2u) << r.out;
  EXPECT_TRUE(contains(r.out, kChangedFive)) << r.out;

  std::string log = r.log();
  for (const char* line : kPatched) EXPECT_TRUE(contains(log, line)) << log;
  for (const char* name : kLimitNames)
    EXPECT_TRUE(contains(log, std::string("tracklimit: ") + name + " already patched\n")) << log;
  EXPECT_EQ(count_of(log, " patched 0x"), std::size(kPatched)) << "the second pass changes nothing\n" << log;
  EXPECT_EQ(count_of(log, "tracklimit: Half/Double Seq all tracks: 5 of 5 words patched\n"), 2u) << log;
  EXPECT_FALSE(contains(log, "seqtracks:")) << log;
}

// A project file may bring more drum tracks than the library's 16 (stock 1.3.0 loads up to 128):
// it loads, and the modules that read the track list keep to their 16 (Mute mode, the pad
// routes, track selection) without fault.
TEST(TrackLimit, AProjectOfTwentyDrumTracksLoadsAndIsReadSafely) {
  std::string file = "printf 'vaz-project 1\\n";
  for (int t = 1; t <= 20; t++) file += "track drum T" + std::to_string(t) + "\\n";
  file += "' > /data/twenty.xpj";
  device_options opt;
  opt.pre = {file};
  device_run r = run_device({"wait-log context: PadBankControls", "wait-log context: 32 of 32 stock screens found",
                             "project-load /data/twenty.xpj", "note 43 127", "wait-log trkmute: track-mute mode on",
                             "note 43 0", "pad 17 100", "pad 17 0", "pad 3 100", "pad 3 0", "note 43 127", "note 43 0",
                             "idle", "project", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_EQ(count_of(r.out, "track drum T"), 20u) << r.out;
  EXPECT_TRUE(contains(r.out, "track drum T20\n")) << r.out;
  EXPECT_FALSE(r.has_file("tmp/brakmod-crash.txt")) << r.file("tmp/brakmod-crash.txt");
}
