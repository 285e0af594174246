// Mute Type Event: what each veneer leaves for the stock, which notes the pad-note wrap drops, and
// the veneers' shapes.
#include "tracks/padevmute.h"

#include <gtest/gtest.h>

#include "core/a64.h"

namespace {

// Flag set, but neither class A nor class B, with no count, route or second object. It also serves
// as an owner that is of neither class.
constexpr padevmute_object kOther{PEM_OTHER, 1, 0, 0, 0};
// The defaults describe an object with nothing counting, no route and no muted second, so each
// case names only the fields that matter to it.
padevmute_object object(int cls, int flag, uint32_t count = 0, int route = 0, int second = 0) {
  return {cls, flag, count, route, second};
}

}  // namespace

// With Audio, the flag passes through except on a counting class A object, where 3 gives 0 but
// 0x80000000 does not count as counting. The ramp sites also give 1 for a clear flag when the
// route is 2 and the second object is muted. With Event, voice and ramp give 0, while the mix
// sites give 0 only for class A or B or a clear flag.
TEST(PadEventMute, EachSiteLeavesItsValue) {
  // These differ only in class and are used both as the object itself and as the owner in the mix
  // reset cases.
  const padevmute_object a = object(PEM_CLASS_A, 1), b = object(PEM_CLASS_B, 1);
  struct {
    const char* what;
    int site, event;
    padevmute_object o;
    const padevmute_object* owner;
    int want;
  } cases[] = {
      {"voice Event", PEM_VOICE, 1, a, nullptr, 0},
      {"voice Audio flag", PEM_VOICE, 0, kOther, nullptr, 1},
      {"voice Audio clear", PEM_VOICE, 0, object(PEM_CLASS_A, 0, 5), nullptr, 0},
      {"voice Audio A counting", PEM_VOICE, 0, object(PEM_CLASS_A, 1, 3), nullptr, 0},
      {"voice Audio A, only bit 31", PEM_VOICE, 0, object(PEM_CLASS_A, 1, 0x80000000u), nullptr, 1},
      {"voice Audio B counting", PEM_VOICE, 0, object(PEM_CLASS_B, 1, 3), nullptr, 1},
      {"ramp Event", PEM_RAMP, 1, object(PEM_CLASS_A, 1, 0, 2, 1), nullptr, 0},
      {"ramp Audio flag", PEM_RAMP, 0, kOther, nullptr, 1},
      {"ramp Audio routed, second muted", PEM_RAMP, 0, object(PEM_OTHER, 0, 0, 2, 1), nullptr, 1},
      {"ramp Audio routed elsewhere", PEM_RAMP, 0, object(PEM_OTHER, 0, 0, 1, 1), nullptr, 0},
      {"ramp Audio routed, second open", PEM_RAMP, 0, object(PEM_OTHER, 0, 0, 2, 0), nullptr, 0},
      {"ramp reset as ramp", PEM_RAMPRESET, 0, object(PEM_OTHER, 0, 0, 2, 1), nullptr, 1},
      {"ramp reset Event", PEM_RAMPRESET, 1, object(PEM_OTHER, 1, 0, 2, 1), nullptr, 0},
      {"mix Event A", PEM_MIX, 1, a, nullptr, 0},
      {"mix Event B", PEM_MIX, 1, b, nullptr, 0},
      {"mix Event other", PEM_MIX, 1, kOther, nullptr, 1},
      {"mix Audio A counting", PEM_MIX, 0, object(PEM_CLASS_A, 1, 1), nullptr, 0},
      {"mix Audio B", PEM_MIX, 0, b, nullptr, 1},
      {"mix reset Audio", PEM_MIXRESET, 0, kOther, &a, 1},
      {"mix reset Event, owner A", PEM_MIXRESET, 1, kOther, &a, 0},
      {"mix reset Event, owner B", PEM_MIXRESET, 1, kOther, &b, 0},
      {"mix reset Event, owner other", PEM_MIXRESET, 1, kOther, &kOther, 1},
      {"mix reset Event, no owner", PEM_MIXRESET, 1, kOther, nullptr, 1},
      {"mix reset Event, flag clear", PEM_MIXRESET, 1, object(PEM_OTHER, 0), &kOther, 0},
  };
  // The case's text is printed on a mismatch, since the loop's line alone would not tell which row
  // failed.
  for (const auto& c : cases) EXPECT_EQ(padevmute_value(c.site, c.event, c.o, c.owner), c.want) << c.what;
}

TEST(PadEventMute, MuteFadeValues) {
  // Each of the other three differs from holding in one field: the route is 1, the count has only
  // bit 31, or the class is B. Together they show that Audio stops the fade only when all three
  // conditions hold.
  const padevmute_object holding = object(PEM_CLASS_A, 0, 1, 2), other_route = object(PEM_CLASS_A, 0, 1, 1),
                         idle = object(PEM_CLASS_A, 0, 0x80000000u, 2), b = object(PEM_CLASS_B, 0, 1, 2);
  // The counter is compared as unsigned against the middle of its range: 0x80000000 still gives 1,
  // and 0x80000001 gives 0 even with Event and the fade bit set.
  struct {
    const char* what;
    int event, fade;
    uint32_t counter;
    const padevmute_object* owner;
    int want;
  } cases[] = {
      {"no fade", 0, 0, 10, nullptr, 0},
      {"fade bit 1 only", 1, 2, 10, nullptr, 0},
      {"counter past the middle", 1, 1, 0x80000001u, nullptr, 0},
      {"counter at the middle", 1, 1, 0x80000000u, nullptr, 1},
      {"Event", 1, 1, 10, &holding, 1},
      {"Audio, A holding through its program", 0, 1, 10, &holding, 0},
      {"Audio, A routed elsewhere", 0, 1, 10, &other_route, 1},
      {"Audio, A not holding", 0, 1, 10, &idle, 1},
      {"Audio, B", 0, 1, 10, &b, 1},
      {"Audio, no owner", 0, 1, 0, nullptr, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(mutefade_value(c.event, c.fade, c.counter, c.owner), c.want) << c.what;
}

TEST(PadEventMute, TheNoteWrapDropsMutedPadsOnlyWithEvent) {
  // The note's values are, in order, the note number, its pad, the length of the program's pad
  // list, the mute byte, the silenced take flag and the Mute Type. A silenced take pad is dropped
  // with Audio too, but a note of -1 is not dropped even with both mutes set.
  struct {
    const char* what;
    padevmute_note n;
    int drops;
  } cases[] = {
      {"Event, muted pad", {40, 4, 128, 1, 0, 1}, 1},
      {"Audio, muted pad", {40, 4, 128, 1, 0, 0}, 0},
      {"Event, open pad", {40, 4, 128, 0, 0, 1}, 0},
      {"Event, mute byte without bit 0", {40, 4, 128, 2, 0, 1}, 0},
      {"no note", {-1, 4, 128, 1, 1, 1}, 0},
      {"silenced take pad, Audio", {40, 4, 128, 0, 1, 0}, 1},
      {"pad past the program's list", {40, 20, 16, 1, 0, 1}, 0},
      {"no pad for the note", {40, -1, 128, 1, 0, 1}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(padevmute_drops(c.n), c.drops) << c.what;
}

// Every site's veneer starts with the stock load, stays within 28 words, and is refused for a
// load of another form or with registers it would overwrite.
TEST(PadEventMute, VeneerShapes) {
  // The addresses are made up, which is enough here because the words are only inspected and never
  // run.
  const padevmute_layout l{0x1000, 0x2000, 0x3000, 96, 60, 72, 64, 0, 44, 24};
  uint32_t words[kPadevmuteBufferWords];
  int back = -1;
  // The site numbers run from 0 to PEM_SITES - 1, so a new site added before PEM_SITES is covered
  // without a change here.
  for (int site = 0; site < PEM_SITES; site++) {
    const uint32_t load = emit_ldrb_imm(9, 0, 96);
    int n = padevmute_veneer(site, load, l, words, &back);
    ASSERT_GT(n, 0) << site;
    EXPECT_LE(n, kPadevmuteMaxWords) << site;
    EXPECT_EQ(words[0], load) << site;
    // At least one word of the veneer's own has to stand between the stock load at index 0 and the
    // branch back.
    EXPECT_GT(back, 1) << site;
    EXPECT_LT(back, n) << site;
  }
  // The loop above accepted this site with a byte load from x0 into w9. Each refusal below changes
  // one thing from that, so the -1 belongs to that change.
  EXPECT_EQ(padevmute_veneer(PEM_MIX, emit_ldr_w_imm(9, 0, 96), l, words, &back), -1) << "not a byte load";
  // The load runs first, so with x9 as both base and destination the object's address would be
  // gone before its other fields could be read.
  EXPECT_EQ(padevmute_veneer(PEM_MIX, emit_ldrb_imm(9, 9, 96), l, words, &back), -1) << "base overwritten";
  EXPECT_EQ(padevmute_veneer(PEM_MIX, emit_ldrb_imm(16, 0, 96), l, words, &back), -1) << "x16 is the veneer's";
  EXPECT_EQ(padevmute_veneer(PEM_MIX, emit_ldrb_imm(9, 17, 96), l, words, &back), -1) << "x17 is the veneer's";
  // PEM_SITES is one past the last site. The load is an accepted one, so the site number alone is
  // refused.
  EXPECT_EQ(padevmute_veneer(PEM_SITES, emit_ldrb_imm(9, 0, 96), l, words, &back), -1);
}
