// MIDI learn's map and its file: lines read and written, binding, edits and the page's rows.
#include "ui/midilearn/midilearn_map.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/bklog.h"

namespace {

// Follows a mapping through its life: a text line is parsed into a key and an entry, bound into a
// map, edited by a rebuild, merged with another map, saved, read back and listed as rows. Most
// results are compared as the text the map writes, which shows content and order at once. Lines
// that are not mappings travel beside the map in a midilearn_kept, which has to go to both the
// read and the save to survive.
std::string read_text(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// open_memstream settles text and size only at a flush or close, so the copy follows fclose; the
// buffer is the caller's to free.
std::string written(const midilearn_map& map) {
  char* text = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&text, &size);
  EXPECT_TRUE(midilearn_write(f, map));
  fclose(f);
  std::string s(text, size);
  free(text);
  return s.substr(s.find('\n') + 1);  // without the header
}

// The index holds the entry's place plus one, 0 for none, so the key must be bound: 0 would read
// in front of the array.
const midilearn_entry& entry_of(const midilearn_map& m, uint32_t key) { return m.entry[m.index[key] - 1]; }

}  // namespace

TEST(MidilearnLine, TheFileLinesAsTheUserWritesThem) {
  // Result 1 is a mapping, 0 a line with nothing on it, -1 a line refused. The argument may be
  // decimal, hex or octal: 49, 0x31 and 061 are the same button. A last word such as tapx, or
  // none, gives hold. 4294967297 is 2^32 + 1, which would pass as channel 1 if cut to 32 bits;
  // 4294967345 would likewise become button 49.
  struct {
    const char* line;
    int result;
    uint32_t key;
    midilearn_entry e;
  } cases[] = {
      {"cc 1 7 knob 0 tap", 1, midilearn_key(0, 1, 7), {kLearnKnob, 0, kLearnTap}},
      {"note 10 36 pad 1", 1, midilearn_key(1, 10, 36), {kLearnPad, 1, kLearnHold}},
      {"note 10 36 pad 0", -1, 0, {}},
      {"cc 16 127 button 0x31 tap", 1, midilearn_key(0, 16, 127), {kLearnButton, 49, kLearnTap}},
      {"cc 16 127 button 49 hold", 1, midilearn_key(0, 16, 127), {kLearnButton, 49, kLearnHold}},
      {"cc 1 1 button 061", 1, midilearn_key(0, 1, 1), {kLearnButton, 49, kLearnHold}},  // octal
      {"cc 1 2 cmd 91 tapx # note", 1, midilearn_key(0, 1, 2), {kLearnCommand, 91, kLearnHold}},
      {"cc 1 2 cmd 92", -1, 0, {}},
      {"cc 1 2 knob 4", -1, 0, {}},
      {"cc 0 2 knob 1", -1, 0, {}},
      {"cc 17 2 knob 1", -1, 0, {}},
      {"cc 1 128 knob 1", -1, 0, {}},
      {"pc 1 2 knob 1", -1, 0, {}},
      {"cc 1 2 slider 1", -1, 0, {}},
      {"cc 1 2 knob", -1, 0, {}},                  // four fields
      {"cc 4294967297 2 knob 1", -1, 0, {}},       // beyond int: never wrapped to 1
      {"cc 1 2 button 4294967345", -1, 0, {}},
      {"", 0, 0, {}},
      {"   # a comment", 0, 0, {}},
  };
  for (const auto& c : cases) {
    uint32_t key = 0;
    midilearn_entry e{};
    EXPECT_EQ(midilearn_parse_line(c.line, &key, &e), c.result) << c.line;
    if (c.result != 1) continue;
    EXPECT_EQ(key, c.key) << c.line;
    EXPECT_EQ(e.kind, c.e.kind) << c.line;
    EXPECT_EQ(e.arg, c.e.arg) << c.line;
    EXPECT_EQ(e.mode, c.e.mode) << c.line;
  }
}

TEST(MidilearnFile, ReadsTheLastLineOfASourceAndDropsOverLongLinesWhole) {
  const char* path = "/tmp/brakmod-midi.txt";
  std::string tail = " note 1 60 pad 3 tap";  // what an over-long line's tail would say
  // 140 spaces and the 20 characters of tail make 160, one more than a line may have.
  std::ofstream(path) << "# header\n"
                      << "cc 1 7 knob 0\n"
                      << "cc 1 7 knob 2\n"
                      << std::string(160 - tail.size(), ' ') + tail + "\n"
                      << "note 10 36 pad 1 tap\n"
                      << "garbage\n";
  midilearn_map map;
  // Counts accepted lines, both for CC 7 included; the replaced one is not written, so the text
  // below has two lines.
  EXPECT_EQ(midilearn_read(path, &map), 3) << "every good line is an entry";
  EXPECT_EQ(entry_of(map, midilearn_key(0, 1, 7)).arg, 2) << "the second line wins";
  EXPECT_EQ(map.index[midilearn_key(1, 1, 60)], 0) << "the tail of a long line is no line";
  bklog_flush();
  std::string log = read_text("/tmp/brakmod.log");
  EXPECT_NE(log.find("midilearn: /tmp/brakmod-midi.txt line 4 ignored\n"), std::string::npos) << log;
  EXPECT_NE(log.find("midilearn: /tmp/brakmod-midi.txt line 6 ignored\n"), std::string::npos) << log;
  EXPECT_NE(log.find("midilearn: 3 mapping(s) from /tmp/brakmod-midi.txt\n"), std::string::npos) << log;
  EXPECT_EQ(written(map), "cc 1 7 knob 2 hold\nnote 10 36 pad 1 tap\n") << "one line per source";

  // A plain blocking open of a FIFO waits for a writer, so without a check of the file type this
  // could hang.
  mkfifo("/tmp/fifo.txt", 0600);
  EXPECT_EQ(midilearn_read("/tmp/fifo.txt", &map), -1) << "only a regular file is read";
}

// A line past 128 entries is ignored even when its source already has one.
TEST(MidilearnFile, ALinePast128EntriesIsIgnored) {
  const char* path = "/tmp/brakmod-midi-full.txt";
  {
    std::ofstream f(path);
    for (int i = 0; i < 128; i++) f << "cc 1 " << i << " knob 0\n";
    // The 129th line. Reading uses up an entry for each good line, so it finds no room and CC 5
    // stays on knob 0, unlike midilearn_bind, which can still replace in a full map.
    f << "cc 1 5 knob 3\n";
  }
  midilearn_map map;
  EXPECT_EQ(midilearn_read(path, &map), 128);
  EXPECT_EQ(entry_of(map, midilearn_key(0, 1, 5)).arg, 0);
}

TEST(MidilearnFile, WritesControllersFirstInChannelAndNumberOrder) {
  midilearn_map map{};
  // Bound in reverse of the expected order, so the order written has to come from sorting by key.
  midilearn_bind(&map, midilearn_key(1, 1, 5), {kLearnButton, 49, kLearnTap});
  midilearn_bind(&map, midilearn_key(0, 2, 1), {kLearnCommand, 0, kLearnHold});
  midilearn_bind(&map, midilearn_key(0, 1, 100), {kLearnKnob, 3, kLearnHold});
  EXPECT_EQ(written(map), "cc 1 100 knob 3 hold\ncc 2 1 cmd 0 hold\nnote 1 5 button 0x31 tap\n");
  const char* path = "/tmp/saved.txt";
  ASSERT_EQ(midilearn_save(path, map), 0);
  midilearn_map back;
  EXPECT_EQ(midilearn_read(path, &back), 3);
  EXPECT_EQ(written(back), written(map));
  EXPECT_EQ(midilearn_save("/tmp/no-such-folder/x.txt", map), -1);
}

// Like written, but through a real file and with the kept lines put back; only the first line is
// cut, so a second header would show.
std::string saved_text(const midilearn_map& map, const midilearn_kept& kept) {
  const char* path = "/tmp/kept.txt";
  EXPECT_EQ(midilearn_save(path, map, &kept), 0);
  std::string s = read_text(path);
  return s.substr(s.find('\n') + 1);
}

// As a text editor elsewhere writes it: a byte-order mark, CRLF line ends, a full 159-character
// line; comments, blank lines and unknown words come back where they stood, binary lines do not.
TEST(MidilearnFile, ByteOrderMarkCrlfAndTheLinesItDoesNotUnderstand) {
  const char* path = "/tmp/brakmod-midi.txt";
  std::string full = "note 2 1 pad 2" + std::string(159 - 14 - 5, ' ') + "# pad";
  ASSERT_EQ(full.size(), 159u);
  std::ofstream(path, std::ios::binary) << "\xef\xbb\xbf" << "cc 1 7 knob 0\r\n"
                                        << "# Brakken MIDI Learn: <cc|note> <ch> <num> <button|knob|pad|cmd> <arg> <hold|tap>\r\n"
                                        << "\r\n# drums\r\nslider 1 2\r\n"
                                        << "bin\x01ary\r\n"
                                        << "note 10 36 pad 1 tap\r\n" << full << "\r\n# the end\r\n";
  midilearn_map map;
  static midilearn_kept kept;
  EXPECT_EQ(midilearn_read(path, &map, &kept), 3);
  EXPECT_EQ(entry_of(map, midilearn_key(0, 1, 7)).kind, kLearnKnob) << "the first line, behind the mark";
  EXPECT_EQ(entry_of(map, midilearn_key(1, 2, 1)).arg, 2) << "159 characters and CRLF";
  // a new mapping; the kept lines stay before the mapping they preceded
  midilearn_bind(&map, midilearn_key(1, 1, 5), {kLearnPad, 3, kLearnHold});
  // Mappings are sorted, so note 2 1 moves ahead of note 10 36, while the kept lines stay tied to
  // the mapping that followed them. The old header, the binary line and the comment behind pad 2
  // are gone, and line ends are plain newlines.
  EXPECT_EQ(saved_text(map, kept),
            "cc 1 7 knob 0 hold\nnote 1 5 pad 3 hold\nnote 2 1 pad 2 hold\n\n# drums\nslider 1 2\n"
            "note 10 36 pad 1 tap\n# the end\n");
  // the mapping they stood before is gone: they stay where it stood
  midilearn_map next;
  midilearn_rebuild(map, &next, kLearnDelete, midilearn_key(1, 10, 36));
  EXPECT_EQ(saved_text(next, kept),
            "cc 1 7 knob 0 hold\nnote 1 5 pad 3 hold\nnote 2 1 pad 2 hold\n\n# drums\nslider 1 2\n# the end\n");

  std::ofstream(path, std::ios::binary) << std::string(160, 'x') << "\r\n";
  EXPECT_EQ(midilearn_read(path, &map, &kept), 0);
  // Also shows that a new read clears the lines kept from the one before.
  EXPECT_EQ(kept.count, 0) << "an over-long line is not kept in part";
}

// A file found on the card joins the map: its mappings win for the same source.
TEST(MidilearnMap, AFileFoundLaterWinsForItsSources) {
  midilearn_map file{}, memory{}, out;
  midilearn_bind(&file, 7, {kLearnKnob, 0, kLearnHold});
  midilearn_bind(&memory, 7, {kLearnKnob, 3, kLearnHold});
  midilearn_bind(&memory, 9, {kLearnPad, 1, kLearnTap});
  // Returns how many mappings of the second map found no room.
  EXPECT_EQ(midilearn_merge(file, memory, &out), 0);
  EXPECT_EQ(out.count, 2);
  EXPECT_EQ(entry_of(out, 7).arg, 0);
  EXPECT_EQ(entry_of(out, 9).arg, 1);
  // With key 7 already bound, keys 100 to 226 fill the map and the bind of 227 is refused. In the
  // merge key 7 is a duplicate, so only key 9 is left out.
  for (int i = 0; i < 128; i++) midilearn_bind(&file, uint32_t(100 + i), {kLearnPad, 1, kLearnHold});
  EXPECT_EQ(midilearn_merge(file, memory, &out), 1) << "no room for the memory's own";
  EXPECT_EQ(out.count, 128);
}

TEST(MidilearnMap, BindingReplacesAndStopsAt128) {
  midilearn_map map{};
  // Binding returns 1 for a new source, 2 for one replaced and 0 when a new one finds no room.
  for (int i = 0; i < 128; i++) EXPECT_EQ(midilearn_bind(&map, uint32_t(i), {kLearnPad, 1, kLearnHold}), 1);
  EXPECT_EQ(midilearn_bind(&map, 200, {kLearnPad, 2, kLearnHold}), 0) << "full";
  EXPECT_EQ(midilearn_bind(&map, 5, {kLearnPad, 9, kLearnHold}), 2) << "an existing source is bound again";
  EXPECT_EQ(entry_of(map, 5).arg, 9);
  EXPECT_EQ(map.count, 128);
}

TEST(MidilearnMap, EditsRebuildInKeyOrder) {
  midilearn_map map{}, next;
  uint32_t vol = midilearn_key(0, 1, 7), pad = midilearn_key(1, 10, 36), knob = midilearn_key(0, 1, 16);
  midilearn_bind(&map, pad, {kLearnPad, 1, kLearnHold});
  midilearn_bind(&map, vol, {kLearnCommand, 43, kLearnHold});
  midilearn_bind(&map, knob, {kLearnKnob, 0, kLearnHold});
  // Each rebuild reads the unchanged map and fills next afresh, so the edits here do not add up.
  // The result is the number of mappings affected.
  EXPECT_EQ(midilearn_rebuild(map, &next, kLearnToggle, vol), 0) << "a track volume has no mode";
  EXPECT_EQ(midilearn_rebuild(map, &next, kLearnToggle, pad), 1);
  EXPECT_EQ(entry_of(next, pad).mode, kLearnTap);
  // Bound second, but CC 7 sorts ahead of CC 16 and the note.
  EXPECT_EQ(next.index[vol], 1) << "renumbered in key order";
  EXPECT_EQ(midilearn_rebuild(map, &next, kLearnDelete, vol), 1);
  EXPECT_EQ(next.count, 2);
  EXPECT_EQ(next.index[vol], 0);
  EXPECT_EQ(midilearn_rebuild(map, &next, kLearnClear, 0), 3);
  EXPECT_EQ(next.count, 0);
}

TEST(MidilearnMap, NamesAndRows) {
  char name[24];
  // The low byte is the argument and the kind stands above it: 0x42b is command 43, Track Volume
  // 1. Command 92 in 0x45c is past the last name, so its number is shown instead.
  struct {
    uint32_t target;
    const char* name;
  } names[] = {
      {0x200, "K1"},          {0x203, "FADER"},         {0x310, "PAD 16"},     {0x400, "Play/Stop"},
      {0x403, "Mute Track 1"}, {0x422, "Solo Track 16"}, {0x42a, "Solo Submix 8"},
      {0x42b, "Track Volume 1"},
      {0x45a, "Submix Pan 8"}, {0x45b, "Master Volume"}, {0x45c, "CMD 92"},
  };
  for (const auto& n : names) EXPECT_STREQ(midilearn_target_name(n.target, name), n.name) << n.target;
  EXPECT_EQ(midilearn_cmd_name(92, name, sizeof name), nullptr);

  midilearn_map map{};
  midilearn_bind(&map, midilearn_key(1, 10, 36), {kLearnPad, 1, kLearnTap});
  midilearn_bind(&map, midilearn_key(0, 1, 7), {kLearnKnob, 0, kLearnTap});
  settings_learn_row rows[4];
  ASSERT_EQ(midilearn_rows(map, rows, 4), 2);
  EXPECT_STREQ(rows[0].source, "CC 7 ch1");
  EXPECT_STREQ(rows[0].target, "K1");
  EXPECT_EQ(rows[0].mode, -1) << "a knob is a value target";
  EXPECT_STREQ(rows[1].source, "Note 36 ch10");
  EXPECT_STREQ(rows[1].target, "PAD 1");
  EXPECT_EQ(rows[1].mode, 1);
  // The third argument caps the rows returned, here one of the two mappings.
  EXPECT_EQ(midilearn_rows(map, rows, 1), 1);
}
