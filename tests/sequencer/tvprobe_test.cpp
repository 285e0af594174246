// The sequence probes over a project laid out in memory: the words and their checks, the count
// with its histogram, the erase by bars in one undo group and the event dump.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/builds/layout.h"
#include "sequencer/tvprobe.h"
#include "tests/core/log_capture.h"
#include "tests/event_tree.h"
#include "tests/fake_object.h"

namespace {

namespace L = stock_layout;

// These objects, the event lists and the call record are shared by the tests here, and world()
// only rewrites links and hooks. It empties neither the lists nor calls, while the tests' counts
// and their empty-calls checks assume both start empty.
fake_object<8192> project;
fake_object<1024> sequence, controller, writer, manager;
fake_object<256> tracks[2];
test_list lists[2];
std::vector<std::string> calls;

// A plain substring match, so a check for one log line holds whatever else was logged around it.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Builds the chain a probe walks: project to current sequence, and controller to writer to
// manager. Without a writer the host field is zero and the chain stops there. The hooks are
// lambdas without captures, so they reach the fake world only through the objects above.
tvprobe_stock world(bool with_writer) {
  project.put(L::project_current_sequence, sequence.at());
  controller.put(L::stepedit_host, with_writer ? writer.at() : uintptr_t(0));
  writer.put(L::host_manager, manager.at());
  tvprobe_stock s{};
  // Runs the job at once, so a test can read the log as soon as tvprobe_cmd returns. The queue
  // test replaces this hook to hold jobs back.
  s.post_to_ui = [](ui_closure* c) { c->invoker(c->captured); };
  // Finds a list by track address and gives 0 for an address that is neither fake track.
  s.event_list = [](uintptr_t, uintptr_t track, int) {
    return track == tracks[0].at() ? lists[0].addr() : track == tracks[1].at() ? lists[1].addr() : 0;
  };
  // Stands in for the stock erase. clip is the list address handed out by event_list, and name
  // points at a string object whose first bytes are the text pointer stored by string_make below.
  s.erase_events = [](uintptr_t, uintptr_t clip, const stock_filter_closure* f, const void* name) {
    calls.push_back(std::string("erase ") + *static_cast<const char* const*>(name));
    test_list& l = clip == lists[0].addr() ? lists[0] : lists[1];
    // Only the low bit of the filter's answer decides, so other bits in the returned value must
    // not count as a match. erase returns the next iterator, which keeps the walk valid after a
    // removal.
    for (auto it = l.tree().begin(); it != l.tree().end();)
      it = f->invoker(f->payload, uintptr_t(it->b)) & 1 ? l.tree().erase(it) : std::next(it);
    return stock_cmd_ref{1, 0};
  };
  // A null manager gives -1, otherwise 0. The record says whether the address is the one reached
  // through the writer, so a wrong pointer shows up in calls.
  s.group_begin = [](uintptr_t m, const char* name) {
    if (!m) return -1;
    calls.push_back(std::string("begin ") + name + (m == manager.at() ? " on the manager" : ""));
    return 0;
  };
  s.group_end = [] { calls.push_back("end"); };
  // Stores the pointer itself, not a copy of the characters. The erase hook can read the name back
  // from it, and string_free has nothing to release.
  s.string_make = [](void* out, const char* text) { memcpy(out, &text, sizeof text); };
  s.string_free = [](void*) {};
  s.project = [] { return project.at(); };
  // Fills two of the sixteen slots and returns that number, so a request for track 5 finds no
  // track.
  s.drum_tracks = [](uintptr_t out[16]) {
    out[0] = tracks[0].at(), out[1] = tracks[1].at();
    return 2;
  };
  s.controller = [] { return controller.at(); };
  return s;
}

// This test installs no hooks with tvprobe_use, and even tvcount, which takes no numbers, is left
// unhandled.
TEST(Tvprobe, NothingWithoutTheDebugSwitch) {
  EXPECT_EQ(tvprobe_cmd("tvcount", 0, 0, 0, 1), 0);
  EXPECT_EQ(tvprobe_cmd("tvled", 1, 0, 0, 2), 0);
}

TEST(Tvprobe, WordsAndTheirCounts) {
  tvprobe_use(world(true));
  // The words column counts the word itself, so tverase with its three numbers is 4. A tverase
  // with an empty mask, bars in reverse, bar 0 or a number missing is still handled and logs its
  // usage. A tvdump that is one number short returns 0 and logs nothing.
  struct row {
    const char* word;
    int a, b, c, words, handled;
    const char* logged;  // or null
  } rows[] = {
      {"tvdump", 1, 0, 0, 3, 0, nullptr},
      {"tvled", 0, 0, 0, 1, 0, nullptr},
      {"tverase", 0, 1, 2, 4, 1, "tvprobe: tverase <track mask> <bar from> <bar to>\n"},
      {"tverase", 1, 3, 2, 4, 1, "tvprobe: tverase <track mask> <bar from> <bar to>\n"},
      {"tverase", 1, 0, 2, 4, 1, "tvprobe: tverase <track mask> <bar from> <bar to>\n"},
      {"tverase", 1, 1, 2, 3, 1, "tvprobe: tverase <track mask> <bar from> <bar to>\n"},
      {"tvnone", 0, 0, 0, 1, 0, nullptr},
  };
  for (const row& r : rows) {
    // The log grows from row to row, so each row is compared only with the text added since this
    // point.
    const size_t before = log_text().size();
    EXPECT_EQ(tvprobe_cmd(r.word, r.a, r.b, r.c, r.words), r.handled) << r.word << " " << r.a;
    const std::string added = log_text().substr(before);
    if (r.logged) EXPECT_EQ(added, r.logged) << r.word << " " << r.a << " " << r.b << " " << r.c;
    else EXPECT_EQ(added, "") << r.word;
  }
}

// Mask 2 has only bit 1 set, which is track 2, and bar 1 covers ticks 0 up to but not including
// 3840. The notes at 0 and 3839 go, the note at 3840 and the automation point stay, so two of four
// events remain.
TEST(Tvprobe, EraseByBarsInOneUndoGroup) {
  tvprobe_use(world(true));
  lists[0].add(test_note(100, 36));
  lists[1].add(test_note(0, 36)).add(test_note(3839, 38)).add(test_note(3840, 36)).add(test_point(100, 518, 36));
  lists[0].put_count(1);
  lists[1].put_count(4);
  ASSERT_EQ(tvprobe_cmd("tverase", 2, 1, 1, 4), 1);
  const std::string log = log_text();
  EXPECT_TRUE(has(log, "tvprobe: erase mask 0x2 bars 1-1 (ticks 0-3840)\n")) << log;
  EXPECT_TRUE(has(log, "tvprobe: before track 1: 1 events, 1 notes; t3=1\n")) << log;
  EXPECT_TRUE(has(log, "tvprobe: before track 2: 4 events, 3 notes; t2=1 t3=3\n")) << log;
  EXPECT_TRUE(has(log, "tvprobe: erase track 2: 2 notes matched\n")) << log;
  EXPECT_FALSE(has(log, "tvprobe: erase track 1")) << "track 1 is not in the mask";
  // The octal bytes are a UTF-8 no-break space. The name ends in a space of its own, hence the two
  // spaces before "on the manager". The order matters too: the erase has to fall between begin and
  // end to be undone as one step.
  const std::vector<std::string> want = {"begin Erase\302\240Tracks  on the manager", "erase Erase\302\240Tracks ", "end"};
  EXPECT_EQ(calls, want);
  EXPECT_EQ(lists[1].note_ticks(36), std::vector<int64_t>{3840}) << "the tick after the bar stays";
  EXPECT_EQ(lists[1].tree().size(), 2u) << "the automation point stays";
}

// With a zero host there is no manager for an undo group, so the command must stop before begin or
// erase is called and leave the note in place.
TEST(Tvprobe, EraseNeedsTheWriter) {
  tvprobe_use(world(false));
  lists[1].add(test_note(0, 36));
  lists[1].put_count(1);
  tvprobe_cmd("tverase", 3, 1, 2, 4);
  EXPECT_TRUE(has(log_text(), "tvprobe: no writer: open stock Step Edit (SHIFT+SEQ) first\n"));
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(lists[1].tree().size(), 1u);
}

// The range includes its start and excludes its end: of the notes at 10, 20 and 30, the dump of
// 10..30 shows two.
TEST(Tvprobe, DumpShowsTheRecordsInTheRange) {
  tvprobe_use(world(true));
  lists[0].add(test_note(10, 36)).add(test_note(20, 37)).add(test_note(30, 38));
  lists[0].put_count(3);
  tvprobe_cmd("tvdump", 1, 10, 30, 4);
  tvprobe_cmd("tvdump", 5, 0, 30, 4);
  const std::string log = log_text();
  EXPECT_EQ(count_of(log, "tvprobe: dump 0x"), 2) << log;
  // Tick 20 is 0x14, seen here as the low byte of an eight-byte little-endian field.
  EXPECT_TRUE(has(log, " t=20 14 00 00 00 00 00 00 00 03 ")) << log;
  EXPECT_TRUE(has(log, "tvprobe: dump track 1 ticks 10..30: 2 shown\n")) << log;
  EXPECT_TRUE(has(log, "tvprobe: dump: no list\n")) << "track 5 is none";
}

// An unbound group_end is enough to refuse the erase, though group_begin is bound. Nothing may be
// begun that could not be ended, so calls stays empty and the note survives.
TEST(Tvprobe, EraseRefusedWithoutAnUndoGroup) {
  tvprobe_stock s = world(true);
  s.group_end = nullptr;
  tvprobe_use(s);
  lists[0].add(test_note(0, 36));
  lists[0].put_count(1);
  tvprobe_cmd("tverase", 1, 1, 1, 4);
  std::string log = log_text();
  EXPECT_TRUE(has(log, "tvprobe: erase: no undo group (manager 0x")) << log;
  EXPECT_FALSE(has(log, "tvprobe: after")) << log;
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(lists[0].tree().size(), 1u);
  s = world(true);
  s.erase_events = nullptr;
  tvprobe_use(s);
  tvprobe_cmd("tverase", 1, 1, 1, 4);
  EXPECT_TRUE(has(log_text(), "tvprobe: erase: the stock erase or string calls are unbound\n"));
}

// Each word's job runs with its own numbers, however many wait in the queue.
TEST(Tvprobe, QueuedJobsKeepTheirOwnNumbers) {
  // Static, because a lambda without captures can only use objects of static storage.
  static std::vector<ui_closure> queue;
  tvprobe_stock s = world(true);
  // Copies the closure and returns without running it, so three jobs wait together. If they kept
  // their numbers in one shared place, each would run with the last command's.
  s.post_to_ui = [](ui_closure* c) { queue.push_back(*c); };
  tvprobe_use(s);
  lists[0].add(test_note(0, 36)).add(test_note(5000, 36));
  lists[0].put_count(2);
  tvprobe_cmd("tverase", 1, 1, 1, 4);
  tvprobe_cmd("tvdump", 1, 0, 100000, 4);
  tvprobe_cmd("tvcount", 0, 0, 0, 1);
  // Jobs run in the order posted. The erase removes the note at 0, so the dump, though posted
  // before that happened, shows only the note at 5000.
  for (ui_closure& c : queue) c.invoker(c.captured);
  queue.clear();
  const std::string log = log_text();
  EXPECT_TRUE(has(log, "tvprobe: erase track 1: 1 notes matched\n")) << log;
  EXPECT_EQ(lists[0].note_ticks(36), std::vector<int64_t>{5000}) << "bars 1-1 only";
  EXPECT_TRUE(has(log, "tvprobe: dump track 1 ticks 0..100000: 1 shown\n")) << log;
  EXPECT_EQ(count_of(log, "tvprobe: erase track"), 1) << "the count erases nothing";
}

TEST(Tvprobe, TimeSignaturesAndLengths) {
  static fake_object<256> seqs[2];
  static fake_object<64> list;
  alignas(8) static int32_t entries[4] = {3, 960, 0, 0};  // 3/4: a beat of 3840 / 4 ticks
  list.put(L::timesig_begin, uintptr_t(entries));
  // The end lies one entry past the begin, so the list holds a single signature.
  list.put(L::timesig_end, uintptr_t(entries) + L::tsentry_size);
  seqs[0].put(L::sequence_timesig, list.at());
  seqs[0].put(L::sequence_bars, uint32_t(4));
  seqs[0].put(L::sequence_length, int64_t(15360));
  seqs[0].put(L::sequence_loop_start, int64_t(3840));
  seqs[0].put(L::sequence_loop_end, int64_t(7680));
  seqs[1].put(L::sequence_index, uint32_t(1));
  seqs[1].put(L::sequence_bars, uint32_t(2));
  seqs[1].put(L::sequence_length, int64_t(7680));
  seqs[1].put(L::sequence_loop_end, int64_t(7680));
  tvprobe_stock s = world(true);
  // Must follow world(), which points the project at the plain fake sequence.
  project.put(L::project_current_sequence, seqs[1].at());
  // Only indexes 0 and 1 exist. The zero returned for the others gives the dashes in the last two
  // places of both log lines.
  s.sequence_at = [](uintptr_t, int i) { return i < 2 ? seqs[i].at() : uintptr_t(0); };
  tvprobe_use(s);
  tvprobe_cmd("tsdump", 0, 0, 0, 1);
  char want[96];
  // The log shows only the low 20 bits of the list address, so the expected text is built at run
  // time. Sequence 1 has no signature list and shows a dash.
  snprintf(want, sizeof want, "tvprobe: ts cur 1: 3/4@%lx - - -\n", static_cast<unsigned long>(list.at() & 0xfffff));
  const std::string log = log_text();
  EXPECT_TRUE(has(log, want)) << log;
  EXPECT_TRUE(has(log, "tvprobe: ts len: 4/15360/3840..7680 2/7680/0..7680 - -\n")) << log;
}

}  // namespace
