// The plugin placement check over folders made for each case: which plugin folders count as
// misplaced and how, the walk's bounds, the stamps that spare a second walk, and the notice.
#include "files/vstcheck.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "tests/temp_folder.h"

namespace {

std::string card;
std::string asked[4];
int asks, scans, busy_asks;  // busy_asks: answers of "another dialog is open" still to give

void use() {
  vstcheck_stock s{};
  s.sd_mount = [](char* buf, size_t size) {
    snprintf(buf, size, "%s", card.c_str());
    return card.empty() ? 0 : 1;
  };
  s.ask = [](const dialog_spec* d) {
    asks++;
    if (busy_asks > 0) {
      busy_asks--;
      return -1;
    }
    asked[0] = d->title;
    for (int i = 0; i < 3; i++) asked[i + 1] = d->lines[i];
    return 0;
  };
  s.start_scan = [] {
    scans++;
    vstcheck_scan();  // at once, where the device starts a thread
    return 0;
  };
  vstcheck_use(s);
}

struct Vstcheck : TempFolder {
  void SetUp() override {
    TempFolder::SetUp();
    card = dir;
    use();
  }
  void plugin(const std::string& rel) {
    folders(rel);
    write(rel + "/plugin.json", "{}");
  }
  void folders(const std::string& rel) {
    std::string at;
    for (size_t from = 0; from <= rel.size();) {
      size_t slash = rel.find('/', from);
      at = rel.substr(0, slash);
      ::mkdir(path(at).c_str(), 0755);
      if (slash == std::string::npos) break;
      from = slash + 1;
    }
  }
  // Sets a folder's modification time to `seconds`.
  static void mtime(const std::string& folder, long seconds) {
    timespec t[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, folder.c_str(), t, 0), 0) << folder;
  }
};

}  // namespace

TEST_F(Vstcheck, PluginFoldersOutOfPlaceAreCountedByKind) {
  plugin("VST2 Plugins/Good");                           // in place
  plugin("VST2 Plugins/Synths/Too Deep");                // kind 1
  plugin("VST2 Plugins/Synths/More/Deeper");             // two deep: not looked at
  plugin("Stray");                                       // kind 2, at the root
  plugin("Downloads/Loose");                             // kind 2, one down
  plugin("Downloads/VST2 Plugins/Nested");               // kind 2, inside a stray VST2 Plugins
  plugin("VAZ-Sample/Kept");                             // the stock's folder: not looked at
  plugin("autorun/Kept");
  plugin(".hidden/Kept");
  plugin("Downloads/.hidden");
  folders("Empty/Nothing");
  vstcheck_scan();
  vstcheck_found r = vstcheck_result();
  EXPECT_EQ(r.count, 4);
  EXPECT_STREQ(r.first, "Too Deep");
  EXPECT_EQ(r.kind, 1);
}

TEST_F(Vstcheck, TheWalkStopsAt256EntriesAndLongPaths) {
  // 254 sub-folders with "." and ".." are 256 entries: all seen; a 255th is past the bound
  for (int i = 0; i < 254; i++) folders("Many/f" + std::to_string(i));
  auto count = [&] {
    int n = 0;
    vstcheck_walk(path("Many").c_str(), [](const char*, const char*, void* n) { ++*static_cast<int*>(n); }, &n);
    return n;
  };
  EXPECT_EQ(count(), 254);
  folders("Many/f254");
  EXPECT_EQ(count(), 254);
  std::string deep = "Long";
  while (path(deep).size() < 1000) deep += "/" + std::string(100, 'd');
  folders(deep);
  std::string parent = deep.substr(0, deep.rfind('/'));
  std::string name(1023 - path(parent).size() - 1, 'n');  // "parent/name" is 1,023 bytes: looked at
  folders(parent + "/" + name);
  folders(parent + "/" + name + "x");                       // 1,024 bytes: not
  static int named;
  named = 0;
  vstcheck_walk(path(parent).c_str(), [](const char*, const char* n, void*) { named += n[0] == 'n'; }, nullptr);
  EXPECT_EQ(named, 1) << "the 1,024-byte path is left out";
}

TEST_F(Vstcheck, AnUnchangedCardIsNotWalkedAgain) {
  plugin("Stray");
  vstcheck_scan();
  vstcheck_scan();
  EXPECT_EQ(vstcheck_result().walks, 1);
  plugin("VST2 Plugins/Group/Deep");  // the VST2 Plugins folder is new: the root changed
  vstcheck_scan();
  EXPECT_EQ(vstcheck_result().walks, 2);
  EXPECT_EQ(vstcheck_result().count, 2);
  card.clear();
  vstcheck_scan();
  EXPECT_EQ(vstcheck_result().count, 0) << "no card, nothing misplaced";
}

// Each stamp alone: the card's root time, the VST2 Plugins time, the device; times set by hand,
// so a change within one second still shows and nothing else moves with it.
TEST_F(Vstcheck, AnyOneChangedStampWalksAgain) {
  auto stamp = [&](const std::string& root, long root_time, long plugins_time) {
    mtime(root + "/VST2 Plugins", plugins_time);
    mtime(root, root_time);
  };
  plugin("Stray");
  folders("VST2 Plugins");
  stamp(dir, 1000, 2000);
  vstcheck_scan();
  ASSERT_EQ(vstcheck_result().walks, 1);
  ASSERT_EQ(vstcheck_result().count, 1);

  plugin("VST2 Plugins/Group/Deep");
  stamp(dir, 1000, 2001);
  vstcheck_scan();
  EXPECT_EQ(vstcheck_result().walks, 2) << "only VST2 Plugins changed";
  EXPECT_EQ(vstcheck_result().count, 2);

  plugin("Stray Too");
  stamp(dir, 1001, 2001);
  vstcheck_scan();
  EXPECT_EQ(vstcheck_result().walks, 3) << "only the root changed";
  EXPECT_EQ(vstcheck_result().count, 3);

  // another card with the same times, on another file system (/run, where /tmp is one of its own)
  char other[] = "/run/cardXXXXXX";
  ASSERT_TRUE(mkdtemp(other));
  ASSERT_EQ(::mkdir((std::string(other) + "/VST2 Plugins").c_str(), 0755), 0);
  stamp(other, 1001, 2001);
  struct stat a{}, b{};
  ASSERT_EQ(stat(dir.c_str(), &a), 0);
  ASSERT_EQ(stat(other, &b), 0);
  ASSERT_NE(a.st_dev, b.st_dev) << "the test wants /run and /tmp on two file systems";
  card = other;
  vstcheck_scan();
  EXPECT_EQ(vstcheck_result().walks, 4) << "only the device changed";
  EXPECT_EQ(vstcheck_result().count, 0);
  rmdir((std::string(other) + "/VST2 Plugins").c_str());
  rmdir(other);
}

TEST_F(Vstcheck, TheNoticeComesAtALaterOpeningOnce) {
  plugin("A Plugin With A Rather Long Name/x");
  write("A Plugin With A Rather Long Name/plugin.json", "{}");
  asks = scans = 0;
  busy_asks = 1;
  vstcheck_notice();
  EXPECT_EQ(scans, 1);
  EXPECT_EQ(asks, 0) << "the first opening only starts the scan";
  vstcheck_notice();
  EXPECT_EQ(asks, 1) << "asked while another dialog is open";
  vstcheck_notice();
  EXPECT_EQ(asks, 2) << "the next opening asks again";
  EXPECT_EQ(asked[0], "PLUGIN NOT FOUND");
  EXPECT_EQ(asked[1], "A Plugin With A Rather L..");
  EXPECT_EQ(asked[2], "is not in VST2 Plugins.");
  EXPECT_EQ(asked[3], "Put it in VST2 Plugins.");
  vstcheck_notice();
  vstcheck_notice();
  EXPECT_EQ(asks, 2) << "once per start";

  const char* title;
  char lines[3][kVstcheckLine];
  vstcheck_notice_text(vstcheck_found{3, "x", 1, 1}, &title, lines);
  EXPECT_STREQ(title, "PLUGINS NOT FOUND");
  EXPECT_STREQ(lines[0], "3 plugins are in the");
  EXPECT_STREQ(lines[1], "wrong folder. Put them");
  EXPECT_STREQ(lines[2], "in VST2 Plugins.");
  vstcheck_notice_text(vstcheck_found{1, "Exactly twenty-six chars!!", 1, 1}, &title, lines);
  EXPECT_STREQ(lines[0], "Exactly twenty-six chars!!");
  EXPECT_STREQ(lines[1], "is one folder too deep.");
  // characters, not bytes: 24 letters in 29 bytes stay whole; 28 are cut after the 24th
  vstcheck_notice_text(vstcheck_found{1, "Größere Klänge für Äpfel", 1, 1}, &title, lines);
  EXPECT_STREQ(lines[0], "Größere Klänge für Äpfel");
  vstcheck_notice_text(vstcheck_found{1, "Ærøskøbing Ålesund Ørsted Ås", 1, 1}, &title, lines);
  EXPECT_STREQ(lines[0], "Ærøskøbing Ålesund Ørste..");
}

TEST_F(Vstcheck, ALongNameIsKeptTo63Characters) {
  std::string name;
  for (int i = 0; i < 70; i++) name += "é";
  plugin(name);
  vstcheck_scan();
  std::string kept;
  for (int i = 0; i < 63; i++) kept += "é";
  EXPECT_EQ(std::string(vstcheck_result().first), kept);
}
