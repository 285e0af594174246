// Pad Mix's readers of an effect's DSP object (ducker level, compressor gain reduction, meter
// block levels) and the Mother Ducker partner text over a stock project of drum tracks, pads,
// submixes and the master.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "core/builds/layout.h"
#include "mixer/padmix/padmix_dsp.h"
#include "padmix_world.h"

using namespace padmix_world;

namespace {

// Builds fake effects in raw memory at the offsets the layout names, then checks what the readers
// under test make of them. The first half fills fixtures in a shared pool: an effect word leads to
// a DSP object, whose first word leads to a class table holding one of four identities, and each
// test calls the reader on the effect's address. The second half places ducker halves into insert
// chains of a small project and compares the partner text. The identities are process-wide state
// that each new fixture installs again, so a test that reads DSP objects has to build its fixture
// first.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr uint32_t kDucker = 0x41437654u, kInput = 0x41435654u;  // 'ACvT', 'ACVT'

// The identities: four distinct addresses, as the build's table gives them.
alignas(8) const unsigned char identity_bytes[4][8] = {};
const padmix_dsp_ids kIds{uintptr_t(identity_bytes[0]), uintptr_t(identity_bytes[1]), uintptr_t(identity_bytes[2]),
                          uintptr_t(identity_bytes[3])};

// A class whose entry at the DSP slot is the identity.
struct dsp_class {
  uintptr_t entries[8] = {};
  explicit dsp_class(uintptr_t identity) { entries[L::dsp_class_slot] = identity; }
};

// An effect's bytes with its DSP word, a DSP object and what it points at (kept in place: the
// words point into it).
struct dsp_fixture {
  // All four arrays start zeroed, so a word that a builder leaves alone reads as 0.
  alignas(8) unsigned char fx[512] = {}, dsp[64] = {}, detector[32] = {}, blocks[2 * L::dynblock_size] = {};
  dsp_class cls;
  explicit dsp_fixture(uintptr_t identity) : cls(identity) {
    // Installing the identities here also undoes the null that an earlier test may have left, so
    // the tests do not depend on their order.
    padmix_dsp_use(&kIds);
    put(uintptr_t(fx) + L::effect_dsp, uintptr_t(dsp));
    put(uintptr_t(dsp), uintptr_t(cls.entries));
  }
  // A copy would still hold words pointing into the original's arrays, so copying is ruled out.
  dsp_fixture(const dsp_fixture&) = delete;
  uintptr_t at() { return uintptr_t(fx); }
};
// A deque does not move its elements when it grows at the end, so the references the builders
// return and the addresses stored inside stay valid. Nothing empties it, and fixtures last until
// the program ends.
std::deque<dsp_fixture> pool;

dsp_fixture& ducker(float level) {
  dsp_fixture& f = pool.emplace_back(kIds.ducker_process);
  put(uintptr_t(f.dsp) + L::ducker_level, level);
  return f;
}

// Passing another detector_class gives a compressor that is sound except for the first word of its
// detector.
dsp_fixture& compressor(float level, float threshold, float ratio, uintptr_t detector_class = kIds.comp_detector_class) {
  dsp_fixture& f = pool.emplace_back(kIds.comp_process);
  put(uintptr_t(f.dsp) + L::comp_detector, uintptr_t(f.detector));
  put(uintptr_t(f.detector), detector_class);
  put(uintptr_t(f.detector) + L::detector_level, level);
  put(uintptr_t(f.detector) + L::detector_threshold, threshold);
  put(uintptr_t(f.detector) + L::detector_ratio, ratio);
  return f;
}

// The first four values are the levels and the fifth is the gain reduction. The span is the
// distance in bytes from the begin word to the end word, so a test can declare less than a whole
// block while the memory behind it stays complete.
dsp_fixture& meter(const float (&v)[5], size_t span = L::dynblock_size) {
  dsp_fixture& f = pool.emplace_back(kIds.dynmeter_method);
  uintptr_t block = uintptr_t(f.blocks);
  for (int i = 0; i < 4; i++) put(block + L::dynblock_levels + 4 * uintptr_t(i), v[i]);
  put(block + L::dynblock_gr, v[4]);
  put(uintptr_t(f.dsp) + L::dynmeter_begin, block);
  put(uintptr_t(f.dsp) + L::dynmeter_end, block + span);
  return f;
}

}  // namespace

TEST(PadmixDsp, DuckerLevelOnlyInsideItsRange) {
  // Both ends of -200..0 are kept as they are. A value outside reads as 0 and is not clamped:
  // -200.5 gives 0, not -200.
  const struct {
    float level, gr;
  } cases[] = {{-12.5f, -12.5f}, {0, 0}, {-200, -200}, {-200.5f, 0}, {3, 0}, {kNan, 0}, {-kInf, 0}};
  for (const auto& c : cases) {
    dsp_fixture& f = ducker(c.level);
    // Asserted first, so that an expected 0 below comes from the range check and not from an
    // object that was not recognised.
    ASSERT_EQ(padmix_ducker_dsp(f.at()), uintptr_t(f.dsp));
    padmix_meter_read r = padmix_meters_of(f.at());
    EXPECT_EQ(r.gr, c.gr) << c.level;
    EXPECT_EQ(r.levels[0], 0);
    EXPECT_EQ(r.levels[1], 0);
  }
}

TEST(PadmixDsp, CompressorReductionKeptOnlyWhenNormalAndAboveTheFloor) {
  // With ratio 0.5 the result is 20 x -1e-39 x 0.5 = -1e-38, just under the smallest normal float
  // of about 1.18e-38.
  const float tiny = -1e-39f;  // a denormal threshold: the reduction comes out denormal too
  // The expected values follow 20 x (threshold - log10 level) x (1 - ratio), so the threshold is
  // in log10 units, not dB. For level 100, threshold 1 and ratio 0.5 that is 20 x (1 - 2) x 0.5 =
  // -10.
  const struct {
    float level, threshold, ratio, gr;
  } cases[] = {
      {1.0f, -0.5f, 0.25f, -7.5f},       // 20 (-0.5 - 0) (1 - 0.25)
      {100.0f, 1.0f, 0.5f, -10.0f},      // log10 100 = 2
      {1.0f, 0.0f, 0.25f, 0},            // at the threshold: none
      {0.5f, 0.0f, 0.25f, 0},            // below it
      {0, -1.0f, 0.25f, 0},              // no level
      {-1.0f, -1.0f, 0.25f, 0},          // a level below zero
      {kNan, -1.0f, 0.25f, 0},
      {1.0f, kNan, 0.25f, 0},
      {1.0f, -1.0f, kNan, 0},
      {1.0f, -1.0f, 1.5f, 0},            // a ratio word past 1 would raise the gain
      {1.0f, -1.0f, 1.0f, 0},            // no reduction at all
      {1e30f, -10.0f, 0, 0},             // -800 dB is below the floor
      {1.0f, -10.0f, 0, -200.0f},        // the floor itself
      {1.0f, tiny, 0.5f, 0},
      {kInf, -1.0f, 0.25f, 0},
  };
  for (const auto& c : cases) {
    dsp_fixture& f = compressor(c.level, c.threshold, c.ratio);
    ASSERT_EQ(padmix_comp_detector(f.at()), uintptr_t(f.detector));
    padmix_meter_read r = padmix_meters_of(f.at());
    EXPECT_FLOAT_EQ(r.gr, c.gr) << c.level << " " << c.threshold << " " << c.ratio;
    // The float comparison above tolerates a few units in the last place, which would let the
    // tiniest denormals pass as 0; this check does not.
    EXPECT_TRUE(r.gr == 0 || std::isnormal(r.gr));
  }
}

TEST(PadmixDsp, MeterBlockTakesTheLouderOfEachPair) {
  // The first two levels make the left side and the next two the right: -6 and -3 give -3, -1 and
  // -9 give -1. The second case swaps each pair, so a reader that took a fixed position would
  // fail.
  const struct {
    float block[5], left, right;
  } cases[] = {
      {{-6, -3, -1, -9, -4}, -3, -1},
      {{-3, -6, -9, -1, -4}, -3, -1},
      {{kNan, -3, -1, kNan, -4}, -3, -1},  // a level that is no number gives way to the other
  };
  for (const auto& c : cases) {
    dsp_fixture& f = meter(c.block);
    ASSERT_EQ(padmix_dyn_meter(f.at()), uintptr_t(f.blocks));
    padmix_meter_read r = padmix_meters_of(f.at());
    EXPECT_EQ(r.levels[0], c.left) << c.block[0];
    EXPECT_EQ(r.levels[1], c.right) << c.block[0];
    EXPECT_EQ(r.gr, -4);
  }
}

TEST(PadmixDsp, WrongOrMissingObjectsReadAsNone) {
  // Each fixture is built with values that would read as nonzero if it were whole, so a 0 shows
  // that the object was refused. Some entries are damaged below by their index, so the order of
  // this table and those indexes must change together.
  const struct {
    const char* what;
    dsp_fixture& f;
  } cases[] = {
      {"detector of another class", compressor(1.0f, -0.5f, 0.25f, kIds.ducker_process)},
      {"detector missing", compressor(1.0f, -0.5f, 0.25f)},
      {"meter block short of one block", meter({-6, -3, -1, -9, -4}, L::dynblock_size - 1)},
      {"meter end at its start", meter({-6, -3, -1, -9, -4}, 0)},
      {"meter block unset", meter({-6, -3, -1, -9, -4})},
      {"class of no kind", pool.emplace_back(uintptr_t(&pool))},
      {"no DSP object", ducker(-12)},
      {"DSP object unmapped", ducker(-12)},
  };
  put(uintptr_t(cases[1].f.dsp) + L::comp_detector, uintptr_t(0));
  // The end word stays set, so end minus begin is now huge, and a check of the block's size alone
  // would accept it.
  put(uintptr_t(cases[4].f.dsp) + L::dynmeter_begin, uintptr_t(0));
  put(cases[6].f.at() + L::effect_dsp, uintptr_t(0));
  // Address 16 is not null but lies in the lowest page, so a null check is not enough to pass this
  // case.
  put(cases[7].f.at() + L::effect_dsp, uintptr_t(16));
  for (const auto& c : cases) {
    padmix_meter_read r = padmix_meters_of(c.f.at());
    EXPECT_EQ(r.gr, 0) << c.what;
    EXPECT_EQ(r.levels[0], 0) << c.what;
    EXPECT_EQ(r.levels[1], 0) << c.what;
  }
  EXPECT_EQ(padmix_meters_of(16).gr, 0);  // an effect that is gone
  EXPECT_EQ(padmix_meters_of(0).gr, 0);
  dsp_fixture& f = ducker(-12);
  // This has to follow the building of the fixture, whose constructor would put the identities
  // back.
  padmix_dsp_use(nullptr);
  EXPECT_EQ(padmix_ducker_dsp(f.at()), 0u) << "a build without the identities";
}

namespace {

// A project of drum tracks whose programs and pads hold Mother Ducker halves, with submixes and
// the master.
struct duck_world {
  // The deques keep earlier pad lists and instruments in place while later tracks are added,
  // because the project holds addresses taken from them.
  world w;
  std::deque<std::vector<uintptr_t>> pad_lists;
  std::deque<big> pad_instruments;
  std::vector<uintptr_t> tracks;

  // Only the second track's name can be chosen. The default "Track 2" comes out as "Track 02" in
  // the partner text, while a name such as "Kick" is shown after "T02".
  explicit duck_world(int track_count, const char* second_name = "Track 2") {
    for (int i = 0; i < track_count; i++) {
      std::string name = i == 1 ? second_name : "Track " + std::to_string(i + 1);
      uintptr_t t = w.add_track(name.c_str(), true);
      tracks.push_back(t);
      uintptr_t program = w.program_of(t);
      std::vector<uintptr_t>& pads = pad_lists.emplace_back();
      for (int p = 0; p < 128; p++) {
        big& instr = pad_instruments.emplace_back();
        w.chain_count(instr.at() + L::instr_inserts, 4);
        pads.push_back(instr.at());
      }
      world::set_list(program + L::program_pads_begin, pads);
    }
    w.add_submixes(2);
  }
  uintptr_t track_chain(int t) { return w.chain_of(w.program_of(tracks[size_t(t - 1)])); }
  // Tracks and submixes count from 1 here, but pads from 0: pad 17 = 16 + 1 is the second pad of
  // the second bank, shown as B02.
  uintptr_t pad_chain(int t, int pad) { return pad_lists[size_t(t - 1)][size_t(pad)] + L::instr_inserts; }
  uintptr_t submix_chain(int s) { return w.chain_of(w.submix_list[size_t(s - 1)]); }
  uintptr_t master_chain() { return w.chain_of(w.master.at()); }

  // A half of the pair on bus 1..8 into the slot, enabled or bypassed.
  uintptr_t place(uintptr_t chain, int slot, uint32_t uid, int bus, bool on = true) {
    fake_fx& f = w.effects.emplace_back();
    f.vtable = world::fx_entries;
    f.uid = uid;
    f.count = 8;
    f.name = uid == kDucker ? "Mother Ducker" : "Mother Ducker Input";
    for (float& v : f.values) v = 0;
    // Spreads buses 1..8 evenly over 0..1, so bus 3 is stored as 2/7 and bus 8 as 1.
    f.values[0] = float(bus - 1) / 7.0f;
    put(chain + L::inserts_slots + 8 * uintptr_t(slot), uintptr_t(&f));
    w.enable(chain, slot, on);
    return uintptr_t(&f);
  }

  // The result is 1 when an enabled partner is named, and 0 when there is none, when the one named
  // is bypassed, or when the uid is neither half.
  std::string text(uintptr_t fx, uint32_t uid, int* result = nullptr) {
    char out[48];
    int r = padmix_ducker_text(fx, uid, out, sizeof out);
    if (result) *result = r;
    return out;
  }
};

}  // namespace

TEST(PadmixDsp, PartnerTextOfEachForm) {
  duck_world d(3, "Kick");
  uintptr_t ducker = d.place(d.track_chain(1), 0, kDucker, 3);
  int result = -1;
  EXPECT_EQ(d.text(ducker, kDucker, &result), "No Input on Bus 3");
  EXPECT_EQ(result, 0);
  d.place(d.submix_chain(2), 1, kInput, 3, false);
  EXPECT_EQ(d.text(ducker, kDucker, &result), "Input: Submix 2 (Bypass)");
  EXPECT_EQ(result, 0);
  d.place(d.pad_chain(3, 17), 2, kInput, 3);
  EXPECT_EQ(d.text(ducker, kDucker, &result), "Input: T03 B02 Snare");
  EXPECT_EQ(result, 1);
  uintptr_t input = d.place(d.track_chain(2), 3, kInput, 3);
  d.place(d.master_chain(), 0, kInput, 3);
  // Four inputs sit on bus 3 by now. Track 2 is named although the pad of track 3 was placed
  // earlier, and +2 counts that pad and the master but not the bypassed submix.
  EXPECT_EQ(d.text(ducker, kDucker, &result), "Input: T02 Kick +2") << "the track's program comes before its pads";
  EXPECT_EQ(result, 1);
  EXPECT_EQ(d.text(input, kInput, &result), "Ducker: Track 01");
  EXPECT_EQ(result, 1);
  // The current track's pads are named without the track; an effect of neither half has none.
  uintptr_t on_pad = d.place(d.pad_chain(1, 0), 0, kInput, 5);
  EXPECT_EQ(d.text(on_pad, kInput), "No Ducker on Bus 5");
  d.place(d.pad_chain(1, 1), 0, kDucker, 5);
  EXPECT_EQ(d.text(on_pad, kInput), "Ducker: A02 ");
  // The effect is still a ducker on bus 3, so it is the uid passed in that decides whether there
  // is a text.
  EXPECT_EQ(d.text(ducker, 0x41446c79u, &result), "");
  EXPECT_EQ(result, 0);
}

TEST(PadmixDsp, PartnerOnATrackWinsOverABypassedSubmix) {
  duck_world d(2);
  uintptr_t ducker = d.place(d.submix_chain(1), 0, kDucker, 3);
  d.place(d.track_chain(2), 1, kInput, 3);
  d.place(d.submix_chain(2), 0, kInput, 3, false);
  // The missing "+1" shows that the bypassed input is not counted either.
  EXPECT_EQ(d.text(ducker, kDucker), "Input: Track 02");
}

TEST(PadmixDsp, PartnersCountOnlyOnTheSameBusInTheFirstFourSlots) {
  duck_world d(1);
  uintptr_t ducker = d.place(d.track_chain(1), 0, kDucker, 8);
  d.place(d.submix_chain(1), 0, kInput, 7);  // another bus
  uintptr_t master = d.master_chain();
  // With eight slots in the chain, slot 4 is a real slot, so leaving it out cannot be put down to
  // the chain's length.
  d.w.chain_count(master, 8);
  d.place(master, 4, kInput, 8);  // past the slots Pad Mix shows
  EXPECT_EQ(d.text(ducker, kDucker), "No Input on Bus 8");
  d.place(master, 3, kInput, 8);
  // Slot 3 is the last that counts; the input still in slot 4 adds no "+1".
  EXPECT_EQ(d.text(ducker, kDucker), "Input: Master");
}

TEST(PadmixDsp, BusOfParameterZeroIsTruncatedAndClamped) {
  duck_world d(1);
  uintptr_t fx = d.place(d.track_chain(1), 0, kDucker, 1);
  auto& values = reinterpret_cast<fake_fx*>(fx)->values;
  // Buses count from 0 here. The finite cases fit p x 7 / 0.95 cut to a whole number: 0.1357 gives
  // 0.9999 and so 0, 0.1358 gives 1.0006 and so 1. NaN and infinity are included because
  // converting them straight to an integer is undefined in C++.
  const struct {
    float p0;
    int bus;
  } cases[] = {{0, 0},     {0.1357f, 0}, {0.1358f, 1}, {3.0f / 7, 3}, {6.0f / 7, 6},
               {0.95f, 7}, {1.0f, 7},    {-0.5f, 0},   {kNan, 0},    {kInf, 7}};
  for (const auto& c : cases) {
    values[0] = c.p0;
    EXPECT_EQ(padmix_ducker_bus(fx), c.bus) << c.p0;
  }
}

TEST(PadmixDsp, PartnerTextIsCutWholeToTheBuffer) {
  duck_world d(2, "Ünïcödé Drums Long Name");
  uintptr_t ducker = d.place(d.track_chain(1), 0, kDucker, 2);
  d.place(d.track_chain(2), 0, kInput, 2);
  char out[48];
  padmix_ducker_text(ducker, kDucker, out, sizeof out);
  EXPECT_EQ(std::string(out), "Input: T02 Ünïcödé Drums Long Name");
  // Twelve bytes fit before the terminator and "Input: T02 " takes eleven, leaving room for just
  // one of the two bytes of "Ü", so the whole character is dropped.
  char small[13];  // the cut falls inside the first two-byte character
  padmix_ducker_text(ducker, kDucker, small, sizeof small);
  EXPECT_EQ(std::string(small), "Input: T02 ");
  // Nine bytes fit, and as they are all ASCII the cut falls exactly there.
  char tiny[10];
  padmix_ducker_text(ducker, kDucker, tiny, sizeof tiny);
  EXPECT_EQ(std::string(tiny), "Input: T0");
}
