// Export file names: template, slot steps, clean-up, cuts, paths and Keep Both.
#include "files/export/export_names.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "core/settings.h"
#include "core/utf8.h"

namespace {

// Checks how an export gets its file name: template slots are filled with project, sequence, date
// or tempo, and the text is cleaned, cut to a length in characters, joined into mix and stem
// paths, and numbered when the file is already there. The template is one integer setting with
// three bits per slot, which pack builds and the name code reads back from the settings. Settings
// outlast a test, so the Names fixture sets its own to 0 first. Template 0 stands for the default,
// Project and Sequence.
constexpr int kTemplate = 7, kBpm = 5, kSep = 6;

// Slot 0 takes the lowest three bits, so two kinds a and b give a + 8 * b. Slots left out stay 0,
// which is None.
int pack(std::initializer_list<int> kinds) {
  int v = 0, i = 0;
  for (int k : kinds) v |= k << (3 * i++);
  return v;
}

std::string name(const char* project, const char* label, const char* sep, float tempo, time_t now = 0) {
  char out[384];
  export_name_template(out, sizeof out, project, label, sep, now, tempo);
  return out;
}

struct Names : testing::Test {
  void SetUp() override {
    settings_set_export(kTemplate, 0);
    settings_set_export(kBpm, 0);
    settings_set_export(kSep, 0);
  }
};

TEST_F(Names, TemplateParts) {
  EXPECT_EQ(name("Song", "S01", " - ", 120), "Song - S01");
  settings_set_export(kBpm, 1);
  EXPECT_EQ(name("Song", "S01", " - ", 120), "Song - S01 - 120 BPM");
  // The separator also sets the style of the tempo: with an underscore the space before BPM goes
  // too.
  EXPECT_EQ(name("Song", "S01", "_", 120), "Song_S01_120BPM");
  EXPECT_EQ(name("Song", "S01", " - ", 92.5f), "Song - S01 - 92.5 BPM");
  // A tempo of 0 is left out even though the BPM setting is on.
  EXPECT_EQ(name("Song", "S01", " - ", 0), "Song - S01");
  EXPECT_EQ(name("", "S01", " - ", 0), "S01") << "an empty part is skipped, no separator leads";
  // 2024-07-01 23:30 UTC is the next day in Japan.
  settings_set_export(kTemplate, pack({kSlotYyDate, kSlotProject}));
  EXPECT_EQ(name("P", "S01", "_", 0, 1719876600), "24-07-01_P");
  // Value 7 selects Japan's zone, nine hours ahead, so 23:30 becomes 08:30 on the 2nd.
  settings_set_value(SROW_timezone, 7);
  EXPECT_EQ(name("P", "S01", "_", 0, 1719876600), "24-07-02_P");
  // Put back by hand, because SetUp does not touch the time zone.
  settings_set_value(SROW_timezone, 0);
  // 6 and 7 read as None.
  settings_set_export(kTemplate, pack({6, kSlotSequence, 7}));
  EXPECT_EQ(name("P", "S02", "_", 0), "S02");
}

TEST_F(Names, BaseName) {
  // A free name replaces the whole template, project and sequence included, and is still cleaned:
  // a name of two dots, which would mean the parent folder, becomes two underscores. Null and
  // empty both fall back to the template.
  struct {
    const char* free_name;
    const char* project;
    const char* want;
  } cases[] = {
      {"", "Song", "Song - S01"},  {nullptr, "Song", "Song - S01"}, {"Take 1", "Song", "Take 1"},
      {"///", "Song", "___"},      {"..", "Song", "__"},             {"", "", "S01"},
  };
  for (const auto& c : cases) {
    char out[kExportPathSize];
    export_base_name(out, c.free_name, c.project, "S01", " - ", 0, 120);
    EXPECT_STREQ(out, c.want) << (c.free_name ? c.free_name : "null");
  }
  // BPM is the only slot and the tempo is 0, so the template yields nothing and the fixed name
  // steps in.
  settings_set_export(kTemplate, pack({kSlotBpm}));
  char out[kExportPathSize];
  export_base_name(out, "", "Song", "S01", " - ", 0, 0);
  EXPECT_STREQ(out, "Export") << "an empty template name";
  export_base_name(out, std::string(70, 'n').c_str(), "Song", "S01", " - ", 0, 0);
  EXPECT_EQ(strlen(out), 60u);
}

TEST_F(Names, TemplateEndsBeforeAPartThatDoesNotFit) {
  // Project takes 7 of the 11 usable bytes. The separator and label need 12 more, so both are left
  // out whole and the label is not cut.
  char out[12];
  export_name_template(out, sizeof out, "Project", "S01 Verse", " - ", 0, 0);
  EXPECT_STREQ(out, "Project");
  std::string long_project(200, 'p');
  EXPECT_EQ(name(long_project.c_str(), "S01", "_", 0), std::string(95, 'p') + "_S01") << "a part holds 95";
  std::string wide, want;
  for (int i = 0; i < 100; i++) wide += "\xc3\xa9";
  for (int i = 0; i < 95; i++) want += "\xc3\xa9";
  EXPECT_EQ(name(wide.c_str(), "S01", "_", 0), want + "_S01") << "95 characters, not bytes";
}

// Every template x slot x direction: the rules hold after the step, and a step moves or stays.
TEST_F(Names, SlotStepKeepsTheRules) {
  // Five slots of three bits make 32768 values, so this covers every stored template, also those
  // that stepping would not produce.
  for (int value = 0; value < 32768; value++) {
    for (int slot = 0; slot < kExportSlots; slot++) {
      for (int dir : {1, -1}) {
        // The step writes the setting, so the start value is stored again for each direction.
        settings_set_export(kTemplate, value);
        int before[kExportSlots], after[kExportSlots];
        export_template_now(before);
        export_slot_step(slot, dir);
        export_template_now(after);
        int set = 0, dates = 0;
        for (int i = 0; i < kExportSlots; i++) {
          if (i != slot) {
            EXPECT_EQ(after[i], before[i]);
          }
          set += after[i] != kSlotNone;
          dates += after[i] == kSlotYymmdd || after[i] == kSlotYyDate;
        }
        // A template with a kind used twice, two dates or no slot set breaks the rules before the
        // step, so the checks below skip it. That the other slots stay as they were is checked
        // above for every value.
        bool before_valid = true;
        int bset = 0, bdates = 0, bcount[kSlotKinds] = {};
        for (int i = 0; i < kExportSlots; i++) {
          bset += before[i] != kSlotNone;
          bdates += before[i] == kSlotYymmdd || before[i] == kSlotYyDate;
          if (before[i] != kSlotNone && ++bcount[before[i]] > 1) before_valid = false;
        }
        if (!before_valid || bdates > 1 || bset == 0) continue;  // edited files: only valid ones promise
        EXPECT_GE(set, 1) << value << " slot " << slot;
        EXPECT_LE(dates, 1) << value << " slot " << slot;
        for (int i = 0; i < kExportSlots; i++) {
          if (i != slot && after[slot] != kSlotNone) {
            EXPECT_NE(after[i], after[slot]) << value << " slot " << slot;
          }
        }
        // The taken kind is the first one in the direction that the rules allow.
        int want = before[slot];
        int others = bset - (before[slot] != kSlotNone);
        for (int t = 0, k = before[slot]; t < kSlotKinds; t++) {
          // Adding kSlotKinds keeps the remainder from going negative: stepping down from 0 wraps
          // to the last kind.
          k = (k + dir + kSlotKinds) % kSlotKinds;
          // None is allowed only while another slot is set, or the name would have no parts.
          bool bad = k == kSlotNone ? others == 0 : false;
          for (int i = 0; i < kExportSlots && k != kSlotNone; i++) {
            // Every kind from kSlotYymmdd up counts as a date here, so one date elsewhere blocks
            // both. A new kind placed after the dates would need a change in this test.
            if (i != slot && (before[i] == k || (k >= kSlotYymmdd && before[i] >= kSlotYymmdd))) bad = true;
          }
          if (!bad) {
            want = k;
            break;
          }
        }
        EXPECT_EQ(after[slot], want) << value << " slot " << slot << " dir " << dir;
      }
    }
  }
}

TEST_F(Names, SlotStepCases) {
  // The default template: Project, Sequence, None.
  export_slot_step(2, 1);
  int k[kExportSlots];
  export_template_now(k);
  EXPECT_EQ(k[2], kSlotBpm) << "Project and Sequence are taken";
  settings_set_export(kTemplate, pack({kSlotProject}));
  export_slot_step(0, 1);
  export_template_now(k);
  EXPECT_EQ(k[0], kSlotSequence);
  // From Sequence the first step goes back to Project. The second would reach None, which the only
  // set slot may not take, so it wraps to the last kind.
  export_slot_step(0, -1);
  export_slot_step(0, -1);
  export_template_now(k);
  EXPECT_EQ(k[0], kSlotYyDate) << "the only set slot skips None";
}

TEST_F(Names, SummaryAndLabel) {
  char out[64];
  export_name_summary(out, sizeof out);
  EXPECT_STREQ(out, "Proj+Seq");
  // Two dates break the rule that stepping keeps, but the summary still lists what the slots hold,
  // in slot order.
  settings_set_export(kTemplate, pack({kSlotYyDate, kSlotYymmdd, kSlotProject, kSlotSequence, kSlotBpm}));
  export_name_summary(out, sizeof out);
  EXPECT_STREQ(out, "YY-MM-DD+YYMMDD+Proj+Seq+BPM");
  // Indexes start at 0 and labels at 1, with two digits. A name made of Sequence and the number
  // adds nothing and is dropped, while the bare word Sequence counts as a name.
  struct {
    int index;
    const char* name;
    const char* want;
  } labels[] = {{0, "", "S01"}, {0, nullptr, "S01"}, {4, "Sequence 05", "S05"}, {11, "Verse", "S12 Verse"},
                {0, "Sequence", "S01 Sequence"}};
  for (const auto& c : labels) {
    export_seq_label(out, sizeof out, c.index, c.name);
    EXPECT_STREQ(out, c.want);
  }
}

TEST(ExportNames, SanitizeAndTrim) {
  struct {
    const char* in;
    int limit;
    const char* want;
  } cases[] = {
      {"a/b\\c:d*e?f\"g<h>i|j\tk", 60, "a_b_c_d_e_f_g_h_i_j_k"},
      {"..", 60, "__"},
      {".", 60, "_"},
      {"...x", 60, "...x"},
      {"a.b", 60, "a.b"},
      {"", 60, ""},
      {"abcdef", 6, "abcdef"},
      {"abcde -_f", 8, "abcde"},
      {"a- ___", 3, "a"},
      {"-- -", 2, "-"},
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 3, "\xc3\xa9\xc3\xa9\xc3\xa9"},
      {"ab\xe2\x82\xac" "cd", 3, "ab\xe2\x82\xac"},
  };
  // A cut may end on separators, which are then taken off as well: the row with limit 8 is cut to
  // "abcde -_" and ends as "abcde". One character stays even if it is a separator, as the row with
  // limit 2 shows.
  for (const auto& c : cases) {
    char buf[128];
    strcpy(buf, c.in);
    export_sanitize(buf);
    export_trim_name(buf, c.limit);
    EXPECT_STREQ(buf, c.want) << c.in;
  }
  // 70 characters whose 60th is a space.
  std::string t = std::string(59, 'a') + " -" + std::string(9, 'b');
  char buf[128];
  strcpy(buf, t.c_str());
  export_trim_name(buf, 60);
  EXPECT_EQ(std::string(buf), std::string(59, 'a'));
}

// The loaded-project path file names the project on its first line, whatever follows or is missing.
TEST(ExportNames, ProjectNameFromTheFirstLine) {
  struct {
    std::string in;
    size_t size;
    const char* want;
  } cases[] = {
      {"Song\r\n/data/Song.xpj\n", 128, "Song"},
      {"Song\n", 128, "Song"},
      {"Beat 1", 128, "Beat 1"},                                   // no line end, no NUL after it
      {"\nSong\n", 128, ""},                                     // never saved
      {std::string("So\0ng", 5), 128, "So"},                      // a NUL ends it
      {"a/b:c", 128, "a_b_c"},                                     // sanitized
      {"abc\xc3\xa9" "d", 5, "abc"},                             // cut before the character
      {"abc\xc3\xa9" "d", 6, "abc\xc3\xa9"},
  };
  for (const auto& c : cases) {
    char out[128];
    // Filled with x, so that a missing end mark would show in the comparison.
    memset(out, 'x', sizeof out);
    // The letters abc, the two-byte character and the NUL need 6 bytes. With 5 the character is
    // left out whole and not split.
    export_first_line(c.in.data(), c.in.size(), out, c.size);
    EXPECT_STREQ(out, c.want) << c.in;
  }
}

TEST(ExportNames, SuffixTrackAndPaths) {
  char s[64];
  // The start counts from 0 and the end is one past the last bar, so 2 and 8 read as b3-8. A range
  // over all bars adds no suffix.
  export_range_suffix(s, sizeof s, " - ", 0, 16, 16);
  EXPECT_STREQ(s, "");
  export_range_suffix(s, sizeof s, "_", 2, 8, 16);
  EXPECT_STREQ(s, "_b3-8");
  export_range_suffix(s, sizeof s, " - ", 1, 3, 4);
  EXPECT_STREQ(s, " - b2-3");
  char t[64];
  export_track_name(t, sizeof t, "Kick/Snare");
  EXPECT_STREQ(t, "Kick_Snare");
  export_track_name(t, sizeof t, "");
  EXPECT_STREQ(t, "Track");
  export_track_name(t, sizeof t, std::string(40, 'x').c_str());
  EXPECT_EQ(strlen(t), 32u);
  std::string wide;
  for (int i = 0; i < 40; i++) wide += "\xc3\xa9";
  char w[256];
  export_track_name(w, sizeof w, wide.c_str());
  EXPECT_EQ(utf8_chars(w), 32) << "32 characters of a two-byte name";
  EXPECT_EQ(strlen(w), 64u);
  char p[kExportPathSize];
  ASSERT_EQ(export_mix_path(p, "/m/Export/Song", "Song - S01", ""), 0);
  EXPECT_STREQ(p, "/m/Export/Song/Song - S01.wav");
  ASSERT_EQ(export_stem_path(p, "/m/Export/Song", "/Stems", "Song - S01", " - b2-3", " - ", 3, "Kick_Snare"), 0);
  EXPECT_STREQ(p, "/m/Export/Song/Stems/Song - S01 - b2-3 - Tr03 - Kick_Snare.wav");
  // The folder has 371 characters. A slash, abc and .wav make 379, the longest path accepted here;
  // one more is refused with -1 and not cut short. The stem's shortest parts already come to 384.
  std::string folder = "/" + std::string(370, 'f');
  EXPECT_EQ(export_mix_path(p, folder.c_str(), "abc", ""), 0) << "379 characters";
  EXPECT_EQ(export_mix_path(p, folder.c_str(), "abcd", ""), -1);
  EXPECT_EQ(export_stem_path(p, folder.c_str(), "", "x", "", "_", 1, "t"), -1);
}

TEST(ExportNames, KeepBoth) {
  char dir[] = "/tmp/xpkeepXXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  std::string base = std::string(dir) + "/Song";
  auto touch = [](const std::string& p) { close(open(p.c_str(), O_CREAT | O_WRONLY, 0644)); };
  touch(base + ".wav");
  char p[kExportPathSize];
  // The call changes the path in place, so the plain name is written again before each try.
  snprintf(p, sizeof p, "%s.wav", base.c_str());
  ASSERT_EQ(export_keep_both(p), 0);
  EXPECT_EQ(std::string(p), base + "-2.wav");
  touch(base + "-2.wav");
  snprintf(p, sizeof p, "%s.wav", base.c_str());
  ASSERT_EQ(export_keep_both(p), 0);
  EXPECT_EQ(std::string(p), base + "-3.wav");
  // With -2 already there, this takes every number up to 99, after which no further one is tried.
  for (int k = 3; k <= 99; k++) touch(base + "-" + std::to_string(k) + ".wav");
  snprintf(p, sizeof p, "%s.wav", base.c_str());
  EXPECT_EQ(export_keep_both(p), -1);
  EXPECT_EQ(std::string(p), base + ".wav") << "the path stays";
  // rmdir removes only an empty folder, so the files go first.
  for (int k = 2; k <= 99; k++) unlink((base + "-" + std::to_string(k) + ".wav").c_str());
  unlink((base + ".wav").c_str());
  rmdir(dir);
}

}  // namespace
