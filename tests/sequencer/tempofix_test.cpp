// Skipped tempo rewrites: the path hash, one log line per path while the table has room, and the
// stock result the redirected writer answers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/builds/layout.h"
#include "sequencer/tempofix.h"
#include "tests/core/log_capture.h"

namespace {

void skip(const std::string& path) { tempofix_skipped(path.data(), path.size()); }

}  // namespace

class Tempofix : public ::testing::Test {
 protected:
  // The table of logged paths is shared by the whole process; without a reset, a path logged in
  // one test would be missing from the next test's log.
  void SetUp() override { tempofix_reset_for_test(); }
};

TEST_F(Tempofix, HashIsFnv1aFromTheModulesBasisOverUnsignedBytes) {
  EXPECT_EQ(tempofix_hash("", 0), kTempofixBasis);
  EXPECT_EQ(tempofix_hash("a", 1), 0x44bd8ad473cd9906ull);
  // The two bytes of the accented letter are above 127. Read as signed chars they would be
  // negative and give another hash.
  const char* path = "/media/VAZSD/\xc3\xa9.wav";
  EXPECT_EQ(tempofix_hash(path, strlen(path)), 0xdfdd62c5ef8c6996ull);
}

// The table tells paths apart by the whole path while the log shows only the name, so kick.wav in
// two folders gives two lines and its repeat none.
TEST_F(Tempofix, EachPathIsLoggedOnceByItsName) {
  skip("/media/VAZSD/Kits/kick.wav");
  skip("/media/VAZSD/Kits/kick.wav");
  skip("/media/VAZSD/Other/kick.wav");
  skip("snare.wav");
  tempofix_skipped(nullptr, 0);
  std::string log = log_text();
  EXPECT_EQ(count_of(log, "tempofix: skipped tempo rewrite of kick.wav\n"), 2) << "two paths, one name\n" << log;
  EXPECT_EQ(count_of(log, "tempofix: skipped tempo rewrite of ?\n"), 2) << "no slash, no path\n" << log;
  EXPECT_EQ(count_of(log, "tempofix: "), 4) << log;
}

TEST_F(Tempofix, PathsPastTheFullTableAreLoggedEveryTime) {
  for (size_t i = 0; i < kTempofixPaths; i++) {
    skip("/data/s/" + std::to_string(i) + ".wav");
    bklog_flush();  // the log's ring holds fewer lines than the table
  }
  // Three more rounds: the first and last stored paths stay at one line, while the path without
  // room logs each time.
  for (int again = 0; again < 3; again++) {
    skip("/data/s/0.wav");
    skip("/data/s/511.wav");
    skip("/data/s/late.wav");
  }
  std::string log = log_text();
  EXPECT_EQ(count_of(log, "rewrite of 0.wav\n"), 1) << "kept in the table";
  EXPECT_EQ(count_of(log, "rewrite of 511.wav\n"), 1) << "the 512th path fills the table";
  EXPECT_EQ(count_of(log, "rewrite of late.wav\n"), 3) << "the 513th path has no room";
}

TEST_F(Tempofix, TheWriterAnswersCodeZeroAndAnEmptyStringInPlace) {
  // Mimics a stock string: pointer, length, then room for short text. The path has 21 characters.
  struct {
    const char* data;
    uint64_t size;
    char local[16];
  } path{"/media/VAZSD/loop.wav", 21, {}};
  static_assert(stock_layout::string_data == 0 && stock_layout::string_size == 8);
  tempofix_result r = tempofix_write(uintptr_t(&path));
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.size, 0u);
  // The pointer refers into the result itself, so a plain copy of it would still point at the old
  // object.
  EXPECT_EQ(r.text, r.local) << "a stock string keeps short text in itself";
  EXPECT_EQ(r.local[0], 0);
  EXPECT_EQ(count_of(log_text(), "tempofix: skipped tempo rewrite of loop.wav\n"), 1);
}
