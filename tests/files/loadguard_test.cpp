// The load guard's figures and decisions, the safety net's folders, kit previews and kit icons.
#include "files/loadguard.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/builds/layout.h"
#include "tests/temp_folder.h"

namespace L = stock_layout;

namespace {

// Checks the load guard by its figures and by its effects on disk. The first tests cover the
// memory a load needs, the size read from a file, and the load-or-refuse answer that weighs the
// two against free memory reported by fake callbacks. The later ones cover the safety net's
// folders, preview lookup and kit names, then two buffers laid out by hand: an icon's pixels and a
// table of rows. Callbacks and the folder root are handed over before the calls that rely on them.
TEST(LoadguardNeed, Cases) {
  // The figures fit max(5.6 * json - 4 * current, json) + 150. For 100 over 100 that is 560 - 400
  // + 150 = 310; for 100 over 200 the difference is negative, so json itself counts and gives 250.
  struct Case {
    int64_t json, current, need;
  } cases[] = {{100, 0, 710}, {100, 100, 310}, {100, 200, 250}, {0, 0, 150}, {-1, 0, 149}, {4000, 0, 22550}};
  for (const Case& c : cases) EXPECT_EQ(loadguard_need_mib(c.json, c.current), c.need) << c.json << "/" << c.current;
}

class Loadguard : public TempFolder {
 protected:
  // A gzip file whose trailer gives that uncompressed length.
  void gzip_like(const std::string& rel, uint32_t length) {
    // Only the three header bytes and the last four are meaningful; the zeros between are no real
    // compressed data. The length goes in low byte first, so 100 MiB (0x06400000) ends the file as
    // 00 00 40 06.
    std::string bytes = "\x1f\x8b\x08";
    bytes.resize(20, '\0');
    for (int i = 0; i < 4; i++) bytes += char((length >> (8 * i)) & 0xff);
    write(rel, bytes);
  }
};

TEST_F(Loadguard, JsonSize) {
  gzip_like("a.xpm", 100u << 20);
  gzip_like("wrapped.xpm", uint32_t((uint64_t(4) << 30) + (100u << 20)));  // 4 GiB + 100 MiB wraps to 100 MiB
  write("plain.xpm", std::string(3u << 20, 'x'));
  // Two bytes are too few to hold a trailer, which gives 0. That differs from -1, the answer for a
  // missing file, a folder or a null path.
  write("short.xpm", "\x1f\x8b");
  mkdir("folder");
  EXPECT_EQ(loadguard_json_mib(path("a.xpm").c_str()), 100);
  EXPECT_EQ(loadguard_json_mib(path("wrapped.xpm").c_str()), 100);
  EXPECT_EQ(loadguard_json_mib(path("plain.xpm").c_str()), 3);
  EXPECT_EQ(loadguard_json_mib(path("short.xpm").c_str()), 0);
  EXPECT_EQ(loadguard_json_mib(path("missing.xpm").c_str()), -1);
  EXPECT_EQ(loadguard_json_mib(path("folder").c_str()), -1);
  EXPECT_EQ(loadguard_json_mib(nullptr), -1);
}

// The callbacks take no context argument, so each case passes its values to them through these
// globals.
long free_mib;
std::string current;
int notices;
long avail() { return free_mib; }
const char* current_project() { return current.c_str(); }
int notice() { return notices++, 0; }

TEST_F(Loadguard, RefusesWhatDoesNotFit) {
  loadguard_env env{avail, current_project, notice};
  loadguard_use(&env);
  gzip_like("kit.xpm", 100u << 20);
  gzip_like("now.xpj", 200u << 20);
  gzip_like("same.xpj", 100u << 20);
  // Pairs one MiB apart pin the limit: free memory equal to the need is enough. A kit needs the
  // full 710 even with a project open, while a project gets credit for the current one, unless
  // that file is missing. Unknown free memory (-1) or an unreadable file lets the load go on.
  struct Case {
    const char* file;
    int kit;
    const char* now;
    long free;
    int load;
  } cases[] = {{"kit.xpm", 1, "now.xpj", 709, 0}, {"kit.xpm", 1, "now.xpj", 710, 1},
               {"kit.xpm", 0, "same.xpj", 309, 0}, {"kit.xpm", 0, "same.xpj", 310, 1},
               {"kit.xpm", 0, "now.xpj", 250, 1},  {"kit.xpm", 0, "now.xpj", 249, 0},
               {"kit.xpm", 0, "missing.xpj", 709, 0}, {"kit.xpm", 1, "now.xpj", -1, 1},
               {"missing.xpm", 1, "now.xpj", 0, 1}};
  for (const Case& c : cases) {
    free_mib = c.free;
    current = path(c.now);
    notices = 0;
    EXPECT_EQ(loadguard_check(path(c.file).c_str(), c.kit), c.load) << c.file << " " << c.free;
    // A refusal shows exactly one notice, a load none.
    EXPECT_EQ(notices, 1 - c.load);
  }
  EXPECT_EQ(loadguard_check(nullptr, 0), 1);
  // env lives in this function's frame, so the module is given null before the frame ends.
  loadguard_use(nullptr);
}

// live/ and xpj/ are emptied of their entries through their own descriptors: a sub-folder stays,
// a link inside goes without touching its target, and a folder that is itself a link is left.
TEST_F(Loadguard, SafetyNetMarkerAndFolders) {
  loadguard_set_snap_root(path("snap").c_str());
  EXPECT_EQ(loadguard_mark_loading(), 0);  // no safety net: nothing, silently
  mkdir("snap");
  mkdir("snap/live");
  mkdir("other");
  write("other/keep.txt", "keep");
  write("snap/live/a", "1");
  write("snap/live/b", "2");
  mkdir("snap/live/sub");
  ASSERT_EQ(symlink(path("other/keep.txt").c_str(), path("snap/live/link").c_str()), 0);
  ASSERT_EQ(symlink(path("other").c_str(), path("snap/xpj").c_str()), 0);
  // Marking reports success although xpj is a link and is left alone.
  EXPECT_EQ(loadguard_mark_loading(), 1);
  struct stat st;
  EXPECT_EQ(stat(path("snap/loading").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_NE(stat(path("snap/live/a").c_str(), &st), 0);
  // lstat looks at the link itself; stat would follow it, and would also fail on a link that
  // remained after its target was deleted.
  EXPECT_NE(lstat(path("snap/live/link").c_str(), &st), 0);
  EXPECT_EQ(stat(path("snap/live/sub").c_str(), &st), 0);
  EXPECT_EQ(stat(path("other/keep.txt").c_str(), &st), 0);
  EXPECT_EQ(loadguard_empty_folder(path("snap/xpj").c_str()), -1);
  EXPECT_EQ(loadguard_unmark(), 1);
  EXPECT_EQ(loadguard_unmark(), 0);
}

TEST_F(Loadguard, Previews) {
  mkdir("kits");
  mkdir("kits/[Previews]");
  write("kits/808.xpm", "k");
  write("kits/[Previews]/808.xpm.ogg", "o");
  write("kits/[Previews]/808.xpm.mp3", "m");
  mkdir("kits/[Previews]/808.xpm.wav");  // a folder is no preview
  char out[4096];
  ASSERT_EQ(loadguard_preview(path("kits/808.xpm").c_str(), out, sizeof out), 1);
  // The ogg was written first, yet the mp3 is chosen, and the folder with the wav name is passed
  // over.
  EXPECT_EQ(std::string(out), path("kits/[Previews]/808.xpm.mp3"));
  EXPECT_EQ(loadguard_preview(path("kits/909.xpm").c_str(), out, sizeof out), 0);
  write("kits/a.vazsample", "v");
  write("kits/[Previews]/a.vazsample.wav", "w");
  // A preview file does exist here, so the 0 comes from the kit's own extension.
  EXPECT_EQ(loadguard_preview(path("kits/a.vazsample").c_str(), out, sizeof out), 0);
  EXPECT_EQ(loadguard_preview("808.xpm", out, sizeof out), 0);
}

TEST(LoadguardKits, Names) {
  EXPECT_TRUE(loadguard_is_kit("/a/808.XPM", 0));
  EXPECT_TRUE(loadguard_is_kit("a.xtd", 0));
  // A bare extension with no name before it is no kit, whichever value the second argument has.
  EXPECT_FALSE(loadguard_is_kit(".xpm", 0));
  EXPECT_FALSE(loadguard_is_kit("a.vazsample", 0));
  EXPECT_TRUE(loadguard_is_kit("a.vazsample", 1));
  EXPECT_FALSE(loadguard_is_kit(".vazsample", 1));
  EXPECT_FALSE(loadguard_is_kit("a.wav", 1));
  EXPECT_STREQ(loadguard_filter_text(2), "*.xpm;*.xtd;*.vazsample");
  EXPECT_EQ(loadguard_filter_text(3), nullptr);
}

// An icon of 12 x 11 RGB pixels: border and background kept, the ink found, four squares drawn.
TEST(LoadguardKits, IconOnPixelBuffer) {
  const int w = 12, h = 11, bpp = 3;
  // A row is 12 * 3 = 36 bytes of pixels and 4 of padding, so offsets must use the stride and not
  // the width.
  const long stride = 40;
  std::vector<uint8_t> px(size_t(stride) * h, 0);
  auto put = [&](int x, int y, uint8_t v) {
    for (int c = 0; c < bpp; c++) px[size_t(y * stride + x * bpp + c)] = v;
  };
  for (int x = 0; x < w; x++) put(x, 0, 9), put(x, h - 1, 9);
  put(5, 5, 200);  // the stock icon's ink
  ASSERT_EQ(loadguard_draw_kit_icon(px.data(), w, h, bpp, stride), 1);
  auto get = [&](int x, int y) { return px[size_t(y * stride + x * bpp)]; };
  // The drawing is 8 x 8 and centred: t = 2 and m = 1, so the squares cover columns 2-4 and 7-9,
  // rows 1-3 and 6-8. The ink pixel at (5, 5) falls in the gap and must be back to background, its
  // colour living on in the squares.
  int t = (w - 8) / 2, m = (h - 8) / 2;
  for (int y = 1; y < h - 1; y++)
    for (int x = 1; x < w - 1; x++) {
      bool in_x = (x >= t && x < t + 3) || (x >= t + 5 && x < t + 8);
      bool in_y = (y >= m && y < m + 3) || (y >= m + 5 && y < m + 8);
      EXPECT_EQ(get(x, y), in_x && in_y ? 200 : 0) << x << "," << y;
    }
  EXPECT_EQ(get(0, 0), 9);
  std::vector<uint8_t> blank(size_t(stride) * h, 7);
  EXPECT_EQ(loadguard_draw_kit_icon(blank.data(), w, h, bpp, stride), 0);  // no ink
  EXPECT_EQ(loadguard_draw_kit_icon(px.data(), 11, 11, bpp, stride), 0);
  EXPECT_EQ(loadguard_draw_kit_icon(px.data(), w, h, 5, stride), 0);
  // 35 bytes cannot hold the 36 that a row of pixels takes.
  EXPECT_EQ(loadguard_draw_kit_icon(px.data(), w, h, bpp, 35), 0);
}

// Rows laid out as the stock's: only kit rows that still show the stock icon are given.
struct fake_row {
  // alignas(8) rounds the struct's size up to a multiple of 8, so rows in a vector lie row_size
  // apart only while row_size is such a multiple.
  alignas(8) unsigned char bytes[L::row_size];
};
void set_row(fake_row& r, const char* name, uintptr_t icon) {
  memset(r.bytes, 0, sizeof r.bytes);
  // The row keeps the pointer and no copy of the text, so the name must outlive the row; the
  // string literals used below do.
  uintptr_t data = uintptr_t(name);
  uint64_t size = strlen(name);
  memcpy(r.bytes + L::row_name + L::string_data, &data, 8);
  memcpy(r.bytes + L::row_name + L::string_size, &size, 8);
  memcpy(r.bytes + L::row_icons, &icon, 8);
}

TEST(LoadguardKits, RowWalk) {
  // Only the addresses matter: two statics give two distinct, non-zero icon values.
  static int stock_icon, other_icon;
  const uintptr_t icon = uintptr_t(&stock_icon), other = uintptr_t(&other_icon);
  std::vector<fake_row> rows(5);
  set_row(rows[0], "808.xpm", icon);
  set_row(rows[1], "Kick.wav", icon);
  set_row(rows[2], "Street.VAZSAMPLE", icon);
  set_row(rows[3], "Drums.xtd", 0);        // a folder row shows no icon
  set_row(rows[4], "909.xtd", other);      // already given another icon
  std::vector<uintptr_t> given;
  // A lambda without captures can be passed as a plain function pointer, so the result vector
  // travels through ctx.
  auto give = [](uintptr_t slots, void* ctx) { static_cast<std::vector<uintptr_t>*>(ctx)->push_back(slots); };
  uintptr_t begin = uintptr_t(rows.data()), end = begin + rows.size() * L::row_size;
  EXPECT_EQ(loadguard_kit_rows(begin, end, icon, give, &given), 2);
  EXPECT_EQ(given, (std::vector<uintptr_t>{begin + L::row_icons, begin + 2 * L::row_size + L::row_icons}));
  // One byte short, the range is no whole number of rows, and even the complete rows before the
  // end are not walked.
  EXPECT_EQ(loadguard_kit_rows(begin, end - 1, icon, give, &given), 0) << "no part rows";
  EXPECT_EQ(loadguard_kit_rows(end, begin, icon, give, &given), 0);
  // Drums.xtd holds icon 0 and would match a search for 0, so a zero icon has to be refused
  // outright.
  EXPECT_EQ(loadguard_kit_rows(begin, end, 0, give, &given), 0);
}

}  // namespace
