// Numbered copies into a project folder, the WAV names of a ".vazsample" folder, and Load Kit
// requests, in a fresh folder of their own.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "log_capture.h"
#include "tests/temp_folder.h"
#include "tracks/newtrack/newtrack.h"

namespace {

// Exercises the file side of loading a kit on real files: copies that take a free number, folder
// scans that sort WAV names and give them pads, and the split of a path into a load request. The
// fixture's folder holds the sources and targets, and counting a target's entries shows that a
// refused copy left nothing behind. The request test needs no disk and works on strings alone.
class NewtrackFiles : public TempFolder {
 protected:
  int entries(const std::string& rel) const {
    // Names starting with a dot are not counted, which drops "." and ".." too. A folder that
    // cannot be opened counts as 0, so a test makes the folder before it relies on a zero.
    int n = 0;
    DIR* d = opendir(path(rel).c_str());
    while (const dirent* e = d ? readdir(d) : nullptr) n += e->d_name[0] != '.';
    if (d) closedir(d);
    return n;
  }
};

// A01 is pad 0 ... H16 pad 127, as the stock names pads.
int pad_of(const char name[3]) {
  // The digits are combined before they are checked; ok discards the result when a character was
  // out of range. H16 gives 7 * 16 + 16 - 1 = 127, and A17 gives -1.
  int n = (name[1] - '0') * 10 + (name[2] - '0');
  bool ok = name[0] >= 'A' && name[0] <= 'H' && name[1] >= '0' && name[1] <= '9' && name[2] >= '0' && name[2] <= '9';
  return ok && n >= 1 && n <= 16 ? (name[0] - 'A') * 16 + n - 1 : -1;
}

}  // namespace

TEST_F(NewtrackFiles, CopyTakesTheNextFreeNumber) {
  std::string sound(200000, 0);
  // Stepping by 7 runs through all 256 byte values, zeros included, so a copy that stops at a zero
  // byte or alters some bytes would differ.
  for (size_t i = 0; i < sound.size(); i++) sound[i] = char(i * 7);
  mkdir("src");
  mkdir("proj");
  write("src/Kick.wav", sound);
  write("src/Kick", "no dot");
  write("proj/Kick.wav", "older");
  write("proj/Kick", "older");

  // The order matters: the second Kick.wav gets 002 because the first case has just made
  // Kick001.wav. A name without a dot takes its number at the end.
  struct {
    const char* name;
    const char* made;
  } cases[] = {{"Kick.wav", "Kick001.wav"}, {"Kick.wav", "Kick002.wav"}, {"Kick", "Kick001"}, {"Fresh.wav", "Fresh.wav"}};
  for (const auto& c : cases) {
    char dest[1024];
    // The source file and the wanted name are separate arguments: Fresh.wav is copied from
    // src/Kick.wav and keeps its plain name, as nothing in proj holds it.
    std::string src = path(std::string("src/") + (strchr(c.name, '.') ? "Kick.wav" : "Kick"));
    ASSERT_EQ(newtrack_copy_file(src.c_str(), path("proj").c_str(), c.name, dest), 0) << c.name;
    EXPECT_EQ(std::string(dest), path(std::string("proj/") + c.made));
    std::ifstream in(dest, std::ios::binary);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), strchr(c.name, '.') ? sound : "no dot") << c.made;
  }
  std::ifstream older(path("proj/Kick.wav"));
  std::string kept((std::istreambuf_iterator<char>(older)), {});
  EXPECT_EQ(kept, "older") << "nothing is overwritten";
}

TEST_F(NewtrackFiles, CopyFailsWithoutLeavingAFile) {
  mkdir("proj");
  write("Kick.wav", "RIFF");
  write("proj/Kick.wav", "");
  // With the plain name and 001 to 999 all present, proj holds 1,000 entries, and the count must
  // be the same after the refused copy.
  for (int n = 1; n <= 999; n++) {
    char name[32];
    snprintf(name, sizeof name, "proj/Kick%03d.wav", n);
    write(name, "");
  }
  char dest[1024];
  EXPECT_EQ(newtrack_copy_file(path("Kick.wav").c_str(), path("proj").c_str(), "Kick.wav", dest), -1) << "999 taken";
  EXPECT_EQ(entries("proj"), 1000);

  // Three of the failing copies below aim at this one folder, so a single count at the end catches
  // a leftover from any of them.
  mkdir("out");
  // a file that reads more than its size says
  EXPECT_EQ(newtrack_copy_file("/proc/self/status", path("out").c_str(), "status.wav", dest), -1);
  EXPECT_EQ(newtrack_copy_file(path("Absent.wav").c_str(), path("out").c_str(), "Absent.wav", dest), -1);
  EXPECT_EQ(newtrack_copy_file(path("proj").c_str(), path("out").c_str(), "proj.wav", dest), -1) << "not a file";
  EXPECT_EQ(newtrack_copy_file(path("Kick.wav").c_str(), path("nowhere").c_str(), "Kick.wav", dest), -1);
  EXPECT_EQ(entries("out"), 0);
}

TEST_F(NewtrackFiles, CopyPathsStayUnder1024) {
  write("Kick.wav", "RIFF");
  std::string deep = "proj";
  mkdir(deep);
  // The length is spread over four folders because common file systems limit one name to 255
  // bytes.
  for (int i = 0; i < 4; i++) {
    deep += "/" + std::string(200, 'd');
    mkdir(deep);
  }
  std::string folder = path(deep);
  // Takes off the slash and ".wav": a folder path of 830 characters leaves 188 for the k's, and
  // 830 + 1 + 188 + 4 = 1023.
  std::string name(1023 - folder.size() - 1 - 4, 'k');
  name += ".wav";  // folder/name is 1,023 characters: fits, its numbered form does not
  char dest[1024];
  ASSERT_EQ(newtrack_copy_file(path("Kick.wav").c_str(), folder.c_str(), name.c_str(), dest), 0);
  EXPECT_EQ(strlen(dest), 1023u);
  // The plain name is now taken, and its numbered form would need 1,026 characters.
  EXPECT_EQ(newtrack_copy_file(path("Kick.wav").c_str(), folder.c_str(), name.c_str(), dest), -1);
  EXPECT_EQ(entries(deep), 1);

  // One more character makes the plain path 1,024 long, which leaves no room in dest for the
  // terminator.
  std::string longer = "k" + name;
  EXPECT_EQ(newtrack_copy_file(path("Kick.wav").c_str(), folder.c_str(), longer.c_str(), dest), -1);
  EXPECT_NE(log_text().find("newtrack: Load Kit: path too long for '" + longer + "'\n"), std::string::npos);
}

TEST_F(NewtrackFiles, ScanGivesPadsByNameThenTheLowestFree) {
  mkdir("kit");
  for (const char* f : {"Snr_A03.wav", "Hat.wav", "Kick_A01.wav"}) write(std::string("kit/") + f, "RIFF");
  newtrack_scan scan;
  // Pads named in the files are settled first: Kick_A01 takes 0 and Snr_A03 takes 2. Hat sorts
  // first but names no pad, so it gets what is left, 1.
  ASSERT_EQ(newtrack_scan_folder(path("kit").c_str(), &scan, pad_of), 3);
  EXPECT_STREQ(scan.name[0], "Hat.wav");
  EXPECT_STREQ(scan.name[1], "Kick_A01.wav");
  EXPECT_STREQ(scan.name[2], "Snr_A03.wav");
  EXPECT_EQ(scan.pad[0], 1) << "Hat on A02, the lowest free pad";
  EXPECT_EQ(scan.pad[1], 0);
  EXPECT_EQ(scan.pad[2], 2);

  std::string long_name = std::string(60, 'x') + ".wav";  // 64 characters: no slot holds it
  for (const char* f : {"LOUD_B01.WAV", "a.wav", "Z_A01.wav", ".Clap_A04.wav", "x.wa", "notes.txt"})
    write(std::string("kit/") + f, "RIFF");
  write("kit/" + long_name, "RIFF");
  // Ten files are present and four drop out: the hidden one, x.wa, notes.txt and the overlong
  // name. The extension matches in either case, and names sort by byte value, so Z_A01 comes
  // before a.wav.
  ASSERT_EQ(newtrack_scan_folder(path("kit").c_str(), &scan, pad_of), 6);
  const char* names[] = {"Hat.wav", "Kick_A01.wav", "LOUD_B01.WAV", "Snr_A03.wav", "Z_A01.wav", "a.wav"};
  // Kick, LOUD and Snr get 0, 16 and 2 by name; then Hat, Z_A01 and a.wav fill 1, 3 and 4 in
  // sorted order.
  int pads[] = {1, 0, 16, 2, 3, 4};  // Z_A01 finds A01 taken
  for (int i = 0; i < 6; i++) {
    EXPECT_STREQ(scan.name[i], names[i]);
    EXPECT_EQ(scan.pad[i], pads[i]) << names[i];
  }
  EXPECT_NE(log_text().find("newtrack: Load Kit: '" + long_name + "' is longer than 63 characters -- skipped\n"),
            std::string::npos);
  EXPECT_EQ(newtrack_scan_folder(path("absent").c_str(), &scan, pad_of), 0);
}

TEST_F(NewtrackFiles, ScanKeepsTheLowest128Names) {
  mkdir("kit");
  // Created from the highest number down, so stopping at the first 128 files created would keep
  // the wrong ones. Of the 130, n128 and n129 must go.
  for (int i = 129; i >= 0; i--) {
    char name[32];
    snprintf(name, sizeof name, "kit/n%03d.wav", i);
    write(name, "");
  }
  newtrack_scan scan;
  ASSERT_EQ(newtrack_scan_folder(path("kit").c_str(), &scan, pad_of), 128);
  EXPECT_STREQ(scan.name[0], "n000.wav");
  EXPECT_STREQ(scan.name[127], "n127.wav");
  EXPECT_EQ(scan.pad[0], 0);
  EXPECT_EQ(scan.pad[127], 127);
}

TEST(NewtrackKitRequest, PathsThatPostAndPathsThatDoNot) {
  struct {
    const char* path;
    // Lets a .vazsample path through; Kick.wav is refused even with it set.
    int allow;
    bool ok;
    const char* folder = "";
    const char* kit = "";
    bool program = false;
  } cases[] = {
      {"/media/VAZSD/Kits/Funk.xpm", 0, true, "/media/VAZSD/Kits", "Funk", true},
      {"/m/Beat.XTD", 0, true, "/m", "Beat", true},
      {"/m/Set.vazsample", 1, true, "/m", "Set", false},
      {"/m/Set.vazsample", 0, false},
      {"/m/x.vazsample", 1, true, "/m", "x", false},
      {"Kit.xpm", 0, false},
      {"/Kit.xpm", 0, false},
      {"/m/.Kit.xpm", 0, false},
      {"/m/Kick.wav", 1, false},
      {".xpm", 0, false},
  };
  for (const auto& c : cases) {
    newtrack_kit_request req{};
    ASSERT_EQ(newtrack_kit_request_of(c.path, c.allow, &req), c.ok) << c.path;
    if (!c.ok) continue;
    EXPECT_STREQ(req.folder, c.folder);
    EXPECT_STREQ(req.kit, c.kit);
    // Only a program file passes its full path on; a sample folder leaves this field empty.
    EXPECT_STREQ(req.program, c.program ? c.path : "");
  }
  std::string deep = "/m/" + std::string(505, 'd') + ".xpm";  // 512 characters
  newtrack_kit_request req;
  EXPECT_FALSE(newtrack_kit_request_of(deep.c_str(), 0, &req));
  // Removes one d, which brings the path to 511 characters, the longest accepted here.
  deep.erase(3, 1);
  EXPECT_TRUE(newtrack_kit_request_of(deep.c_str(), 0, &req));
  EXPECT_EQ(strlen(req.kit), 127u) << "the kit name is cut to its field";
}
