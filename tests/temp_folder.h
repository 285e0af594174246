// Test helper: a fresh folder under the test's private /tmp for each test, removed afterwards,
// with the few file operations tests build their fixtures from.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

class TempFolder : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/testXXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir = tmpl;
  }
  void TearDown() override { ASSERT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0); }

  std::string path(const std::string& rel) const { return dir + "/" + rel; }
  void write(const std::string& rel, const std::string& bytes) const {
    std::ofstream(path(rel), std::ios::binary) << bytes;
  }
  void mkdir(const std::string& rel) const { ASSERT_EQ(::mkdir(path(rel).c_str(), 0755), 0); }

  std::string dir;
};
