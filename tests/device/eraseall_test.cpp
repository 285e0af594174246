// The "All" toggle on the stock erase-automation dialog: B2 flips it, its box shows it, and an
// erase with it on takes every automation lane of the pad while the notes stay.
#include "tests/device/panel.h"

namespace {

const char kReady[] = "wait-log context: PadBankControls";
const char kProject[] = "printf 'vaz-project 1\\ntrack drum T1\\n' > /data/one.xpj";
const char kStartsOn[] = "printf 'eraseallmode=0\\n' > /media/VAZSD/brakmod.conf";
// The inside of the B2 box left of its label: white while All is on.
const rect kBox = {116, 16, 8, 16};
constexpr int kBoxArea = 8 * 16;

}  // namespace

// The level lane of pad A01's note is what the dialog names; with All on its per-pad lane
// (0x2100 on pad index 0) and another note-keyed lane go as well, and the two notes stay.
TEST(EraseAll, AllErasesEveryLaneOfThePadAndKeepsNotes) {
  device_options opt;
  opt.pre = {kProject, kStartsOn};
  device_run r = run_device({kReady, kSetterFound, kEraserFound, "wait-log eraseall: init", "project-load /data/one.xpj",
                             "event-add 1 1 typed 2 518 36 0", "event-add 1 1 typed 2 8448 0 960",
                             "event-add 1 1 typed 2 12 36 1920", "event-add 1 1 typed 2 518 37 2400",
                             "event-add 1 1 note 36 2880", "event-add 1 1 note 37 3840", "mod-erase 518 Level",
                             until_panel_shows(kBox, 0xFFFFFF, kBoxArea), "note 13 127", "note 13 0",
                             until_panel_shows(kBox, 0xFFFFFF, 0), "note 13 127", "note 13 0",
                             until_panel_shows(kBox, 0xFFFFFF, kBoxArea), "erase-answer", "events 1 1",
                             until_panel_shows(kBox, 0xFFFFFF, 0), "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "erase-answer erased 3\n")) << r.out;
  std::string events = r.out.substr(r.out.find("events 1 1 count="));
  events = events.substr(0, events.find("events end"));
  auto lines = [&](const std::string& text) {
    int n = 0;
    for (size_t at = events.find(text); at != std::string::npos; at = events.find(text, at + 1)) n++;
    return n;
  };
  EXPECT_EQ(lines("kind=2 flag=0 target=37 "), 1) << "pad A02's lane stays\n" << events;
  EXPECT_EQ(lines("kind=2"), 1) << events;
  EXPECT_EQ(lines("kind=3 flag=0 velocity=0.8 note=36 "), 2) << "the stand-in's own note and ours\n" << events;
  EXPECT_EQ(lines("kind=3 flag=0 velocity=0.8 note=37 "), 1) << events;
  EXPECT_TRUE(contains(r.log(), "eraseall: erase ALL automation of the pad\n")) << r.log();
}

// Nothing of the pad to erase: the notice opens, and the stock erase still runs (and takes none).
TEST(EraseAll, NothingToEraseOpensTheNotice) {
  device_options opt;
  opt.pre = {kProject};
  device_run r = run_device({kReady, kSetterFound, kEraserFound, "wait-log eraseall: init", "project-load /data/one.xpj",
                             "event-add 1 1 note 36 0", "mod-erase 518 Level", "erase-answer",
                             "mod-page-text No automation to erase.", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "erase-answer erased 0\n")) << r.out;
  EXPECT_FALSE(contains(r.out, "mod-page-text timeout")) << r.out;
  EXPECT_TRUE(contains(r.log(), "eraseall: nothing to erase: notice\n")) << r.log();
}
