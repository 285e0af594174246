// The export chain's pure steps: estimate, file check, outcomes, texts, timers and the filter.
#include "files/export/export_jobs.h"

#include "core/builds/layout.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A 24-bit stereo WAV header for `frames` frames, then the data.
std::vector<uint8_t> wav(uint32_t frames, int cut = 0) {
  // A frame is two samples of 3 bytes. The sizes in the header come from frames alone, so with a
  // cut the header promises more than the file holds: 1000 frames cut by 600 claim 6000 bytes and
  // have 5400.
  uint32_t data = frames * 6;
  std::vector<uint8_t> b;
  // RIFF numbers are stored low byte first, so they are written byte by byte, whatever the host's
  // order.
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i))); };
  auto u16 = [&](uint16_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); };
  auto tag = [&](const char* t) { for (int i = 0; i < 4; i++) b.push_back(uint8_t(t[i])); };
  tag("RIFF"), u32(36 + data), tag("WAVE"), tag("fmt "), u32(16), u16(1), u16(2), u32(44100), u32(44100 * 6),
      u16(6), u16(24), tag("data"), u32(data);
  b.resize(b.size() + data - size_t(cut));
  return b;
}

TEST(ExportJobs, Estimate) {
  // Four bars at 120 BPM and a second of tail: 9 s of 6-byte frames.
  EXPECT_DOUBLE_EQ(export_job_bytes(0, 4, 120, 1), 9 * 44100.0 * 6);
  // One bar of four beats lasts 12 s at 20 BPM. A tempo of 1000 gets the same treatment as 0.
  EXPECT_DOUBLE_EQ(export_job_bytes(0, 1, 0, 0), 12 * 44100.0 * 6) << "unreadable tempo counts as 20";
  EXPECT_DOUBLE_EQ(export_job_bytes(0, 1, 1000, 0), 12 * 44100.0 * 6);
  // The 600 is 100 times 3, doubled. A fixed 1e6 comes on top, and 2e8 more when the last argument
  // is false.
  EXPECT_DOUBLE_EQ(export_need_bytes(100, 3, true), 600 + 1e6);
  EXPECT_DOUBLE_EQ(export_need_bytes(100, 3, false), 600 + 1e6 + 2e8);
}

TEST(ExportJobs, Outcomes) {
  // With 0 as the first argument the threshold is a quarter of the second. Given 1000 it is 99
  // percent of that, 990, and not 1250, a quarter of 5000.
  EXPECT_EQ(export_threshold(0, 1000), 250);
  EXPECT_EQ(export_threshold(1000, 5000), 990);
  // A file is good when it is whole, reaches the threshold and holds more than the 44 bytes of a
  // bare header, which fails even at threshold 0. A missing file means silence only while the
  // folder is there and the card reports nothing; otherwise it is an error.
  struct {
    bool exists;
    long long size, threshold;
    bool whole, folder;
    export_card card;
    export_result want;
  } cases[] = {
      {true, 1000, 250, true, true, kCardNone, kResultOk},
      {true, 249, 250, true, true, kCardNone, kResultError},
      {true, 44, 0, true, true, kCardNone, kResultError},
      {true, 1000, 250, false, true, kCardNone, kResultError},  // a cut file above the threshold
      {false, 0, 250, false, true, kCardNone, kResultSilent},
      {false, 0, 250, false, false, kCardNone, kResultError},
      {false, 0, 250, false, true, kCardFault, kResultError},
      {false, 0, 250, false, true, kCardRemoved, kResultError},
  };
  for (const auto& c : cases)
    EXPECT_EQ(export_outcome(c.exists, c.size, c.threshold, c.whole, c.folder, c.card), c.want)
        << c.exists << " " << c.size << " " << c.whole << " " << c.folder << " " << c.card;
}

TEST(ExportJobs, WavCheck) {
  auto w = wav(100);
  EXPECT_EQ(export_wav_parse(w.data(), w.size(), w.size()), 0);
  // The head is the same as before, but the file size given is one frame short of what the header
  // claims.
  EXPECT_EQ(export_wav_parse(w.data(), w.size(), w.size() - 6), -1) << "a cut file";
  // The data tag starts at byte 36, so 40 bytes end right after it and before its size.
  EXPECT_EQ(export_wav_parse(w.data(), 40, w.size()), -1) << "no data chunk in the head";
  auto bad = w;
  // Bytes 8 to 11 name the kind of RIFF file, so this leaves the chunks intact and breaks only
  // that.
  memcpy(bad.data() + 8, "AVI ", 4);
  EXPECT_EQ(export_wav_parse(bad.data(), bad.size(), bad.size()), -1);
  char dir[] = "/tmp/xpwavXXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  std::string whole = std::string(dir) + "/a.wav", cut = std::string(dir) + "/b.wav", link = std::string(dir) + "/c.wav";
  for (auto [path, bytes] : {std::pair{whole, wav(1000)}, std::pair{cut, wav(1000, 600)}}) {
    int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    close(fd);
  }
  ASSERT_EQ(symlink(whole.c_str(), link.c_str()), 0);
  EXPECT_EQ(export_wav_whole(whole.c_str()), 0);
  EXPECT_EQ(export_wav_whole(cut.c_str()), -1);
  // The link is refused although the file it points to passes, and so is a directory.
  EXPECT_EQ(export_wav_whole(link.c_str()), -1);
  EXPECT_EQ(export_wav_whole(dir), -1);
  for (auto& p : {whole, cut, link}) unlink(p.c_str());
  rmdir(dir);
}

TEST(ExportJobs, Texts) {
  char out[64];
  struct {
    void (*fn)(char*, size_t, int);
    int n;
    const char* want;
  } cases[] = {
      {export_exists_line, 1, "1 file already exists"}, {export_exists_line, 2, "2 files already exist"},
      {export_count_line, 0, "0 files OK."},            {export_count_line, 1, "1 file OK."},
      {export_count_line, 3, "3 files OK."},
  };
  for (const auto& c : cases) {
    c.fn(out, sizeof out, c.n);
    EXPECT_STREQ(out, c.want);
  }
  // ok counts all saved files, the mix among them, so 3 with a mix leaves 2 stems and 1 leaves the
  // mix alone.
  struct {
    int ok;
    bool mix;
    const char* want;
  } counts[] = {{3, true, "Mix + 2 stems"}, {2, true, "Mix + 1 stem"}, {1, true, "Mix"}, {2, false, "2 stems"},
                {1, false, "1 stem"}};
  for (const auto& c : counts) {
    export_count_text(out, sizeof out, c.ok, c.mix);
    EXPECT_STREQ(out, c.want);
  }
  // The path is shown from its Export folder on, or whole when it has none. SD or Int comes from
  // the flag, not from the path.
  export_place_text(out, sizeof out, "/media/SD/VAZ-Sample/Samples/User/Export/Song", true);
  EXPECT_STREQ(out, "SD: Export/Song");
  export_place_text(out, sizeof out, "/Song", false);
  EXPECT_STREQ(out, "Int: /Song");
}

TEST(ExportJobs, SummaryAndFailure) {
  char out[128];
  // With no file saved the text is about silence, and the folder is left out.
  export_summary_text(out, sizeof out, 0, false, "/m/X/Song", true);
  EXPECT_STREQ(out, "Nothing to export (silent)");
  export_summary_text(out, sizeof out, 3, true, "/media/SD/Export/Song", true);
  EXPECT_STREQ(out, "Mix + 2 stems -> SD: Export/Song");
  export_summary_text(out, sizeof out, 1, false, "/data/UserContent/Samples/User/Export/Song", false);
  EXPECT_STREQ(out, "1 stem -> Int: Export/Song");
  // Track 0 is the mixdown; other tracks are written as Tr with two digits. A card fault puts
  // advice on the second line in place of the unsaved file, while a removed card still names the
  // file and shares its popup with the plain card write error.
  struct {
    export_card card;
    bool external;
    int track, ok;
    const char *l0, *l1, *l2, *popup;
  } cases[] = {
      {kCardNone, true, 1, 1, "SD card write error.", "Stem Tr01 not saved.", "1 file OK.",
       "Card write error. Check the SD card."},
      {kCardNone, false, 0, 0, "Write error.", "Mixdown not saved.", "0 files OK.", "Write error."},
      {kCardFault, true, 2, 2, "The SD card has a fault.", "Try another SD card.", "2 files OK.",
       "The SD card has a fault. Try another SD card."},
      {kCardRemoved, true, 12, 3, "The SD card was removed.", "Stem Tr12 not saved.", "3 files OK.",
       "Card write error. Check the SD card."},
  };
  for (const auto& c : cases) {
    export_failed_text t;
    export_failed_lines(&t, c.card, c.external, c.track, c.ok);
    EXPECT_STREQ(t.line[0], c.l0);
    EXPECT_STREQ(t.line[1], c.l1);
    EXPECT_STREQ(t.line[2], c.l2);
    EXPECT_STREQ(t.popup, c.popup);
  }
}

TEST(ExportJobs, Timers) {
  int64_t e = 0;
  // The first three arguments act as the time now, the start and the last progress, where 0 means
  // not yet. Without a start there is nothing to time.
  EXPECT_EQ(export_next_timer(1000, 0, 0, &e), kNextWait);
  EXPECT_EQ(export_next_timer(1299, 1000, 0, &e), kNextWait);
  // Quiet means 300 since the later of start and progress: with progress at 1200, time 1400 is
  // only 200 on and 1500 is enough.
  EXPECT_EQ(export_next_timer(1300, 1000, 0, &e), kNextQuiet);
  EXPECT_EQ(e, 300);
  EXPECT_EQ(export_next_timer(1400, 1000, 1200, &e), kNextWait) << "progress goes on";
  EXPECT_EQ(export_next_timer(1500, 1000, 1200, &e), kNextQuiet);
  EXPECT_EQ(export_next_timer(5999, 1000, 5900, &e), kNextWait);
  // Progress was only 100 ago, which alone would mean waiting, but 5000 since the start ends it.
  // The elapsed time then comes back negative, unlike the 300 of the quiet case.
  EXPECT_EQ(export_next_timer(6000, 1000, 5900, &e), kNextForced);
  EXPECT_EQ(e, -5000);

  export_switch_wait w{3};
  // The tenth cycle that sees the awaited value reports the switch and clears awaited, so a
  // further match reports nothing.
  for (int i = 0; i < 9; i++) EXPECT_EQ(export_switch_cycle(&w, 3), 0);
  EXPECT_EQ(export_switch_cycle(&w, 3), 1);
  EXPECT_EQ(w.awaited, -1);
  EXPECT_EQ(export_switch_cycle(&w, 3), 0) << "nothing awaited";
  w = export_switch_wait{5};
  // Nine matches stop one short of success and use up none of the 70 misses: giving up comes on
  // call 79.
  for (int i = 0; i < 9; i++) EXPECT_EQ(export_switch_cycle(&w, 5), 0);
  for (int i = 0; i < 69; i++) EXPECT_EQ(export_switch_cycle(&w, 4), 0) << i;
  EXPECT_EQ(export_switch_cycle(&w, 4), -1) << "the 70th miss";
}

TEST(ExportJobs, Filter) {
  export_filter f;
  f.others[0] = 0x1000;
  f.others[1] = 0x2000;
  // A drop needs a track among the first count entries, param 256, and either kind 1 with target
  // 256 or kind 2 with target 256 or 257.
  struct {
    int count;
    uintptr_t track;
    int kind, target, param, want;
  } cases[] = {
      {2, 0x1000, 1, 256, 256, 1}, {2, 0x2000, 2, 257, 256, 1}, {2, 0x2000, 2, 256, 256, 1},
      {2, 0x1000, 1, 257, 256, 0},  // a parameter event on the program is no track mute
      {2, 0x1000, 2, 256, 255, 0}, {2, 0x1000, 0, 256, 256, 0}, {2, 0x3000, 1, 256, 256, 0},
      {1, 0x2000, 1, 256, 256, 0},  // only the first count entries
      {0, 0x1000, 1, 256, 256, 0}, {2, 0, 1, 256, 256, 0},
  };
  int dropped = 0;
  for (const auto& c : cases) {
    f.count = c.count;
    EXPECT_EQ(export_filter_drop(&f, c.track, c.kind, c.target, c.param), c.want)
        << c.count << " " << c.track << " " << c.kind << " " << c.target;
    dropped += c.want;
  }
  // The filter's own counter must agree with the rows that want a drop: it goes up once per
  // dropped event and not for one let through.
  EXPECT_EQ(f.dropped.load(), dropped);
}

}  // namespace

namespace {

TEST(ExportJobs, MuteRule) {
  namespace L = stock_layout;
  // The kinds, targets and param are those the filter drops, and here the value must also equal
  // zero. -0.0 compares equal to 0 and passes; 1e-7 is small but does not.
  struct {
    int kind, target, param;
    float value;
    bool want;
  } cases[] = {
      {1, 256, 256, 0.0f, true},   {2, 256, 256, 0.0f, true},  {2, 257, 256, 0.0f, true},
      {1, 257, 256, 0.0f, false},  {2, 256, 256, 1.0f, false}, {2, 256, 256, 1e-7f, false},
      {2, 256, 256, -0.0f, true},  {3, 256, 256, 0.0f, false}, {2, 258, 256, 0.0f, false},
      {2, 256, 526, 0.0f, false},
  };
  for (const auto& c : cases) {
    // The event is built at the layout's offsets, with the kind as a single byte and the rest
    // copied in; bytes not set stay 0.
    alignas(8) unsigned char e[L::ev_size] = {};
    e[L::ev_kind] = uint8_t(c.kind);
    memcpy(e + L::ev_target, &c.target, 4);
    memcpy(e + L::ev_param, &c.param, 4);
    memcpy(e + L::ev_value, &c.value, 4);
    EXPECT_EQ(export_event_unmutes(uintptr_t(e)), c.want) << c.kind << " " << c.target << " " << c.value;
  }
  // A null address is answered with false and not read.
  EXPECT_FALSE(export_event_unmutes(0));
}

TEST(ExportJobs, OneEndPerJob) {
  // Each begin gives out a new number, and only the first take with the current number wins. A job
  // that reports a failure and then its completion is therefore ended once.
  export_gen g;
  uint32_t first = export_gen_begin(&g);
  EXPECT_TRUE(export_gen_take(&g, first)) << "the failed report";
  EXPECT_FALSE(export_gen_take(&g, first)) << "its completion after it";
  uint32_t second = export_gen_begin(&g);
  EXPECT_NE(second, first);
  EXPECT_FALSE(export_gen_take(&g, first)) << "an old job's end";
  // The refused take with the old number must not have used up the new job's end.
  EXPECT_TRUE(export_gen_take(&g, second));
  EXPECT_FALSE(export_gen_take(&g, second)) << "a second completion";
  EXPECT_FALSE(export_gen_take(&g, 0)) << "no job";
}

}  // namespace
