// The developer command file: lines, words, what reaches the stock dispatch, and which files the
// watcher obeys.
#include "core/synth.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/core/card.h"
#include "tests/core/log_capture.h"

namespace {

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// One string per dispatched event, in order of arrival. SetUp empties it, so a Synth test sees
// just the events it caused.
std::vector<std::string> events;
// Only the address matters: it is the token test_parser hands out and record checks for.
int parser_word;
void* test_parser() { return &parser_word; }
// Stands in for the stock dispatch. It reads the three message bytes at offset 0 and a 32-bit
// length at offset 16, so note 60 at velocity 100 becomes "90 3c 64 n=3". A parser other than the
// one test_parser returns adds " ?", which makes the comparison with the expected list fail.
void record(void* parser, const void* event) {
  auto* b = static_cast<const unsigned char*>(event);
  uint32_t count;
  memcpy(&count, b + 16, sizeof count);
  char text[32];
  snprintf(text, sizeof text, "%02x %02x %02x n=%u%s", b[0], b[1], b[2], count, parser == &parser_word ? "" : " ?");
  events.push_back(text);
}

// The stock pointers outlive a test, so SetUp installs them again each time;
// NotReadyWithoutAParser leaves a null one behind.
struct Synth : testing::Test {
  void SetUp() override {
    events.clear();
    synth_use_stock(test_parser, record);
  }
};

void put(const char* path, const std::string& text, mode_t mode = 0600) {
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, mode);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
  // The mode given to open is cut by the umask and ignored for an existing file. Without fchmod,
  // 0666 could land as 0644 and the permission cases would test something else.
  fchmod(fd, mode);
  close(fd);
}

}  // namespace

TEST(SynthParse, WordsAndIntegersAsTheCommandLineReadsThem) {
  struct {
    const char* line;
    int ok, n, v0, v1;
    const char* word;
  } cases[] = {
      {"note 60 100", 1, 3, 60, 100, "note"},
      {"  cc 0x10 010", 1, 3, 16, 8, "cc"},        // hex and octal
      {"out 90 3c 7f", 1, 2, 90, 0, "out"},        // "3c" is no integer: parsing stops
      {"", 1, 0, 0, 0, ""},
      {"   ", 1, 0, 0, 0, ""},
      {"midi -1 2", 1, 3, -1, 2, "midi"},
      {"note 2147483647", 1, 2, 2147483647, 0, "note"},
      {"note 2147483648 1", 0, 0, 0, 0, ""},       // beyond int: never wrapped
      {"tap 99999999999999999999", 0, 0, 0, 0, ""},
      {"averyveryverylongword 1", 0, 0, 0, 0, ""},  // over 15 characters
      {"fifteencharword 1", 1, 2, 1, 0, "fifteencharword"},
  };
  for (const auto& c : cases) {
    // Left uninitialised on purpose of the checks below: expecting v[1] == 0 for "note 2147483647"
    // holds only if the parser clears the values it did not read. The count n includes the word,
    // so "note 60 100" gives 3.
    synth_line l;
    EXPECT_EQ(synth_parse(c.line, &l), c.ok) << c.line;
    if (!c.ok) continue;
    EXPECT_EQ(l.n, c.n) << c.line;
    EXPECT_EQ(l.v[0], c.v0) << c.line;
    EXPECT_EQ(l.v[1], c.v1) << c.line;
    EXPECT_STREQ(l.word, c.word) << c.line;
  }
}

TEST_F(Synth, WordsPlayEventsIntoTheStockDispatch) {
  // Mixes CRLF, a blank line and a last line without a newline. "pad 36 90" goes out with status
  // 99, as 24 5a in hex, and "tap 49" yields two events, a note on at velocity 100 (64 hex) and
  // its note off.
  synth_run_text("note 60 100\r\nnoteoff 60\ncc 7 0x7f\n\npad 36 90\nmidi 0xb1 1 2\ntap 49");
  std::vector<std::string> want = {"90 3c 64 n=3", "80 3c 00 n=3", "b0 07 7f n=3", "99 24 5a n=3",
                                   "b1 01 02 n=3", "90 31 64 n=3", "80 31 00 n=3"};
  EXPECT_EQ(events, want);
  EXPECT_TRUE(contains(log_text(), "synth: dispatch 90 31 64\n"));
}

TEST_F(Synth, LinesNobodyTakesOrWithValuesOutOfRange) {
  struct {
    const char* line;
    const char* log;
  } cases[] = {
      {"note 60", "synth: bad cmd 'note 60'\n"},             // needs two integers
      {"frobnicate 1", "synth: bad cmd 'frobnicate 1'\n"},
      {"seqcol 1 2", "synth: bad cmd 'seqcol 1 2'\n"},       // its module is not in this build
      {"ntrk 1", "synth: bad cmd 'ntrk 1'\n"},
      {"ldwav 1 /data/UserContent/a.wav", "synth: bad cmd 'ldwav 1 /data/UserContent/a.wav'\n"},
      {"note 128 1", "synth: value out of range in 'note 128 1'\n"},
      {"cc -1 1", "synth: value out of range in 'cc -1 1'\n"},
      {"midi 0x40 1 1", "synth: value out of range in 'midi 0x40 1 1'\n"},
      {"midi 0xf0 1 1", "synth: value out of range in 'midi 0xf0 1 1'\n"},
      {"rskfx 2", "synth: value out of range in 'rskfx 2'\n"},
      {"note 4294967356 1", "synth: bad line 'note 4294967356 1'\n"},
  };
  // Each message quotes its own line, so a match can't come from an earlier case. 4294967356 is
  // 2^32 + 60: wrapped to 32 bits it would pass as note 60, hence the refusal while parsing.
  for (const auto& c : cases) {
    synth_run_line(c.line);
    EXPECT_TRUE(contains(log_text(), c.log)) << c.line;
  }
  EXPECT_TRUE(events.empty());
}

TEST_F(Synth, NotReadyWithoutAParser) {
  // Replaces the parser SetUp installed but keeps record, so the missing parser alone must stop
  // the event.
  synth_use_stock(nullptr, record);
  synth_run_line("note 60 1");
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(contains(log_text(), "synth: not ready (parser=(nil) dispatch="));
}

TEST(SynthTake, OnlyAPrivateRegularFileOfOursIsObeyed) {
  const char* cmd = "/tmp/brakmod.cmd";
  char buf[256];
  put(cmd, "tap 49\n");
  EXPECT_EQ(synth_take(cmd, buf, 255), 7u);
  EXPECT_EQ(std::string(buf, 7), "tap 49\n");
  // Both the command file and its .work name must be gone after a take, or the same commands could
  // run again.
  EXPECT_NE(access(cmd, F_OK), 0);
  EXPECT_NE(access("/tmp/brakmod.cmd.work", F_OK), 0);
  EXPECT_EQ(synth_take(cmd, buf, 255), 0u) << "no file: nothing";

  // A private regular file that would be obeyed under its own name, so the symlink case is refused
  // for the link and not for what it points to.
  put("/tmp/target", "tap 49\n");
  struct {
    const char* name;
    void (*plant)(const char* path);
  } cases[] = {
      {"symlink", [](const char* p) { symlink("/tmp/target", p); }},
      {"fifo", [](const char* p) { mkfifo(p, 0600); }},
      {"mode 0666", [](const char* p) { put(p, "tap 49\n", 0666); }},
      {"group write", [](const char* p) { put(p, "tap 49\n", 0620); }},
      {"hard link", [](const char* p) { link("/tmp/target", p); }},
      {"other owner", [](const char* p) {
         put(p, "tap 49\n");
         // Changing the owner needs root; without it the file stays ours and this case fails.
         chown(p, geteuid() + 1, getegid());
       }},
  };
  for (const auto& c : cases) {
    // Relies on the previous take having removed cmd: symlink, mkfifo and link all fail if the
    // name exists.
    c.plant(cmd);
    EXPECT_EQ(synth_take(cmd, buf, 255), 0u) << c.name;
    EXPECT_NE(access("/tmp/brakmod.cmd.work", F_OK), 0) << c.name << ": a refused file is deleted";
  }
  EXPECT_TRUE(contains(log_text(), "synth: /tmp/brakmod.cmd refused ("));
  EXPECT_EQ(read_file("/tmp/target"), "tap 49\n") << "a link's target is never touched";

}

// A file past the bound is refused whole: a cut last line must never run as another command.
TEST(SynthTake, AFileLongerThanTheBoundIsRefusedWhole) {
  const char* cmd = "/tmp/brakmod.cmd";
  char buf[256];
  for (size_t size : {size_t(255), size_t(256), size_t(300)}) {
    // Padding plus the 8 bytes of "dtrk 12\n" makes exactly size bytes: 247 spaces for 255, the
    // largest file accepted.
    std::string text = std::string(size - 8, ' ') + "dtrk 12\n";
    put(cmd, text);
    EXPECT_EQ(synth_take(cmd, buf, 255), size <= 255 ? size : 0u) << size;
    if (size <= 255) {
      EXPECT_EQ(std::string(buf, size), text);
    }
    EXPECT_NE(access(cmd, F_OK), 0) << size;
    EXPECT_NE(access("/tmp/brakmod.cmd.work", F_OK), 0) << size;
  }
  std::string log = log_text(), line = "synth: /tmp/brakmod.cmd refused (longer than 255 bytes) -- deleted\n";
  int lines = 0;
  // Steps past each match to count the refusals: one for 256 bytes, one for 300.
  for (size_t at = 0; (at = log.find(line, at)) != std::string::npos; at += line.size()) lines++;
  EXPECT_EQ(lines, 2) << log;
}

TEST(SynthOut, BytesGoToTheMidiDeviceInOneWrite) {
  const char* device = "/tmp/midiC0D0";
  // A regular file plays the device, truncated so that only this test's bytes are read back.
  int fd = open(device, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  synth_out_to(" 90 3c 7f", device);
  synth_out_to(" 90 1ff", device);
  synth_out_to("", device);
  synth_out_to(" 90", "/tmp/no-such-device");
  close(fd);
  EXPECT_EQ(read_file(device), "\x90\x3c\x7f");
  std::string log = log_text();
  EXPECT_TRUE(contains(log, "len=3 wrote=3\n"));
  EXPECT_TRUE(contains(log, "synth: out byte > ff\n"));
  EXPECT_TRUE(contains(log, "len=0, nothing sent\n"));
  EXPECT_TRUE(contains(log, "synth: out fd=-1 len=1, nothing sent\n"));
}

TEST(SynthWavPath, ARegularWavUnderAStorageRoot) {
  mount_drives();
  mount_card("VAZSD");
  write_text("/data/UserContent/kick.wav", "RIFF");
  write_text("/media/VAZSD/snare.WAV", "RIFF");
  write_text("/data/UserContent/notes.txt", "");
  write_text("/tmp/outside.wav", "RIFF");
  // The link, the fifo and the file in /tmp all end in .wav and exist, so neither the extension
  // nor a missing file explains their refusal.
  symlink("/tmp/outside.wav", "/data/UserContent/link.wav");
  mkfifo("/data/UserContent/fifo.wav", 0600);
  // Must exist so that "sub/../kick.wav" leads to a real file and is refused for the form of its
  // path.
  make_dir("/data/UserContent/sub");
  struct {
    const char* path;
    int ok;
  } cases[] = {
      {"/data/UserContent/kick.wav", 1},
      {"/media/VAZSD/snare.WAV", 1},
      {"/data/UserContent/notes.txt", 0},
      {"/tmp/outside.wav", 0},
      {"/data/UserContent/link.wav", 0},
      {"/data/UserContent/fifo.wav", 0},
      {"/data/UserContent/sub/../kick.wav", 0},
      {"/data/UserContent/missing.wav", 0},
      {"/data/UserContentX/kick.wav", 0},
      {"data/UserContent/kick.wav", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(synth_wav_path_ok(c.path), c.ok) << c.path;
}
