// Free sample names over a project folder on disk, with a fake stock new-name that keeps names
// unique among the samples in memory and counts the folder reads.
#include "files/namepick.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "tests/temp_folder.h"

namespace {

std::set<std::string> in_memory;  // the project's samples, as the fake stock sees them
std::string project_file;
int stock_calls;

namepick_name heap(const std::string& s) {
  namepick_name n{};
  n.data = strdup(s.c_str());
  n.size = s.size();
  return n;
}

int number_of(const std::string& s) {
  size_t at = s.size();
  while (at > 0 && isdigit(static_cast<unsigned char>(s[at - 1]))) at--;
  return at == s.size() ? 0 : atoi(s.c_str() + at);
}

void use() {
  in_memory.clear();
  stock_calls = 0;
  namepick_stock s{};
  s.new_name = [](void*, const namepick_name* req, void*) {
    stock_calls++;
    std::string want = req->data;
    if (!in_memory.count(want)) return heap(want);
    return heap(want + "-copy");  // not the name asked for: the stock's own choice
  };
  s.name_number = [](const namepick_name* n) { return number_of(n->data); };
  s.make = [](namepick_name* out, const char* text) { *out = heap(text); };
  s.free = [](namepick_name* n) {
    free(n->data);
    n->data = nullptr;
  };
  s.project = [] { return project_file.empty() ? nullptr : project_file.c_str(); };
  s.sample_file = [](void* sample, char* buf, size_t size) { snprintf(buf, size, "%s", static_cast<const char*>(sample)); };
  namepick_use(s);
}

std::string pick(const std::string& name, const char* own_file = "") {
  namepick_name req = heap(name);
  namepick_name got = namepick_new_name(nullptr, &req, const_cast<char*>(own_file));
  std::string out = got.data;
  free(got.data);
  free(req.data);
  return out;
}

struct Namepick : TempFolder {
  void SetUp() override {
    TempFolder::SetUp();
    use();
    mkdir("Song_[ProjectData]");
    project_file = path("Song.xpj");
  }
  void files(std::initializer_list<const char*> names) {
    for (const char* n : names) write(std::string("Song_[ProjectData]/") + n, "RIFF");
  }
};

}  // namespace

TEST_F(Namepick, ANameOnDiskTakesTheNextNumberFreeInTheProjectAndOnDisk) {
  files({"KICK 12.wav", "Kick 14.WAV", "Snare.wav", "Snare1.wav", "Hat 9999.wav", "Tom 9998.wav", "Tom 9999.wav"});
  in_memory = {"Kick 13"};
  struct {
    const char* name;
    const char* own;
    const char* want;
  } cases[] = {
      {"Kick 12", "", "Kick 15"},        // 13 is in the project, 14 on disk
      {"Snare", "", "Snare2"},            // no number: 1, 2 ...
      {"Snare", "/x/y/SNARE.wav", "Snare"},  // its own file does not count
      {"Clap", "", "Clap"},               // not on disk
      {"Hat 9999", "", "Hat 9999"},       // no number after 9999: the stock name stays
      {"Tom 9998", "", "Tom 9998"},       // 9999 is taken too
      {"Kick 12.wav", "", "Kick 12.wav"},  // "Kick 12.wav.wav" is no file
  };
  for (const auto& c : cases) EXPECT_EQ(pick(c.name, c.own), c.want) << c.name;
}

TEST_F(Namepick, AnUnsavedProjectOrNoFolderKeepsTheStockName) {
  files({"Kick.wav"});
  for (const char* project : {"", "Song", ".xpj", "/nowhere/Song.xpj"}) {
    project_file = project;
    EXPECT_EQ(pick("Kick"), "Kick") << project;
  }
}

TEST_F(Namepick, TheBaseIsCutAtTheLastPlaceOfTheNumber) {
  struct {
    const char* name;
    int number;
    const char* base;
  } cases[] = {{"Kick 12", 12, "Kick "}, {"12 Bar 12", 12, "12 Bar "}, {"Loop", -1, "Loop"}, {"A7b7", 7, "A7b"}};
  for (const auto& c : cases) {
    char base[600];
    namepick_base(c.name, c.number, base, sizeof base);
    EXPECT_STREQ(base, c.base) << c.name;
  }
  std::string longest(600, 'x');
  char base[600];
  namepick_base(longest.c_str(), 0, base, sizeof base);
  EXPECT_EQ(strlen(base), 511u);
  // a two-byte letter across the 511th byte is left out whole
  std::string letters = std::string(510, 'x') + "éé";
  namepick_base(letters.c_str(), 0, base, sizeof base);
  EXPECT_EQ(std::string(base), std::string(510, 'x'));
}

TEST_F(Namepick, ALongRunOfTakenNamesEndsAtTheFirstFreeOne) {
  // every name from Kick1 to Kick499 is on disk; the stock is asked once a candidate
  for (int i = 1; i < 500; i++) write("Song_[ProjectData]/Kick" + std::to_string(i) + ".wav", "");
  files({"Kick.wav"});
  EXPECT_EQ(pick("Kick"), "Kick500");
  EXPECT_EQ(stock_calls, 501);
}
