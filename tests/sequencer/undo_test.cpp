// Undo-step names: one line or two, no-break spaces, the trailing space, and the buffer's end.
#include "sequencer/undo.h"

#include <gtest/gtest.h>

#include <string>

// A separate literal on purpose: a hex escape takes all the hex digits that follow it, so writing
// "EQ" or "A01" straight after \xa0 would change the byte.
#define NBSP "\xc2\xa0"

TEST(UndoName, JoinsVerbAndObject) {
  struct {
    const char* verb;
    const char* object;
    // The size includes the terminator. With 9, "Erase" takes 5 bytes, the no-break space 2 and
    // the trailing space 1, which leaves one for the null.
    size_t size;
    const char* name;
  } cases[] = {
      {"Erase", "Tracks", 48, "Erase" NBSP "Tracks "},
      {"Delete Effect", "Kill EQ", 48, "Delete" NBSP "Effect\nKill" NBSP "EQ "},
      {"To Seq", "A01", 48, "To" NBSP "Seq" NBSP "A01 "},
      {"New Track", "T04", 48, "New" NBSP "Track" NBSP "T04 "},          // 9 + 3 + 1 = 13
      {"New Tracks", "T04-T10", 48, "New" NBSP "Tracks\nT04-T10 "},      // 18: two lines
      {"Abcdefgh", "Abcde", 48, "Abcdefgh" NBSP "Abcde "},               // a pair of 14 bytes
      {"Abcdefgh", "Abcdef", 48, "Abcdefgh\nAbcdef "},                   // 15 bytes
      {"Split", nullptr, 48, "Split "},
      {"Split", "", 48, "Split "},
      {"", "T01", 48, " "},
      {nullptr, nullptr, 48, " "},
      {"Erase", "Tracks", 1, ""},
      {"Erase", "Tracks", 4, "E\n "},
      {"Erase", "Tracks", 9, "Erase" NBSP " "},                           // no room for the object
      {"Load Kit", "T02", 10, "Load" NBSP "K\n "},                       // never past size - 1
      {"Load Kit", "T02", 7, "Load\n "},
  };
  for (const auto& c : cases) {
    char buf[64];
    // The filler makes a write past the end visible: the byte at index size must still be 'x'.
    // Sizes stay at 48 or less, so that index is inside buf.
    memset(buf, 'x', sizeof buf);
    undo_name(buf, c.size, c.verb, c.object);
    EXPECT_EQ(std::string(buf), c.name) << (c.verb ? c.verb : "(null)") << " / " << (c.object ? c.object : "(null)") << " in "
                                        << c.size;
    EXPECT_EQ(buf[c.size], 'x') << "wrote past the buffer";
  }
}
