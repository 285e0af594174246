// The pad chain, the guard and the picks over recording chain rows and a fake stock.
#include "tracks/trksel/trksel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/builds/layout.h"
#include "core/peek.h"
#include "core/settings.h"

namespace L = stock_layout;

namespace {

constexpr int kPadGuardRow = SROW_padguard;      // 0..3: off, 15, 30, 45 ms
constexpr int kSampleNameRow = SROW_samplename;  // 0 pad, 1 track, 2 sequence
constexpr int kSeq = 7, kPadBank = 35, kShift = 49, kPlay = 82, kEncoder = 100;

int64_t clock_ms = 100000;
int64_t test_clock() { return clock_ms; }

struct message {
  alignas(8) uint8_t bytes[L::midi_size] = {};
  message(int status, int pad, int velocity) {
    bytes[0] = uint8_t(status);
    bytes[1] = uint8_t(pad);
    bytes[2] = uint8_t(velocity);
    int32_t count = 3;
    memcpy(bytes + L::midi_count, &count, sizeof count);
  }
};

std::vector<std::string> seen;
std::vector<std::string> posted;
int consume_at = -1;  // the row that consumes, by its index in `seen`

int record(const char* name, const pad_event& e) {
  seen.push_back(std::string(name) + " " + std::to_string(e.pad) + " " + std::to_string(e.press) +
                 std::to_string(e.release));
  return int(seen.size()) - 1 == consume_at;
}
#define ROW(name, when) {name, when, [](const pad_event& e) { return record(name, e); }}
const pad_row kRelaying[] = {{"relaying", pad_always, [](const pad_event&) { return 0; }}};
const pad_row kLearn[] = {ROW("learn", pad_always)};
const pad_row kEarly[] = {ROW("split", pad_always), ROW("trkmute", pad_always), ROW("multisel", pad_no_hold)};
const pad_row kLate[] = {ROW("shortcuts", pad_always), ROW("songclr", pad_not_bank), ROW("stepscr", pad_not_bank_press),
                         ROW("pv", pad_not_bank_or_sample_press)};
#undef ROW
const pad_chain kTestChain = {kRelaying, 1, kLearn, kEarly, 3, kLate, 4};

// The stock's pad-bank controller: held bit, combination byte, bank object.
struct {
  alignas(8) uint8_t controls[L::padbank_size] = {};
  alignas(8) int32_t bank = 1;
} fake;

int tracks = 6, current = 1, sequences = 64, current_seq = 0, plays = 0;
std::vector<int> selected_tracks;

void run_now(ui_closure* c) {
  posted.push_back("closure");
  c->invoker(c->captured);
}

trksel_stock fake_stock() {
  trksel_stock s{};
  s.post = run_now;
  s.padbank = [] { return uintptr_t(fake.controls); };
  s.seq_screen = [] { return 1; };
  s.playing = [] { return plays; };
  s.track_count = [] { return tracks; };
  s.current_track = [] { return current; };
  s.select_track = [](int i) { selected_tracks.push_back(i); };
  s.sequence_count = [] { return sequences; };
  s.current_sequence = [] { return current_seq; };
  s.track_name = [](int i, char* out, size_t size) { return snprintf(out, size, "Track %d", i + 1), 1; };
  s.sequence_name = [](int i, char* out, size_t size) {
    return snprintf(out, size, "%s", i == 18 ? "Verse" : i == 2 ? "" : "Sequence"), 1;
  };
  s.select_sequence = [](int i) {
    if (!plays) current_seq = i;
    return 0;
  };
  return s;
}
trksel_stock stock_table;

struct PadChain : testing::Test {
  void SetUp() override {
    trksel_reset_for_tests();
    trksel_use_clock(test_clock);
    stock_table = fake_stock();
    trksel_use_stock(stock_table, 0);
    settings_set_value(kPadGuardRow, 0);
    fake = {};
    uintptr_t bank = uintptr_t(&fake.bank);
    memcpy(fake.controls + L::padbank_bank, &bank, sizeof bank);
    seen.clear();
    posted.clear();
    selected_tracks.clear();
    consume_at = -1;
    tracks = 6, current = 1, current_seq = 0, plays = 0;
  }
  int pad(int status, int p, int v) {
    message m(status, p, v);
    return trksel_chain_run(kTestChain, nullptr, p, m.bytes);
  }
  int press(int p, int v = 100) { return pad(0x99, p, v); }
  int release(int p) { return pad(0x89, p, 0); }
  void hold_bank() {
    fake.controls[L::padbank_held] = 1;
    trksel_note(kPadBank, 127);
  }
};

}  // namespace

TEST_F(PadChain, HandlersInTableOrderAndTheirConditions) {
  EXPECT_EQ(press(3), 0);
  EXPECT_EQ(seen, std::vector<std::string>({"learn 3 10", "split 3 10", "trkmute 3 10", "multisel 3 10", "shortcuts 3 10",
                                            "songclr 3 10", "stepscr 3 10", "pv 3 10"}));
  seen.clear();
  hold_bank();  // PAD BANK alone: the pad goes on down the chain to the stock's bank selection
  EXPECT_EQ(press(4), 0);
  EXPECT_EQ(seen, std::vector<std::string>({"learn 4 10", "split 4 10", "trkmute 4 10", "shortcuts 4 10"}));
  seen.clear();
  consume_at = 1;
  EXPECT_EQ(release(4), 1);
  EXPECT_EQ(seen, std::vector<std::string>({"learn 4 01", "split 4 01"}));
}

TEST_F(PadChain, MessagesBeyondThePadsOrWithoutBytesGoToTheStock) {
  message m(0x99, 16, 100);
  EXPECT_EQ(trksel_chain_run(kTestChain, nullptr, 16, m.bytes), 0);
  EXPECT_EQ(trksel_chain_run(kTestChain, nullptr, 3, nullptr), 0);
  message empty(0x99, 3, 100);
  int32_t zero = 0;
  memcpy(empty.bytes + L::midi_count, &zero, sizeof zero);
  EXPECT_EQ(trksel_chain_run(kTestChain, nullptr, 3, empty.bytes), 0);
  EXPECT_TRUE(seen.empty());
}

TEST_F(PadChain, TheDoubleHitGuardMeasuresFromTheLastPressThatSounded) {
  settings_set_value(kPadGuardRow, 2);
  EXPECT_EQ(press(2), 0);
  EXPECT_EQ(release(2), 0);
  clock_ms += 10;
  EXPECT_EQ(press(2), 1);    // too soon: no sound ...
  EXPECT_EQ(release(2), 1);  // ... and its release is taken too
  clock_ms += 25;            // 35 ms after the first
  EXPECT_EQ(press(2), 0);
  EXPECT_EQ(release(2), 0);
  // a second note-on of a held pad is taken, but its one release still ends the first
  clock_ms += 100;
  EXPECT_EQ(press(5), 0);
  clock_ms += 5;
  EXPECT_EQ(press(5), 1);
  EXPECT_EQ(release(5), 0);
}

TEST_F(PadChain, SeqCodes) {
  struct {
    const char* what;
    std::vector<std::pair<int, int>> before;  // (button, velocity)
    int button, velocity, shift, want;
  } cases[] = {
      {"a press arms", {}, kSeq, 127, 0, 1},
      {"with SHIFT nothing", {}, kSeq, 127, 1, 0},
      {"a release not armed", {}, kSeq, 0, 0, 0},
      {"a tap reaches the stock", {{kSeq, 127}}, kSeq, 0, 0, 2},
      {"another button presses SEQ first", {{kSeq, 127}}, kPlay, 127, 0, 3},
      {"SHIFT during the hold", {{kSeq, 127}}, kShift, 127, 0, 0},
  };
  for (const auto& c : cases) {
    trksel_reset_for_tests();
    trksel_use_stock(stock_table, 0);
    for (auto [b, v] : c.before) trksel_seq_note(b, v, 0);
    EXPECT_EQ(trksel_seq_note(c.button, c.velocity, c.shift), c.want) << c.what;
  }
}

TEST_F(PadChain, SeqAndAPadPicksBankTimesSixteenPlusPadAndQueuesWhilePlaying) {
  plays = 1;
  trksel_seq_note(kSeq, 127, 0);
  EXPECT_EQ(press(2), 1);
  EXPECT_EQ(pad(0xa9, 2, 50), 1);  // pressure of a taken pad
  EXPECT_EQ(release(2), 1);
  EXPECT_EQ(release(2), 0);        // the mask let go at the release
  EXPECT_EQ(trksel_seq_note(kSeq, 0, 0), 1);  // the gesture was used: no tap
  EXPECT_EQ(current_seq, 0);  // the stock plays on; the pick waits for the bar
  uint32_t c[16];
  ASSERT_EQ(trksel_seq_rgb(c), 1);
  EXPECT_EQ(c[2], 0xff0000u);  // sequence 19 queued, on bank B's pad 3
  plays = 0;
  trksel_next_poll(0);  // stopped: the queue is forgotten
  ASSERT_EQ(trksel_seq_rgb(c), 1);
  EXPECT_EQ(c[2], 0u);
}

TEST_F(PadChain, TheSeqEncoderStepsFromTheCurrentSequence) {
  current_seq = 10;
  trksel_seq_note(kSeq, 127, 0);
  EXPECT_EQ(trksel_cc(kEncoder, 2), 1);
  EXPECT_EQ(trksel_cc(kEncoder, 65), 1);  // 65 is 63 back
  EXPECT_EQ(trksel_seq_note(kSeq, 0, 0), 1);
  EXPECT_EQ(current_seq, 0);  // clamped
}

TEST_F(PadChain, PickTargets) {
  struct {
    const char* what;
    int tracks, current;
    std::vector<int> encoder;  // controller values
    int pad;                   // -1 none
    int want;
  } cases[] = {
      {"a pad past the tracks is the new-track slot", 5, 0, {}, 13, 5},
      {"a pad in range", 5, 0, {}, 2, 2},
      {"the encoder from the current track", 6, 1, {1, 1}, -1, 3},
      {"the encoder at 15 tracks reaches the new slot", 15, 13, {5}, -1, 15},
      {"the encoder at 16 tracks stops at the last", 16, 13, {5}, -1, 15},
      {"below the first track", 6, 1, {127, 127, 127}, -1, 0},
      {"no current track counts from 0", 6, -1, {2}, -1, 2},
  };
  for (const auto& c : cases) {
    SetUp();
    tracks = c.tracks;
    current = c.current;
    hold_bank();
    if (c.pad >= 0) trksel_shift(1);
    for (int v : c.encoder) EXPECT_EQ(trksel_cc(kEncoder, v), 1) << c.what;
    if (c.pad >= 0) {
      EXPECT_EQ(press(c.pad), 1) << c.what;
    }
    EXPECT_EQ(trksel_preview(c.current, c.tracks), c.want) << c.what;
    EXPECT_EQ(fake.controls[L::padbank_combination], 1) << c.what;
    trksel_shift(0);
    trksel_note(kPadBank, 0);
    if (c.want >= c.tracks) {
      EXPECT_TRUE(selected_tracks.empty()) << c.what;  // a new track is the track lifecycle's
    } else if (c.want != c.current) {
      EXPECT_EQ(selected_tracks, std::vector<int>({c.want})) << c.what;
    }
    EXPECT_EQ(trksel_preview(c.current, c.tracks), -1) << c.what;
  }
}

TEST_F(PadChain, WithoutTheStocksHoldTheEncoderPassesOn) {
  trksel_note(kPadBank, 127);  // the stock does not hold PAD BANK
  EXPECT_EQ(trksel_enc_seen(kEncoder, 1), 0);
  EXPECT_EQ(trksel_cc(kEncoder, 1), 0);
  EXPECT_EQ(trksel_preview(1, 6), -1);
  trksel_note(kPadBank, 0);
}

TEST_F(PadChain, PlusAndMinusTakeTheirReleaseExactlyWhenTheyTookThePress) {
  EXPECT_EQ(trksel_move_note(54, 127, 0), 0);  // no PAD BANK
  EXPECT_EQ(trksel_move_note(54, 0, 0), 0);
  hold_bank();
  EXPECT_EQ(trksel_move_note(55, 127, 1), 0);  // not with SHIFT
  EXPECT_EQ(trksel_move_note(55, 127, 0), 1);
  EXPECT_EQ(trksel_move_note(55, 0, 0), 1);
  trksel_note(kPadBank, 0);
  EXPECT_TRUE(selected_tracks.empty());  // the pick resolves to the current track
}

TEST_F(PadChain, PadBankShowsTheBanksThenAfter300MsOfShiftTheTracks) {
  stock_table.pad_in_use = [](int pad) { return pad == 3 || pad == 40 ? 1 : 0; };  // banks A and C
  trksel_use_stock(stock_table, 0);
  hold_bank();
  uint32_t c[16];
  ASSERT_EQ(trksel_bank_rgb(c), 1);
  EXPECT_EQ(c[0], 0xff0000u);
  EXPECT_EQ(c[1], 0xffffffu);  // the current bank, B
  EXPECT_EQ(c[2], 0xff0000u);
  EXPECT_EQ(c[3], 0x1a0000u);
  EXPECT_EQ(c[9], 0u);
  trksel_shift(1);
  clock_ms += 200;
  EXPECT_EQ(trksel_bank_rgb(c), 0);  // still the stock's bank selection
  EXPECT_EQ(trksel_grid_kind(), 0);
  clock_ms += 100;
  ASSERT_EQ(trksel_bank_rgb(c), 1);  // the track grid: dark pads until track-mute colours exist
  EXPECT_EQ(trksel_grid_kind(), 1);
  for (uint32_t rgb : c) EXPECT_EQ(rgb, 0u);
  trksel_shift(0);
  trksel_note(kPadBank, 0);
  EXPECT_EQ(trksel_bank_rgb(c), 0);
}

TEST_F(PadChain, TwoEncoderStepsFromTrackTwoOfSixLightPadFourAndPickTrackFour) {
  hold_bank();
  EXPECT_EQ(trksel_cc(kEncoder, 1), 1);
  EXPECT_EQ(trksel_cc(kEncoder, 1), 1);
  uint32_t c[16];
  ASSERT_EQ(trksel_bank_rgb(c), 1);
  EXPECT_EQ(c[3], 0xffffffu);
  EXPECT_EQ(c[2], 0u);
  trksel_note(kPadBank, 0);
  EXPECT_EQ(selected_tracks, std::vector<int>({3}));
}

TEST_F(PadChain, TheLabelAndTheNameFieldFollowThePicks) {
  char label[24], name[64];
  current_seq = 2;
  current = 0;
  trksel_label_for(20, label, sizeof label);
  EXPECT_STREQ(label, "S03 T01 B05");
  settings_set_value(kSampleNameRow, 1);
  trksel_name_text(name, sizeof name);
  EXPECT_STREQ(name, "Track 1");
  settings_set_value(kSampleNameRow, 2);
  trksel_name_text(name, sizeof name);
  EXPECT_STREQ(name, "");  // sequence 3 has no name: the stock's text stays
  // SHIFT+PAD BANK, encoder one step past the last of 4 tracks: the new-track slot, no name
  tracks = 4;
  current = 3;
  hold_bank();
  trksel_shift(1);
  EXPECT_EQ(trksel_cc(kEncoder, 1), 1);
  trksel_label_for(3, label, sizeof label);
  EXPECT_STREQ(label, "S03 T05+ A04");
  trksel_name_text(name, sizeof name);
  EXPECT_STREQ(name, "");
  trksel_word words[4];
  ASSERT_EQ(trksel_label_words(label, words, 4), 3);
  EXPECT_FALSE(words[0].red);
  EXPECT_TRUE(words[1].red);  // the track part while PAD BANK is held
  EXPECT_EQ(words[1].offset, 4);
  EXPECT_EQ(words[1].length, 4);
  EXPECT_FALSE(words[2].red);
  trksel_shift(0);
  trksel_note(kPadBank, 0);
  // a sequence waiting for its bar
  plays = 1;
  trksel_seq_note(kSeq, 127, 0);
  press(2);
  release(2);
  trksel_seq_note(kSeq, 0, 0);
  trksel_name_text(name, sizeof name);
  EXPECT_STREQ(name, "Next Verse");
  ASSERT_EQ(trksel_label_words(label, words, 4), 3);
  EXPECT_TRUE(words[0].red);  // the sequence part while one waits
}

// A label built before the Sequencer was found has no sequence part; finding it draws the labels
// again, on the UI thread.
TEST_F(PadChain, FindingTheSequencerDrawsTheLabelsAgainOnTheUiThread) {
  static int redraws;
  redraws = 0;
  stock_table.redraw_labels = [] { redraws++; };
  trksel_use_stock(stock_table, 0);
  trksel_sequencer_found();
  EXPECT_EQ(posted, std::vector<std::string>{"closure"});
  EXPECT_EQ(redraws, 1);
}
