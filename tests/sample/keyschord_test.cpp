// Chord voices over a small voice part: two 16 Levels pads of one source note, each with its
// tones, and note-offs from the pads and from known callers. The fake stock's note release ends
// every voice of the note, as the stock's does; only the filter keeps the others sounding.
#include "sample/keyschord.h"

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "core/builds/layout.h"

namespace {

namespace L = stock_layout;

constexpr int kNote = 36;
constexpr uint64_t kValue = 7;
constexpr uintptr_t kBase = 0x10000, kCaller = 0x400;

struct voice_mem {
  alignas(8) unsigned char b[128] = {};
};
struct part_mem {
  alignas(8) unsigned char b[80] = {};
};

uintptr_t drum_vtable_word = 0xd0d0;
uintptr_t program[1] = {drum_vtable_word};
voice_mem voices[8];
uintptr_t vector[8];
part_mem part;
int held_calls;
const uintptr_t kPart = uintptr_t(part.b);

template <typename T>
void put(unsigned char* at, T v) {
  memcpy(at, &v, sizeof v);
}
template <typename T>
T get(const unsigned char* at) {
  T v;
  memcpy(&v, at, sizeof v);
  return v;
}

// The event the 16 Levels mapping fills: tune semitones, or no variation for 1000.
struct event_mem {
  alignas(8) unsigned char b[L::ev_size] = {};
};
void set_tune(unsigned char* variation, int tune) {
  if (tune == kKeyschordNoTune) return;
  variation[0] |= 1;
  variation[2] = uint8_t(tune + 120);
}

bool sounding(int v) { return voices[v].b[L::pvoice_active] & 1; }
int voice_tune(int v) { return voices[v].b[L::pvoice_tone] & 1 ? int(voices[v].b[L::pvoice_tone + 2]) - 120 : 1000; }
int next_voice;
void start_voice(const unsigned char* variation) {
  voice_mem& v = voices[next_voice++ % 8];
  memset(v.b, 0, sizeof v.b);
  v.b[L::pvoice_active] = 1;
  put<int32_t>(v.b + L::pvoice_note, kNote);
  put<uint64_t>(v.b + L::pvoice_value, kValue);
  memcpy(v.b + L::pvoice_tone, variation, L::tone_size);
}
bool held() { return get<uint64_t>(part.b + L::vpart_held) >> kNote & 1; }
uint32_t held_count() { return get<uint32_t>(part.b + L::vpart_held_count); }

// The fake stock: each hooked call goes through the module's hook, as the patched stock would.
std::vector<int> chord;  // semitones the fake Scale mode adds to each pad's tone
void stock_voice_release(uintptr_t voice, int, int, float) { reinterpret_cast<unsigned char*>(voice)[L::pvoice_active] = 0; }
void stock_note_release(uintptr_t owner, uint64_t, uint64_t, uint64_t value, int note) {
  for (uintptr_t v : vector) {
    auto* b = reinterpret_cast<unsigned char*>(v);
    if ((b[L::pvoice_active] & 1) && get<int32_t>(b + L::pvoice_note) == note && get<uint64_t>(b + L::pvoice_value) == value)
      keyschord_voice(v, 1, 0, 0.0f);
  }
  put<uint64_t>(reinterpret_cast<unsigned char*>(owner) + L::vpart_held, 0);
  put<uint32_t>(reinterpret_cast<unsigned char*>(owner) + L::vpart_held_count, 0);
}
void stock_held(uintptr_t, int) { held_calls++; }
void stock_note_off(uintptr_t owner, uint64_t a, uint64_t b, int note, uint64_t value) {
  keyschord_rel(owner, a, b, value, note);
  keyschord_held(owner, note);
}
int stock_map_pad(uintptr_t, int pad, uintptr_t event) {
  set_tune(reinterpret_cast<unsigned char*>(event) + L::ev_varmask, pad - 8);
  return 0;
}
int stock_play_pad(uintptr_t, int pad, int, int velocity) {
  if (!velocity) {
    keyschord_off(0, kPart, 0, 0, kNote, kValue);
    return 1;
  }
  event_mem e;
  keyschord_mods(0, pad, uintptr_t(e.b));
  start_voice(e.b + L::ev_varmask);
  for (int t : chord) {
    event_mem copy;
    set_tune(copy.b + L::ev_varmask, pad - 8 + t);
    keyschord_add_tone(uintptr_t(copy.b));
    start_voice(copy.b + L::ev_varmask);
  }
  put<uint64_t>(part.b + L::vpart_held, uint64_t(1) << kNote);
  put<uint32_t>(part.b + L::vpart_held_count, 1);
  return 1;
}

keyschord_stock stock{kBase, stock_note_release, stock_voice_release, stock_note_off, stock_held, stock_map_pad,
                      stock_play_pad, {kCaller, 0, 0}, drum_vtable_word, 1};

// A known caller ends the note, its record naming the tune.
void known_off(int tune) {
  put<int32_t>(part.b + L::vpart_ending_note, kNote);
  unsigned char tone[L::tone_size] = {};
  set_tune(tone, tune);
  memcpy(part.b + L::vpart_ending_tone, tone, sizeof tone);
  keyschord_off(kBase + kCaller, kPart, 0, 0, kNote, kValue);
}

class KeysChord : public ::testing::Test {
 protected:
  void SetUp() override {
    memset(voices, 0, sizeof voices);
    memset(part.b, 0, sizeof part.b);
    for (int i = 0; i < 8; i++) vector[i] = uintptr_t(voices[i].b);
    put<uintptr_t>(part.b + L::vpart_program, uintptr_t(program));
    put<uintptr_t>(part.b + L::vpart_voices, uintptr_t(vector));
    put<uintptr_t>(part.b + L::vpart_voices_end, uintptr_t(vector + 8));
    put<int32_t>(part.b + L::vpart_ending_note, -1);
    next_voice = 0;
    held_calls = 0;
    chord = {4, 7};
    keyschord_start(&stock, 1, 1);
  }
  void TearDown() override {
    for (int p = 0; p < kKeyschordPads; p++) keyschord_16l(0, p, 0, 0);  // lists cleared for the next test
    keyschord_start(nullptr, 0, 0);
  }
};

TEST_F(KeysChord, ReleasingOnePadEndsOnlyItsTonesAndTheLastEndsAll) {
  keyschord_16l(0, 0, 0, 100);  // tunes -8 -4 -1
  keyschord_16l(0, 5, 0, 100);  // tunes -3 1 4
  ASSERT_EQ(next_voice, 6);
  keyschord_counts before = keyschord_counters();
  keyschord_16l(0, 0, 0, 0);
  for (int v = 0; v < 6; v++) EXPECT_EQ(sounding(v), v >= 3) << "voice " << v << " tune " << voice_tune(v);
  EXPECT_TRUE(held()) << "the other pad still holds the note";
  EXPECT_EQ(held_count(), 1u);
  EXPECT_EQ(held_calls, 0) << "the held-note call is skipped";
  keyschord_counts after = keyschord_counters();
  EXPECT_EQ(after.live, before.live + 1);
  EXPECT_EQ(after.kept, before.kept + 3);
  EXPECT_EQ(after.l16_offs, before.l16_offs + 1);

  keyschord_16l(0, 5, 0, 0);  // nothing else sounds: the stock release runs unfiltered
  for (int v = 0; v < 6; v++) EXPECT_FALSE(sounding(v)) << v;
  EXPECT_FALSE(held());
  EXPECT_EQ(held_calls, 1);
}

TEST_F(KeysChord, AKnownCallerEndsOnlyTheVoicesOfItsTone) {
  keyschord_16l(0, 0, 0, 100);  // -8 -4 -1
  known_off(-4);
  EXPECT_TRUE(sounding(0));
  EXPECT_FALSE(sounding(1));
  EXPECT_TRUE(sounding(2));
  EXPECT_TRUE(held()) << "put back after the filtered release";
  EXPECT_EQ(held_calls, 1) << "a known caller's note-off keeps its held-note call";
}

TEST_F(KeysChord, AKnownToneNoLongerSoundingEndsTheVoicesWithoutItsKindOnly) {
  chord = {};
  keyschord_16l(0, 0, 0, 100);  // tune -8
  event_mem plain;
  start_voice(plain.b + L::ev_varmask);  // an untuned voice of the same note
  known_off(3);                          // no voice has tune 3: the filter keeps the other tunes
  EXPECT_TRUE(sounding(0));
  EXPECT_FALSE(sounding(1));
  // a record without a tune or slice and no match: the stock release runs unfiltered
  known_off(kKeyschordNoTune);
  EXPECT_FALSE(sounding(0));
}

TEST_F(KeysChord, TheStockReleaseRunsUnfilteredWhenTheVoicePartIsNotAsExpected) {
  struct Case {
    const char* what;
    void (*spoil)();
  } cases[] = {
      {"owner flag set", [] { put<uint32_t>(part.b + L::vpart_flag, 1); }},
      {"another program class", [] { program[0] = 0xbad; }},
  };
  for (const Case& c : cases) {
    SetUp();
    program[0] = drum_vtable_word;
    c.spoil();
    keyschord_16l(0, 0, 0, 100);
    keyschord_16l(0, 5, 0, 100);
    keyschord_16l(0, 0, 0, 0);
    for (int v = 0; v < 6; v++) EXPECT_FALSE(sounding(v)) << c.what << " voice " << v;
    keyschord_16l(0, 5, 0, 0);
  }
  program[0] = drum_vtable_word;
}

TEST_F(KeysChord, WithoutThePadHooksOnlyKnownCallersAreFiltered) {
  keyschord_16l(0, 0, 0, 100);
  keyschord_16l(0, 5, 0, 100);
  keyschord_start(&stock, 1, 0);
  known_off(-3);
  EXPECT_FALSE(sounding(3));
  EXPECT_TRUE(sounding(0));
  keyschord_16l(0, 0, 0, 0);
  for (int v = 0; v < 6; v++) EXPECT_FALSE(sounding(v)) << v;
  int pad, on, tunes[8];
  EXPECT_EQ(keyschord_live(&pad, &on), 0);
  EXPECT_EQ(keyschord_pad_tunes(0, tunes, 8), 0);
  EXPECT_EQ(keyschord_keep_owner(), 0);
}

TEST_F(KeysChord, PadListsLiveFromNoteOnToTheEndOfTheRelease) {
  chord = {4, 7, 12};
  keyschord_16l(0, 2, 0, 100);  // -6 -2 1 6
  int tunes[8];
  ASSERT_EQ(keyschord_pad_tunes(2, tunes, 3), 3);
  EXPECT_EQ(tunes[0], -6);
  EXPECT_EQ(tunes[2], 1);
  EXPECT_EQ(keyschord_pad_tunes(2, tunes, 8), 4);
  EXPECT_EQ(keyschord_pad_slice(2), -1);
  keyschord_16l(0, 2, 0, 100);  // a new note-on starts the list again
  EXPECT_EQ(keyschord_pad_tunes(2, tunes, 8), 4);
  keyschord_16l(0, 2, 0, 0);
  EXPECT_EQ(keyschord_pad_tunes(2, tunes, 8), 0);

  chord = {1, 2, 3, 4, 5, 6, 7, 8, 9};  // a ninth tone is not recorded
  keyschord_16l(0, 3, 0, 100);
  EXPECT_EQ(keyschord_pad_tunes(3, tunes, 8), 8);
  keyschord_16l(0, 3, 0, 0);

  // the stock mapping gives no tune: the tone reports none
  stock.map_pad = [](uintptr_t, int, uintptr_t) { return 0; };
  chord = {};
  keyschord_16l(0, 1, 0, 100);
  ASSERT_EQ(keyschord_pad_tunes(1, tunes, 8), 1);
  EXPECT_EQ(tunes[0], kKeyschordNoTune);
  stock.map_pad = stock_map_pad;
}

TEST_F(KeysChord, CallStateBelongsToTheCallInProgress) {
  int pad = -1, on = -1, tune = 0;
  EXPECT_EQ(keyschord_live(&pad, &on), 0);
  EXPECT_EQ(keyschord_off_tune(&tune), 0);
  // inside the pad call the state is the pad's; the known-source tune only inside that note-off
  stock.map_pad = [](uintptr_t, int, uintptr_t) {
    int p = -1, o = -1;
    EXPECT_EQ(keyschord_live(&p, &o), 1);
    EXPECT_EQ(p, 9);
    EXPECT_EQ(o, 1);
    return 0;
  };
  keyschord_16l(0, 9, 0, 100);
  stock.map_pad = stock_map_pad;
  stock.held = [](uintptr_t, int) {
    int t = 0;
    EXPECT_EQ(keyschord_off_tune(&t), 1);
    EXPECT_EQ(t, 1000);
    held_calls++;
  };
  known_off(kKeyschordNoTune);
  stock.held = stock_held;
  EXPECT_EQ(held_calls, 1);
  EXPECT_EQ(keyschord_off_tune(&tune), 0);
  EXPECT_EQ(keyschord_live(&pad, &on), 0);
  // the keep flag skips exactly one held-note call
  EXPECT_EQ(keyschord_keep_owner(), 1);
  keyschord_held(kPart, kNote);
  keyschord_held(kPart, kNote);
  EXPECT_EQ(held_calls, 2);
}

// A pad released when nothing else of the note sounds goes to the stock unfiltered; a chop pad
// keeps the note's hold while another pad's list starts with a slice, a tuned pad does not.
TEST_F(KeysChord, AnUnfilteredChopReleaseKeepsTheHoldForAnotherSliceList) {
  struct Case {
    const char* what;
    int (*map)(uintptr_t, int, uintptr_t);
    int held_calls;
  } cases[] = {
      {"slices",
       [](uintptr_t, int pad, uintptr_t event) {
         auto* v = reinterpret_cast<unsigned char*>(event) + L::ev_varmask;
         v[1] |= 0x80;
         v[17] = uint8_t(2 * pad);
         return 0;
       },
       0},
      {"tunes", stock_map_pad, 1},
  };
  for (const Case& c : cases) {
    SetUp();
    chord = {};
    stock.map_pad = c.map;
    keyschord_16l(0, 0, 0, 100);
    keyschord_16l(0, 5, 0, 100);
    voices[1].b[L::pvoice_active] = 0;  // pad 5's one voice has played out
    keyschord_16l(0, 0, 0, 0);
    EXPECT_FALSE(sounding(0)) << c.what;
    EXPECT_EQ(held_calls, c.held_calls) << c.what;
    keyschord_16l(0, 5, 0, 0);
    stock.map_pad = stock_map_pad;
  }
}

}  // namespace
