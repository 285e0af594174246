// The kit reader on kit files written into a fresh folder; JSON kits gzipped by gzip itself.
#include "files/kitxpm.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "tests/temp_folder.h"

namespace {

// Writes kit files and tiny sample files into a fresh folder, has them read, and compares the
// result code, folder, pads, sample names and the count of missing samples. The text builders
// nest: layers go into an instrument, instruments into a drum, and that into the program, which
// gzip() then packs. The KitJson and KitXml tests call the text helpers directly on strings in
// memory. The last tests cut good kits at chosen points, or put something other than a regular
// file in their place, to show that these are refused.
class KitReader : public TempFolder {
 protected:
  // Samples are found by name alone, so four bytes are enough for a file to count.
  void touch(const std::string& rel) const { write(rel, "RIFF"); }
  // The text gzipped into `rel`.
  void gzip(const std::string& rel, const std::string& text) const {
    write(rel + ".plain", text);
    // The quotes keep the shell from taking the brackets in names such as _[TrackData] for a
    // pattern. The -n leaves the name and time out of the gzip header, so the bytes depend on the
    // text alone.
    std::string cmd = "gzip -c -n '" + path(rel + ".plain") + "' > '" + path(rel) + "' && rm '" + path(rel + ".plain") + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  int parse(const std::string& rel) {
    // A new kit for each call, so that nothing from an earlier parse can pass for a result of this
    // one.
    kit = std::make_unique<kit_info>();
    return kitxpm_parse(path(rel).c_str(), kit.get());
  }

  std::unique_ptr<kit_info> kit;
};

// A gzip JSON program file whose program object is `program`.
std::string program_json(const std::string& program, const std::string& name = "Kit One") {
  // The program's members come without braces of their own and land beside "name" inside "data". A
  // track file has them one level deeper, under "program", so tests write that text out
  // themselves.
  return "{\"version\": 2, \"data\": {\"name\": \"" + name + "\", " + program + "}}";
}
std::string drum(const std::string& instruments) {
  return "\"type\": 0, \"drum\": {\"instruments\": [" + instruments + "]}";
}
std::string layer(const std::string& name, const std::string& file = "") {
  return "{\"sampleName\": \"" + name + "\", \"sampleFile\": \"" + file + "\"}";
}
// An empty argument gives an empty layer list, which is valid JSON and an instrument without a
// sample.
std::string instrument(const std::string& layers) { return "{\"layersv\": [" + layers + "]}"; }

}  // namespace

TEST_F(KitReader, ChoosesTheFormatByTheEndingAndTheFirstBytes) {
  // a track file in capitals: its program sits under "program", its samples in _[TrackData]
  mkdir("Beat_[TrackData]");
  touch("Beat_[TrackData]/Kick.wav");
  gzip("Beat.XTD", "{\"data\": {\"name\": \"Beat\", \"program\": {" + drum(instrument(layer("Kick"))) + "}}}");
  ASSERT_EQ(parse("Beat.XTD"), kKitRead);
  EXPECT_EQ(std::string(kit->folder), path("Beat_[TrackData]"));
  ASSERT_EQ(kit->count, 1);
  EXPECT_STREQ(kit->sample[0], "Kick.wav");

  // the same bytes as a program file: no "type" in data itself
  gzip("Beat.xpm", "{\"data\": {\"name\": \"Beat\", \"program\": {" + drum("") + "}}}");
  EXPECT_EQ(parse("Beat.xpm"), kKitUnreadable);

  // the four-character path ".xtd" is told by its first bytes: a gzip program file
  gzip(".xtd", program_json(drum("")));
  // parse() would put the folder in front, so the bare name needs a change of directory and a
  // direct call. The change holds for the whole process, not just this test.
  ASSERT_EQ(chdir(dir.c_str()), 0);
  kit = std::make_unique<kit_info>();
  EXPECT_EQ(kitxpm_parse(".xtd", kit.get()), kKitRead);
  // Nothing stands before the ending, so the folder name is the suffix alone, without a path in
  // front.
  EXPECT_STREQ(kit->folder, "_[ProgramData]");

  // neither gzip nor ".xtd": legacy XML, and a file of one byte is such a file too
  write("One.xpm", "x");
  // A file that can be read but shows no drum program is kKitNotDrum; an absent or empty one is
  // kKitUnreadable.
  EXPECT_EQ(parse("One.xpm"), kKitNotDrum);
  EXPECT_EQ(parse("Absent.xpm"), kKitUnreadable);
  write("Empty.xpm", "");
  EXPECT_EQ(parse("Empty.xpm"), kKitUnreadable);
}

TEST_F(KitReader, ProgramTypeAndNavigation) {
  // The type has to be the bare number 0: "0" in quotes and 01 count as another kind of program,
  // while a missing type makes the kit unreadable. A drum program without a usable instrument list
  // is read with no samples.
  struct {
    const char* what;
    std::string text;
    int result;
    const char* name;
  } cases[] = {
      {"type 0 without drum", program_json("\"type\": 0"), kKitRead, "Kit One"},
      {"type 0 with a non-array list", program_json("\"type\": 0, \"drum\": {\"instruments\": {}}"), kKitRead, "Kit One"},
      {"type as a string", program_json("\"type\": \"0\""), kKitNotDrum, ""},
      {"type 01", program_json("\"type\": 01"), kKitNotDrum, ""},
      {"type 2", program_json("\"type\": 2"), kKitNotDrum, ""},
      {"type missing", program_json("\"drum\": {}"), kKitUnreadable, ""},
      {"no data", "{\"name\": \"x\", \"type\": 0}", kKitUnreadable, ""},
      {"no object", "[1, 2]", kKitUnreadable, ""},
      {"first key wins, nested keys are not members",
       "{\"data\": {\"x\": {\"type\": 3}, \"name\": \"A\\\"B\", \"type\": 0, \"type\": 5}}", kKitRead, "A\"B"},
      {"escaped key bytes are not decoded", "{\"data\": {\"ty\\u0070e\": 0}}", kKitUnreadable, ""},
  };
  for (const auto& c : cases) {
    gzip("K.xpm", c.text);
    EXPECT_EQ(parse("K.xpm"), c.result) << c.what;
    // Name and count are compared only after a successful read, as the failed cases give no
    // expected values.
    if (c.result == kKitRead) {
      EXPECT_STREQ(kit->name, c.name) << c.what;
      EXPECT_EQ(kit->count, 0) << c.what;
    }
  }
  gzip("T.xtd", "{\"data\": {\"name\": \"T\", \"type\": 0}}");
  // As a program file the same text would do, since type 0 sits in data itself; the ending .xtd
  // makes "program" a must.
  EXPECT_EQ(parse("T.xtd"), kKitUnreadable) << "a track file without program";
}

TEST_F(KitReader, InstrumentsTakeTheFirstNamedLayerAndFindTheirWav) {
  mkdir("Set_[ProgramData]");
  // The mixed case is deliberate: "Kick" has to find kick.WAV. Kick.aif and .Hat.wav are there to
  // be passed over.
  for (const char* f : {"Clap.wav", "kick.WAV", "Snare.wav", "Kick.aif", ".Hat.wav"}) touch(std::string("Set_[ProgramData]/") + f);
  std::string list = instrument(layer("") + ", " + layer("") + ", " + layer("Clap")) +  // 0: third layer
                     ", " + instrument(layer("Kick")) +                                // 1: kick.WAV by name
                     ", " + instrument(layer("Gone", "Snare.wav")) +                  // 2: its sampleFile
                     ", " + instrument(layer("Snare", "Lost.wav")) +                  // 3: falls back to the name
                     ", " + instrument(layer("Lost", "Lost.wav")) +                   // 4: missing
                     ", " + instrument(layer("Kick.aif")) +                           // 5: not a WAV: missing
                     ", " + instrument(layer(".Hat")) +                               // 6: dot files are skipped
                     ", " + instrument("") + ", {\"layersv\": 3}, 7, " +              // 7-9: skipped, not missing
                     instrument(layer("", "Clap.wav")) +                              // 10: no name: skipped
                     ", " + instrument(layer("Sub/Clap"));                            // 11: a "/" finds nothing
  gzip("Set.xpm", program_json(drum(list)));
  ASSERT_EQ(parse("Set.xpm"), kKitRead);
  ASSERT_EQ(kit->count, 4);
  // A pad is the instrument's position in the list counted from 0. Here it equals the index
  // because the first four are the ones that are found.
  int pads[] = {0, 1, 2, 3};
  const char* files[] = {"Clap.wav", "kick.WAV", "Snare.wav", "Snare.wav"};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(kit->pad[i], pads[i]) << i;
    EXPECT_STREQ(kit->sample[i], files[i]) << i;
  }
  // The missing ones are positions 4, 5, 6 and 11, which name a sample that is not found. An
  // instrument without a sample name, as at 7 to 10, is not counted, even where a file is given.
  EXPECT_EQ(kit->missing, 4);
}

TEST_F(KitReader, AtMost128InstrumentPositions) {
  mkdir("Big_[ProgramData]");
  touch("Big_[ProgramData]/Kick.wav");
  std::string list;
  for (int i = 0; i < 200; i++) list += (i ? ", " : "") + instrument(layer("Kick"));
  gzip("Big.xpm", program_json(drum(list)));
  ASSERT_EQ(parse("Big.xpm"), kKitRead);
  // Positions 0 to 127 are used; the other 72 are left out and the kit still counts as read.
  ASSERT_EQ(kit->count, 128);
  EXPECT_EQ(kit->pad[0], 0);
  EXPECT_EQ(kit->pad[127], 127);
  EXPECT_EQ(kit->missing, 0);
}

TEST_F(KitReader, DecompressedTextMustStayUnder64MiB) {
  std::string text = program_json(drum(""));
  // Trailing spaces are valid after JSON, so the two texts differ in length alone. One byte under
  // the cap is read, the cap itself is not, although the packed file is small either way.
  for (size_t size : {kKitJsonCap - 1, kKitJsonCap}) {
    std::string padded = text + std::string(size - text.size(), ' ');
    gzip("Huge.xpm", padded);
    EXPECT_EQ(parse("Huge.xpm"), size < kKitJsonCap ? kKitRead : kKitUnreadable) << size;
  }
}

TEST_F(KitReader, LegacyXmlKits) {
  // A legacy kit has its samples beside it, not in a _[ProgramData] folder.
  for (const char* f : {"Kick.wav", "Snare.wav", "Tom.wav"}) touch(f);
  write("Old.xpm",
        "<?xml?><MPCVObject><Program type=\"Drum\"><ProgramName> \t R&amp;B &#x263A;&#0;&lt;1&gt;\n</ProgramName>"
        "<Instruments>"
        "<Instrument number=\"1\"><Layer><SampleName></SampleName></Layer><Layer><SampleName>Kick</SampleName>"
        "</Layer></Instrument>"
        "<Instrument number=\"0\"><SampleName>Snare</SampleName></Instrument>"
        "<Instrument number=\"129\"><SampleName>Lost</SampleName></Instrument>"
        "<Instrument number=\"5\"><SampleName>Lost</SampleName></Instrument>"
        "<Instrument number=\"128\"><SampleName>Tom.WAV</SampleName></Instrument>"
        "<Instrument number=\"3\"><SampleName>Snare</SampleName>"
        "</Instruments></Program></MPCVObject>");
  ASSERT_EQ(parse("Old.xpm"), kKitRead);
  // White space at both ends goes and known entities are decoded. &#0; stays as written, since a
  // zero byte would end the C string.
  EXPECT_STREQ(kit->name, "R&B \u263a&#0;<1>");
  EXPECT_EQ(std::string(kit->folder), dir);
  // Legacy numbers start at 1, so instrument 1 is pad 0 and 128 is pad 127. Instrument 3 has no
  // closing tag and counts neither as found nor as missing, though Snare.wav exists.
  ASSERT_EQ(kit->count, 2);
  EXPECT_EQ(kit->pad[0], 0);
  EXPECT_STREQ(kit->sample[0], "Kick.wav");
  EXPECT_EQ(kit->pad[1], 127);
  EXPECT_STREQ(kit->sample[1], "Tom.wav");
  EXPECT_EQ(kit->missing, 1) << "0 and 129 are ignored, only 5 is missing";

  write("Keys.xpm", "<Program type=\"Keygroup\"><ProgramName>K</ProgramName></Program>");
  EXPECT_EQ(parse("Keys.xpm"), kKitNotDrum);

  // without a "/" the samples lie in "."
  ASSERT_EQ(chdir(dir.c_str()), 0);
  kit = std::make_unique<kit_info>();
  ASSERT_EQ(kitxpm_parse("Old.xpm", kit.get()), kKitRead);
  EXPECT_STREQ(kit->folder, ".");
  EXPECT_EQ(kit->count, 2);
}

TEST(KitJson, StringDecoding) {
  struct {
    const char* json;
    bool ok;
    const char* text;
    // The size includes the terminator: abc fits into 4 bytes, abcd does not. The euro sign takes
    // 3 bytes, so after ab it would need 6 in all, and with 5 the text ends before it.
    size_t size = 64;
  } cases[] = {
      {R"("a\"\\\/\b\f\n\r\t")", true, "a\"\\/\b\f\n\r\t"},
      {R"("\u0041\u00e9\u20AC")", true, "A\xc3\xa9\xe2\x82\xac"},
      {R"("\ud83d\ude00")", true, "\xf0\x9f\x98\x80"},           // a pair: one 4-byte character
      {R"("\ud83dx")", true, "\xed\xa0\xbdx"},                    // a lone high surrogate: 3 bytes
      {R"("\ud83d\u0041")", true, "\xed\xa0\xbd" "A"},
      {R"("ab\u0000cd")", false, "ab"},                           // what came before stays
      {R"("ab\x")", false, "ab"},
      {R"("ab\u12G4")", false, "ab"},
      {R"("abc)", false, "abc"},
      {R"(42)", false, ""},
      {R"("abcd")", false, "abc", 4},                             // no room for the terminator
      {R"("abc")", true, "abc", 4},
      {R"("ab\u20ac")", false, "ab", 5},                          // a character never half-written
  };
  for (const auto& c : cases) {
    char buf[64] = {};
    const char* end = c.json + strlen(c.json);
    EXPECT_EQ(kitxpm_json_string(c.json, end, buf, c.size), c.ok) << c.json;
    // Checked after failures too: the buffer then holds what was decoded up to the bad spot, still
    // terminated.
    EXPECT_STREQ(buf, c.text) << c.json;
  }
}

TEST(KitJson, SkipWalksOneValue) {
  struct {
    const char* json;
    // The offset just past the value, leading spaces included: two spaces and the six characters
    // of the first string give 8. In the second case the bracket inside the string must not close
    // the list.
    int after;  // -1: fails
  } cases[] = {
      {R"(  "a\"b", 1)", 8},
      {R"({"a": [1, {"b": "]"}]} x)", 22},
      {R"([1, 2})", 6},       // the kinds of bracket are not told apart
      {R"(-12.5e3,)", 7},
      {"true\t", 4},
      {R"(} )", -1},
      {R"([1, "x)", -1},
      {R"([[1])", -1},
  };
  for (const auto& c : cases) {
    const char* end = c.json + strlen(c.json);
    const char* p = kitxpm_json_skip(c.json, end);
    EXPECT_EQ(p ? int(p - c.json) : -1, c.after) << c.json;
  }
}

TEST(KitXml, CharacterData) {
  // 1114111 is the last code point of Unicode and becomes four bytes; 1114112 lies beyond it and
  // stays as text, like the unknown entities. A text too long for the buffer is cut before the
  // character that does not fit.
  struct {
    const char* xml;
    bool trim;
    const char* text;
    size_t size = 64;
  } cases[] = {
      {" a &amp;lt; b ", false, " a &lt; b "},            // one pass: "&amp;lt;" is "&lt;"
      {" \r\n a b \t", true, "a b"},
      {"&#65;&#x42;&#X43;&#1114111;&#1114112;&#0;&#;&bogus;", false,
       "ABC\xf4\x8f\xbf\xbf&#1114112;&#0;&#;&bogus;"},
      {"&quot;&apos;&gt;", false, "\"'>"},
      {"abcdef", false, "abc", 4},
      {"ab&#x20AC;", false, "ab", 5},
  };
  for (const auto& c : cases) {
    // Not cleared beforehand, so the comparison also shows that the function writes the terminator
    // itself.
    char buf[64];
    kitxpm_xml_text(c.xml, c.xml + strlen(c.xml), buf, c.size, c.trim);
    EXPECT_STREQ(buf, c.text) << c.xml;
  }
}

namespace {

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// A half-copied kit (a card pulled while copying) must not load part of itself as the whole.
TEST_F(KitReader, AGzipStreamCutShortIsUnreadable) {
  std::string list;
  for (int i = 0; i < 16; i++) list += (i ? ", " : "") + instrument(layer("S" + std::to_string(i)));
  for (bool track : {true, false}) {
    std::string stem = track ? "Beat" : "Prog", kit_file = stem + (track ? ".xtd" : ".xpm");
    mkdir(stem + (track ? "_[TrackData]" : "_[ProgramData]"));
    // Every named sample exists, so a refusal can only come from the cut.
    for (int i = 0; i < 16; i++) touch(stem + (track ? "_[TrackData]" : "_[ProgramData]") + "/S" + std::to_string(i) + ".wav");
    std::string text = track ? "{\"data\": {\"name\": \"Beat\", \"program\": {" + drum(list) + "}}}" : program_json(drum(list));
    gzip(kit_file, text);
    std::string whole = file_bytes(path(kit_file));
    // A gzip file ends in eight bytes of checksum and length. Keeping n - 8 bytes therefore keeps
    // the compressed data complete, and the kit still has to be refused because nothing confirms
    // it.
    size_t n = whole.size();
    struct {
      const char* what;
      size_t keep;
      int result;
    } cases[] = {
        {"inside the header", 6, kKitUnreadable},
        {"at 60 %", n * 6 / 10, kKitUnreadable},
        {"before the trailer", n - 8, kKitUnreadable},
        {"inside the trailer", n - 3, kKitUnreadable},
        {"whole", n, kKitRead},
    };
    for (const auto& c : cases) {
      // Each case overwrites the kit with a new cut of the bytes read before the loop, so an
      // earlier cut does not carry over.
      write(kit_file, whole.substr(0, c.keep));
      EXPECT_EQ(parse(kit_file), c.result) << kit_file << " " << c.what;
      if (c.result == kKitRead) {
        EXPECT_EQ(kit->count, 16) << kit_file << " " << c.what;
      }
    }
  }
}

// Whole gzip streams of texts cut short: an element or list cut is unreadable, a text cut only
// after its last byte of data (the list closed) still reads every sample.
TEST_F(KitReader, ATextEndingInsideAnElementIsUnreadable) {
  mkdir("Kit_[ProgramData]");
  std::string list;
  for (int i = 0; i < 16; i++) {
    touch("Kit_[ProgramData]/S" + std::to_string(i) + ".wav");
    list += (i ? ", " : "") + instrument(layer("S" + std::to_string(i)));
  }
  std::string json = program_json(drum(list));
  // No square bracket follows the instrument list, so the last one in the text closes it. Keeping
  // closed - 1 characters drops just that bracket, keeping closed includes it.
  size_t closed = json.rfind(']') + 1;
  struct {
    const char* what;
    size_t keep;
    int result;
  } json_cases[] = {
      {"before the drum key", json.find("\"drum\""), kKitUnreadable},
      {"inside the ninth instrument", json.find("S8") + 1, kKitUnreadable},
      {"after an element, the list open", closed - 1, kKitUnreadable},
      {"after the list", closed, kKitRead},
  };
  for (const auto& c : json_cases) {
    // The shortened text is packed anew, so the gzip stream is intact and only the reading of the
    // JSON can notice the cut.
    gzip("Kit.xpm", json.substr(0, c.keep));
    EXPECT_EQ(parse("Kit.xpm"), c.result) << c.what;
    // After a refusal the count is compared with itself, so it is left open; after a read it has
    // to be 16.
    EXPECT_EQ(kit->count, c.result == kKitRead ? 16 : kit->count) << c.what;
  }

  std::string xml = "<?xml version=\"1.0\"?><MPCVObject><Program type=\"Drum\"><ProgramName>Kit</ProgramName><Instruments>";
  for (int i = 0; i < 16; i++) {
    touch("S" + std::to_string(i) + ".wav");
    // The number is one above the index because legacy instruments count from 1.
    xml += "<Instrument number=\"" + std::to_string(i + 1) + "\"><Layer><SampleName>S" + std::to_string(i) +
           "</SampleName></Layer></Instrument>";
  }
  xml += "</Instruments></Program></MPCVObject>";
  // With no program tag yet, the text is taken for something other than a drum kit. Once the tag
  // is there, a cut before the complete end tag of the list is unreadable, while the closing tags
  // after it may be missing.
  struct {
    const char* what;
    size_t keep;
    int result;
  } xml_cases[] = {
      {"inside the header (no program tag yet)", 10, kKitNotDrum},
      {"inside the name", xml.find("<ProgramName>") + 15, kKitUnreadable},
      {"inside the ninth instrument", xml.find("S8") + 1, kKitUnreadable},
      {"before the list's end", xml.find("</Instruments>"), kKitUnreadable},
      {"inside the list's end", xml.find("</Instruments>") + 8, kKitUnreadable},
      {"after the list", xml.find("</Program>"), kKitRead},
      {"whole", xml.size(), kKitRead},
  };
  for (const auto& c : xml_cases) {
    write("Old.xpm", xml.substr(0, c.keep));
    EXPECT_EQ(parse("Old.xpm"), c.result) << c.what;
    EXPECT_EQ(kit->count, c.result == kKitRead ? 16 : kit->count) << c.what;
  }
}

// A FIFO, a link or a folder at the kit path is refused at once; a FIFO would block for good.
TEST_F(KitReader, OnlyARegularFileIsRead) {
  mkdir("Real_[TrackData]");
  touch("Real_[TrackData]/Kick.wav");
  gzip("Real.xtd", "{\"data\": {\"name\": \"R\", \"program\": {" + drum(instrument(layer("Kick"))) + "}}}");
  // The kit is read once under its real name, so the link's refusal below cannot come from its
  // contents.
  ASSERT_EQ(parse("Real.xtd"), kKitRead);
  // Opening a FIFO for reading normally waits until someone opens it for writing, and no one does
  // here.
  ASSERT_EQ(mkfifo(path("Pipe.xtd").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(path("Pipe.xpm").c_str(), 0600), 0);
  ASSERT_EQ(symlink(path("Real.xtd").c_str(), path("Link.xtd").c_str()), 0);
  mkdir("Folder.xtd");
  mkdir("Folder.xpm");
  alarm(20);  // a blocked open ends the test instead of hanging it
  for (const char* name : {"Pipe.xtd", "Pipe.xpm", "Link.xtd", "Folder.xtd", "Folder.xpm"})
    EXPECT_EQ(parse(name), kKitUnreadable) << name;
  // Cancels the alarm, which would otherwise end the process during a later test.
  alarm(0);
}
