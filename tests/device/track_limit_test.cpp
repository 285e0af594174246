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
