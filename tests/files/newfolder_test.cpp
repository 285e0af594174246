// New Folder's and Delete Folder's rules: kit names, drives, folder names, the display name and
// the loaded project's folders.
#include "files/newfolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/temp_folder.h"

// Checks the rules for making and deleting folders through plain function calls: which paths count
// as kits or lie on a drive, which names a folder may take, how a long name is shown and which
// folders the loaded project holds. Many cases are strings sized to sit on either side of a limit.
// The folder reader gets its bytes through a callback over a string, so a test decides where
// readable memory ends. The project test alone uses the disk, with one path file that it rewrites
// between checks.
TEST(Newfolder, KitPathsAndDrives) {
  struct {
    std::string path;
    int kit;
  } cases[] = {
      {"a.xpm", 1}, {".xpm", 0}, {"/x/Kit.XTD", 1}, {"/x/Kit.xtd2", 0}, {"/x/B.vazsample", 1},
      {".vazsample", 0}, {"a.vazsample", 1},  // more than ten characters
      {std::string(4090, 'k') + ".xpm", 1}, {std::string(4091, 'k') + ".xpm", 0}, {"/x/a.wav", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(newfolder_is_kit_path(c.path.c_str()), c.kit) << c.path.size();
  EXPECT_TRUE(newfolder_on_drive("/media/VAZSD/Samples"));
  EXPECT_FALSE(newfolder_on_drive("/data/UserContent"));
  EXPECT_FALSE(newfolder_on_drive(("/media/" + std::string(4088, 'd')).c_str()));
}

namespace {

// Stock memory for the folder reader: readable bytes, and nothing past them.
std::string memory;
// src is an offset into memory, not a real address. A read that would run past the end fails as a
// whole and copies nothing, so the reader cannot count on a partial block.
int read_memory(void* dst, uintptr_t src, size_t len) {
  if (src + len > memory.size()) return -1;
  memcpy(dst, memory.data() + src, len);
  return 0;
}
// out starts uninitialised and is returned as a C string, so the reader has to end it even when it
// fails.
std::string folder_text(const std::string& bytes) {
  memory = bytes;
  char out[4096];
  newfolder_folder_text(read_memory, 0, out, sizeof out);
  return out;
}

}  // namespace

// A folder text is read whole up to 4,095 bytes or not at all: a cut one would name another folder.
TEST(Newfolder, TheFolderTextIsReadWholeOrNotAtAll) {
  std::string deep = "/media/VAZSD/" + std::string(300, 'd');
  EXPECT_EQ(folder_text(deep + '\0' + std::string(5000, 'x')), deep);
  EXPECT_EQ(folder_text(deep + '\0'), deep) << "it ends just before memory that cannot be read";
  // 7 + 4,087 = 4,094 bytes of text, with the NUL as byte 4,095. One more d moves the NUL to byte
  // 4,096 and the result is empty.
  std::string longest = "/media/" + std::string(4087, 'd');
  EXPECT_EQ(folder_text(longest + '\0'), longest);
  EXPECT_EQ(folder_text("/media/" + std::string(4088, 'd') + '\0'), "") << "no end within 4,095 bytes";
  EXPECT_EQ(folder_text(deep), "") << "no end before unreadable memory";
}

TEST(Newfolder, FolderNames) {
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "a:b", "a*", "a?", "\"a\"", "<a", "a>", "a|b"})
    EXPECT_EQ(newfolder_name_check("/media/VAZSD", bad), 1) << bad;
  EXPECT_EQ(newfolder_name_check("/media/VAZSD", "Drums 2"), 0);
  EXPECT_EQ(newfolder_name_check("/media/VAZSD", "...a"), 0);
  // 7 + 4,080 = 4,087 bytes. The slash and an eight-byte name make 4,096, which gives 2, the code
  // for too long, as 1 is for a bad name.
  std::string folder = "/media/" + std::string(4080, 'f');
  EXPECT_EQ(newfolder_name_check(folder.c_str(), "12345678"), 2);
  EXPECT_EQ(newfolder_name_check(folder.c_str(), "1234567"), 0);  // 4,095 bytes in all
}

TEST(Newfolder, DisplayNameIsCutTo28Characters) {
  char out[kNewfolderDisplaySize];
  newfolder_display_name(("/media/VAZSD/" + std::string(40, 'n')).c_str(), out, sizeof out);
  EXPECT_EQ(std::string(out), std::string(28, 'n') + "...");
  newfolder_display_name(("/media/VAZSD/" + std::string(28, 'n')).c_str(), out, sizeof out);
  EXPECT_EQ(std::string(out), std::string(28, 'n'));
  // 29 characters in 30 bytes. The two-byte é is the 28th, so it is kept whole and only the z
  // gives way to the dots.
  newfolder_display_name(("/media/" + std::string(27, 'n') + "\xc3\xa9z").c_str(), out, sizeof out);
  EXPECT_EQ(std::string(out), std::string(27, 'n') + "\xc3\xa9...");
  std::string wide;  // 30 characters of four bytes each: all 28 kept, and the "..."
  for (int i = 0; i < 30; i++) wide += "\xf0\x9f\x8e\xb5";
  newfolder_display_name(("/media/" + wide).c_str(), out, sizeof out);
  EXPECT_EQ(std::string(out), wide.substr(0, 28 * 4) + "...");
}

class NewfolderProject : public TempFolder {};

TEST_F(NewfolderProject, TheLoadedProjectsFoldersAreHeld) {
  std::string file = path("original_project_data.txt");
  write("original_project_data.txt", "Song\n/media/VAZSD/Songs/Song.xpj\r\n");
  EXPECT_TRUE(newfolder_holds_project("/media/VAZSD/Songs", file.c_str()));
  EXPECT_TRUE(newfolder_holds_project("/media/vazsd/songs", file.c_str()));
  EXPECT_TRUE(newfolder_holds_project("/media/VAZSD", file.c_str()));
  EXPECT_TRUE(newfolder_holds_project("/media/VAZSD/Songs/Song_[ProjectData]", file.c_str()));
  // The folder is a prefix of the project's path as text, but the match has to end at a slash.
  EXPECT_FALSE(newfolder_holds_project("/media/VAZSD/Song", file.c_str()));
  EXPECT_FALSE(newfolder_holds_project("/media/VAZSD/Other", file.c_str()));
  write("original_project_data.txt", "Song only\n");
  EXPECT_FALSE(newfolder_holds_project("/media/VAZSD/Songs", file.c_str()));
  EXPECT_FALSE(newfolder_holds_project("/media/VAZSD", path("none").c_str()));
}
