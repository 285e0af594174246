// The plugin placement check over folders made for each case: which plugin folders count as
// misplaced and how, the walk's bounds, the stamps that spare a second walk, and the notice.
#include "files/vstcheck.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "tests/temp_folder.h"

namespace {

std::string card;
std::string asked[4];
int asks, scans;

void use() {
  vstcheck_stock s{};
  s.sd_mount = [](char* buf, size_t size) {
    snprintf(buf, size, "%s", card.c_str());
    return card.empty() ? 0 : 1;
  };
  s.ask = [](const dialog_spec* d) {
    asks++;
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
  for (int i = 0; i < 300; i++) folders("Many/f" + std::to_string(i));
  vstcheck_walk(path("Many").c_str(), [](const char*, const char*, void* n) { ++*static_cast<int*>(n); }, &asks);
  EXPECT_LT(asks, 256) << "256 entries, \".\" and \"..\" among them";
  EXPECT_GE(asks, 250);
  asks = 0;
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

TEST_F(Vstcheck, TheNoticeComesAtALaterOpeningOnce) {
  plugin("A Plugin With A Rather Long Name/x");
  write("A Plugin With A Rather Long Name/plugin.json", "{}");
  asks = scans = 0;
  vstcheck_notice();
  EXPECT_EQ(scans, 1);
  EXPECT_EQ(asks, 0) << "the first opening only starts the scan";
  vstcheck_notice();
  EXPECT_EQ(asks, 1);
  EXPECT_EQ(asked[0], "PLUGIN NOT FOUND");
  EXPECT_EQ(asked[1], "A Plugin With A Rather L..");
  EXPECT_EQ(asked[2], "is not in VST2 Plugins.");
  EXPECT_EQ(asked[3], "Put it in VST2 Plugins.");
  vstcheck_notice();
  EXPECT_EQ(asks, 1) << "once per start";

  const char* title;
  char lines[3][48];
  vstcheck_notice_text(vstcheck_found{3, "x", 1, 1}, &title, lines);
  EXPECT_STREQ(title, "PLUGINS NOT FOUND");
  EXPECT_STREQ(lines[0], "3 plugins are in the");
  EXPECT_STREQ(lines[1], "wrong folder. Put them");
  EXPECT_STREQ(lines[2], "in VST2 Plugins.");
  vstcheck_notice_text(vstcheck_found{1, "Exactly twenty-six chars!!", 1, 1}, &title, lines);
  EXPECT_STREQ(lines[0], "Exactly twenty-six chars!!");
  EXPECT_STREQ(lines[1], "is one folder too deep.");
}
