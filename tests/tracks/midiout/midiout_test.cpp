// MIDI output of drum tracks over stock objects laid out in memory: channel rules, ports, the
// removal bracket, and the notes sent through fake stock senders.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "log_capture.h"
#include "midiout_fakes.h"

using namespace midiout_fake;

namespace {

// The parameter is a fraction of its range: channel 3 of 16 is 0.1875.
constexpr float kCh3 = 3.0f / 16;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void param(program& p, int pad, int id, float value) { midiout_param(0, p.at(), pad, id, value); }

// Without a tune the pad sends its plain note, 36 + pad; with one it sends the key root plus the
// tune. Pad 5 sends 41 plain, and 63 with tune 3 on root 60.
void press(program& p, int pad, uint32_t value, int tune = kMidioutNoTune) {
  event e(36 + pad, value, tune);
  midiout_note_on(p.table(), 0, 1, e.at());
}
void release(program& p, int pad, uint32_t value) { midiout_note_off(p.table(), 0, 1, value, 36 + pad); }

// A started world with drum track "A" synced.
program& one_track(world& wd) {
  start(wd);
  program& a = add_track("A");
  midiout_sync();
  return a;
}

}  // namespace

TEST(MidiOut, ChannelFollowsTheGlobalChoiceUnlessTheTrackHasItsOwn) {
  world wd;
  start(wd);
  program& a = add_track("A", 5);
  program& b = add_track("B");
  midiout_sync();
  EXPECT_EQ(midiout_track_ch(wd.tracks[0].at()), 5);
  EXPECT_EQ(midiout_track_ch(wd.tracks[1].at()), 0);
  EXPECT_EQ(midiout_track_ch(0), 0);

  param(b, 0, L::midi_param_channel, kCh3);  // on B: passed on, and the global channel
  EXPECT_EQ(wd.params.back(), "0 1019 0.1875");
  EXPECT_EQ(wd.posted, 1) << "the change posts one sync";
  EXPECT_EQ(b.channel(7), 3);
  EXPECT_EQ(a.channel(7), 5);

  // A's channel 5 goes on as 5/16 = 0.3125 in place of the 0.1875 that came in.
  param(a, 0, L::midi_param_channel, kCh3);  // on A: passed on as A's own
  EXPECT_EQ(wd.params.back(), "0 1019 0.3125");
  EXPECT_EQ(wd.posted, 1) << "3 is already the global channel";
  int channel, mode;
  int32_t out, in;
  midiout_global(&channel, &mode, &out, &in);
  EXPECT_EQ(channel, 3);
  EXPECT_EQ(mode, -1);
  EXPECT_TRUE(contains(log_text(), "midiout: 2 drum tracks, 1 MIDI tracks, 0 Off (global ch 3 mode -1"));
}

TEST(MidiOut, OffTrackSendsModeZeroAndComesBackInModeOne) {
  world wd;
  start(wd);
  program& a = add_track("A", kMidioutOff);
  midiout_sync();
  EXPECT_EQ(midiout_track_ch(wd.tracks[0].at()), kMidioutOff);
  // The first and the last pad are checked to show that Off reaches the whole program.
  EXPECT_EQ(a.mode(0), 0);
  EXPECT_EQ(a.mode(15), 0);
  wd.stored[0].second = 4;  // back on a channel while the global mode is unset
  midiout_sync();
  EXPECT_EQ(a.channel(0), 4);
  EXPECT_EQ(a.mode(0), 1);
  wd.stored[0].second = kMidioutOff;
  midiout_sync();
  param(a, 3, L::midi_param_mode, 1.0f);  // mode 2 becomes global; the Off track is given 0
  EXPECT_EQ(wd.params.back(), "3 1018 0");
  EXPECT_EQ(a.mode(3), 0);
}

TEST(MidiOut, FollowerLeavingItsOwnChannelGetsTheGlobalOrDefaults) {
  world wd;
  start(wd);
  program& a = add_track("A", 9);
  midiout_sync();
  EXPECT_EQ(a.channel(0), 9);
  // With no entry left, stored_channel answers 0 and the track follows the global choice; its old
  // 9 must not stay in the pads.
  wd.stored.clear();
  midiout_sync();  // it was in the table: global channel (0 while unset) and mode (1 while unset)
  EXPECT_EQ(a.channel(0), 0);
  EXPECT_EQ(a.mode(0), 1);
}

// Values a project may hold reach the parameter wrap: none may be converted blindly.
TEST(MidiOut, OutOfRangeParameterValuesChangeNothing) {
  world wd;
  program& a = one_track(wd);
  // Five values, each sent as channel and as mode, make the ten calls counted below. 1.5 is a
  // normal number but past the range: times 16 it would be channel 24.
  for (float v : {std::nanf(""), std::numeric_limits<float>::infinity(), -1e30f, 1e30f, 1.5f}) {
    param(a, 0, L::midi_param_channel, v);
    param(a, 0, L::midi_param_mode, v);
  }
  int channel, mode;
  int32_t out, in;
  midiout_global(&channel, &mode, &out, &in);
  EXPECT_EQ(channel, -1);
  EXPECT_EQ(mode, -1);
  EXPECT_EQ(wd.params.size(), 10u) << "the stock still gets every call";
  EXPECT_EQ(midiout_scaled(1.0f, 16), 16);
  // 0.49 * 2 is 0.98, which rounds to 1; cutting off the fraction would give 0.
  EXPECT_EQ(midiout_scaled(0.49f, 2), 1);
}

TEST(MidiOut, PortChangeReachesEveryDrumTrack) {
  world wd;
  start(wd);
  add_track("A");
  add_track("B");
  add_track("C");
  midiout_ports(wd.tracks[1].at(), 3, 5);
  for (auto& t : wd.tracks) {
    EXPECT_EQ(get<int32_t>(t.at(), L::track_midi_out), 3);
    EXPECT_EQ(get<int32_t>(t.at(), L::track_midi_in), 5);
  }
  EXPECT_TRUE(contains(log_text(), "midiout: MIDI out port 0x3 into 2 other tracks\n"));
  midiout_ports(wd.tracks[0].at(), kMidioutUnsetPort, 7);  // the output stays
  EXPECT_EQ(get<int32_t>(wd.tracks[2].at(), L::track_midi_out), 3);
  EXPECT_EQ(get<int32_t>(wd.tracks[2].at(), L::track_midi_in), 7);
}

TEST(MidiOut, RemovalBracketSyncsOnceOutermostAndEndsTheGoneProgramsNotes) {
  world wd;
  start(wd);
  program& a = add_track("A");
  program& b = add_track("B");
  midiout_sync();
  a.root(0, 61);
  press(a, 0, 1, 3);
  EXPECT_EQ(take_sent(), "on 63\n");
  midiout_removal_begin();
  midiout_removal_begin();
  // Only the drum list loses A. Its program stays in wd.programs, so its memory can still be read
  // while the note ends.
  wd.drum.erase(wd.drum.begin());  // track A deleted
  midiout_removal_end();
  EXPECT_EQ(take_sent(), "") << "an inner bracket does not sync";
  midiout_removal_end();
  EXPECT_EQ(take_sent(), "off 63\n");
  EXPECT_EQ(midiout_open_count(), 0);
  EXPECT_TRUE(contains(log_text(), "its open notes end\n"));
  // If the nesting fell to -1 here, the next begin would only bring it back to 0 and later
  // brackets would be counted one level off.
  midiout_removal_end();  // unbalanced: nesting stays at 0
  press(b, 0, 2, 3);
  midiout_removal_begin();
  midiout_removal_end();  // nothing removed: no sync, nothing ended
  EXPECT_EQ(take_sent(), "on 63\n");
  EXPECT_EQ(midiout_open_count(), 1);
}

TEST(MidiNotes, TunedPadSendsItsPitchFromTheKeyRoot) {
  world wd;
  program& a = one_track(wd);
  // The stored root is one above the real one: 61 is root 60, and 60 + 3 = 63. Stored 0, 1 and 200
  // all play from 60, so 1 with tune -2 gives 58. Results outside 0-127 send nothing: 126 gives
  // 125 + 3 = 128, and 2 gives 1 - 5 = -4.
  struct {
    int stored_root, tune;
    const char* on;
  } cases[] = {{61, 3, "on 63\n"}, {0, 3, "on 63\n"}, {1, -2, "on 58\n"}, {200, 0, "on 60\n"}, {126, 3, ""},
               {2, -5, ""}};
  for (auto& c : cases) {
    a.root(4, c.stored_root);
    press(a, 4, 7, c.tune);
    EXPECT_EQ(take_sent(), c.on) << c.stored_root << " " << c.tune;
    release(a, 4, 7);
    // Keeps the text after "on", so "on 63" becomes "off 63"; an empty case stays empty.
    std::string off = c.on;
    if (!off.empty()) off = "off" + off.substr(2);
    EXPECT_EQ(take_sent(), off) << "the note-off ends what was sent, and nothing when nothing was";
    EXPECT_EQ(midiout_open_count(), 0);
  }
}

TEST(MidiNotes, SixtyFifthTunedNoteEndsTheOldest) {
  world wd;
  program& a = one_track(wd);
  // Tunes run from -60 to 3, so all 64 places are taken and note 0 is the oldest.
  for (int i = 0; i < 64; i++) press(a, 0, uint32_t(i + 1), i - 60);  // notes 0-63 from root 60
  EXPECT_EQ(midiout_open_count(), 64);
  take_sent();
  // Root 60 + 10 is 70. The new note goes out before the oldest ends, and the count stays at 64.
  press(a, 1, 100, 10);
  EXPECT_EQ(take_sent(), "on 70\noff 0\n");
  EXPECT_EQ(midiout_open_count(), 64);
}

TEST(MidiNotes, SharedToneEndsOnlyWithItsLastHolder) {
  world wd;
  start(wd);
  program& a = add_track("A");
  program& b = add_track("B");
  midiout_sync();
  b.root(2, 62);  // root 61
  press(a, 0, 1, 3);  // 63
  press(b, 2, 2, 2);  // 63 again, same channel and port: the sounding one is retriggered
  EXPECT_EQ(take_sent(), "on 63\noff 63\non 63\n");
  // Two pads now hold the one sounding 63, so ending it with A's release would cut B's note short.
  release(a, 0, 1);
  EXPECT_EQ(take_sent(), "") << "B still holds 63";
  release(b, 2, 2);
  EXPECT_EQ(take_sent(), "off 63\n");
  EXPECT_EQ(midiout_open_count(), 0);
}

TEST(MidiNotes, MutesEndNotesByMuteType) {
  world wd;
  program& a = one_track(wd);
  // With mute type 0 the pad's mute alone ends its notes at the next render. With type 1 it does
  // not, and they end there only when the program is muted as well.
  struct {
    int type;
    bool program_mute;
    const char* at_render;
  } cases[] = {{0, false, "off 41\noff 60\n"}, {1, false, ""}, {1, true, "off 41\noff 60\n"}};
  for (auto& c : cases) {
    wd.mute_type = c.type;
    a.mute(false);
    a.mute_pad(5, false);
    press(a, 5, 1);     // plain note 41
    press(a, 5, 2, 0);  // a tuned one on the same pad: 60
    EXPECT_EQ(take_sent(), "on 41\non 60\n");
    a.mute_pad(5, true);
    a.mute(c.program_mute);
    midiout_after_render(a.at());
    EXPECT_EQ(take_sent(), c.at_render) << c.type;
    release(a, 5, 1);
    release(a, 5, 2);
    // Where the render ended nothing, the two releases must do it; 60 is then recorded before 41,
    // though 41 was pressed first.
    std::string rest = take_sent();
    if (*c.at_render) EXPECT_EQ(rest, "") << "the stock's later note-offs are swallowed";
    else EXPECT_EQ(rest, "off 60\noff 41\n");
    EXPECT_EQ(midiout_open_count() + midiout_counter_count(), 0);
    // The pad mute is still on in every case, so a new note is held back even where the mute type
    // let the sounding ones go on.
    press(a, 5, 3);
    EXPECT_EQ(take_sent(), "") << "a muted pad sends no note-on";
  }
  a.mute(false);
  a.mute_pad(5, false);
  // A swallowed note-off still owed from the cases above would eat this release and leave 41
  // sounding.
  press(a, 5, 4);
  release(a, 5, 4);
  EXPECT_EQ(take_sent(), "on 41\noff 41\n") << "no skip count left behind";
}

TEST(MidiNotes, FlushEndsTunedNotesAndForgetsCounters) {
  world wd;
  program& a = one_track(wd);
  // One tuned note, 60 + 3, and one plain note, 36 + 1: the flush has to end both kinds.
  press(a, 0, 1, 3);
  press(a, 1, 2);
  take_sent();
  midiout_after_flush();
  EXPECT_EQ(take_sent(), "off 63\noff 37\n");
  EXPECT_EQ(midiout_open_count() + midiout_counter_count(), 0);
  release(a, 1, 2);
  EXPECT_EQ(take_sent(), "") << "the pad's own release comes after its note ended";
}

TEST(MidiNotes, AftertouchOfTunedPadGoesToTheSentNotes) {
  world wd;
  program& a = one_track(wd);
  press(a, 0, 1, 5);
  take_sent();
  // The call names the pad's plain note 36, but what sounds is 60 + 5 = 65, so the pressure must
  // go there.
  midiout_aftertouch(a.table(), 0, 1, 1, 36, 90);
  EXPECT_EQ(take_sent(), "at 65 90\n");
  press(a, 1, 2);
  take_sent();
  midiout_aftertouch(a.table(), 0, 1, 2, 37, 80);
  EXPECT_EQ(take_sent(), "at 37 80\n") << "a plain note keeps the stock's aftertouch";
}

TEST(MidiNotes, OffTrackAndNonDrumProgramsAreLeftToTheStock) {
  world wd;
  start(wd);
  program& a = add_track("A", kMidioutOff);
  program other;  // no drum track's
  midiout_sync();
  // The sync gave this Off track mode 0, for which the fake mapping sends nothing. Mode 1 lets a
  // note through, so the test can tell a plain 36 from a tuned 63.
  a.pads[0].bytes[L::instr_midi_mode] = 1;  // the stock would still map it
  press(a, 0, 1, 3);
  release(a, 0, 1);
  EXPECT_EQ(take_sent(), "on 36\noff 36\n") << "no tune for a track that sends no MIDI";
  press(other, 0, 2, 3);
  release(other, 0, 2);
  EXPECT_EQ(take_sent(), "on 36\noff 36\n");
}

// Note-ons and note-offs of tuned and plain notes on two threads at once (each on a port of its
// own): every note-on gets exactly one note-off and nothing stays open.
TEST(MidiNotes, TwoThreadsEndEveryNoteOnce) {
  world wd;
  start(wd);
  program& a = add_track("A");
  program& b = add_track("B");
  midiout_sync();
  auto play = [](program* p, uint32_t base, uint64_t port) {
    for (uint32_t i = 0; i < 300; i++) {
      // Every third note is plain; the others take tunes from -12 to 11, which on root 60 gives
      // notes 48 to 71.
      int pad = int(i % 16), tune = i % 3 ? int(i % 24) - 12 : kMidioutNoTune;
      event e(36 + pad, base + i, tune);
      midiout_note_on(p->table(), 0, port, e.at());
      midiout_note_off(p->table(), 0, port, base + i, 36 + pad);
      // Nothing is muted, so these renders must end no note; they only add another path running
      // against the other thread.
      if (i % 50 == 0) midiout_after_render(p->at());
    }
  };
  // The value ranges, 1000-1299 and 5000-5299, do not overlap. Separate ports keep equal tones on
  // the two tracks from being shared, which would retrigger them and upset the counts.
  std::thread t1(play, &a, 1000, 1), t2(play, &b, 5000, 2);
  t1.join();
  t2.join();
  std::string sent = take_sent();
  size_t ons = 0, offs = 0;
  // Stops at each line's end and looks back for the previous newline to find its start; the first
  // line has none and starts at 0. Whatever does not begin with "on " counts as an off.
  for (size_t at = 0; (at = sent.find('\n', at)) != std::string::npos; at++) {
    size_t line = sent.rfind('\n', at - 1);
    line = line == std::string::npos ? 0 : line + 1;
    (sent.compare(line, 3, "on ") == 0 ? ons : offs)++;
  }
  // Two threads with 300 notes each.
  EXPECT_EQ(ons, 600u);
  EXPECT_EQ(offs, 600u);
  EXPECT_EQ(midiout_open_count(), 0);
  EXPECT_EQ(midiout_counter_count(), 0);
}

// The note table's 258: pad 0 on the current stock; no pad on stock 1.3.0, where 0 is pad 0.
TEST(MidiNotes, NoteTableWordsFollowTheStockBuild) {
  int32_t words[4] = {258, 0, 5, 128};
  // Moved back by the field's offset so that the lookup for note n lands on words[n]. Only these
  // four words exist, so only notes 0 to 3 may be asked for.
  uintptr_t table = uintptr_t(words) - L::notetable_pads;
  struct {
    int no_pad_258;
    int pads[4];
  } cases[] = {{0, {0, 0, 5, -1}}, {1, {-1, 0, 5, -1}}};
  for (const auto& c : cases) {
    midiout_stock s{};
    s.note_258_no_pad = c.no_pad_258;
    midiout_notes_use(&s);
    for (int note = 0; note < 4; note++)
      EXPECT_EQ(midiout_pad_of_note(table, note), c.pads[note]) << "258 no pad " << c.no_pad_258 << ", note " << note;
  }
  // Each `s` lived for one round of the loop, so none may stay in use after the test.
  midiout_notes_use(nullptr);
}
