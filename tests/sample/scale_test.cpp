// Scale mode's rules against music theory: scale degrees in semitones, triads and seventh
// chords of the major scale with their names, the arpeggiator's walks and the pad a recorded
// 16 Levels note belongs to.
#include "sample/scale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/builds/build.h"
#include "ui/text.h"

namespace {

constexpr int kC = 0, kDSharp = 3, kA = 9;
constexpr int kChromatic = 0, kMajor = 1, kMinor = 2, kMajPent = 4;
constexpr int kTriad = 1, kSeventh = 2, kSus2 = 6, kOctave = 9;

std::vector<int> tunes(const scale_params& p, int pads) {
  std::vector<int> t;
  for (int i = 0; i < pads; i++) t.push_back(scale_tune(p, i));
  return t;
}
std::vector<int> tones(const scale_params& p, int pad) {
  int out[6];
  return std::vector<int>(out, out + scale_pad_tones(p, pad, out, 6));
}
std::string name(const scale_params& p, int pad) {
  char t[32];
  scale_chord_name(p, pad, t, sizeof t);
  return t;
}

TEST(ScaleTune, DegreesOfTheScaleInTheKey) {
  EXPECT_EQ(tunes({kC, kMajor, 2, 0, -1}, 16),
            (std::vector<int>{0, 2, 4, 5, 7, 9, 11, 12, 14, 16, 17, 19, 21, 23, 24, 26}));
  EXPECT_EQ(tunes({kC, kChromatic, 2, 0, -1}, 16),
            (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
  // A minor without a root: from the A below C
  EXPECT_EQ(tunes({kA, kMinor, 2, 0, -1}, 8), (std::vector<int>{-3, -1, 0, 2, 4, 5, 7, 9}));
  EXPECT_EQ(scale_tune({kC, kMajor, 2, 0, 67}, 0), 5);       // C is a fourth above the root G
  EXPECT_EQ(scale_tune({kDSharp, kMajor, 2, 0, 67}, 0), -4);  // D# a third below it
  EXPECT_EQ(scale_tune({kC, kMajor, 4, 0, -1}, 0), 24);
  EXPECT_EQ(scale_tune({kC, kMajor, 0, 0, -1}, 0), -24);
  EXPECT_EQ(scale_clamp_tune(-130), -120);
  EXPECT_EQ(scale_clamp_tune(121), 120);
}

TEST(ScaleChord, TriadsAndSeventhsOfTheMajorScale) {
  scale_params triads{kC, kMajor, 2, kTriad, -1};
  // I-vii: C-E-G, D-F-A, E-G-B, F-A-C, G-B-D, A-C-E, B-D-F
  const std::vector<int> expected[7] = {{0, 4, 7},   {2, 5, 9},   {4, 7, 11}, {5, 9, 12},
                                        {7, 11, 14}, {9, 12, 16}, {11, 14, 17}};
  const char* const names[7] = {"C", "Dm", "Em", "F", "G", "Am", "Bdim"};
  for (int i = 0; i < 7; i++) {
    EXPECT_EQ(tones(triads, i), expected[i]) << i;
    EXPECT_EQ(name(triads, i), names[i]) << i;
  }
  scale_params sevenths{kC, kMajor, 2, kSeventh, -1};
  EXPECT_EQ(tones(sevenths, 0), (std::vector<int>{0, 4, 7, 11}));
  EXPECT_EQ(name(sevenths, 0), "Cmaj7");
  EXPECT_EQ(tones(sevenths, 4), (std::vector<int>{7, 11, 14, 17}));
  EXPECT_EQ(name(sevenths, 4), "G7");
  EXPECT_EQ(tones({kC, kMinor, 2, kOctave, -1}, 3), (std::vector<int>{5, 12, 17}));  // 1-5-8
  EXPECT_EQ(tones({kC, kChromatic, 2, kTriad, -1}, 0), (std::vector<int>{0, 4, 7}));
  EXPECT_EQ(name({kC, kMajor, 2, kSus2, -1}, 0), "Csus2");
  EXPECT_EQ(name({kC, kMajPent, 2, kTriad, -1}, 0), "C E A");  // no chord has that mask
  EXPECT_EQ(name({kC, kMajor, 2, 0, -1}, 1), "D");
}

TEST(ScaleArp, PositionsOfEachMode) {
  struct Case {
    int mode, positions;
    std::vector<int> walk;
  } cases[] = {
      {1, 3, {0, 1, 2, 0, 1, 2}},    {2, 3, {2, 1, 0, 2, 1, 0}},    {3, 3, {0, 1, 2, 1, 0, 1, 2}},
      {4, 4, {0, 3, 1, 2, 0}},       {5, 4, {2, 1, 3, 0, 2}},       {6, 4, {0, 1, 0, 2, 0, 3, 0, 1}},
      {7, 4, {0, 3, 1, 3, 2, 3, 0}}, {0, 1, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<int> walk;
    uint32_t seed = 1;
    for (size_t f = 0; f < c.walk.size(); f++) walk.push_back(scale_arp_position(c.mode, int(f), c.positions, &seed));
    EXPECT_EQ(walk, c.walk) << c.mode;
  }
  uint32_t seed = 1;
  int h = scale_arp_position(8, 0, 6, &seed);
  EXPECT_EQ(seed, 1103527590u);
  EXPECT_EQ(h, int((1103527590u >> 16) % 6));
}

TEST(ScaleArp, StepsOverHeldPadsOctavesAndRestarts) {
  scale_params p{kC, kMajor, 2, 0, -1};
  float held[64] = {};
  held[0] = held[2] = held[4] = 1;  // C, E, G
  scale_arp_state s;
  std::vector<int> got;
  int64_t t = 1000;
  for (int i = 0; i < 6; i++, t += 100) {
    int tune = 0;
    EXPECT_GE(scale_arp_step(&s, p, 1, 1, held, 64, t, &tune), 0);
    got.push_back(tune);
  }
  EXPECT_EQ(got, (std::vector<int>{0, 4, 7, 12, 16, 19}));  // Up over two octaves
  int tune = 0;
  scale_arp_step(&s, p, 1, 1, held, 64, t + 1000, &tune);  // a long pause starts again
  EXPECT_EQ(s.counter, 0);
  EXPECT_EQ(tune, 0);
  // two pads of one tune give one entry; nothing held resets
  float same[64] = {};
  same[0] = same[16] = 1;
  scale_arp_entry list[320];
  EXPECT_EQ(scale_arp_tones(p, same, 64, list), 1);
  float none[64] = {};
  EXPECT_EQ(scale_arp_step(&s, p, 1, 0, none, 64, t + 1100, &tune), -1);
  EXPECT_EQ(s.counter, -1);
}

TEST(ScaleLevel, ThePadOfARecordedNote) {
  scale_params major{kC, kMajor, 2, 0, -1};
  struct Case {
    int type;
    scale_l16_event e;
    int scale_on, chromatic, level;
  } cases[] = {
      {0, {1.0f, 0, 0, 0, 0, 0}, 0, 1, 15},        {0, {7.0f / 127, 0, 0, 0, 0, 0}, 0, 1, 0},
      {0, {47.0f / 127, 0, 0, 0, 0, 0}, 0, 1, 5},  {2, {0, 1, 14 + 16 * 6, 0, 0, 0}, 0, 1, 6},
      {2, {0, 0, 100, 0, 0, 0}, 0, 1, -1},         {1, {0, 0, 0, 1, 120 + 12, 0}, 1, 1, 7},
      {1, {0, 0, 0, 1, 120 + 1, 0}, 1, 1, -1},     {1, {0, 0, 0, 1, 120 + 2, 0}, 0, 1, 10},
      {1, {0, 0, 0, 1, 120 + 2, 0}, 0, 0, -1},     {1, {0, 0, 0, 1, 120 + 20, 0}, 0, 1, -1},
      {3, {1.0f, 0, 0, 0, 0, 0}, 0, 1, -1},        {0, {1.0f, 0, 0, 0, 0, 1}, 0, 1, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(scale_l16_level_of(c.type, c.e, c.scale_on, major, c.chromatic, 8), c.level) << c.type << " " << c.level;
}

// The arp's forced pad is taken by the next mapping on the thread, whatever that mapping does;
// a chord remembers only the event it just mapped.
TEST(ScaleMap, TheForcedArpNoteIsTakenOnceAndAChordRemembersItsEvent) {
  scale_params triad{kC, kMajor, 2, kTriad, -1};
  scale_call_context c;
  int tune = -999;
  c.forced_pad = 3;
  c.forced_tune = 200;
  c.chord_event = 0x1234;
  EXPECT_EQ(scale_map_decide(&c, triad, 1, 19, 0x5000, &tune), 1);
  EXPECT_EQ(tune, 120) << "the forced tune, clamped";
  EXPECT_EQ(c.forced_pad, -1);
  EXPECT_EQ(c.chord_event, 0u) << "a forced arp note adds no chord";
  EXPECT_EQ(scale_map_decide(&c, triad, 1, 19, 0x5000, &tune), 1);
  EXPECT_EQ(tune, 5) << "pad 3 of C Major once the forced pad is gone";
  EXPECT_EQ(c.chord_event, 0x5000u);
  EXPECT_EQ(c.chord_pad, 3);
  c.forced_pad = 4;
  EXPECT_EQ(scale_map_decide(&c, triad, 0, 4, 0x6000, &tune), 0) << "Scale off: the stock maps";
  EXPECT_EQ(c.forced_pad, -1);
  EXPECT_EQ(c.chord_event, 0u);
  scale_params plain{kC, kMajor, 2, 0, -1};
  EXPECT_EQ(scale_map_decide(&c, plain, 1, 4, 0x6000, &tune), 1);
  EXPECT_EQ(c.chord_event, 0u) << "no chord chosen";
}

// Note Repeat's chain: the keyboard mapping acts on the event first, so the chord's sends all
// carry it; the event goes before its copies, each copy with its tone, tagged in order until a
// tag fails.
struct ChainEvent {
  uint8_t mapped;
  int8_t tune;
  int8_t tag;
  uint8_t rest[53];
};
struct Chain {
  int tags_left;
  std::string sent;
};
std::string keys_then_chord(const scale_params& p, int pad, int tags) {
  Chain chain{tags, ""};
  ChainEvent e{};
  e.tag = -1;
  e.mapped = 1;  // the keyboard link's mapping, before it hands the event on
  scale_chord_ops ops{
      &chain,
      [](void*, uintptr_t copy, int tune) { reinterpret_cast<ChainEvent*>(copy)->tune = int8_t(tune); },
      [](void* ctx, uintptr_t copy, int note) {
        Chain* c = static_cast<Chain*>(ctx);
        if (c->tags_left-- <= 0) return 0;
        reinterpret_cast<ChainEvent*>(copy)->tag = int8_t(note);
        return 1;
      },
      [](void* ctx, uintptr_t event, int copy) {
        const ChainEvent* v = reinterpret_cast<const ChainEvent*>(event);
        static_cast<Chain*>(ctx)->sent += (copy ? "copy" : "event") + std::string(" m") + std::to_string(v->mapped) +
                                          " t" + std::to_string(v->tune) + " g" + std::to_string(v->tag) + ";";
        return copy ? 2 : 1;
      },
  };
  int r = scale_chord_send(ops, p, pad, 40, uintptr_t(&e), sizeof e);
  return chain.sent + "=" + std::to_string(r);
}

TEST(ScaleChord, NoteRepeatSendsTheMappedEventThenEachTone) {
  struct Case {
    int chord, pad, tags;
    const char* sent;
  } cases[] = {
      {kTriad, 4, 5, "event m1 t0 g-1;copy m1 t11 g40;copy m1 t14 g40;=2"},
      {kTriad, 4, 1, "event m1 t0 g-1;copy m1 t11 g40;copy m1 t14 g-1;=2"},  // the second tag failed
      {kOctave, 0, 0, "event m1 t0 g-1;copy m1 t7 g-1;copy m1 t12 g-1;=2"},
      {0, 4, 5, "event m1 t0 g-1;=1"},  // no chord: the event alone
  };
  for (const Case& c : cases) {
    scale_params p{kC, kMajor, 2, c.chord, -1};
    EXPECT_EQ(keys_then_chord(p, c.pad, c.tags), c.sent) << c.chord << " " << c.pad << " " << c.tags;
  }
}

TEST(ScaleLight, OnlyTheStockVioletTurnsOrangeAndAFlashIsWhite) {
  struct Case {
    uint32_t stock;
    int flashed, orange_ok;
    uint32_t rgb;
    float level;
  } cases[] = {
      {kScaleViolet, 0, 1, kScaleOrange, 0.5f}, {kScaleViolet, 0, 0, kScaleViolet, 0.5f},
      {0x00ff00, 0, 1, 0x00ff00, 0.5f},         {0x00ff00, 1, 0, kScaleWhite, 1.0f},
      {kScaleViolet, 1, 1, kScaleWhite, 1.0f},
  };
  for (const Case& c : cases) {
    float level = 0.5f;
    EXPECT_EQ(scale_light_colour(c.stock, c.flashed, c.orange_ok, &level), c.rgb) << std::hex << c.stock;
    EXPECT_EQ(level, c.level);
  }
}

TEST(ScalePage, TheEncoderStepsOnceAndNeverWraps) {
  struct Case {
    int current, count, value, next;
  } cases[] = {{5, 12, 1, 6}, {5, 12, 5, 6}, {5, 12, 64, 4}, {5, 12, 127, 4}, {5, 12, 0, -1}, {11, 12, 1, -1}, {0, 12, 127, -1}};
  for (const Case& c : cases) EXPECT_EQ(scale_page_step(c.current, c.count, c.value), c.next) << c.current << " " << c.value;
}

TEST(ScalePage, TheGridLightsThePadsOfTheKey) {
  static uint32_t grid[kScaleGridW * kScaleGridH];
  scale_draw_grid(grid, {kC, kMajor, 2, 0, -1});
  auto cell = [](int pad) { return grid[(31 * (3 - pad / 4) + 2) * kScaleGridW + 80 * (pad % 4) + 4]; };
  for (int pad = 0; pad < 16; pad++)
    EXPECT_EQ(cell(pad), pad == 0 || pad == 7 || pad == 14 ? 0x804000u : 0x2E2E33u) << pad;  // the Cs
}

// The renderer finds the stock font at its offset from the stock base.
int with_font() {
  static const std::vector<unsigned char> font = [] {
    std::ifstream in(FONT_FILE, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
  }();
  return text_init(uintptr_t(font.data()) - this_build.off[SYM_stock_font]);
}

// The widest chord name any key and scale gives "1-3-5-7-9" is cut at its cell's edge: the two
// blank columns between neighbouring cells stay blank.
TEST(ScalePage, AChordNameWiderThanItsCellStaysInIt) {
  ASSERT_EQ(with_font(), 0);
  constexpr int kNinth = 5;
  scale_params widest{};
  int width = 0;
  for (int key = 0; key < 12; key++)
    for (int type = 0; type < 10; type++)
      for (int pad = 0; pad < 16; pad++) {
        scale_params p{key, type, 2, kNinth, -1};
        int w = text_width(name(p, pad).c_str(), 768);
        if (w > width) width = w, widest = p;
      }
  ASSERT_GT(width, 80) << "no chord name wider than a cell";
  static uint32_t grid[kScaleGridW * kScaleGridH];
  scale_draw_grid(grid, widest);
  for (int y = 0; y < kScaleGridH; y++)
    for (int x : {80, 81, 160, 161, 240, 241})
      EXPECT_EQ(grid[y * kScaleGridW + x], 0u) << "key " << widest.key << " type " << widest.type << " at " << x << "," << y;
}

// With the grid on, "Grid" is black in an orange box; off, the text alone is orange. The text is
// anti-aliased: its pixels are shades between the colours.
TEST(ScalePage, TheGridLabelShowsWhetherTheGridStays) {
  ASSERT_EQ(with_font(), 0);
  static uint32_t label[kScaleLabelW * kScaleLabelH];
  auto at = [](int x, int y) { return label[y * kScaleLabelW + x]; };
  auto count = [&](bool (*of)(uint32_t), int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++) n += of(at(x, y));
    return n;
  };
  // a shade of 0xFF7F00 over black: red twice green, no blue
  auto orange_shade = [](uint32_t c) {
    int r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
    return c != 0 && b == 0 && std::abs(r - 2 * g) <= 2;
  };
  scale_draw_label(label, 1);
  EXPECT_EQ(at(10, 4), 0xFF7F00u);
  EXPECT_EQ(at(95, 22), 0xFF7F00u);
  EXPECT_EQ(at(9, 4), 0u);
  EXPECT_EQ(at(96, 22), 0u);
  EXPECT_EQ(at(10, 23), 0u);
  EXPECT_GT(count([](uint32_t c) { return c != 0xFF7F00; }, 10, 4, 96, 23), 20) << "dark text in the box";
  scale_draw_label(label, 0);
  EXPECT_EQ(at(10, 4), 0u);
  EXPECT_GT(count(orange_shade, 10, 4, 96, 23), 20) << "orange text";
  EXPECT_EQ(count([](uint32_t c) { return c != 0; }, 10, 4, 96, 23), count(orange_shade, 10, 4, 96, 23));
  EXPECT_EQ(count([](uint32_t c) { return c != 0; }, 0, 0, 10, kScaleLabelH) +
                count([](uint32_t c) { return c != 0; }, 96, 0, kScaleLabelW, kScaleLabelH),
            0);
}

// The panel is orange below two clear rows, and the focused knob's column alone is framed.
TEST(ScalePage, ThePanelFramesTheFocusedKnob) {
  ASSERT_EQ(with_font(), 0);
  static uint32_t panel[320 * 40];
  const float arrows[3] = {0, 0, 0};
  for (int focus = 0; focus < 3; focus++) {
    scale_draw_panel(panel, {kC, kMajor, 2, 0, 60}, 0, 0, 0, focus, arrows);
    for (int x = 0; x < 320; x++) ASSERT_EQ(panel[x] | panel[320 + x], 0u) << x;
    EXPECT_EQ(panel[2 * 320 + 0], 0xFF7F00u);
    for (int k = 0; k < 3; k++) {
      EXPECT_EQ(panel[8 * 320 + 106 * k + 4], k == focus ? 0x000000u : 0xFF7F00u) << focus << " " << k;
      EXPECT_EQ(panel[8 * 320 + 106 * k + 5], k == focus ? 0x803F00u : 0xFF7F00u) << focus << " " << k;
    }
  }
}

}  // namespace
