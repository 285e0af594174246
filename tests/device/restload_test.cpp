// Rest values through saves and loads on the simulated device: the saved file's end points are
// the rest values while the open project keeps its own, a rest value without an end point goes
// to the side file and comes back at the next load, and a load forgets the parked values.
#include "tests/device/rest_project.h"

namespace {

// T1's volume lane: a curve from 0.25 to an end point of 0.75 at the sequence's end (four bars),
// registered with the rest value 0.5.
const std::vector<std::string> kEndLane = {"event-add 1 1 typed 2 7 257 0 0.25",
                                           "event-add 1 1 typed 2 7 257 15360 0.75", "mod-rest 1 7 0.5"};

std::vector<std::string> with(std::vector<std::string> first, const std::vector<std::string>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

}  // namespace

TEST(RestLoad, SavedEndPointsHoldTheRestValue) {
  device_run r = run_device(rest_script(with(kEndLane, {"project-save /data/p.xpj", "events 1 1",
                                                        "project-load /data/p.xpj", "mod-rest 1 7"})),
                            two_tracks());
  ASSERT_EQ(r.status, 0) << r.out;
  std::string file = r.file("data/p.xpj");
  EXPECT_TRUE(contains(file, "point 1 1 0 0 257 7 0.25\npoint 1 1 15360 0 257 7 0.5\n")) << file;
  EXPECT_TRUE(contains(event_lines(r.out), " auto 7/257@15360=0.75 ")) << "the open project keeps its end point\n"
                                                                       << r.out;
  EXPECT_TRUE(contains(r.out, "mod-rest 1 0x7 1 0.5000\n")) << "the loaded end point is the rest\n" << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "autoseq: save: 1 end points put back after the save\n")) << log;
  EXPECT_TRUE(contains(log, "autoseq: load T01 param 0x7 curve here 1 rest 0.5000 (end) len 15360")) << log;
}

// A curve without an end point (its last point at 480, on the 40-tick grid, says 0.3): the save
// hands the rest to the side file, and the next load takes it from there; S02, without a curve,
// then gets it.
TEST(RestLoad, ASideFileRestComesBackAtLoad) {
  device_run r = run_device(
      rest_script({"event-add 1 1 typed 2 7 257 0 0.2", "event-add 1 1 typed 2 7 257 480 0.3", "mod-rest 1 7 0.5",
                   "project-save /data/p.xpj", "call sidecar_flush", "program-param 1 7 0.9",
                   "project-load /data/p.xpj", "mod-rest 1 7", "sequence 2", "program-param 1 7"}),
      two_tracks());
  ASSERT_EQ(r.status, 0) << r.out;
  std::string side = r.file("data/p_[ProjectData]/.brakken");
  EXPECT_TRUE(contains(side, "autorest.T1.7=0.5")) << side;
  EXPECT_TRUE(contains(r.out, "mod-rest 1 0x7 1 0.5000\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "sequence current=2 pending=0\nprogram-param 1 0x7 0.5000\n")) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "autoseq: sidecar T01 S1 param 0x7 rest 0.5000 (no end point)\n")) << log;
  EXPECT_TRUE(contains(log, "autoseq: load T01 param 0x7 curve here 1 rest 0.5000 (sidecar)")) << log;
}

// A deleted track's parked values belong to the project they came from: a load empties the ring.
TEST(RestLoad, ALoadForgetsParkedValues) {
  device_run r =
      run_device(rest_script({kVolumeHalf, kVolumeRamp, "call newtrack_delete_post 0", "wait-log newtrack: deleted",
                              "put /tmp/brakmod.cmd autoseq", "wait-log autoseq: on 1 used", "project-load /data/p.xpj",
                              "put /tmp/brakmod.cmd autoseq", "wait-log bound 0 ring 0"}),
                 two_tracks());
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, " parked 1 bound 0 ring 1\n")) << log;
  EXPECT_TRUE(contains(log, " bound 0 ring 0\n")) << log;
}
