// Key roots: what a stored value reports, the turns of the root and key knobs, the key a knob
// value writes on a tuned pad, the label's texts and the rootget line.
#include "sample/keys.h"

#include <gtest/gtest.h>

#include <stddef.h>
#include <string.h>

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/builds/layout.h"

namespace {

TEST(KeysRoot, StoredValuesReportTheirRoot) {
  // A stored 0 means the default root, 1 means off and 2 to 128 mean the note one lower, so 61 is
  // note 60. Values outside that range report -1, the same as off.
  struct Case {
    int stored, default_root, root;
  } cases[] = {{0, 60, 60}, {0, -1, -1}, {1, 60, -1}, {2, 60, 1}, {61, -1, 60}, {128, 60, 127}, {129, 60, -1}, {-1, 60, -1}};
  for (const Case& c : cases) EXPECT_EQ(keys_root_of(c.stored, c.default_root), c.root) << c.stored;
}

TEST(KeysRoot, TurnsStepThroughOffAndJumpToC3) {
  // A result of -1 means nothing changes, as for a zero step, a knob already at its end or an
  // invalid base. Turning up from Off lands on 61, which is C3, whatever lies between; a single
  // step from the default stops at Off first, while five steps go straight past it. Going down, 3
  // - 10 clamps to 0.
  struct Case {
    int base, step, next;
  } cases[] = {
      {0, 1, 1},     {1, 1, 61},    {0, 5, 61},  {2, -1, 1},   {1, -1, 0},  {0, -1, -1},  // Off, C3 and back
      {61, 3, 64},   {127, 5, 128}, {128, 1, -1}, {3, -10, 0}, {61, 0, -1}, {-1, 4, -1},  // clamps, no change
  };
  for (const Case& c : cases) EXPECT_EQ(keys_root_turn(c.base, c.step), c.next) << c.base << " " << c.step;
}

TEST(KeysKey, KnobValuesFollowThePadsTuning) {
  // C major stored (pitch 3 from A), heard on a pad tuned +2: D major, value 3
  EXPECT_EQ(keys_key_value(1, 3, 1, 2), 3);
  // Values 1 to 12 are the major keys from C and 13 to 24 the minor ones. A is nine semitones
  // above C, so A minor is 13 + 9 = 22.
  EXPECT_EQ(keys_key_value(1, 0, 2, 0), 22);  // A minor
  // The stored pitch 11 counts from A; tuned down one it is 10, seven semitones above C, hence 7 +
  // 1 = 8.
  EXPECT_EQ(keys_key_value(1, 11, 1, -1), 8);  // G# major down one: G
  EXPECT_EQ(keys_key_value(0, 3, 1, 0), 0);
  // Pitches run from 0 to 11, so 12 is treated as no key.
  EXPECT_EQ(keys_key_value(1, 12, 1, 0), 0);
  // The ends don't wrap: a turn past 24 or below 0 reports no change. From 12, B major, the next
  // value up is 13, C minor.
  EXPECT_EQ(keys_key_turn(24, 1), -1);
  EXPECT_EQ(keys_key_turn(0, -1), -1);
  EXPECT_EQ(keys_key_turn(12, 1), 13);
}

TEST(KeysKey, DMinorOnAPadTunedUpTwoIsStoredAsCMinor) {
  int heard, mode, stored;
  // The reverse of the mapping above: 15 is the third minor key, D, heard as pitch 5. Taking off
  // the pad's tuning of 2 leaves 3, the pitch to store.
  ASSERT_TRUE(keys_key_of_value(15, 2, &heard, &mode, &stored));  // D min
  EXPECT_EQ(heard, 5);
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(stored, 3);  // C
  ASSERT_TRUE(keys_key_of_value(1, -1, &heard, &mode, &stored));  // C maj heard, pad tuned down one
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(stored, 4);  // C#
  // Value 0 is Off and has no key to give, hence the false return.
  EXPECT_FALSE(keys_key_of_value(0, 0, &heard, &mode, &stored));
}

TEST(KeysLabel, Texts) {
  char t[16];
  // Brackets mark a root that comes from the default. The octave is note / 12 - 2, so a stored 2
  // is note 1, C#-2, and a stored 128 is note 127, G8.
  struct Case {
    int stored, default_root;
    const char* text;
  } roots[] = {{0, 60, "(C3)"}, {0, -1, "(Off)"}, {1, 60, "Off"}, {62, 60, "C#3"}, {2, 60, "C#-2"}, {128, 60, "G8"}};
  for (const Case& c : roots) {
    keys_root_text(c.stored, c.default_root, t, sizeof t);
    EXPECT_STREQ(t, c.text) << c.stored;
  }
  keys_key_text(15, t, sizeof t);
  EXPECT_STREQ(t, "D min");
  keys_key_text(1, t, sizeof t);
  EXPECT_STREQ(t, "C maj");
  keys_key_text(0, t, sizeof t);
  EXPECT_STREQ(t, "Off");
  EXPECT_EQ(keys_encoder_step(1), 1);
  // The encoder value is a 7-bit two's complement number: 127 is -1 and 64 is the largest step
  // down.
  EXPECT_EQ(keys_encoder_step(127), -1);
  EXPECT_EQ(keys_encoder_step(64), -64);
  // a default value redraws when the default root changes
  EXPECT_NE(keys_redraw_key(0, 0, -1, 60), keys_redraw_key(0, 0, -1, -1));
  EXPECT_NE(keys_redraw_key(61, 3, 0, 60), keys_redraw_key(61, 3, 1, 60));
}

TEST(KeysLog, TheRootgetLineStopsBeforeItsEnd) {
  char line[400];
  keys_roots_line(line, sizeof line, 61, 0, 2, [](int pad) { return pad == 1 ? 61 : 0; });
  EXPECT_STREQ(line, "keys: rootget cur 61 | 0:0 1:61 2:0");
  // Five hundred pads can't fit in 400 bytes. The heading takes 21 characters, pads 0 to 9 six
  // each and later pads seven, so whole entries reach 396 characters at pad 54. The lower bound of
  // 388 catches a line that stops more than one entry early.
  keys_roots_line(line, sizeof line, 0, 0, 500, [](int) { return 128; });
  std::string s = line;
  EXPECT_LT(s.size(), 400u);
  EXPECT_GE(s.size(), 388u);
  EXPECT_EQ(s.find(" 128:"), std::string::npos);
}

TEST(KeysKeyboard, NotesPlayThePadFromItsRoot) {
  // A tune is the note minus the root: 64 - 60 = 4. With slices on and a count from 2 to 8191, the
  // same difference picks a slice, and one outside 0 to count - 1 is silent. A count of 1 or of
  // 8192 falls back to tuning. A pad without a root is kept as it is.
  struct Case {
    int note, stored, default_root, slices_on, slices;
    keys_map_action action;
    int value;
  } cases[] = {
      {64, 61, -1, 1, 0, kKeysTune, 4},    {48, 61, -1, 1, 0, kKeysTune, -12}, {64, 0, 60, 1, 0, kKeysTune, 4},
      {64, 0, -1, 1, 0, kKeysKeep, 0},     {64, 1, 60, 1, 0, kKeysKeep, 0},    {64, -1, 60, 1, 0, kKeysKeep, 0},
      {67, 61, -1, 1, 8, kKeysSlice, 7},   {68, 61, -1, 1, 8, kKeysSilent, 0}, {59, 61, -1, 1, 8, kKeysSilent, 0},
      {67, 61, -1, 0, 8, kKeysTune, 7},    {67, 61, -1, 1, 1, kKeysTune, 7},   {60, 61, -1, 1, 8191, kKeysSlice, 0},
      {60, 61, -1, 1, 8192, kKeysTune, 0},
  };
  for (const Case& c : cases) {
    keys_mapping m = keys_map_note(c.note, c.stored, c.default_root, c.slices_on, c.slices);
    EXPECT_EQ(m.action, c.action) << c.note << " " << c.stored << " " << c.slices;
    // The value carries no meaning for keep and silent, so it isn't compared for them.
    if (m.action == c.action && c.action != kKeysKeep && c.action != kKeysSilent) {
      EXPECT_EQ(m.value, c.value) << c.note;
    }
  }
  EXPECT_TRUE(keys_keyboard_source(1));
  EXPECT_TRUE(keys_keyboard_source(0x7FFFFFF6));
  EXPECT_TRUE(keys_keyboard_source(-5));
  // The accepted ids are not one plain range: 0x7FFFFFF6 passes while 0x7FFFFFF0 and 0x7FFFFFFA,
  // on either side of it, don't.
  EXPECT_FALSE(keys_keyboard_source(0x7FFFFFFA));
  EXPECT_FALSE(keys_keyboard_source(0x7FFFFFF0));
}

// While one thread's note call holds the swapped entry, another thread reads the mapped pad;
// afterwards the entry is back, unless the stock wrote it meanwhile.
TEST(KeysKeyboard, TheNoteTableEntryComesBackAfterTheCall) {
  struct Shared {
    int32_t entry = 5;
    // Phase 1 says the call is in progress and 2 that the other thread has finished, which forces
    // its read and write to fall inside the call.
    std::atomic<int> phase{0};
    int32_t seen = -1;
    int32_t write = -1;
  };
  // -1 stands for no write; 77 is the value the other thread stores while the entry is swapped.
  for (int32_t write : {-1, 77}) {
    Shared s;
    s.write = write;
    std::thread other([&] {
      while (s.phase.load() != 1) std::this_thread::yield();
      // The entry is a plain integer shared between threads, so it is read and written with atomic
      // builtins to avoid a data race.
      s.seen = __atomic_load_n(&s.entry, __ATOMIC_ACQUIRE);
      if (s.write >= 0) __atomic_store_n(&s.entry, s.write, __ATOMIC_RELEASE);
      s.phase.store(2);
    });
    int r = keys_with_entry(&s.entry, 12, [](void* arg) {
      auto* sh = static_cast<Shared*>(arg);
      sh->phase.store(1);
      while (sh->phase.load() != 2) std::this_thread::yield();
      return 42;
    }, &s);
    other.join();
    EXPECT_EQ(r, 42);
    EXPECT_EQ(s.seen, 12);
    // An unconditional restore would put 5 back over the newer 77; the old value may return only
    // if nobody has written since the swap.
    EXPECT_EQ(s.entry, write >= 0 ? 77 : 5);
  }
}

TEST(KeysProbe, TheRingKeepsOrderAndCountsWhatItLoses) {
  static keys_probe_ring ring;
  for (int i = 0; i < kKeysProbeSlots; i++) ASSERT_TRUE(keys_probe_put(&ring, 1, 7, &i, sizeof i));
  int extra = -1;
  EXPECT_FALSE(keys_probe_put(&ring, 1, 7, &extra, sizeof extra));
  EXPECT_EQ(ring.lost, 1u);
  keys_probe_slot slot;
  for (int i = 0; i < kKeysProbeSlots; i++) {
    ASSERT_TRUE(keys_probe_take(&ring, &slot));
    int v;
    memcpy(&v, slot.data, sizeof v);
    EXPECT_EQ(v, i);
  }
  EXPECT_FALSE(keys_probe_take(&ring, &slot));
  // two writers and the reader at once: each writer's entries come out in its order
  static keys_probe_ring busy;
  std::atomic<bool> done{false};
  auto writer = [](int64_t tid) {
    // A put that finds the ring full is dropped and counted, so a writer's numbers may come out
    // with gaps but must still rise.
    for (int i = 0; i < 5000; i++) keys_probe_put(&busy, 2, tid, &i, sizeof i);
  };
  std::thread a(writer, 1), b(writer, 2);
  // The array is indexed by thread id, 1 or 2; element 0 is unused.
  int taken = 0, last[3] = {-1, -1, -1};
  bool ordered = true;
  std::thread reader([&] {
    keys_probe_slot got;
    for (;;) {
      // The flag is read before draining. Read afterwards, it could turn true just after the ring
      // looked empty, and entries put in between would be missed.
      bool finished = done.load();
      while (keys_probe_take(&busy, &got)) {
        int v;
        memcpy(&v, got.data, sizeof v);
        ordered &= v > last[got.tid];
        last[got.tid] = v;
        taken++;
      }
      if (finished) return;
      std::this_thread::yield();
    }
  });
  a.join();
  b.join();
  // Set after both writers have joined, so the reader's final drain sees every entry they managed
  // to put.
  done.store(true);
  reader.join();
  EXPECT_TRUE(ordered);
  EXPECT_EQ(taken + int(busy.lost), 10000);
}

}  // namespace

namespace {

TEST(KeysRecord, TagsNameTheirNoteAndOnlyMatchingChecksCount) {
  // The first byte is the note plus one, so two zero bytes are never a tag; the second is the
  // first xor the mask. The value 129 below has a matching check but is still refused, because it
  // would name note 128.
  uint8_t t[2];
  for (int note : {0, 36, 127}) {
    ASSERT_EQ(keys_rec_tag(note, t), 1);
    EXPECT_EQ(t[0], note + 1);
    EXPECT_EQ(keys_rec_untag(t), note);
  }
  EXPECT_EQ(keys_rec_tag(-1, t), 0);
  EXPECT_EQ(keys_rec_tag(128, t), 0);
  const uint8_t untagged[2] = {0, 0}, wrong_check[2] = {37, 37}, past[2] = {129, uint8_t(129 ^ kKeysRecTagMask)};
  EXPECT_EQ(keys_rec_untag(untagged), -1);
  EXPECT_EQ(keys_rec_untag(wrong_check), -1);
  EXPECT_EQ(keys_rec_untag(past), -1);
}

// Variation blocks: mask bytes, then a byte per kind (0 the tune, 15 the slice).
struct block {
  // Two mask bytes cover 16 kinds, and the byte of kind k sits at 2 + k.
  uint8_t b[18] = {};
};
block tuned(int semitones) {
  block x;
  x.b[0] = 1;
  // Semitones are stored with 120 added so that negative tunes fit an unsigned byte: 4 becomes
  // 124.
  x.b[2] = uint8_t(semitones + 120);
  return x;
}
block sliced(int slice) {
  block x;
  // Kind 15 is the top bit of the second mask byte, and its value lies at 2 + 15 = 17.
  x.b[1] = 0x80;
  x.b[17] = uint8_t(slice);
  return x;
}

TEST(KeysRecord, ToneEqualityLooksAtTuneAndSliceOnly) {
  block a = tuned(4), b = tuned(4);
  b.b[5] = 9;  // another kind's byte
  EXPECT_TRUE(keys_same_tone(a.b, b.b));
  EXPECT_FALSE(keys_same_tone(tuned(4).b, tuned(7).b));
  // A tune of 0 that is present differs from no tune at all, so the mask bits count as well as the
  // values.
  EXPECT_FALSE(keys_same_tone(tuned(0).b, block{}.b));
  EXPECT_TRUE(keys_same_tone(sliced(3).b, sliced(3).b));
  EXPECT_FALSE(keys_same_tone(sliced(3).b, sliced(4).b));
}

struct ticks {
  std::vector<int64_t> taken;
};
int taken_at(int64_t tick, void* arg) {
  for (int64_t t : static_cast<ticks*>(arg)->taken)
    if (t == tick) return 1;
  return 0;
}

TEST(KeysRecord, ACollidingToneMovesToTheNearestFreeTick) {
  // The bound is exclusive and 0 means none. From 99 with bound 100 there is no room ahead, so the
  // search steps back to 98. With 100 to 116 taken, all 16 forward steps fail and 99 is chosen.
  // When nothing is free the start comes back unchanged, so the caller can still get a taken tick.
  struct Case {
    const char* what;
    int64_t start, bound;
    std::vector<int64_t> taken;
    int64_t tick;
  } cases[] = {
      {"free", 100, 0, {}, 100},
      {"one tick on", 100, 0, {100}, 101},
      {"past several", 100, 0, {100, 101, 102}, 103},
      {"at the end bound: backward", 99, 100, {99}, 98},
      {"forward limit 16, then back", 100, 0, {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114,
                                               115, 116}, 99},
      {"not below 0", 0, 1, {0}, 0},
      {"nothing free: start", 2, 3, {0, 1, 2}, 2},
  };
  for (Case& c : cases) {
    ticks t{c.taken};
    EXPECT_EQ(keys_free_tick(c.start, c.bound, taken_at, &t), c.tick) << c.what;
  }
}

// The walks over the stock's own containers, laid out as libstdc++ lays out ours: an event set
// ordered by tick, and the record writer's map from lists to their pending sets.
struct rec_event {
  int64_t tick;
  uint8_t kind, flag, varkind, reserved;
  float velocity;
  uint8_t tone[18];
  uint8_t tag[2];
  float value;
  int64_t length;
  uint8_t note, more[7];
};
// If the layout constants and this struct drift apart the build stops here, before the raw walks
// could read wrong offsets.
static_assert(sizeof(rec_event) == stock_layout::ev_size && offsetof(rec_event, tone) == stock_layout::ev_varmask &&
              offsetof(rec_event, note) == stock_layout::ev_note);
// Ordering by tick alone leaves events of one tick as neighbours in the multiset, whatever their
// note or tone.
struct by_tick {
  bool operator()(const rec_event& a, const rec_event& b) const { return a.tick < b.tick; }
};
rec_event tuned(int64_t tick, int note, int tune) {
  rec_event e{};
  e.tick = tick, e.kind = 3, e.note = uint8_t(note), e.velocity = 0.5f;
  e.tone[0] = 1, e.tone[2] = uint8_t(tune + 120);
  return e;
}

TEST(KeysRecord, OnlyAnotherToneOfTheNoteAtTheTickCollides) {
  std::multiset<rec_event, by_tick> events;
  for (int64_t t = 0; t < 200; t += 10) events.insert(tuned(t, 40, 0));  // a tree of some depth
  events.insert(tuned(100, 36, 0));
  events.insert(tuned(100, 36, 5));
  events.insert(tuned(120, 36, 5));
  auto set = uintptr_t(&events);
  // At tick 100 note 36 has tunes 0 and 5, so a probe with tune 5 still collides with the 0; at
  // 120 its own tune stands alone and doesn't.
  struct Case {
    const char* what;
    int64_t tick;
    int note, tune;
    int collides;
  } cases[] = {{"another tune of the note", 100, 36, 7, 1}, {"its own tone beside another", 100, 36, 5, 1},
               {"its own tone alone", 120, 36, 5, 0},    {"another note", 100, 37, 7, 0},
               {"another tick", 101, 36, 7, 0},          {"past the last event", 500, 36, 7, 0}};
  for (const Case& c : cases) {
    rec_event probe = tuned(c.tick, c.note, c.tune);
    EXPECT_EQ(keys_tick_collides(set, c.tick, c.note, probe.tone), c.collides) << c.what;
  }
  std::multiset<rec_event, by_tick> none;
  // The tick searched for is the argument, 100; the probe event supplies just its tone.
  EXPECT_EQ(keys_tick_collides(uintptr_t(&none), 100, 36, tuned(0, 0, 7).tone), 0);
}

TEST(KeysRecord, TheWriterMapGivesEachListItsPendingSet) {
  struct writer {
    const void* vtable;
    std::map<uintptr_t, uintptr_t> pending;
  } w{nullptr, {}};
  // The lookup gets a bare address, so the map must sit at the same offset here as the layout
  // constant says.
  ASSERT_EQ(uintptr_t(&w.pending) - uintptr_t(&w), stock_layout::recwriter_map);
  EXPECT_EQ(keys_pending_set(uintptr_t(&w), 0x5000), 0u) << "an empty map";
  // The 40 keys run from 0x1000 to 0x3700 and each value is its key plus one, so returning a key
  // by mistake would show. 0x2750 falls between two keys and must give 0, not a neighbour's set.
  for (uintptr_t k = 0x1000; k < 0x1000 + 40 * 0x100; k += 0x100) w.pending[k] = k + 1;
  EXPECT_EQ(keys_pending_set(uintptr_t(&w), 0x1000), 0x1001u);
  EXPECT_EQ(keys_pending_set(uintptr_t(&w), 0x2700), 0x2701u);
  EXPECT_EQ(keys_pending_set(uintptr_t(&w), 0x2750), 0u);
}

}  // namespace
