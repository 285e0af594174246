// The side file: its text both ways, the setters' rules, and the hooks around a fake stock
// loader (each test runs with a private /tmp).
#include "core/sidecar.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/core/log_capture.h"

namespace {

namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The length comes from sidecar_format, so the text needs no closing zero. The buffer is static to
// keep it off the stack, which means that one thread at a time may call this; the thread test
// keeps to its main thread.
std::string format(const sidecar_state& s) {
  static char text[kSidecarTextMax];
  return std::string(text, sidecar_format(s, text));
}

// The state is used again from call to call, so the tests count on sidecar_parse clearing it
// first. The caller gets a copy that later calls leave alone.
sidecar_state parse(const std::string& text) {
  static sidecar_state s;
  sidecar_parse(&s, text.data(), text.size());
  return s;
}

// Makes the parent folders as well, so a test can name a project folder that does not exist yet. A
// failed ASSERT returns from here only, and the test goes on without the file.
void put(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  FILE* f = fopen(path.c_str(), "w");
  ASSERT_TRUE(f);
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}

std::string get(const std::string& path) { return read_file(path.c_str()); }

bool valid_utf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The high bits of the first byte give the length: 0xC3 >> 5 is 6, so two bytes; 0xE2 >> 4 is
    // 14, so three. A byte that cannot start a character gives 0 and fails in the next line, as
    // does a character cut off by the end.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (!n || i + n > s.size()) return false;
    for (size_t k = 1; k < n; k++)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

// ---- a fake stock loader: the record at the loader's start, its project after it ----

struct fake_string {
  // Laid out like the std::string of libstdc++: pointer, length, then 16 bytes of room for short
  // texts. The hooks get its bare address, so the order and sizes of the fields matter.
  const char* data;
  uint64_t size;
  char local[16];
};
struct fake_loader {
  fake_string record;
  void* project;
};

// The hooks are plain function pointers with nowhere to carry a context, so what they share is
// global and outlives a test. The tell counter is atomic because a tell may come from another
// thread; the string of calls is not, so one thread at a time may go through the fakes.
struct {
  fake_loader loader;
  std::string temp, record;
  bool fail = false, new_on_fail = false;
  int loads = 0, saves = 0;
  std::atomic<int> tells{0};
  std::string calls;  // what the stock and the neighbours were asked, in order
} fake;

// Copies the path first, so the loader's record points at characters that stay after the call.
// Pointer and length are taken after the assignment because that may move the text.
void name_in_record(const std::string& path) {
  fake.record = path;
  fake.loader.record = {fake.record.c_str(), fake.record.size(), {}};
}

// Plays both ends of a stock load. On success the record names the temp project, as the live
// project is then the copy there, and the error list is empty. On failure the list holds one
// entry, so its begin is not null.
sidecar_load_result fake_load(uintptr_t loader, uintptr_t, uint64_t, uint64_t) {
  fake.loads++;
  fake.calls += "load ";
  if (fake.fail) {
    // The new project is made from inside the load, so sidecar_on_new runs while sidecar_on_load
    // has not returned yet.
    if (fake.new_on_fail) sidecar_on_new(loader, 0, 0, 0);  // the stock makes a new project
    // Static, so that the addresses handed back still point at something after the return.
    static int error;
    return {uintptr_t(&error), uintptr_t(&error + 1), uintptr_t(&error + 1)};
  }
  name_in_record(fake.temp);
  return {0, 0, 0};
}
void fake_new(uintptr_t, uint64_t, uint64_t, uint64_t) {
  fake.calls += "new ";
  name_in_record(fake.temp);
}
int fake_save(uintptr_t, uintptr_t, uint64_t, uint64_t) {
  fake.calls += "save ";
  // Comes out as 1 and counts the call; tests compare it with what sidecar_on_save returns to see
  // that the stock's result is passed on.
  return ++fake.saves > 0;
}
const char* fake_temp() { return fake.temp.c_str(); }
void fake_tell(const char* text) {
  EXPECT_STREQ(text, "Side file not saved: card full or read-only");
  fake.tells++;
}

// Each test gets an empty folder named after itself and starts from a new project, which clears
// the values the test before it left in the shared state.
struct SidecarHooks : testing::Test {
  std::string dir;
  void SetUp() override {
    dir = "/tmp/" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    // Makes the folder of the temp project but not its "_[ProjectData]" folder, so a flush has
    // nowhere to write until a test makes that one.
    fs::create_directories(dir + "/temp");
    fake.temp = dir + "/temp/Temp-Project.xpj";
    fake.fail = fake.new_on_fail = false;
    sidecar_use({fake_load, fake_new, fake_save, fake_temp, fake_tell}, {});
    make_new();
  }
  static uintptr_t loader() { return uintptr_t(&fake.loader); }
  // The record lives on this stack frame and points into the caller's string, so the hook can rely
  // on it during the call only.
  static sidecar_load_result load(const std::string& path) {
    fake_string s{path.c_str(), path.size(), {}};
    return sidecar_on_load(loader(), uintptr_t(&s), 0, 0);
  }
  static void make_new() { sidecar_on_new(loader(), 0, 0, 0); }
  static int save(const std::string& path) {
    fake_string s{path.c_str(), path.size(), {}};
    return sidecar_on_save(loader(), uintptr_t(&s), 0, 0);
  }
  static std::string state() {
    static char text[kSidecarTextMax];
    return std::string(text, sidecar_state_text(text, sizeof text));
  }
  std::string temp_file() const { return dir + "/temp/Temp-Project_[ProjectData]/.brakken"; }
};

}  // namespace

// ---- the text ----

TEST(SidecarText, EveryKeyAtItsEdgesBothWays) {
  struct {
    const char* line;
    const char* written;  // what the state writes back; "" when the line is refused
  } cases[] = {
      {"kfx=hidden\n", "kfx=hidden\n"},
      {"kfx=off\n", "kfx=off\n"},
      {"kfx=3\n", "kfx=3\n"},
      {"kfx=4\n", ""},
      {"padfx=insert\n", "padfx=insert\n"},
      {"colorcomp=hidden\n", "colorcomp=hidden\n"},
      {"flexbeat=on\n", ""},
      {"padname.Kit.A.3=Snr\n", "padname.Kit.A.3=Snr\n"},
      {"padname.Kit.127=Ride Bell\n", "padname.Kit.127=Ride Bell\n"},
      {"padname.Kit.128=X\n", ""},
      {"padname.Kit.3a=X\n", ""},
      {"padname.Kit.3=\n", ""},
      {"padname.Kit.3=123456789012345678901234567890AB\n", ""},  // 32 bytes
      {"midich.Bass=17\n", "midich.Bass=17\n"},
      {"midich.Bass=0\n", ""},
      {"midich.Bass=5x\n", ""},
      {"mutegrp.Drums 2=8\n", "mutegrp.Drums 2=8\n"},
      {"mutegrp.Bass=9\n", ""},
      {"submixgrp.8=8\n", "submixgrp.8=8\n"},
      {"submixgrp.9=1\n", ""},
      {"recqstrength=0\n", "recqstrength=0\n"},
      {"recqstrength=99\n", "recqstrength=99\n"},
      {"recqstrength=100\n", ""},
      {"autorest.Track.1.Level.7=0.25\n", "autorest.Track.1.Level.7=0.25\n"},
      {"autorest.T.0=1\n", ""},
      {"autorest.T.5=nan\n", ""},
      {"autorest.T.5=1x\n", ""},
      {"kfx.fx=12\nkfx.en=0\nkfx.p1=1.5\n", "kfx.fx=12\nkfx.en=0\nkfx.p0=0\nkfx.p1=1.5\n"},
      {"colorcomp.p1=2\n", "colorcomp.en=1\ncolorcomp.p0=0\ncolorcomp.p1=2\n"},
      {"kfx.p64=1\n", ""},
      {"future.key=some value\n", "future.key=some value\n"},
      {"future.key=no newline", "future.key=no newline\n"},
      {"v=7\n", ""},
      {"no equals sign\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::string out = format(parse(c.line));
    EXPECT_EQ(out, std::string("v=1\n") + c.written);
    EXPECT_EQ(format(parse(out)), out) << "a second round changes nothing";
  }
  EXPECT_EQ(parse("kfx=hidden\n").kfx, 7);
  // The name is split at its last dot, because a program name may hold dots itself: "Kit.A.3" is
  // pad 3 of "Kit.A".
  sidecar_state s = parse("padname.Kit.A.3=Snr\n");
  ASSERT_EQ(s.padname_count, 1);
  EXPECT_STREQ(s.padnames[0].program, "Kit.A");
  EXPECT_EQ(s.padnames[0].pad, 3);
  EXPECT_STREQ(s.padnames[0].name, "Snr");
}

TEST(SidecarText, FloatBitsSurviveTheRoundTrip) {
  // Values that a short decimal form would spoil: a fraction without an exact binary form, minus
  // zero, the smallest and the largest finite float, and infinity.
  const float values[] = {0.1f, -0.0f, 1e-45f, 3.4028235e38f, 1.0f / 3, -123.456f, INFINITY};
  sidecar_state s;
  for (float v : values) {
    sidecar_autorest_entry& e = s.autorest[s.autorest_count++];
    snprintf(e.target, sizeof e.target, "T");
    // The count has already gone up, so the numbers run from 1 to 7; parameter 0 would be refused
    // on the way back.
    e.param = s.autorest_count;
    e.value = v;
  }
  s.fx_set[0] = 1;
  s.fx[0] = {3, 1, 7, {}};
  memcpy(s.fx[0].params, values, sizeof values);
  sidecar_state back = parse(format(s));
  ASSERT_EQ(back.autorest_count, s.autorest_count);
  for (int i = 0; i < s.autorest_count; i++) {
    // Compares bytes, because == takes minus zero and zero for equal and would miss a lost sign.
    EXPECT_EQ(memcmp(&back.autorest[i].value, &s.autorest[i].value, 4), 0) << i;
    EXPECT_EQ(memcmp(&back.fx[0].params[i], &values[i], 4), 0) << i;
  }
}

TEST(SidecarText, LongLinesAndOtherKeysHaveTheirBounds) {
  // The bound counts the line feed: 2 + 252 + 1 = 255 bytes are kept, and one letter more is too
  // many.
  std::string kept = "x=" + std::string(252, 'a') + "\n";   // 255 bytes with its line feed
  std::string dropped = "x=" + std::string(253, 'b') + "\n";  // 256
  sidecar_state s = parse(kept + dropped + "kfx=1\n");
  EXPECT_EQ(std::string(s.other, s.other_len), kept);
  EXPECT_EQ(s.kfx, 1) << "the line after the dropped one is read";
  EXPECT_TRUE(contains(log_text(), "sidecar: line too long, dropped\n"));

  std::string others;
  for (int i = 0; i < 64; i++) others += "k" + std::to_string(1000 + i) + "=v\n";  // 8 bytes each: 512
  // The 64 lines fill the room for unknown keys to the last byte, so even this short one is
  // dropped, and dropped whole.
  s = parse(others + "late=x\n");
  EXPECT_EQ(std::string(s.other, s.other_len), others);
  EXPECT_TRUE(contains(log_text(), "sidecar: no space, dropped line: late=x\n"));
}

TEST(SidecarText, TablesStopAtTheirSize) {
  std::string text;
  // One more than each table holds: names go over pads 0 to 127 of P0 to P3, and the 513th is pad
  // 0 of P4. The tracks and rest values below run one past 16 and 64 in the same way.
  for (int i = 0; i < 513; i++) text += "padname.P" + std::to_string(i / 128) + "." + std::to_string(i % 128) + "=n\n";
  for (int i = 0; i < 17; i++) text += "midich.T" + std::to_string(i) + "=1\n";
  for (int i = 0; i < 65; i++) text += "autorest.A." + std::to_string(i + 1) + "=1\n";
  // Twenty lines with a value that is refused, enough to reach the point where single reports stop
  // and a summary takes over.
  for (int i = 0; i < 20; i++) text += "kfx=9\n";
  sidecar_state s = parse(text);
  EXPECT_EQ(s.padname_count, 512);
  EXPECT_EQ(s.track_count, 16);
  EXPECT_EQ(s.autorest_count, 64);
  EXPECT_TRUE(contains(log_text(), "more bad lines not logged\n")) << "a flood of bad lines is not logged whole";
}

TEST(SidecarText, FilePathBesideTheProject) {
  char out[1024];
  ASSERT_TRUE(sidecar_file_path("/media/VAZSD/Song.xpj", out, sizeof out));
  EXPECT_STREQ(out, "/media/VAZSD/Song_[ProjectData]/.brakken");
  EXPECT_FALSE(sidecar_file_path("/media/VAZSD/Song.XPJ", out, sizeof out));
  EXPECT_FALSE(sidecar_file_path("", out, sizeof out));
  // Without ".xpj" this is 1001 characters, and the 23 of "_[ProjectData]/.brakken" make 1024.
  // That fills the buffer and leaves no byte for the closing zero, so the path is refused, not
  // cut.
  std::string deep = "/" + std::string(1000, 'd') + ".xpj";
  EXPECT_FALSE(sidecar_file_path(deep.c_str(), out, sizeof out));
}

// ---- the setters ----

TEST_F(SidecarHooks, SettersRefuseBadValuesAndKeepTheirLimits) {
  // The equals sign would end the key too early when the line is read back, and the line feed
  // further down would split the entry in two.
  EXPECT_EQ(sidecar_set_padname("a=b", 1, "x"), 0);
  EXPECT_EQ(sidecar_set_padname("Kit", 128, "x"), 0);
  // A name of 32 bytes is one too many, the same bound the parser keeps, so nothing is stored that
  // a later load would refuse.
  EXPECT_EQ(sidecar_set_padname("Kit", 1, std::string(32, 'n').c_str()), 0);
  EXPECT_EQ(sidecar_set_padname("Kit", 1, "two\nlines"), 0);
  EXPECT_TRUE(contains(log_text(), "sidecar: pad name of 'Kit' pad 128 not stored (on 1 busy 0)\n"));
  // Fills the table with all 128 pads of P0 to P3, so the next new name finds no room while an
  // existing one can still be set or removed.
  for (int i = 0; i < 512; i++)
    ASSERT_EQ(sidecar_set_padname(("P" + std::to_string(i / 128)).c_str(), i % 128, "n"), 1);
  EXPECT_EQ(sidecar_set_padname("Q", 0, "n"), 0);
  EXPECT_TRUE(contains(log_text(), "sidecar: 512 pad names, no room\n"));
  EXPECT_EQ(sidecar_set_padname("P0", 0, "n"), 1) << "an equal name changes nothing";
  EXPECT_EQ(sidecar_set_padname("P0", 0, nullptr), 1);
  EXPECT_EQ(sidecar_padname("P0", 0), nullptr);
  EXPECT_EQ(sidecar_padname("P3", 127)->name, std::string("n")) << "the last entry moved into its place";

  EXPECT_EQ(sidecar_set_midich("Bass", 18), 0);
  EXPECT_EQ(sidecar_set_mutegrp("Bass", 9), 0);
  EXPECT_TRUE(contains(log_text(), "sidecar: mutegrp of 'Bass' = 9 not stored (on 1 busy 0)\n"));
  EXPECT_EQ(sidecar_set_midich("Bass", 0), 1) << "nothing to remove";
  // Channel and mute group of a track share one entry. With 16 tracks in place a group for "Bass"
  // has no room, while "T3" has an entry already and takes one.
  for (int i = 0; i < 16; i++) ASSERT_EQ(sidecar_set_midich(("T" + std::to_string(i)).c_str(), 17), 1);
  EXPECT_EQ(sidecar_set_mutegrp("Bass", 1), 0);
  EXPECT_TRUE(contains(log_text(), "sidecar: 16 track entries, no room\n"));
  EXPECT_EQ(sidecar_set_mutegrp("T3", 2), 1);
  EXPECT_EQ(sidecar_set_midich("T3", 0), 1);
  EXPECT_EQ(sidecar_mutegrp("T3"), 2) << "an entry with a group stays";
  // "T4" has no group, so taking its channel away leaves nothing to keep and frees the entry that
  // "Bass" gets next.
  EXPECT_EQ(sidecar_set_midich("T4", 0), 1);
  EXPECT_EQ(sidecar_midich("T5"), 17);
  EXPECT_EQ(sidecar_set_mutegrp("Bass", 1), 1) << "T4 left a free entry";

  EXPECT_EQ(sidecar_set_submixgrp(9, 1), 0);
  EXPECT_EQ(sidecar_set_submixgrp(8, 8), 1);
  EXPECT_EQ(sidecar_submixgrp(8), 8);
  sidecar_set_recq_strength(40);
  EXPECT_EQ(sidecar_recq_strength(), 40);
  sidecar_set_recq_strength(100);
  sidecar_flush();
  EXPECT_FALSE(contains(state(), "recqstrength")) << "100 is the default and leaves the file";
}

TEST_F(SidecarHooks, EffectRecordsAndRestValues) {
  // Asks for 70 parameters where a record holds 64, numbers 0 to 63.
  sidecar_fx_params p{5, 1, 70, {}};
  p.params[0] = 0.5f;
  sidecar_set_fx(0, &p);
  ASSERT_NE(sidecar_fx(0), nullptr);
  EXPECT_EQ(sidecar_fx(0)->count, 64) << "clamped";
  // 7 is what "kfx=hidden" reads as. Hiding an effect is not choosing another one, so its
  // parameters must still be there when it is shown again.
  sidecar_set_kfx(7);
  EXPECT_NE(sidecar_fx(0), nullptr) << "hidden keeps the parameters";
  sidecar_set_kfx(2);
  EXPECT_EQ(sidecar_fx(0), nullptr) << "a choice drops them";
  // The second record goes with row 3 as the first goes with the kfx row: a new choice there makes
  // the old parameters meaningless.
  sidecar_set_fx(1, &p);
  sidecar_set_row(3, 1);
  EXPECT_EQ(sidecar_fx(1), nullptr);
  EXPECT_EQ(sidecar_row(3), 1);
  // -2 stands for a row that has no value in the project.
  EXPECT_EQ(sidecar_row(4), -2);

  // Entries are judged one by one: the name with an equals sign and the value that is no number
  // are left out, and the good one is stored.
  sidecar_autorest_entry list[3] = {{"Ok", 4, 0.25f}, {"Bad=name", 4, 1}, {"Nan", 5, NAN}};
  sidecar_set_autorest(list, 3);
  float v = 0;
  EXPECT_EQ(sidecar_autorest("Ok", 4, &v), 1);
  EXPECT_EQ(v, 0.25f);
  EXPECT_EQ(sidecar_autorest("Nan", 5, &v), 0);
  std::string log = log_text();
  EXPECT_TRUE(contains(log, "sidecar: autorest of 'Bad=name' param 4 not stored\n"));
  EXPECT_TRUE(contains(log, "sidecar: 1 autorest lines\n"));
  // The list replaces the one before it, so an empty list clears the stored values.
  sidecar_set_autorest(nullptr, 0);
  EXPECT_EQ(sidecar_autorest("Ok", 4, &v), 0);
}

TEST_F(SidecarHooks, RenameDropAndCopyOfPadNames) {
  sidecar_set_padname("Old", 1, "Kick");
  sidecar_set_padname("Old", 2, "Snare");
  // Leftovers under the new name: the rename has to clear pad 9 and channel 4 first, or they would
  // mix with what "Old" brings along.
  sidecar_set_padname("New", 9, "Stale");
  sidecar_set_midich("Old", 3);
  sidecar_set_midich("New", 4);
  sidecar_padname_rekey("Old", "New");
  EXPECT_EQ(sidecar_padname("New", 9), nullptr);
  EXPECT_STREQ(sidecar_padname("New", 2)->name, "Snare");
  EXPECT_EQ(sidecar_midich("New"), 3);
  EXPECT_EQ(sidecar_midich("Old"), 0);
  EXPECT_TRUE(contains(log_text(), "sidecar: pad names 'Old' -> 'New': 5\n"));

  // One bit per pad in two words of 64, so 1 << 2 picks pad 2 alone and pad 1 stays behind.
  const uint64_t pad2[2] = {1u << 2, 0};
  sidecar_padname_copy("New", "Copy", pad2);
  EXPECT_EQ(sidecar_padname("Copy", 1), nullptr);
  EXPECT_STREQ(sidecar_padname("Copy", 2)->name, "Snare");
  // Takes both pads and the channel of "New"; a program made later under that name must not
  // inherit them.
  sidecar_padname_drop("New");
  EXPECT_EQ(sidecar_padname("New", 1), nullptr);
  EXPECT_EQ(sidecar_midich("New"), 0);
  EXPECT_TRUE(contains(log_text(), "sidecar: 2 pad names of 'New' dropped\n"));
}

// ---- the hooks ----

TEST_F(SidecarHooks, LoadReadsTheFileAndCopiesItToTheTempProject) {
  // The copy for the temp project is written only where its folder exists.
  fs::create_directories(dir + "/temp/Temp-Project_[ProjectData]");
  std::string song = dir + "/card/Song.xpj";
  put(dir + "/card/Song_[ProjectData]/.brakken", "v=1\nmidich.Bass=4\nrecqstrength=30\n");
  int strength = -1;
  // A callback without captures is needed for the function pointer, so it reaches the local
  // variable through this static one.
  static int* seen = &strength;
  sidecar_neighbours nb{};
  nb.recq_strength_load = [](int s) { *seen = s; };
  sidecar_use({fake_load, fake_new, fake_save, fake_temp, fake_tell}, nb);
  EXPECT_EQ(load(song).errors_begin, 0u);
  EXPECT_EQ(sidecar_midich("Bass"), 4);
  EXPECT_EQ(sidecar_found(), 1);
  EXPECT_EQ(strength, 30);
  // The live project is the temp one named in the record after the load, not the song the user
  // picked.
  EXPECT_STREQ(sidecar_live_xpj(), fake.temp.c_str());
  EXPECT_EQ(get(temp_file()), "v=1\nmidich.Bass=4\nrecqstrength=30\n");
  EXPECT_TRUE(contains(log_text(), "sidecar: load " + song + " -> kfx -2, rows -2 -2 -2, 0 bytes of other keys\n"));
  // Takes the callback out again, since it writes to a variable that ends with this test.
  sidecar_use({fake_load, fake_new, fake_save, fake_temp, fake_tell}, {});
}

TEST_F(SidecarHooks, NeighboursAreToldInTheirOrder) {
  sidecar_neighbours nb{};
  nb.stepscr_project_change = [](uintptr_t, uintptr_t path) { fake.calls += path ? "change(path) " : "change "; };
  // The token has to come back in stepscr_save_end; 41 is an arbitrary number that is easy to spot
  // in the list of calls.
  nb.stepscr_save_begin = [] {
    fake.calls += "save_begin ";
    return 41;
  };
  nb.autoseq_save_begin = [] { fake.calls += "autoseq_begin "; };
  nb.autoseq_save_end = [] { fake.calls += "autoseq_end "; };
  nb.stepscr_save_end = [](int token) { fake.calls += "save_end(" + std::to_string(token) + ") "; };
  nb.knobfx_hidden_refresh = [] { fake.calls += "hidden "; };
  nb.midiout_sync = [] { fake.calls += "midiout "; };
  nb.recq_strength_load = [](int s) { fake.calls += "recq(" + std::to_string(s) + ") "; };
  sidecar_use({fake_load, fake_new, fake_save, fake_temp, fake_tell}, nb);
  // Drops the calls that the new project in SetUp left behind.
  fake.calls.clear();
  load(dir + "/Song.xpj");
  // The step screen hears of the change before the stock load, while the old project is still
  // there. The strength comes afterwards, 100 because no side file gave another.
  EXPECT_EQ(fake.calls, "change(path) load recq(100) ");
  fake.calls.clear();
  make_new();
  EXPECT_EQ(fake.calls, "change new midiout recq(100) ");
  fake.calls.clear();
  save(dir + "/Song.xpj");
  // The two begin and end pairs nest around the stock save, and the hidden effects are refreshed
  // once both are closed.
  EXPECT_EQ(fake.calls, "save_begin autoseq_begin save autoseq_end save_end(41) hidden ");
  sidecar_use({fake_load, fake_new, fake_save, fake_temp, fake_tell}, {});
}

TEST_F(SidecarHooks, FailedLoadKeepsTheOldValuesUnlessTheStockMadeANewProject) {
  sidecar_set_midich("Bass", 4);
  std::string other = dir + "/card/Other.xpj";
  put(dir + "/card/Other_[ProjectData]/.brakken", "midich.Lead=2\n");
  // The stock load fails, so the old project stays live and the values already waiting in the
  // other project's file must not take its place.
  fake.fail = true;
  EXPECT_NE(load(other).errors_begin, 0u);
  EXPECT_EQ(sidecar_midich("Bass"), 4);
  EXPECT_EQ(sidecar_midich("Lead"), 0);
  EXPECT_EQ(sidecar_busy(), 0);
  EXPECT_TRUE(contains(log_text(), "sidecar: load error, old state kept\n"));

  // Here the old project is gone although the load failed: its values must go with it, and those
  // of the file that failed must not come in.
  fake.new_on_fail = true;
  load(other);
  EXPECT_EQ(sidecar_midich("Bass"), 0);
  EXPECT_EQ(sidecar_midich("Lead"), 0);
  EXPECT_EQ(state(), "v=1\n");
  // Checked because the new project ran inside the load: a busy mark left behind would make the
  // setters refuse from then on.
  EXPECT_EQ(sidecar_busy(), 0);
  EXPECT_EQ(sidecar_set_midich("Bass", 2), 1) << "setters work again";
}

TEST_F(SidecarHooks, AWriteWaitsUntilTheFirstSaveMakesTheFolder) {
  sidecar_set_padname("Kit", 3, "Snr");
  // The live project has no data folder yet. The value stays in memory and the log says "yet", as
  // this is the normal state before a first save.
  sidecar_flush();
  EXPECT_FALSE(fs::exists(temp_file()));
  EXPECT_TRUE(contains(log_text(), "sidecar: cannot write " + temp_file() + " yet\n"));
  std::string song = dir + "/card/Song.xpj";
  fs::create_directories(dir + "/card");
  // For a project the user saves, the folder is made if it is missing, and the values go in with
  // the same save.
  EXPECT_EQ(save(song), 1);
  EXPECT_EQ(get(dir + "/card/Song_[ProjectData]/.brakken"), "v=1\npadname.Kit.3=Snr\n");
  EXPECT_TRUE(contains(log_text(), "sidecar: made " + dir + "/card/Song_[ProjectData]: 1\n"));

  // saving the live project writes its file once its folder exists
  fs::create_directories(dir + "/temp/Temp-Project_[ProjectData]");
  EXPECT_EQ(save(fake.temp), 1);
  EXPECT_EQ(get(temp_file()), "v=1\npadname.Kit.3=Snr\n");
  // An empty name removes the entry, as a null one does. A state without values is kept as no file
  // at all, not as a lone "v=1".
  sidecar_set_padname("Kit", 3, "");
  sidecar_flush();
  EXPECT_FALSE(fs::exists(temp_file())) << "the last value gone deletes the file";
}

// A small card of its own, full: every write to it fails until room is made.
struct small_card {
  std::string dir;
  explicit small_card(const std::string& at) : dir(at) {
    fs::create_directories(dir);
    // EXPECT and not ASSERT, because ASSERT returns from its function and cannot be used in a
    // constructor.
    EXPECT_EQ(mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k"), 0);
    fill();
  }
  // Detached, so the unmount works even while a background try still has a file open there.
  ~small_card() { umount2(dir.c_str(), MNT_DETACH); }
  void fill() const {
    int fd = open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    char block[512] = {};
    // Writes until nothing more goes in; a short last write counts as progress and is followed by
    // one more. Appending lets a second fill start from whatever is there.
    while (write(fd, block, sizeof block) > 0) {
    }
    close(fd);
  }
  void make_room() const { fs::remove(dir + "/filler"); }
};

int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

// A project saved to a full card: its values are kept, tried again every second and before a
// new project or a load, never dropped; the user is told once and the log says it once.
TEST_F(SidecarHooks, AFailedWriteIsKeptUntilTheCardTakesIt) {
  // The counter is shared by the tests, and the exact numbers below need it to start from 0.
  fake.tells = 0;
  small_card card(dir + "/card");
  std::string song = card.dir + "/Song.xpj", file = card.dir + "/Song_[ProjectData]/.brakken";
  sidecar_set_padname("Kit", 3, "Snr");
  sidecar_flush();
  EXPECT_EQ(save(song), 1);
  // The second save fails in the same spell. Both still return the stock's 1, as the project
  // itself was saved, but there is one popup and one log line.
  EXPECT_EQ(save(song), 1);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(fake.tells.load(), 1);
  EXPECT_EQ(count(log_text(), "failed (errno 28), kept to try again\n"), 1) << log_text();

  card.make_room();
  // Waits up to 5 seconds without calling anything, so the file can only come from the try in the
  // background. Error 28 above is ENOSPC, a full card.
  for (int i = 0; i < 100 && !fs::exists(file); i++) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(get(file), "v=1\npadname.Kit.3=Snr\n") << "written within about a second";

  // a second spell, on a card gone read-only: the next new project writes the values first
  std::string other = card.dir + "/Other.xpj", other_file = card.dir + "/Other_[ProjectData]/.brakken";
  ASSERT_EQ(mount(nullptr, card.dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  sidecar_set_padname("Kit", 4, "Hat");
  sidecar_flush();
  EXPECT_EQ(save(other), 1);
  EXPECT_FALSE(fs::exists(other_file));
  // The write in between ended the first spell, so this new one is told again.
  EXPECT_EQ(fake.tells.load(), 2);
  ASSERT_EQ(mount(nullptr, card.dir.c_str(), nullptr, MS_REMOUNT, "size=1m"), 0);
  // The values are checked right after this call without a wait: the held write has to go out
  // before the new project clears the state.
  make_new();
  EXPECT_EQ(get(other_file), "v=1\npadname.Kit.3=Snr\npadname.Kit.4=Hat\n");
  EXPECT_EQ(state(), "v=1\n") << "the new project starts empty";
  load(other);
  EXPECT_STREQ(sidecar_padname("Kit", 4)->name, "Hat");
}

// Failed writes are held per project file: a second project's failure keeps the first one's
// values; past eight files the newest is refused with a log line and the popup, never silently.
TEST_F(SidecarHooks, FailedWritesAreHeldPerProject) {
  fake.tells = 0;
  small_card card(dir + "/card");
  auto file_of = [&](int i) { return card.dir + "/P" + std::to_string(i) + "_[ProjectData]/.brakken"; };
  // Nine projects on a full card, each with its own name for the pad so that mixed up values would
  // show. The first eight are held, the ninth finds no place.
  for (int i = 0; i < 9; i++) {
    sidecar_set_padname("Kit", 3, ("Snr" + std::to_string(i)).c_str());
    sidecar_flush();
    EXPECT_EQ(save(card.dir + "/P" + std::to_string(i) + ".xpj"), 1);
  }
  sidecar_set_padname("Kit", 3, "Late");
  sidecar_flush();
  // P1 is held already, so its values are swapped in place and no ninth place is needed.
  EXPECT_EQ(save(card.dir + "/P1.xpj"), 1) << "the same file again: its held values replaced";
  std::string log = log_text();
  EXPECT_EQ(count(log, "kept to try again\n"), 8) << log;
  EXPECT_TRUE(contains(log, "sidecar: write " + file_of(8) + " failed (errno 28), not kept: 8 failed writes held already\n"))
      << log;
  EXPECT_EQ(fake.tells.load(), 2) << "once for the spell, once for the refused write";

  card.make_room();
  // P7 was the last one taken in, so its file is the sign to wait for before the eight are
  // compared.
  for (int i = 0; i < 100 && !fs::exists(file_of(7)); i++) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (int i = 0; i < 8; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(get(file_of(i)), "v=1\npadname.Kit.3=" + std::string(i == 1 ? "Late" : "Snr" + std::to_string(i)) + "\n");
  }
  EXPECT_FALSE(fs::exists(file_of(8)));
}

// Loading a project whose write is held and still fails takes the held values, not its older
// file, and keeps them held: the next save cannot put the old values back.
TEST_F(SidecarHooks, LoadingAProjectWithAHeldWriteTakesTheHeldValues) {
  std::string song = dir + "/card/Song.xpj", file = dir + "/card/Song_[ProjectData]/.brakken";
  small_card card(dir + "/card");
  // Opens the card just long enough to put the older file there, then fills it again so that the
  // save fails.
  card.make_room();
  put(file, "v=1\npadname.Kit.3=Old\n");
  card.fill();
  sidecar_set_padname("Kit", 3, "Snr");
  sidecar_flush();
  EXPECT_EQ(save(song), 1);
  // Also tries the held write, which still fails on the full card. The new project clears the live
  // values, so what the load finds can only be the held ones or the older file.
  make_new();
  EXPECT_EQ(load(song).errors_begin, 0u);
  ASSERT_NE(sidecar_padname("Kit", 3), nullptr);
  EXPECT_STREQ(sidecar_padname("Kit", 3)->name, "Snr");
  EXPECT_TRUE(contains(log_text(), "sidecar: load " + song + " -> the values of its failed write, still held\n"));
  EXPECT_EQ(save(song), 1);
  card.make_room();
  // Waits for the text rather than the file, since the older file has been there from the start.
  for (int i = 0; i < 100 && get(file) != "v=1\npadname.Kit.3=Snr\n"; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(get(file), "v=1\npadname.Kit.3=Snr\n");
}

// The loader's record may name a saved project: New must not delete that project's values.
TEST_F(SidecarHooks, NewTouchesOnlyTheTempProjectsFile) {
  std::string saved = dir + "/card/Saved.xpj";
  std::string saved_file = dir + "/card/Saved_[ProjectData]/.brakken";
  put(saved_file, "v=1\nmidich.Bass=4\n");
  put(temp_file(), "v=1\nmidich.Old=1\n");
  name_in_record(saved);
  // A stock that makes a new project without touching the record, which then still names the saved
  // project when the hook looks at it.
  sidecar_use({fake_load, [](uintptr_t, uint64_t, uint64_t, uint64_t) {}, fake_save, fake_temp, fake_tell}, {});
  make_new();
  EXPECT_EQ(get(saved_file), "v=1\nmidich.Bass=4\n");
  sidecar_use({fake_load, fake_new, fake_save, fake_temp, fake_tell}, {});
  // Now the record names the temp project after New, and its old file has to be gone.
  make_new();
  EXPECT_FALSE(fs::exists(temp_file())) << "the temp project's old values go";
}

// ---- hostile side files ----

TEST_F(SidecarHooks, HostileSideFilesCostOnlyThemselves) {
  std::string song = dir + "/card/Song.xpj";
  std::string file = dir + "/card/Song_[ProjectData]/.brakken";
  put(dir + "/elsewhere", "midich.Bass=4\n");
  // Only the first 262144 bytes are read, so "Bass" in front of the long line counts and "Lead"
  // behind it does not.
  std::string big = "midich.Bass=4\n" + std::string(10 << 20, 'z') + "\nmidich.Lead=2\n";
  std::string binary;
  // A fixed pattern with all kinds of bytes, the same in each run, so a failure can be repeated.
  for (int i = 0; i < 4096; i++) binary += char((i * 7919) >> 3);
  // "bass" is the channel expected after the load. The link's target holds 4, so a link that was
  // followed would show up against the 0.
  struct {
    const char* name;
    std::function<void()> make;
    int bass;
  } cases[] = {
      {"symlink", [&] { symlink((dir + "/elsewhere").c_str(), file.c_str()); }, 0},
      {"fifo", [&] { mkfifo(file.c_str(), 0644); }, 0},
      {"folder", [&] { fs::create_directories(file); }, 0},
      {"10 MB", [&] { put(file, big); }, 4},
      {"binary", [&] { put(file, binary + "\nmidich.Bass=4\n"); }, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the shape the last case left, which the next one could otherwise not replace.
    fs::remove_all(dir + "/card");
    fs::create_directories(dir + "/card/Song_[ProjectData]");
    c.make();
    EXPECT_EQ(load(song).errors_begin, 0u) << "the stock load runs";
    EXPECT_EQ(fake.loads > 0, true);
    EXPECT_EQ(sidecar_midich("Bass"), c.bass);
    EXPECT_EQ(sidecar_midich("Lead"), 0);
  }
  EXPECT_TRUE(contains(log_text(), "holds more than 262144 bytes, the rest ignored\n"));
}

// A side file of random bytes: its next rewrite holds text lines of the "key=value" form only,
// and unknown lines that are such text (in any script) still survive.
TEST_F(SidecarHooks, RandomBytesAreNeverWrittenBack) {
  std::string song = dir + "/card/Song.xpj", copy = dir + "/card/Copy.xpj";
  std::string bytes = "tempo.x=120\nname=Caf\xc3\xa9 \xe2\x98\xba\n";
  uint32_t seed = 38;
  for (int i = 0; i < (10 << 20); i++) {
    // A simple generator that wraps at 32 bits, with a fixed start so each run sees the same
    // bytes. The top byte is taken because the low bits of such a generator repeat after a short
    // cycle.
    seed = seed * 1664525u + 1013904223u;
    char c = char(seed >> 24);
    // lines short enough to be read, with an equals sign now and then
    bytes += i % 40 == 39 ? '\n' : i % 40 == 5 ? '=' : c;
  }
  bytes += "\nmidich.Bass=4\n";
  put(dir + "/card/Song_[ProjectData]/.brakken", bytes);
  load(song);
  // Saving under another name writes the state out afresh, so the copy shows what was kept and not
  // the bytes that were loaded.
  ASSERT_EQ(save(copy), 1);
  std::string text = get(dir + "/card/Copy_[ProjectData]/.brakken");
  ASSERT_FALSE(text.empty());
  // Unknown lines keep their order and stand right after the version, accents and symbols
  // included.
  EXPECT_EQ(text.rfind("v=1\ntempo.x=120\nname=Caf\xc3\xa9 \xe2\x98\xba\n", 0), 0u) << text;
  for (size_t at = 0; at < text.size();) {
    size_t nl = text.find('\n', at);
    ASSERT_NE(nl, std::string::npos) << "every line ends";
    std::string line = text.substr(at, nl - at);
    size_t eq = line.find('=');
    // The equals sign must be there and not come first, as a line without a key could not be read
    // again.
    EXPECT_TRUE(eq != std::string::npos && eq > 0) << line;
    for (size_t i = 0; i < line.size(); i++) {
      unsigned char c = static_cast<unsigned char>(line[i]);
      // Tab is the one control byte allowed. Bytes from 0x80 up pass here and are judged by
      // valid_utf8 below.
      EXPECT_TRUE((c >= 0x20 && c != 0x7f) || c == 0x09) << "byte " << i << " of " << line;
    }
    EXPECT_TRUE(valid_utf8(line)) << line;
    at = nl + 1;
  }
  EXPECT_TRUE(contains(log_text(), "sidecar: line not text, dropped\n"));
}

TEST_F(SidecarHooks, ALinkAtTheNewFileIsNeverFollowed) {
  fs::create_directories(dir + "/temp/Temp-Project_[ProjectData]");
  put(dir + "/target", "precious\n");
  symlink((dir + "/target").c_str(), (temp_file() + ".new").c_str());
  EXPECT_EQ(sidecar_set_midich("Bass", 4), 1);
  sidecar_flush();
  EXPECT_EQ(get(dir + "/target"), "precious\n");
  EXPECT_EQ(get(temp_file()), "v=1\nmidich.Bass=4\n");
  // Renaming the link into place would have made the side file itself a link to the target.
  EXPECT_FALSE(fs::is_symlink(temp_file()));
}

// ---- threads ----

// Setters on several threads while another thread saves and a reader re-reads the files: every
// file read is one whole state (one rest-value list, never two halves).
TEST_F(SidecarHooks, EveryReadSeesOneWholeState) {
  // Both places must exist beforehand, or one of the two files would not be written and the reader
  // would have nothing to check there.
  fs::create_directories(dir + "/temp/Temp-Project_[ProjectData]");
  fs::create_directories(dir + "/card");
  std::string saved = dir + "/card/Song_[ProjectData]/.brakken";
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (int round = 1; !stop; round++) {
      sidecar_autorest_entry list[8];
      // All eight entries of a round carry the same number, so a file with two different numbers
      // was put together from two rounds.
      for (int i = 0; i < 8; i++) list[i] = {"Level", i + 1, float(round)};
      sidecar_set_autorest(list, 8);
    }
  });
  for (int t = 0; t < 3; t++)
    threads.emplace_back([&, t] {
      for (int i = 0; !stop; i++) {
        std::string name = "T" + std::to_string(t);
        // Every third name is empty and removes the entry, and channel 0 does the same for the
        // track, so the tables shrink as well as grow during the reads.
        sidecar_set_padname(name.c_str(), i % 128, i % 3 ? "x" : "");
        sidecar_set_midich(name.c_str(), i % 18);
      }
    });
  // A single saving thread, because the fake stock's list of calls has no lock.
  threads.emplace_back([&] {
    while (!stop) save(dir + "/card/Song.xpj");
  });
  int reads = 0;
  std::string torn;  // the first file that was not one whole state
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
       torn.empty() && std::chrono::steady_clock::now() < until;)
    for (const std::string& path : {temp_file(), saved}) {
      std::string text = get(path);
      // No text means there is nothing to judge yet, for example before the first write.
      if (text.empty()) continue;
      reads++;
      sidecar_state s = parse(text);
      // Writing the parsed state out again must give the same text, which finds a cut line, a
      // doubled one or one the parser refused.
      bool whole = text.compare(0, 4, "v=1\n") == 0 && format(s) == text;
      for (int i = 1; i < s.autorest_count; i++) whole = whole && s.autorest[i].value == s.autorest[0].value;
      if (!whole) torn = text;
    }
  stop = true;
  // The threads use locals of this test by reference, so they must end first. An ASSERT that
  // returned earlier would destroy running threads, and that ends the whole process.
  for (auto& t : threads) t.join();
  EXPECT_EQ(torn, "");
  // Without this the test would also pass if no file had ever been written.
  EXPECT_GT(reads, 10);
}
