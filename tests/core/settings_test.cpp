// The settings store and its file on a card mounted in the test's own namespace.
#include "core/settings.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "core/setscreen/fpick.h"
#include "core/setscreen/setscreen.h"
#include "tests/core/card.h"
#include "tests/core/log_capture.h"

namespace {

// SetUp mounts the card under the same name, and several tests below spell this path out again in
// the log lines they expect, so all of these have to change together.
constexpr const char* kConf = "/media/VAZSD/brakmod.conf";

// The store is reached through free functions and has no object to build afresh. A test therefore
// sets its starting point by loading a file, and checks the writer by reading the real file back.
struct Settings : testing::Test {
  void SetUp() override {
    mount_drives();
    mount_card("VAZSD");
  }
  // Loads a file holding `text`.
  void load(const std::string& text) {
    write_text(kConf, text);
    settings_load();
  }
  // Saves once and returns what the file then holds. That is the old text if the save stored
  // nothing or failed, so tests that wait for a second try use saved_with instead.
  std::string saved() {
    settings_save();
    return read_file(kConf);
  }
  // Saves each cycle until the file holds `line` (a failed save is tried again after a second).
  static std::string saved_with(const std::string& line) {
    // The limit is well above the one second between tries. If the line never comes, the last text
    // read is returned and the caller's own check fails, rather than the test hanging.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The file is looked at before each save, so a line that is already there costs no save at
    // all.
    while (!has_line(read_file(kConf), line) && std::chrono::steady_clock::now() < deadline) {
      settings_save();
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return read_file(kConf);
  }
  // Matches a whole line with its line feed: "sssort=1" is not found in "sssort=12", and a last
  // line without a line feed does not count. The second half covers the first line of the file,
  // which has no line feed before it.
  static bool has_line(const std::string& file, const std::string& line) {
    return file.find("\n" + line + "\n") != std::string::npos || file.rfind(line + "\n", 0) == 0;
  }
};

// Rows without a key are passed over. An unknown key marks the test as failed and yields row 0, so
// what the caller checks next belongs to the wrong row and can be ignored.
int row_of(const char* key) {
  for (int i = 0; i < kSettingsRows; i++)
    if (settings_table()[i].key && !strcmp(settings_table()[i].key, key)) return i;
  ADD_FAILURE() << key;
  return 0;
}

}  // namespace

// The expected values are row positions, not the numbers in the file: "tvzoom=12" is position 1
// and "tvzoom=1" position 6. A number that is not offered, such as 3, gives the default 2. Each
// case loads anew, so "monitor=3" yields 2 although the case before it had set 1.
TEST_F(Settings, FileLinesAndWhatTheyLoadAs) {
  std::string long_dir = "/media/VAZSD/" + std::string(96, 'd');  // 109 characters
  struct {
    std::string file;
    const char* key;
    int value;
  } cases[] = {
      {"tvzoom=12\n", "tvzoom", 1},
      {"tvzoom=1\n", "tvzoom", 6},
      {"tvzoom=3\n", "tvzoom", 2},
      {"chopwarn=1\n", "chopwarn", 0},
      {"chopwarn=2\n", "chopwarn", 1},
      {"storage=3\n", "storage", 2},
      {"storage=3\n", "samplehome", 1},
      {"shiftsample=1\n", "shiftsample", 3},
      {"monitor= 1 trailing\n", "monitor", 1},
      {"monitor=3\n", "monitor", 2},
      {"monitor=-1\n", "monitor", 2},
      {"monitor=99999999999999999999999\n", "monitor", 2},
      {"monitor=x1\n", "monitor", 2},
      {"=1\nmonitor\nmonitor=0", "monitor", 0},
      {"sspadsown=0\nsspads=0\n", "sspads", 0},
      {"sspads=0\n", "sspads", 1},
      {"toseq=0\noverdub=1\n", "overdub", 0},
      {"toseq=1\noverdub=1\n", "overdub", 1},
      {"storage=0\n", "projstorage", 0},
      {"xpname=32767\n", "xpname", 32767},
      {"defattack=128\n", "defattack", 128},
      {"defattack=129\n", "defattack", 0},
      // earlier versions' keys
      {"followshift=3\ncountinpad=0\n", "shiftpad3", 1},
      {"followshift=3\ncountinpad=0\n", "shiftpad4", 0},
      {"countinshift=2\n", "shiftpad4", 5},
      {"countinshift=2\n", "shiftpad2", 2},
      {"padmixshift=13\nshiftpad1=0\n", "shiftpad13", 0},
      {"padmixshift=13\n", "shiftpad13", 4},
      {"sampleopens=1\npadfxopens=0\n", "shiftsample", 0},
      {"sampleopens=1\npadfxopens=0\n", "padfxbutton", 4},
      {"sampleopens=1\nshiftseq=0\npadfxbutton=6\n", "shiftsample", 3},
      {"tvrows=1\npvrows=1\n", "tvzoom", 3},
      {"tvrows=1\npvrows=1\n", "pvzoom", 4},
  };
  for (const auto& c : cases) {
    load(c.file);
    EXPECT_EQ(settings_value(row_of(c.key)), c.value) << c.file << " -> " << c.key;
  }
  char dir[128];
  // The folder is 13 + 96 + 1 = 110 characters. It is refused whole and reads back empty, where a
  // cut path would name some other folder. The buffer of 128 is large enough to play no part in
  // this.
  load("xpdir=" + long_dir + "x\n");
  settings_export_dir(dir, sizeof dir);
  EXPECT_STREQ(dir, "") << "110 characters are too many";
  // With its carriage return this value would also be 110 characters, so it loads only if the
  // return is taken off before the length is checked.
  load("xpdir=" + long_dir + "\r\n");
  settings_export_dir(dir, sizeof dir);
  EXPECT_EQ(dir, long_dir);
}

// An empty file and a missing one differ: the empty one lacks the conversion markers and is
// converted like an old file, the missing one gives plain defaults.
TEST_F(Settings, AnEmptyFileConvertsOnceAndIsRewrittenAtOnce) {
  load("");
  for (int i = 0; i < kSettingsRows; i++) {
    // The conversion moves this one row away from what a missing file gives: 2 here, 1 at the end
    // of the test.
    int want = i == row_of("projstorage") ? 2 : settings_table()[i].dflt;
    EXPECT_EQ(settings_value(i), want) << settings_table()[i].label;
  }
  // No setter has run since the load, so the conversions alone must have marked the store as
  // changed for this save to write.
  std::string file = saved();
  // Without its marker a conversion would run again at the next load. The table above shows the
  // effect: "sspads=0" alone loads as 1, but as 0 when "sspadsown" stands in the file, even with
  // the value 0.
  for (const char* marker : {"tunerpad7=1", "sspadsown=1", "askerasemv=1", "midilearnpad6=1", "projstorage=2"})
    EXPECT_TRUE(has_line(file, marker)) << marker << "\n" << file;
  EXPECT_NE(log_text().find("settings: saved\n"), std::string::npos);

  unlink(kConf);
  settings_load();
  EXPECT_NE(log_text().find("settings: no /media/VAZSD/brakmod.conf, defaults\n"), std::string::npos);
  EXPECT_EQ(settings_value(row_of("projstorage")), 1) << "no file: no conversions";
}

// Rows are moved off their defaults where they offer another value, since a row lost on the way
// would otherwise come back as its default and look right.
TEST_F(Settings, EveryRowSurvivesSaveAndLoad) {
  // The mask 17179869183 is 2^34 - 1, bits 0 to 33 set. Asking for bit 33 further down shows that
  // it is not cut to 32 bits.
  load("template=/data/UserContent/Projects/Song.xpj\nxpdir=/media/VAZSD/Exports\nhomedir=/data/UserContent/Kits\n"
       "insfxoff=17179869183\nfuture=1\n");
  int want[kSettingsRows];
  for (int i = 0; i < kSettingsRows; i++) {
    const settings_row& r = settings_table()[i];
    want[i] = settings_value(i);
    if (!r.key) continue;
    // An empty name in the value list marks a value that is not offered. With three named values
    // and default 2, v = 2 is passed over and v = 1 taken. If nothing fits, the row keeps its
    // present value.
    for (int v = r.count - 1; v >= 0; v--)  // the last offered value that is not the default
      if (v != r.dflt && (!r.values || r.values[v][0])) {
        want[i] = v;
        break;
      }
    settings_set_value(i, want[i]);
  }
  std::string first = saved();
  settings_load();
  for (int i = 0; i < kSettingsRows; i++) EXPECT_EQ(settings_value(i), want[i]) << settings_table()[i].label;
  char text[200];
  EXPECT_EQ(settings_template(text, sizeof text), 1);
  EXPECT_STREQ(text, "/data/UserContent/Projects/Song.xpj");
  settings_home_dir(text, sizeof text);
  EXPECT_STREQ(text, "/data/UserContent/Kits");
  EXPECT_EQ(settings_insfx_hidden(33), 1);
  EXPECT_TRUE(has_line(first, "future=1"));
  EXPECT_TRUE(has_line(first, "chopwarn=2")) << "Always is written as 2";
  EXPECT_TRUE(has_line(first, "tvzoom=1")) << "zoom rows are written as row counts";
  settings_set_value(0, 1);  // nothing to store: no save
  EXPECT_EQ(saved(), first);
  // A real change as the counterpart: it shows that the equal file just before came from having
  // nothing to store and not from saves that had stopped working.
  settings_set_sort(1, 0);
  EXPECT_NE(saved(), first);
}

TEST_F(Settings, MasksUnknownKeysAndOverlongLines) {
  // 8 + 206 = 214 characters is the longest line that is read, and the 9 + 206 = 215 of the next
  // one are one too many.
  std::string line214 = "unknown=" + std::string(206, 'u');
  std::string line215 = "monitor=0" + std::string(206, ' ');
  load("fxoff=4294967295\nseqnamesoff=\nfuture=2\n" + line214 + "\n" + line215 + "\nmonitor=1\nlast=1");
  std::string file = saved();
  // 4294967295 has 32 bits set, and 268435455 is 2^28 - 1: bits without an entry are cleared on
  // load. A mask with no digits reads as 0.
  EXPECT_TRUE(has_line(file, "fxoff=268435455"));
  EXPECT_TRUE(has_line(file, "seqnamesoff=0"));
  EXPECT_TRUE(has_line(file, line214));
  // Measures from the start of the kept lines to the end of the file: 9 for "future=2", 215 for
  // the long line and 7 for "last=1", line feeds included. Anything written after them would make
  // the sum larger.
  EXPECT_EQ(file.size() - file.rfind("future=2\n" + line214 + "\nlast=1\n"), 9 + 215 + 7)
      << "kept lines come last, in order, each with a newline";
  EXPECT_EQ(settings_monitor(), 1) << "the overlong line is dropped whole, the next one read";
  // The log shows the first 40 characters of a dropped line, here 9 of text and 31 spaces.
  EXPECT_NE(log_text().find("settings: line too long, dropped line 5: monitor=0" + std::string(31, ' ') + "...\n"),
            std::string::npos);

  std::string many;
  // Each line takes 22 bytes. The 46 lines k100 to k145 make 1012 bytes and still fit; k146 would
  // bring them to 1034 and is dropped whole.
  for (int i = 0; i < 60; i++) many += "k" + std::to_string(100 + i) + "=" + std::string(16, 'v') + "\n";
  load(many);
  EXPECT_NE(log_text().find("settings: no space, dropped line 47: k146=vvvvvvvvvvvvvvvv\n"), std::string::npos);
  file = saved();
  EXPECT_TRUE(has_line(file, "k145=" + std::string(16, 'v')));
  EXPECT_FALSE(has_line(file, "k146=" + std::string(16, 'v')));
}

TEST_F(Settings, HostileFilesLeaveTheOtherSettings) {
  // The length 6 is needed because the text starts with a zero byte, at which a plain literal
  // would end.
  std::string junk("\0\xff\xfe=\x01\n", 6);
  junk += std::string(5000, '=') + "\n";
  // The later "monitor=%s%n" is no number and leaves the 1 from the line before it in place,
  // rather than going back to the default.
  junk += "\xc3\x28=7\nmonitor=1\r\n=\n==\nmonitor=%s%n\n";
  junk += "\x1b[2J\x1b]0;pwned\x07" + std::string(300, 'a') + "\n";
  junk += std::string(300, 'a');  // no newline, too long
  load("padlevel=1\n" + junk);
  EXPECT_EQ(settings_value(row_of("padlevel")), 1);
  EXPECT_EQ(settings_monitor(), 1);
  EXPECT_EQ(settings_value(row_of("screenlevel")), 3);
  std::string log = log_text();
  // Control bytes are logged as "?". The 14 characters up to the last "?" and 26 letters make up
  // the 40 that are shown.
  EXPECT_NE(log.find("settings: line too long, dropped line 9: ?[2J?]0;pwned?" + std::string(26, 'a') + "...\n"),
            std::string::npos) << log;
  EXPECT_EQ(log.find_first_of(std::string("\x1b\x07\x01\xff", 4)), std::string::npos) << "file bytes reach the log raw";
}

TEST_F(Settings, AByteOrderMarkIsNoPartOfTheFirstKey) {
  load("\xEF\xBB\xBFmonitor=1\n");
  EXPECT_EQ(settings_monitor(), 1);
  std::string file = saved();
  // Were the mark taken as part of the key, the line would be kept as an unknown one beside the
  // row's own, and "monitor=" would stand in the file twice.
  EXPECT_EQ(file.find("monitor="), file.rfind("monitor=")) << file;
  EXPECT_EQ(file.find("\xEF\xBB\xBF"), std::string::npos);
}

TEST_F(Settings, AFileFarBeyondWhatIsWrittenIsReadUpToItsBound) {
  // unknown lines up to 65528 bytes, then a line the bound cuts in two: never read as tvzoom=1
  std::string text = "monitor=1\n";
  while (text.size() < 65528 - 100) text += "k" + std::to_string(text.size()) + "=" + std::string(80, 'v') + "\n";
  text += std::string(65528 - 1 - text.size(), 'w') + "\n";
  text += "tvzoom=12\n";
  while (text.size() < 1 << 20) text += "screenlevel=0\n";
  load(text);
  EXPECT_EQ(settings_monitor(), 1);
  EXPECT_EQ(settings_value(row_of("tvzoom")), 2) << "the cut line is dropped";
  EXPECT_EQ(settings_value(row_of("screenlevel")), 3) << "nothing past the bound is read";
  std::string log = log_text();
  EXPECT_NE(log.find("settings: /media/VAZSD/brakmod.conf is larger than 65536 bytes, read up to there\n"),
            std::string::npos);
  // Counts the single reports only: the closing line says "lines dropped in all", which does not
  // hold the text searched for.
  size_t shown = 0;
  for (size_t at = log.find("dropped line "); at != std::string::npos; at = log.find("dropped line ", at + 1)) shown++;
  EXPECT_EQ(shown, 8u) << "a bounded count of dropped lines per load";
  EXPECT_NE(log.find(" lines dropped in all, the first 8 shown\n"), std::string::npos);
}

// Each way a save can fail keeps the change pending, leaves no ".new", and the card gets the
// change once it takes it again.
TEST_F(Settings, AFailedSaveIsRetriedUntilTheCardTakesIt) {
  const std::string card = "/media/VAZSD";
  struct {
    const char* name;
    // An ASSERT that fails inside one of these leaves just the lambda, so the test itself goes on
    // with the case.
    std::function<void()> block, unblock;
  } cases[] = {
      {"read-only card", [&] { ASSERT_EQ(mount(nullptr, card.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0); },
       [&] { ASSERT_EQ(mount(nullptr, card.c_str(), nullptr, MS_REMOUNT, nullptr), 0); }},
      {"full card",
       [&] {
         // The card is a tmpfs, so a remount can shrink it; the filler of 1 MB then takes what is
         // left of the 256 KB.
         ASSERT_EQ(mount(nullptr, card.c_str(), nullptr, MS_REMOUNT, "size=256k"), 0);
         write_text(card + "/filler", std::string(1 << 20, 'f'));  // cut short where the card is full
       },
       [&] { unlink((card + "/filler").c_str()); }},
      {"folder in the way", [&] { make_dir(std::string(kConf) + ".new"); },
       [&] { rmdir((std::string(kConf) + ".new").c_str()); }},
  };
  int sort = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    load("monitor=1\n");
    std::string before = saved();
    c.block();
    // Runs 1, 2, 1 over the three cases. The load above has put the sort back to its default, so
    // the setter has a change to store in each of them.
    sort = sort % 2 + 1;  // never the default
    settings_set_sort(0, sort);
    settings_save();
    // This second call falls within the waiting second. It must neither touch the old file nor add
    // a log line.
    settings_save();
    EXPECT_EQ(read_file(kConf), before);
    struct stat st;
    // A folder at that name is the one the third case made itself; a plain file would be the
    // remains of a broken save.
    EXPECT_TRUE(lstat((std::string(kConf) + ".new").c_str(), &st) != 0 || S_ISDIR(st.st_mode)) << "no half file left";
    c.unblock();
    std::string after = saved_with("sssort=" + std::to_string(sort));
    EXPECT_TRUE(has_line(after, "sssort=" + std::to_string(sort))) << after;
    EXPECT_TRUE(has_line(after, "monitor=1"));
  }
  std::string log = log_text();
  size_t failures = 0;
  for (size_t at = log.find("save failed"); at != std::string::npos; at = log.find("save failed", at + 1))
    failures++;
  EXPECT_EQ(failures, 3u) << "one line per failing spell, not per cycle\n" << log;
}

TEST_F(Settings, SavingNeverWritesThroughALinkAtTheNewFile) {
  load("monitor=1\n");
  write_text("/data/victim", "keep");
  ASSERT_EQ(symlink("/data/victim", (std::string(kConf) + ".new").c_str()), 0);
  settings_set_sort(0, 2);
  // A single save has to succeed in spite of the link, not be refused because of it.
  EXPECT_TRUE(has_line(saved(), "sssort=2"));
  EXPECT_EQ(read_file("/data/victim"), "keep");
}

// A file that is there but cannot be read whole is kept as it is, and read again before the
// first save; the card's file wins over what was changed in the meantime.
TEST_F(Settings, AFileThatCannotBeReadIsNeverSavedOver) {
  write_text(kConf, "monitor=1\n");
  // a regular file whose every read fails, bound over the settings file
  ASSERT_EQ(mount("/proc/self/mem", kConf, nullptr, MS_BIND, nullptr), 0);
  settings_load();
  // Error 5 is EIO: reading the process's memory from offset 0 fails because nothing is mapped
  // there.
  EXPECT_NE(log_text().find("settings: cannot read /media/VAZSD/brakmod.conf (errno 5), defaults; the file is kept as "
                            "it is\n"),
            std::string::npos)
      << log_text();
  EXPECT_EQ(settings_monitor(), 2);
  // A change made while the file is unread. The save that follows must hold it back, or the
  // defaults would replace the user's file.
  settings_set_sort(0, 2);
  settings_save();
  EXPECT_NE(log_text().find("settings: /media/VAZSD/brakmod.conf not read yet, not saved over\n"), std::string::npos);
  // Uncovers the real file. The wait below looks for a conversion marker, which gets into this
  // file only once it has been read, converted and written back.
  ASSERT_EQ(umount(kConf), 0);
  // now it reads: loaded, then saved
  EXPECT_TRUE(has_line(saved_with("tunerpad7=1"), "monitor=1"));
  EXPECT_EQ(settings_monitor(), 1);

  // a FIFO there never holds the start up, and stays
  unlink(kConf);
  // A plain open for reading waits on a FIFO until somebody writes, so such a load would hang
  // here.
  ASSERT_EQ(mkfifo(kConf, 0644), 0);
  settings_load();
  settings_set_sort(0, 1);
  settings_save();
  struct stat st;
  ASSERT_EQ(lstat(kConf, &st), 0);
  // A save that put a new file in its place would leave a regular file here.
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// No card at start: a card's file is read before the first save writes to it.
TEST_F(Settings, ACardThatCameLaterIsReadBeforeItIsWritten) {
  ASSERT_EQ(umount("/media/VAZSD"), 0);
  settings_load();
  settings_set_sort(0, 2);
  settings_save();
  // For a tmpfs the source is just a name shown in the mount table; no device is opened.
  ASSERT_EQ(mount("/dev/mmcblk1p1", "/media/VAZSD", "tmpfs", 0, nullptr), 0);
  write_text(kConf, "monitor=1\n");
  EXPECT_TRUE(has_line(saved_with("tunerpad7=1"), "monitor=1")) << read_file(kConf);
}

TEST_F(Settings, SettersStoreOnlyChangesAndKeepTheirRanges) {
  load("toseq=1\noverdub=1\n");
  saved();
  uint32_t before = settings_changes();
  settings_set_toseq(0);
  EXPECT_EQ(settings_changes(), before + 1);
  EXPECT_FALSE(settings_toseq());
  // The row was loaded as 1, but it counts only while "toseq" is on.
  EXPECT_FALSE(settings_overdub());
  settings_set_tv_rows(5);
  settings_set_resample_tail(3);
  settings_set_resample_tail(3);
  // Only the tail adds to the count: 5 rows are not offered, and the second tail call brings the
  // same value.
  EXPECT_EQ(settings_changes(), before + 2);
  EXPECT_EQ(settings_tv_rows(), 8);
  settings_set_tv_rows(16);
  EXPECT_EQ(settings_value(row_of("tvzoom")), 0);
  settings_set_scale(1, 12);
  settings_set_scale(1, 11);
  EXPECT_EQ(settings_scale(1), 11);
  // 6 + 104 = 110 characters, one more than the store takes. The next path is refused for its line
  // feed, which would break the "xpdir" line in two.
  EXPECT_EQ(settings_set_export_dir(("/data/" + std::string(104, 'x')).c_str()), -1);
  EXPECT_EQ(settings_set_export_dir("/data/a\nb"), -1);
  EXPECT_EQ(settings_set_export_dir("/data/UserContent/Exports"), 0);
  // The three changes since the last count are the 16 rows, one of the two scale calls and the
  // folder that was accepted.
  EXPECT_EQ(settings_changes(), before + 5);
  EXPECT_TRUE(has_line(saved(), "xpdir=/data/UserContent/Exports"));
}

// Getters turn a row's position into the value its users need. For "defattack" position 0 means
// none and gives -1, and the others are one higher than their value, so 101 gives 100.
TEST_F(Settings, GettersMapTheirRows) {
  load("");
  struct {
    const char* key;
    int value;
    int (*get)();
    int want;
  } cases[] = {
      {"thrmax", 3, settings_threshold_max, 128},   {"keysdefault", 0, settings_keys_default, -1},
      {"defattack", 0, settings_default_attack, -1}, {"defattack", 101, settings_default_attack, 100},
      {"pvgrid", 2, settings_pv_grid, 7},            {"padlevel", 0, settings_pad_brightness, 25},
      {"padguard", 3, settings_pad_guard_ms, 45},   {"sleep", 4, settings_sleep_minutes, 30},
      {"faderch", 15, settings_fader_ch, 16},        {"eraseallmode", 1, settings_erase_all_start, 0},
      {"eraseallmode", 2, settings_erase_all_start, 0}, {"multisel", 0, settings_multisel, 1},
      {"knobvalues", 1, settings_knob_values, 1},
  };
  for (const auto& c : cases) {
    settings_set_value(row_of(c.key), c.value);
    EXPECT_EQ(c.get(), c.want) << c.key << "=" << c.value;
  }
  // The loop left "eraseallmode" at 2, where the start value follows the last one used: 0 before
  // this call, 1 after it.
  settings_set_erase_all_last(1);
  EXPECT_EQ(settings_erase_all_start(), 1);
  settings_set_value(row_of("shiftpad13"), 9);
  EXPECT_EQ(settings_shortcut(13), 9);
  EXPECT_EQ(settings_shortcut(8), 0);
  EXPECT_EQ(settings_name_hidden(3, 26), 0);
}

// The thread starts once per process, so this test also holds what start-up latches: a change of
// "Time Sig" reaches the sequences' word only after a restart, where the build latches it.
TEST_F(Settings, TheSettingsThreadSavesAChange) {
  load("timesig=1\n");
  settings_init();
  settings_set_value(row_of("timesig"), 0);
  // The row itself changes at once in both builds; only the word behind this pointer may still
  // hold the 1 from start-up.
  EXPECT_EQ(*settings_timesig_ptr(), settings_build().timesig_latched ? 1 : 0);
  EXPECT_EQ(settings_value(row_of("timesig")), 0);
  settings_set_sort(0, 2);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Nothing here calls settings_save, so the line can reach the file only through the thread.
  while (!has_line(read_file(kConf), "sssort=2") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(has_line(read_file(kConf), "sssort=2"));
  EXPECT_FALSE(fpick_exists("/media/VAZSD/brakmod.conf.new"));
}
