// The Audio note mute over a small stock image: a drum program with its note table, pads and
// voice vector, a track, a player and a dispatched event.
#include <gtest/gtest.h>

#include <vector>

#include "core/builds/layout.h"
#include "sequencer/notechoke.h"

namespace {

namespace L = stock_layout;

// Offset of the voice vector inside a drum program for the current build; a constant, since it
// sizes the program array below.
constexpr size_t kDrumVoices = L::build_current.drum_voices;
// A made-up load address and three call sites as offsets from it. An event counts when its
// caller's address is the base plus one of these offsets.
constexpr uintptr_t kBase = 0x5550000000, kSite1 = 0x1234, kSite2 = 0x2000, kSite3 = 0x3000;
// Stands in for the drum program's vtable: its address is what a program's first word is compared
// with, and its content plays no part.
uintptr_t drum_vtable_word;

struct call {
  uintptr_t voice;
  int how, zero;
  float time;
};
std::vector<call> releases;
std::vector<uintptr_t> preps;
struct post {
  uintptr_t listeners;
  int what, count;
  uintptr_t program, pad_index;
};
std::vector<post> posts;
// 0 is the audio mute, under which notes release voices; 1 is Mute Type Event, under which they
// don't.
int mute_type;

void release(uintptr_t voice, int how, int zero, float time) { releases.push_back({voice, how, zero, time}); }
void prep(uintptr_t p) { preps.push_back(p); }
void post_event(uintptr_t listeners, int what, int count, uintptr_t program, uintptr_t pad_index) {
  posts.push_back({listeners, what, count, program, pad_index});
}

// Filled by position, so the values must follow the order of the struct's members; the 0 before
// the lambda is pad_zero_is_none. The mute type is read through a function, so a test can change
// it after notechoke_start.
const notechoke_stock kStock{kBase, release, prep, post_event, {kSite1, kSite2, kSite3},
                             uintptr_t(&drum_vtable_word), kDrumVoices, 0, [] { return mute_type; }};

// The type of the value sets how many bytes are written, which is why the callers cast to the
// exact width of the field.
template <typename T>
void put(void* object, size_t offset, T value) {
  *reinterpret_cast<T*>(static_cast<char*>(object) + offset) = value;
}

// The chain a dispatch follows: player to track, track to program, program to note table, pads and
// voices. The image holds pointers into itself, so a copied or moved one would still point at the
// first.
struct image {
  alignas(8) unsigned char program[kDrumVoices + 64] = {};
  alignas(8) unsigned char pads[2][L::instr_pad_index + 8] = {};
  uintptr_t pad_list[2] = {uintptr_t(pads[0]), uintptr_t(pads[1])};
  alignas(8) unsigned char track[L::track_program + 8] = {};
  alignas(8) unsigned char player[16] = {};
  alignas(8) unsigned char event[56] = {};
  std::vector<std::vector<unsigned char>> voice_records;
  std::vector<uintptr_t> voices;
  int64_t prep_object = 0;

  image() {
    put(program, 0, uintptr_t(&drum_vtable_word));
    put(program, L::program_pads_begin, uintptr_t(pad_list));
    put(program, L::program_pads_end, uintptr_t(pad_list + 2));
    // 300 stands for no pad, so a note without an entry of its own, such as 40, finds nothing to
    // release.
    for (int note = 0; note < 128; note++) put(program, L::program_note_table + 4 * size_t(note), uint32_t(300));
    // Pad 0 has a special number in the table, whereas pad 1 is entered below as plain 1.
    put(program, L::program_note_table + 4 * 36, uint32_t(L::notetable_pad_zero));  // note 36: pad 0
    put(program, L::program_note_table + 4 * 37, uint32_t(1));
    // Pad 1's pointer stays null, which gives the tests a pad without release preparation.
    put(pads[0], L::instr_release_prep, uintptr_t(&prep_object));
    put(pads[1], L::instr_pad_index, int32_t(1));
    put(track, L::track_program, uintptr_t(program));
    put(player, L::dispatch_player_track, uintptr_t(track));
    note(36);
  }
  void note(int n, uint8_t kind = L::ev_kind_note, uint8_t flag = 0) {
    put(event, L::ev_kind, kind);
    put(event, L::ev_flag, flag);
    put(event, L::ev_note, uint8_t(n));
  }
  // voices of pad p (-1: another pad's) in state s
  void voices_of(std::initializer_list<std::pair<int, uint32_t>> list) {
    for (auto [pad, state] : list) {
      auto& v = voice_records.emplace_back(56);
      // For -1 the owner is the address of an unrelated variable, which equals neither pad.
      put(v.data(), L::pvoice_owner, pad < 0 ? uintptr_t(&mute_type) : uintptr_t(pads[pad]));
      put(v.data(), L::pvoice_state, state);
    }
    relink();
  }
  // Must run after each change to voice_records: it rebuilds the pointer list and stores the
  // list's begin and end in the program, where the code under test reads them.
  void relink() {
    voices.clear();
    for (auto& v : voice_records) voices.push_back(uintptr_t(v.data()));
    put(program, kDrumVoices, uintptr_t(voices.data()));
    put(program, kDrumVoices + L::drum_voices_end, uintptr_t(voices.data() + voices.size()));
  }
  int dispatch(uintptr_t site, uintptr_t high_bits = 0) {
    return notechoke_event((kBase + site) | high_bits, 7, uintptr_t(player), uintptr_t(event));
  }
};

// Also installs kStock again, since a test may have left another table or none.
void clear() {
  releases.clear();
  preps.clear();
  posts.clear();
  mute_type = 0;
  notechoke_start(&kStock);
}

}  // namespace

TEST(Notechoke, ReleasesThePadsSoundingVoicesOnce) {
  clear();
  image im;
  // Voices 0 and 4 belong to pad 0 and sound. Voice 1 is another pad's, voice 2 is released
  // already and voice 3 is pad 1's, so two releases follow.
  im.voices_of({{0, 1}, {-1, 1}, {0, L::pvoice_released}, {1, 1}, {0, 2}});
  EXPECT_EQ(notechoke_pad(uintptr_t(im.program), uintptr_t(im.pads[0]), 5), 2);
  ASSERT_EQ(releases.size(), 2u);
  EXPECT_EQ(releases[0].voice, im.voices[0]);
  EXPECT_EQ(releases[1].voice, im.voices[4]);
  EXPECT_EQ(releases[0].how, 5);
  EXPECT_EQ(releases[0].zero, 0);
  EXPECT_EQ(releases[0].time, 10.0f);
  EXPECT_EQ(preps, (std::vector<uintptr_t>{uintptr_t(&im.prep_object), uintptr_t(&im.prep_object)}));
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[0].listeners, uintptr_t(im.program) + kDrumVoices + L::drum_listeners);
  EXPECT_EQ(posts[0].what, 64);
  EXPECT_EQ(posts[0].count, 1);
  EXPECT_EQ(posts[0].program, uintptr_t(im.program));
  // The event carries the address of the pad's index field and not the index itself.
  EXPECT_EQ(posts[0].pad_index, uintptr_t(im.pads[0]) + L::instr_pad_index);

  clear();
  // The fake release only records its call and leaves the voice's state alone, so pad 1's voice
  // still counts as sounding here.
  EXPECT_EQ(notechoke_pad(uintptr_t(im.program), uintptr_t(im.pads[1]), 0), 1);
  EXPECT_TRUE(preps.empty()) << "pad 1 has no release preparation";
  EXPECT_EQ(posts.size(), 1u);
}

TEST(Notechoke, VoiceVectorBoundsAndProgramIdentity) {
  // A vector longer than kNotechokeMaxVoices is refused as a whole: the maximum releases each
  // voice, one more releases none. The records' state stays 0, which counts as sounding.
  struct {
    size_t voices;
    int released;
  } cases[] = {{0, 0}, {1, 1}, {kNotechokeMaxVoices, int(kNotechokeMaxVoices)}, {kNotechokeMaxVoices + 1, 0}};
  for (const auto& c : cases) {
    clear();
    image im;
    for (size_t i = 0; i < c.voices; i++) im.voice_records.emplace_back(56);
    for (auto& v : im.voice_records) put(v.data(), L::pvoice_owner, uintptr_t(im.pads[0]));
    im.relink();
    EXPECT_EQ(notechoke_pad(uintptr_t(im.program), uintptr_t(im.pads[0]), 0), c.released) << c.voices << " voices";
    EXPECT_EQ(int(releases.size()), c.released);
  }
  clear();
  image im;
  im.voices_of({{0, 1}});
  EXPECT_EQ(notechoke_pad(0, uintptr_t(im.pads[0]), 0), 0);
  EXPECT_EQ(notechoke_pad(uintptr_t(im.program), 0, 0), 0);
  put(im.program, 0, uintptr_t(&mute_type));
  EXPECT_EQ(notechoke_pad(uintptr_t(im.program), uintptr_t(im.pads[0]), 0), 0) << "not a drum program";
  // The right vtable goes back first, so the next call can fail for one reason alone, the missing
  // stock functions.
  put(im.program, 0, uintptr_t(&drum_vtable_word));
  notechoke_start(nullptr);
  EXPECT_EQ(notechoke_pad(uintptr_t(im.program), uintptr_t(im.pads[0]), 0), 0) << "stock functions not kept";
  EXPECT_TRUE(releases.empty());
}

// Each row changes one condition of a dispatch that would otherwise release one voice. Site 1 plus
// 4 shows that the caller must match exactly; the bits in the top byte of site 3 are dropped
// before the comparison.
TEST(Notechoke, OnlyNotesFromTheThreeSitesUnderAudioMutes) {
  clear();
  image im;
  im.voices_of({{0, 1}, {1, 1}});
  struct {
    const char* what;
    int mute_type, note;
    uint8_t kind, flag;
    uintptr_t site, high_bits;
    int released;
  } cases[] = {
      {"site 1", 0, 36, 3, 0, kSite1, 0, 1},
      {"site 3 with authentication bits", 0, 36, 3, 0, kSite3, uintptr_t(0x7b) << 56, 1},
      {"pad 1 from site 2", 0, 37, 3, 0, kSite2, 0, 1},
      {"Mute Type Event", 1, 36, 3, 0, kSite1, 0, 0},
      {"another site", 0, 36, 3, 0, kSite1 + 4, 0, 0},
      {"a lane's point", 0, 36, 2, 0, kSite1, 0, 0},
      {"flagged", 0, 36, 3, 1, kSite1, 0, 0},
      {"a note of no pad", 0, 40, 3, 0, kSite1, 0, 0},
      {"the note's low 7 bits (164: 36)", 0, 164, 3, 0, kSite1, 0, 1},
  };
  for (const auto& c : cases) {
    clear();
    mute_type = c.mute_type;
    im.note(c.note, c.kind, c.flag);
    EXPECT_EQ(im.dispatch(c.site, c.high_bits), c.released) << c.what;
    if (c.released) {
      EXPECT_EQ(releases[0].how, 7) << "the dispatch's second argument";
    }
  }
  clear();
  im.note(36);
  EXPECT_EQ(notechoke_event(kBase + kSite1, 0, 0, uintptr_t(im.event)), 0) << "no target";
  EXPECT_EQ(notechoke_event(kBase + kSite1, 0, uintptr_t(im.player), 0), 0) << "no event";
  // The same note 36 that released a voice above now finds no pad, because this table says that
  // the special number means none.
  notechoke_stock pad_zero_none = kStock;
  pad_zero_none.pad_zero_is_none = 1;
  notechoke_start(&pad_zero_none);
  EXPECT_EQ(im.dispatch(kSite1), 0) << "258 is no pad on that build";
}
