// Recovery markers, Delete and the loaded-project path file, in a folder of the test's own.
#include "files/recover.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/temp_folder.h"

namespace {

class Recover : public TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    mkdir("snap");
    mkdir("user");
    snap = path("snap"), user = path("user");
    p = {snap.c_str(), user.c_str()};
  }
  bool exists(const std::string& rel) const { return access(path(rel).c_str(), F_OK) == 0; }
  std::string read(const std::string& rel) const {
    std::ifstream f(path(rel), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  std::string snap, user;
  recover_paths p{};
};

TEST(RecoverNames, Valid) {
  EXPECT_TRUE(recover_name_ok("BKN-Recovery-2024-06-01"));
  EXPECT_FALSE(recover_name_ok("Other-2024"));
  EXPECT_FALSE(recover_name_ok("BKN-Recovery-a/b"));
  EXPECT_TRUE(recover_name_ok(("BKN-Recovery-" + std::string(50, 'x')).c_str()));   // 63 bytes
  EXPECT_FALSE(recover_name_ok(("BKN-Recovery-" + std::string(51, 'x')).c_str()));  // 64
}

// June is chosen, May's marker goes (its project stays), a marker without a project goes too.
TEST_F(Recover, TheNewestMarkerIsChosen) {
  for (const char* n : {"BKN-Recovery-2024-05-01", "BKN-Recovery-2024-06-01", "BKN-Recovery-2023-01-01"})
    write(std::string("snap/pending-") + n, "");
  write("snap/pending-BKN-Recovery-2025-01-01", "");  // newest, but no project
  write("snap/other", "");
  write("user/BKN-Recovery-2024-05-01.xpj", "p");
  write("user/BKN-Recovery-2024-06-01.xpj", "p");
  write("user/BKN-Recovery-2023-01-01.xpj", "p");
  char name[64];
  ASSERT_EQ(recover_choose(p, name, sizeof name), 1);
  EXPECT_STREQ(name, "BKN-Recovery-2024-06-01");
  EXPECT_TRUE(exists("snap/pending-BKN-Recovery-2024-06-01"));
  EXPECT_FALSE(exists("snap/pending-BKN-Recovery-2024-05-01"));
  EXPECT_FALSE(exists("snap/pending-BKN-Recovery-2023-01-01"));
  EXPECT_FALSE(exists("snap/pending-BKN-Recovery-2025-01-01"));
  EXPECT_TRUE(exists("snap/other"));
  EXPECT_TRUE(exists("user/BKN-Recovery-2024-05-01.xpj"));
  recover_unmark(p, name);
  recover_unmark(p, name);  // already gone: silent
  EXPECT_EQ(recover_choose(p, name, sizeof name), 0);
  recover_paths none{"/nonexistent-snap", user.c_str()};
  EXPECT_EQ(recover_choose(none, name, sizeof name), 0);
}

// However many older markers there are, all of them go.
TEST_F(Recover, EveryOlderMarkerGoes) {
  char n[64];
  for (int i = 0; i < 100; i++) {
    snprintf(n, sizeof n, "BKN-Recovery-%03d", i);
    write(std::string("snap/pending-") + n, "");
    write(std::string("user/") + n + ".xpj", "p");
  }
  char name[64];
  ASSERT_EQ(recover_choose(p, name, sizeof name), 1);
  EXPECT_STREQ(name, "BKN-Recovery-099");
  for (int i = 0; i < 99; i++) {
    snprintf(n, sizeof n, "snap/pending-BKN-Recovery-%03d", i);
    EXPECT_FALSE(exists(n)) << n;
  }
}

// Files go, a sub-folder stays (and with it the folder); the project file goes regardless.
TEST_F(Recover, DeleteLeavesSubFolders) {
  const std::string n = "BKN-Recovery-2024-06-01";
  mkdir("user/" + n + "_[ProjectData]");
  mkdir("user/" + n + "_[ProjectData]/sub");
  write("user/" + n + "_[ProjectData]/Kick.wav", "k");
  write("user/" + n + ".xpj", "p");
  recover_delete(p, n.c_str());
  EXPECT_FALSE(exists("user/" + n + "_[ProjectData]/Kick.wav"));
  EXPECT_TRUE(exists("user/" + n + "_[ProjectData]/sub"));
  EXPECT_FALSE(exists("user/" + n + ".xpj"));
}

// 100 bytes come back whole; an absent file stays absent; a file too long is left as the load left it.
TEST_F(Recover, ThePathFileIsKeptAroundALoad) {
  const std::string file = path("original_project_data.txt"), bytes(100, 'a');
  write("original_project_data.txt", bytes);
  auto* k = new recover_kept;
  recover_keep(file.c_str(), k);
  write("original_project_data.txt", "/data/UserContent/Projects/User/BKN-Recovery.xpj\n");
  recover_put_back(file.c_str(), k);
  EXPECT_EQ(read("original_project_data.txt"), bytes);
  EXPECT_FALSE(exists("original_project_data.txt.new"));

  chmod(file.c_str(), 0600);  // the replace keeps the file's own mode
  recover_keep(file.c_str(), k);
  recover_put_back(file.c_str(), k);
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  unlink(file.c_str());
  recover_keep(file.c_str(), k);
  EXPECT_EQ(k->size, -1);
  write("original_project_data.txt", "written by the load");
  recover_put_back(file.c_str(), k);
  EXPECT_FALSE(exists("original_project_data.txt"));

  write("original_project_data.txt", std::string(8192, 'b'));
  recover_keep(file.c_str(), k);
  EXPECT_EQ(k->size, -2);
  write("original_project_data.txt", "new");
  recover_put_back(file.c_str(), k);
  EXPECT_EQ(read("original_project_data.txt"), "new");
  delete k;
}

}  // namespace
