// The stock screens as the text model reads them: a stock question over the screen in front and
// the Message popup over it, each read from its own paint pass.
#include "tests/device/device.h"

TEST(StockScreens, QuestionAndPopupAreReadOverTheScreenUnderThem) {
  device_run r = run_device({"wait-log a11y_paint: capture installed", "wait-log context: Question screen @",
                             "wait-log context: Message popup @", "wait-log context: 32 of 32 stock screens found",
                             "cover on", "mod-page-text No  Yes", "popup on", "mod-page-text Saving project...",
                             "popup off", "cover off", "mod-page-text Bar ", "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "error")) << r.out;
  std::string question = page_text(r, 0), popup = page_text(r, 1), after = page_text(r, 2);
  EXPECT_TRUE(contains(question, "\nscreen=Question\n")) << question;
  EXPECT_TRUE(contains(question, "\nQuestion\nAre you sure?\nNo  Yes\n")) << question;
  EXPECT_TRUE(contains(question, "\nMAIN  120.0 BPM\n")) << "the screen under it, where it shows: " << question;
  EXPECT_FALSE(contains(question, "Bar ")) << "under the question: " << question;
  // the popup over the question leaves only the question's texts around it
  EXPECT_TRUE(contains(popup, "\nMessage\nSaving project...\n")) << popup;
  EXPECT_FALSE(contains(popup, "Are you sure?")) << popup;
  EXPECT_TRUE(contains(after, "\nscreen=Main\n")) << after;
  EXPECT_TRUE(contains(after, "\nSequence 01\n")) << after;
  EXPECT_FALSE(contains(after, "Are you sure?")) << after;
  EXPECT_FALSE(contains(after, "Saving project...")) << after;
}
