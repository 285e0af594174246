// Sixteen drum tracks and Half/Double Seq over every track: the stock's own limit code, changed
// in place at start-up, runs with the new words; a second installer pass changes nothing.
#include "tests/device/device.h"

TEST(TrackLimit, StockLimitsWithoutTheLibrary) {
  device_options opt;
  opt.mod = false;
  device_run r = run_device({"track-limits 16", "quit"}, opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "track-limits limit=8 load=8 can-add(15)=0 half=8,8 double=8,8,8\n")) << r.out;
}

TEST(TrackLimit, SixteenTracksAndEveryTrackForHalfAndDoubleSeqOnceOnly) {
  device_run r = run_device({"wait-log tracklimit: Half/Double Seq all tracks", "track-limits 16", "track-limits 5",
                             "call tracklimit_init base", "wait-log tracklimit: canAdd limit already patched",
                             "track-limits 16", "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_EQ(count_of(r.out, "track-limits limit=16 load=16 can-add(15)=1 half=16,16 double=16,16,16\n"), 2u) << r.out;
  EXPECT_TRUE(contains(r.out, "track-limits limit=16 load=16 can-add(15)=1 half=5,5 double=5,5,5\n")) << r.out;

  std::string log = r.log();
  for (const char* name : {"limit", "load limit"}) {
    EXPECT_TRUE(contains(log, std::string("tracklimit: ") + name + " patched 0xb9400120 -> 0x52800200\n")) << log;
    EXPECT_TRUE(contains(log, std::string("tracklimit: ") + name + " already patched\n")) << log;
  }
  EXPECT_TRUE(contains(log, "tracklimit: canAdd limit patched 0xb940012a -> 0x5280020a\n")) << log;
  EXPECT_EQ(count_of(log, " patched 0x"), 3u) << "the second pass changes nothing\n" << log;
  EXPECT_EQ(count_of(log, "tracklimit: Half/Double Seq all tracks: 5 of 5 words patched\n"), 2u) << log;
  EXPECT_FALSE(contains(log, "seqtracks:")) << log;
}
