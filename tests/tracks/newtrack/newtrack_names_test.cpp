// Default names that follow positions, unique names, and the delete check's order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log_capture.h"
#include "tracks/newtrack/newtrack.h"

namespace {

// Checks the naming rules for tracks and the questions asked before a track is deleted. The naming
// functions edit a table of fixed-size cells in place and report each change through a callback,
// which lands in this list, so a test sees the steps as well as the end result. The delete check
// asks a set of fake probes that answer from one shared struct and log each question. These lists
// are global, so they are cleared before each run.
std::vector<std::string> renames;

// Stores the index counted from 0, while the log lines count tracks from 1: "1=Track 2" here is
// "track 2" there.
void record(void*, int index, const char* name) { renames.push_back(std::to_string(index) + "=" + name); }

// Returns the names as the table holds them afterwards and hands the callback's entries out
// through steps. The table has room for 16 names of at most 31 characters.
std::vector<std::string> renumber(std::vector<std::string> names, std::vector<std::string>* steps) {
  char cells[16][32] = {};
  for (size_t i = 0; i < names.size(); i++) snprintf(cells[i], 32, "%s", names[i].c_str());
  renames.clear();
  newtrack_renumber_names(cells, int(names.size()), record, nullptr);
  *steps = renames;
  std::vector<std::string> out;
  for (size_t i = 0; i < names.size(); i++) out.push_back(cells[i]);
  return out;
}

}  // namespace

TEST(NewtrackNames, DefaultLikeNames) {
  // The number has one to four digits and no leading zero, and may carry one dash with digits
  // after it. "Track 0" therefore does not count as a default name.
  for (const char* yes : {"Track 1", "Track 16", "Track 9999", "Track 3-2", "Track 12-345"}) EXPECT_TRUE(newtrack_default_like(yes)) << yes;
  for (const char* no : {"Track", "Track ", "Track 0", "Track 07", "Track 12345", "Track 3-", "Track 3-x", "Track 3 ",
                         "track 3", "Track 3-2-1", "Kick"})
    EXPECT_FALSE(newtrack_default_like(no)) << no;
}

TEST(NewtrackNames, RenumberFollowsPositions) {
  // In the swapped pair each track holds the name the other needs. Track 0 is parked as "Track 0",
  // a name no position uses; that frees "Track 2" for index 1, whose old name then goes to index
  // 0. The ring of three opens the same way, with one parking. Where a name is free from the
  // start, as in the case of "Track 2", "Track 3", "Track 4", nothing is parked.
  struct {
    const char* what;
    std::vector<std::string> before, after, steps;
  } cases[] = {
      {"the third of three after the second was deleted", {"Track 1", "Track 3"}, {"Track 1", "Track 2"}, {"1=Track 2"}},
      {"a suffixed name at position 2", {"Track 1", "Track 3-2"}, {"Track 1", "Track 2"}, {"1=Track 2"}},
      {"names the user chose stay", {"Kick", "Track 5", "Bass"}, {"Kick", "Track 2", "Bass"}, {"1=Track 2"}},
      {"a swapped pair parks one for a pass",
       {"Track 2", "Track 1"},
       {"Track 1", "Track 2"},
       {"0=Track 0", "1=Track 2", "0=Track 1"}},
      {"a ring of three", {"Track 3", "Track 1", "Track 2"}, {"Track 1", "Track 2", "Track 3"},
       {"0=Track 0", "2=Track 3", "1=Track 2", "0=Track 1"}},
      {"two tracks of one name", {"Track 3", "Track 3", "Track 1"}, {"Track 1", "Track 2", "Track 3"},
       {"1=Track 2", "0=Track 0", "2=Track 3", "0=Track 1"}},
      {"a name another track holds waits for it", {"Track 2", "Track 3", "Track 4"}, {"Track 1", "Track 2", "Track 3"},
       {"0=Track 1", "1=Track 2", "2=Track 3"}},
      {"nothing to do", {"Track 1", "Track 2"}, {"Track 1", "Track 2"}, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> steps;
    EXPECT_EQ(renumber(c.before, &steps), c.after) << c.what;
    // The order is part of the result: the right final names could also be reached by steps that
    // give two tracks one name on the way.
    EXPECT_EQ(steps, c.steps) << c.what;
  }
  std::string log = log_text();
  EXPECT_NE(log.find("newtrack: renumber track 2 \"Track 3-2\" -> \"Track 2\"\n"), std::string::npos) << log;
  EXPECT_NE(log.find("newtrack: renumber ring, track 1 parked\n"), std::string::npos) << log;
}

TEST(NewtrackNames, UniqueNamesAtLoad) {
  // The first holder keeps its name and later ones get the lowest free suffix. In the second case
  // "N-2" is already a track's name, so the two later N's become "N-3" and "N-4".
  struct {
    std::vector<std::string> before, after;
  } cases[] = {
      {{"N", "N"}, {"N", "N-2"}},
      {{"N", "N-2", "N", "N"}, {"N", "N-2", "N-3", "N-4"}},
      {{"Kick", "Snare"}, {"Kick", "Snare"}},
  };
  for (const auto& c : cases) {
    char cells[16][128] = {};
    for (size_t i = 0; i < c.before.size(); i++) snprintf(cells[i], 128, "%s", c.before[i].c_str());
    renames.clear();
    int changed = newtrack_unique_names_of(cells, int(c.before.size()), record, nullptr);
    std::vector<std::string> after;
    for (size_t i = 0; i < c.before.size(); i++) after.push_back(cells[i]);
    EXPECT_EQ(after, c.after);
    // The return value counts the renames, one callback for each.
    EXPECT_EQ(changed, int(renames.size()));
  }
  EXPECT_NE(log_text().find("newtrack: load: track 2 \"N\" -> \"N-2\"\n"), std::string::npos);
}

TEST(NewtrackNames, SuffixFitsAndNeverSplitsACharacter) {
  char names[2][128] = {"Kit", "Kit-2"};
  char out[128];
  // The -1 exempts no track, so both "Kit" and "Kit-2" count as taken and the number returned is
  // 3.
  EXPECT_EQ(newtrack_free_suffix("Kit", names, 2, -1, out, sizeof out), 3);
  EXPECT_STREQ(out, "Kit-3");
  EXPECT_EQ(newtrack_free_suffix("Kit", names, 2, 1, out, sizeof out), 2) << "the track's own name does not count";

  std::string long_name(124, 'a');
  // Adding "-2" and the terminator to 126 bytes needs 129, one over the buffer. Dropping a single
  // byte would fit but cut the last character in half, so both its bytes go and 124 letters
  // remain.
  long_name += "\xc3\xa9";  // 126 bytes, ending in a two-byte character
  EXPECT_EQ(newtrack_free_suffix(long_name.c_str(), names, 2, -1, out, sizeof out), 2);
  EXPECT_EQ(std::string(out), std::string(124, 'a') + "-2");
}

namespace {

// The defaults describe a track that may be deleted: no dialog, stopped, position 3 of 5, and the
// same track found there. Each failing probe case changes just one field.
struct Probe {
  int guard = 1, dialog = 0, context = 1, playing = 0, type = 0;
  uintptr_t timeline = 0x1000, track = 0x2000, there = 0x2000;
  long position = 3, tracks = 5;
};
// The fake's lambdas capture nothing, so they read their answers from here.
Probe probe;
std::vector<std::string> asked;

newtrack_delete_probe fake() {
  // The comma operator logs the question first, then returns the answer.
  return {[] { return asked.push_back("guard"), probe.guard; }, [] { return asked.push_back("dialog"), probe.dialog; },
          [] { return asked.push_back("context"), probe.context; },
          [](int* playing) {
            // Timeline and playing state come from one question, and the track's five values from
            // another, so a full check logs five entries.
            asked.push_back("transport");
            *playing = probe.playing;
            return probe.timeline;
          },
          [](int, int* type, long* position, long* tracks, uintptr_t* there) {
            asked.push_back("track");
            *type = probe.type;
            *position = probe.position;
            *tracks = probe.tracks;
            *there = probe.there;
            return probe.track;
          }};
}

}  // namespace

TEST(NewtrackDelete, ChecksInOrder) {
  struct {
    const char* what;
    Probe p;
    // The index counts from 0 while the log counts from 1, so index -1 of 3 is reported as "track
    // 0 of 3".
    int index, count, code;
    const char* line;
    // How many questions were asked before the verdict, which pins the order. The count and range
    // checks ask nothing and come after the guard, so they stop at 1; a dialog stops at 2. Playing
    // and a missing timeline both stop at 4 and share a log text, but only playing has its own
    // code.
    size_t asked;
  } cases[] = {
      {"deletable", {}, 1, 3, kDeleteOk, nullptr, 5},
      {"no owner guard", {.guard = 0}, 0, 1, kDeleteRefused, "newtrack: no owner guard -- no delete\n", 1},
      {"the last track", {}, 0, 1, kDeleteLast, "newtrack: delete track 1 of 1 -- no delete (the last track stays)\n", 1},
      {"out of range", {}, 3, 3, kDeleteRefused, "newtrack: delete track 4 of 3 -- no delete\n", 1},
      {"below range", {}, -1, 3, kDeleteRefused, "newtrack: delete track 0 of 3 -- no delete\n", 1},
      {"a dialog", {.dialog = 1}, 1, 3, kDeleteRefused, "newtrack: a dialog is open -- no delete\n", 2},
      {"no context", {.context = 0}, 1, 3, kDeleteRefused, "newtrack: context check failed -- no delete\n", 3},
      {"playing", {.playing = 1}, 1, 3, kDeletePlaying, "newtrack: playing (or no timeline 0x1000) -- no delete\n", 4},
      {"no timeline", {.timeline = 0}, 1, 3, kDeleteRefused, "newtrack: playing (or no timeline (nil)) -- no delete\n", 4},
      {"a bus track", {.type = 8}, 1, 3, kDeleteRefused, "newtrack: track 0x2000 type 8 index 3 of 5 -- no delete\n", 5},
      {"not in the list", {.position = -1}, 1, 3, kDeleteRefused,
       "newtrack: track 0x2000 type 0 index -1 of 5 -- no delete\n", 5},
      {"past the list", {.position = 5}, 1, 3, kDeleteRefused, "newtrack: track 0x2000 type 0 index 5 of 5 -- no delete\n", 5},
      {"another track at its position", {.there = 0x3000}, 1, 3, kDeleteRefused,
       "newtrack: track 0x2000 type 0 index 3 of 5 -- no delete\n", 5},
  };
  for (const auto& c : cases) {
    probe = c.p;
    asked.clear();
    EXPECT_EQ(newtrack_delete_verdict(fake(), c.index, c.count), c.code) << c.what;
    EXPECT_EQ(asked.size(), c.asked) << c.what;
    if (c.line) {
      EXPECT_NE(log_text().find(c.line), std::string::npos) << c.what << "\n" << log_text();
    }
  }
}
