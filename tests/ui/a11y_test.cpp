// The accessibility model and its page text, over a frame on the simulated display: stock texts
// as the wraps record them, own text through the overlay, slots, and what the page reads.
#include "ui/a11y.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ui/screen_fixture.h"
#include "ui/overlay.h"
#include "ui/text.h"

namespace {

// The screen with the text model running.
struct screen : one_screen {
  screen() { a11y_run(); }
};

std::string page(uint32_t* n = nullptr) {
  static char out[8192];
  uint32_t counter = 0;
  int len = a11y_format(out, sizeof out, &counter);
  if (n) *n = counter;
  return std::string(out, size_t(len));
}

// The text lines after the fixed fields.
std::string lines() {
  std::string p = page();
  size_t cut = p.find("\n--\n");
  return cut == std::string::npos ? "" : p.substr(cut + 4);
}

std::string field(const std::string& name) {
  std::string p = page(), key = "\n" + name + "=";
  size_t at = p.find(key);
  if (at == std::string::npos) return "<none>";
  at += key.size();
  return p.substr(at, p.find('\n', at) - at);
}

}  // namespace

TEST(A11yFormat, ASmallBufferGetsNothing) {
  char out[63] = "x";
  uint32_t n = 7;
  EXPECT_EQ(a11y_format(out, sizeof out, &n), 0);
  EXPECT_STREQ(out, "");
}

TEST(A11yFormat, ReadingOrderJoinsABandAndKeepsTheCounterWhileNothingChanges) {
  screen s;
  uint32_t n0;
  std::string empty = page(&n0);
  EXPECT_EQ(empty, "n=" + std::to_string(n0) + "\nscreen=\nselected=\n--\n\n");
  // rows 3 px apart share a band of 6 px: one line, left to right, whatever the drawing order
  a11y_add_stock(120, 86, 40, 18, "second", -1, 0);
  a11y_add_stock(20, 83, 40, 18, "first\tone  ", -1, 0);
  a11y_add_stock(20, 20, 60, 18, "top", -1, 0);
  a11y_add_stock(400, 20, 60, 18, "off the screen", -1, 0);
  uint32_t n1, n2;
  std::string first = page(&n1);
  EXPECT_EQ(lines(), "top\nfirst one  second\n");
  EXPECT_EQ(page(&n2), first) << "the same request twice";
  EXPECT_EQ(n1, n2);
  EXPECT_GT(n1, n0);
  a11y_add_stock(20, 20, 60, 18, "changed", -1, 0);
  page(&n2);
  EXPECT_EQ(n2, n1 + 1);
}

TEST(A11yFormat, BottomRowLabelAndValueReadAsOne) {
  screen s;
  a11y_add_stock(240, 196, 76, 14, "Tempo", -1, 0);
  a11y_add_stock(240, 196, 76, 14, "120.0", -1, 0);
  a11y_add_stock(16, 120, 76, 14, "12", -1, 0);  // a number outside the bottom band stays as it is
  EXPECT_EQ(lines(), "12\nTempo: 120.0\n");
  a11y_add_stock(240, 196, 76, 14, "-3", -1, 0);
  EXPECT_EQ(lines(), "12\nTempo: -3\n") << "the pair keeps its label for the next value";
}

TEST(A11yFormat, HighlightedListRowIsMarkedAndSelectedButALoneButtonIsNot) {
  screen s;
  const char* rows[] = {"kick.wav", "<b>x</b>.wav", "snare.wav"};
  for (int i = 0; i < 3; i++) a11y_add_stock(12, 130 + 16 * i, 200, 16, rows[i], -1, 0);
  s.fill(8, 146, 304, 16, 0xffffff);  // row 1 on a lit bar
  s.fill(230, 60, 80, 18, 0xe0e0e0);  // a lit button with nothing above or below it
  a11y_add_stock(232, 60, 76, 18, "Apply", -1, 0);
  s.commit();
  EXPECT_EQ(lines(), "> Apply\nkick.wav\n> <b>x</b>.wav\nsnare.wav\n");
  EXPECT_EQ(field("selected"), "<b>x</b>.wav");
}

// The marks of a region's new rows come from a frame that shows them: while its update waits
// for a flip, the frame still holds the old rows, whose bar lies behind "Beat".
TEST(A11yFormat, AMarkIsReadOnlyOnceTheRegionsNewRowsAreOnScreen) {
  screen s;
  ASSERT_EQ(text_init(uintptr_t(font_file().data())), 0);
  auto rows = [](const char* top, const char* second, int lit) {
    std::vector<uint32_t> buf(308 * 146, 0);
    std::fill_n(&buf[(lit ? 37 : 17) * 308], 308 * 16, 0xe0e0e0);
    text_draw(buf.data(), 308, 146, 10, 30, top, lit ? 0xffffff : 0x101010, 768);
    text_draw(buf.data(), 308, 146, 10, 50, second, lit ? 0x101010 : 0xffffff, 768);
    return buf;
  };
  std::vector<uint32_t> before = rows("Project", "Default Template", 1), after = rows("None", "Beat", 0);
  std::vector<uint32_t> top(320 * 31, 0x303030);
  overlay_update(REGION_trkmute_top, top.data(), 1);
  overlay_update(REGION_midilearn, before.data(), 1);
  ASSERT_EQ(lines(), "Project\n> Default Template\n");
  overlay_hold_flips(60000);
  overlay_update(REGION_midilearn, after.data(), 1);
  lines();
  overlay_update(REGION_trkmute_top, nullptr, 0);  // the screen changes elsewhere meanwhile
  lines();
  lines();
  overlay_hold_flips(0);
  s.commit();
  EXPECT_EQ(lines(), "> None\nBeat\n");
}

TEST(A11yFormat, StockTextUnderAShownRegionComesBackWhenItHides) {
  screen s;
  a11y_add_stock(20, 100, 60, 18, "under", -1, 0);
  std::vector<uint32_t> grey(308 * 146, 0x404040);
  overlay_update(61, grey.data(), 1);
  EXPECT_EQ(lines(), "\n");
  overlay_update(61, nullptr, 0);
  EXPECT_EQ(lines(), "under\n");
}

TEST(A11yFormat, OwnTextFollowsItsRegionAndGoesWhenErased) {
  screen s;
  ASSERT_EQ(text_init(uintptr_t(font_file().data())), 0);
  std::vector<uint32_t> buf(308 * 146, 0);
  text_draw(buf.data(), 308, 146, 19, 36, "MIDI Learn", 0xffffff, 1056);
  a11y_own_text(buf.data(), 308, 19, 80, "", 768);  // empty text: nothing recorded
  overlay_update(61, buf.data(), 1);
  a11y_add_stock(30, 100, 60, 18, "stock under the title", -1, 0);
  EXPECT_EQ(lines(), "MIDI Learn\n");
  // a redraw without the text: its box is one colour now
  std::fill(buf.begin(), buf.end(), 0);
  overlay_update(61, buf.data(), 1);
  EXPECT_EQ(lines(), "\n");
}

TEST(A11yFormat, BandsMoveDrawsOfOneBufferToTheRegionsThatShowThem) {
  screen s;
  ASSERT_EQ(text_init(uintptr_t(font_file().data())), 0);
  std::vector<uint32_t> whole(320 * 240, 0), top(320 * 31, 0);
  text_draw(whole.data(), 320, 240, 10, 30, "Track Mute", 0xffffff, 768);
  text_draw(whole.data(), 320, 240, 10, 120, "cleared", 0xffffff, 768);
  a11y_clear(whole.data(), 320, 240, 0, 100, 320, 40);
  a11y_band(whole.data(), 320, 240, 0, 9, 320, 31, top.data());
  for (int row = 0; row < 31; row++) std::copy_n(&whole[(9 + row) * 320], 320, &top[row * 320]);
  overlay_update(29, top.data(), 1);  // region 29: 320 x 31 at (0, 9)
  EXPECT_EQ(lines(), "Track Mute\n");
}

TEST(A11yFormat, SoftKeyTogglesAreRead) {
  screen s;
  ASSERT_EQ(text_init(uintptr_t(font_file().data())), 0);
  std::vector<uint32_t> top(320 * 31, 0);
  text_toggle_b2(top.data(), 320, 31, 0, 9, "Events", 1);
  text_toggle_b3(top.data(), 320, 31, 0, 9, "Erase", 0);
  overlay_update(29, top.data(), 1);  // region 29: 320 x 31 at (0, 9)
  std::string text = lines();
  EXPECT_NE(text.find("Events"), std::string::npos) << text;
  EXPECT_NE(text.find("Erase"), std::string::npos) << text;
}

TEST(A11ySlots, EveryRegionKeepsItsTitleAndSummary) {
  screen s;
  // nine screens set their titles; the ninth is the one shown and must still be heard
  const int ids[] = {1, 7, 12, 15, 19, 20, 24, 26, 61};
  for (int id : ids) {
    a11y_screen(id, ("title " + std::to_string(id)).c_str());
    a11y_summary(id, ("summary " + std::to_string(id)).c_str());
  }
  std::vector<uint32_t> grey(308 * 146, 0x101010);
  overlay_update(61, grey.data(), 1);
  EXPECT_EQ(field("screen"), "title 61");
  EXPECT_EQ(field("selected"), "summary 61");
  a11y_summary(61, nullptr);
  EXPECT_EQ(field("selected"), "");
}

TEST(A11ySlots, ALongTitleIsCutBeforeACharacterItWouldSplit) {
  screen s;
  std::string t30(30, 'T');
  a11y_screen(61, (t30 + "\xC3\xA9").c_str());  // 32 bytes: the second byte of \xC3\xA9 has no room
  std::vector<uint32_t> grey(308 * 146, 0x101010);
  overlay_update(61, grey.data(), 1);
  EXPECT_EQ(field("screen"), t30);
  a11y_screen(61, (t30.substr(1) + "\xC3\xA9").c_str());
  EXPECT_EQ(field("screen"), t30.substr(1) + "\xC3\xA9") << "31 bytes fit";
}

TEST(A11yFormat, EditorBlockTakesItsTitleFromTheTextBeforeIt) {
  screen s;
  a11y_add_stock(20, 48, 100, 18, "Project name", -1, 0);
  a11y_add_stock(20, 70, 280, 20, "Beat 1", 2, 'a');
  std::string p = page();
  EXPECT_NE(p.find("screen=Project name\n"), std::string::npos) << p;
  EXPECT_NE(p.find("title=Project name\nedit=Beat 1\ncursor=3\nchar=a\n--\n"), std::string::npos) << p;
}

TEST(A11yStock, PaintPassForgetsWhatTheStockRepaints) {
  screen s;
  a11y_add_stock(10, 20, 50, 18, "left", -1, 0);
  a11y_add_stock(200, 20, 50, 18, "right", -1, 0);
  // the stock repaints the left half only
  a11y_paint_begin(
      0x1234, [](uintptr_t, int x, int, int, int) { return x < 160 ? 1 : 0; }, "Main", "folder=Drums\nitem=empty\n");
  EXPECT_EQ(a11y_paint_object(), 0x1234u);
  std::string p = page();
  EXPECT_NE(p.find("screen=Main\nselected=\nfolder=Drums\nitem=empty\n--\nright\n"), std::string::npos) << p;
}

TEST(A11yStock, ScreenNamesComeFromTheTypeNames) {
  struct {
    const char* type;
    int load;
    const char* name;
  } cases[] = {
      {"10MainScreen", 0, "Main"},
      {"18SampleSelectScreen", 0, "Sample Select"},
      {"N3vaz2ui20AC50FileSelectScreenE", 0, "Sample Select"},
      {"N3vaz2ui20AC50FileSelectScreenE", 1, "Load"},
      {"12AC50KnobFxUi", 0, "Knob Fx Ui"},
      {"6Screen", 0, "Screen"},  // too short to lose its suffix
      {"4AC50", 0, "AC50"},
      {"N3vaz40Truncated", 0, "vaz"},  // the last component that is complete
      {"", 0, ""},
  };
  for (const auto& c : cases) {
    char out[64];
    a11y_screen_name(c.type, c.load, out, sizeof out);
    EXPECT_STREQ(out, c.name) << c.type;
  }
}

TEST(A11yStock, TransformsMoveAndScaleBoxesButRefuseShear) {
  int box[4] = {10, 20, 30, 40};
  ASSERT_TRUE(a11y_apply_transform({1, 5, 130, 0, 0, 0, 0, 0, 0}, box));
  EXPECT_EQ((std::vector<int>(box, box + 4)), (std::vector<int>{15, 150, 30, 40}));
  int scaled[4] = {10, 20, 30, 40};
  ASSERT_TRUE(a11y_apply_transform({0, 0, 0, 2.0f, 0, 1.5f, 0, 0.5f, 3.0f}, scaled));
  EXPECT_EQ((std::vector<int>(scaled, scaled + 4)), (std::vector<int>{21, 13, 60, 20}));
  int sheared[4] = {10, 20, 30, 40};
  EXPECT_FALSE(a11y_apply_transform({0, 0, 0, 1, 0.2f, 0, 0, 1, 0}, sheared));
}

TEST(A11yFormat, TextIsCleanedAndCutAtACharacter) {
  screen s;
  std::string longer(93, 'a');
  a11y_add_stock(10, 20, 50, 18, (longer + "\xc3\xa9\xc3\xa9").c_str(), -1, 0);  // 93 + two 2-byte letters
  EXPECT_EQ(lines(), longer + "\xc3\xa9\n");
}
