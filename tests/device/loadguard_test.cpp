// The load guard on the simulated device: a kit too big for the free memory is refused with a
// notice, and a project load lets go of the safety net's snapshot behind a marker.
#include "tests/device/device.h"

namespace {

const char kReady[] = "wait-log context: AutomationParameterSetter";
const char kKit[] = "/data/UserContent/Kits/Big.xpm";

// A gzip file whose trailer says 100 MiB of JSON.
std::string big_kit() {
  std::string zeros;
  for (int i = 0; i < 17; i++) zeros += "\\000";
  return std::string("mkdir -p /data/UserContent/Kits && printf '\\037\\213\\010") + zeros + "\\000\\000\\100\\006' > " + kKit;
}

TEST(LoadGuard, AKitTooBigForTheFreeMemoryIsRefusedWithANotice) {
  device_options opt;
  opt.pre = {big_kit()};
  device_run r = run_device({kReady, "meminfo 709", std::string("project-load ") + kKit,
                             "mod-page-text NOT ENOUGH MEMORY", "note 14 127", "note 14 0", "idle", "meminfo 710",
                             std::string("project-load ") + kKit, "wait-log need 710 MiB, free 710 MiB: load", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  std::string notice = page_text(r, 0);
  EXPECT_TRUE(contains(notice, "Too big to load now.")) << notice;
  EXPECT_TRUE(contains(r.log(), std::string("loadguard: refused kit '") + kKit +
                                    "' json 100 MiB, current 0 MiB, need 710 MiB, free 709 MiB\n"))
      << r.log();
}

TEST(LoadGuard, AProjectLoadLetsGoOfTheSnapshotBehindAMarker) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum Kit\\n' > /data/Song.xpj",
             "mkdir -p /data/bkn-snap/live/sub /data/bkn-snap/xpj && touch /data/bkn-snap/live/a /data/bkn-snap/xpj/b"};
  device_run r = run_device({kReady, "project-load /data/Song.xpj", "wait-log loadguard: load done, safety net on again",
                             "cat /data/bkn-snap/loading", "cat /data/bkn-snap/live/a", "cat /data/bkn-snap/xpj/b",
                             "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  std::string log = r.log();
  size_t let_go = log.find("loadguard: safety net lets go of the old project (1 links, 1 xpj)\n");
  ASSERT_NE(let_go, std::string::npos) << log;
  EXPECT_LT(let_go, log.find("loadguard: load done, safety net on again\n")) << log;
  EXPECT_TRUE(contains(r.out, "error: cannot open /data/bkn-snap/loading\nerror: cannot open /data/bkn-snap/live/a\n"
                              "error: cannot open /data/bkn-snap/xpj/b\n"))
      << r.out;
}

TEST(LoadGuard, WithoutASafetyNetALoadWritesNoMarker) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum Kit\\n' > /data/Song.xpj"};
  device_run r = run_device({kReady, "project-load /data/Song.xpj", "quit"}, opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.log(), "loadguard: project '/data/Song.xpj' json 0 MiB")) << r.log();
  EXPECT_FALSE(contains(r.log(), "safety net")) << r.log();
}

}  // namespace
