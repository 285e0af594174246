// Pad Mix's model and insert-slot functions over stock objects laid out as the stock build lays
// them out: programs with insert chains and parameter owners, effects with class entries, the
// program holder behind the Knob FX object, a project of drum tracks.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "core/padroute.h"
#include "core/peek.h"
#include "core/teardown.h"
#include "mixer/fxdump.h"
#include "mixer/knobfx/knobfx.h"
#include "mixer/padmix/padmix.h"
#include "mixer/padmix/padmix_state.h"
#include "padmix_world.h"

using namespace padmix_world;

// With a keys track selected neither the Pad nor the Track level resolves, and a refresh publishes
// an empty record with a gain of -1. The same calls succeed once a drum track is selected, which
// shows that the program's kind decides and not the level.
TEST(PadmixModel, StripsResolveOnlyOverDrumPrograms) {
  world w;
  uintptr_t keys = w.add_track("Keys", false);
  w.select(keys);
  strip_target t;
  for (int level : {PM_PAD, PM_TRACK}) {
    EXPECT_EQ(padmix_strip_resolve(level, &t), 0) << level;
  }
  // padmix_refresh takes the level from the shared state, so the level is stored first;
  // padmix_view_copy then hands out the record that refresh made.
  padmix_st().level.store(PM_TRACK);
  padmix_refresh();
  padmix_view v;
  padmix_view_copy(&v);
  EXPECT_EQ(v.slot_count, 0);
  EXPECT_STREQ(v.title, "");
  EXPECT_EQ(v.gain, -1.0f);

  uintptr_t drums = w.add_track("Drums", true);
  w.select(drums);
  ASSERT_EQ(padmix_strip_resolve(PM_TRACK, &t), 1);
  EXPECT_EQ(t.target, 257);
  // The bases are the parameter ids of slot 0. An effect for slot s is written at select_base + s:
  // FreeSlotsAndLoads below sees 321 for slot 1, and SlotCopies sees 326 as the switch of slot 0.
  EXPECT_EQ(t.select_base, 320);
  EXPECT_EQ(t.enable_base, 326);
  EXPECT_EQ(t.volume_param, 7);
  EXPECT_EQ(t.owner, t.program + L::program_owner);
  w.pad = 21;
  ASSERT_EQ(padmix_strip_resolve(PM_PAD, &t), 1);
  EXPECT_EQ(t.target, 21);
  EXPECT_EQ(t.select_base, 1105);
  EXPECT_EQ(t.enable_base, 1146);
  EXPECT_EQ(t.volume_param, 518);
  EXPECT_EQ(t.chain, w.instr_of(21) + L::instr_inserts);
  w.pad = -1;
  EXPECT_EQ(padmix_strip_resolve(PM_PAD, &t), 0) << "no current pad";
}

// The focus is checked against the count when it is read: 5 with two submixes answers 0, while the
// stored 5 stays. Code that needs a usable index has to go through padmix_submix_focus() and not
// through the raw field.
TEST(PadmixModel, SubmixFocusPastTheCountReadsAsTheFirst) {
  world w;
  w.add_submixes(2);
  padmix_st().submix_focus.store(5);
  EXPECT_EQ(padmix_submix_focus(), 0);
  strip_target t;
  ASSERT_EQ(padmix_strip_resolve(PM_SUBMIX, &t), 1);
  EXPECT_EQ(t.program, w.submixes[0].at());
  EXPECT_EQ(padmix_st().submix_focus.load(), 5) << "not rewritten";
  char title[48];
  padmix_strip_title(PM_SUBMIX, &t, title, sizeof title);
  EXPECT_STREQ(title, "Submix 1");
  padmix_st().submix_focus.store(1);
  // The target still points at the first submix, so it is resolved again after the focus moves;
  // the name below is keyed by the new program.
  padmix_strip_resolve(PM_SUBMIX, &t);
  w.bus_names[t.program] = "Drum Bus";
  padmix_strip_title(PM_SUBMIX, &t, title, sizeof title);
  EXPECT_STREQ(title, "Sub2 Drum Bus");
  // A bus name equal to the default title is not prefixed, or the strip would read "Sub2 Submix
  // 2".
  w.bus_names[t.program] = "Submix 2";
  padmix_strip_title(PM_SUBMIX, &t, title, sizeof title);
  EXPECT_STREQ(title, "Submix 2");
}

// Titles number a track by its place in the project, so the third track is 03 whatever its name
// says. An empty name, or "Track " followed only by digits, gives way to the plain numbered title.
// "Track 7b" and "Track " do not fit that pattern and are kept behind "T03".
TEST(PadmixModel, TitlesAndSlotLabels) {
  world w;
  std::vector<uintptr_t> tracks;
  for (int i = 0; i < 3; i++) tracks.push_back(w.add_track("Track 1", true));
  struct {
    const char* name;
    const char* title;
  } cases[] = {
      {"Track 7", "Track 03"}, {"Track 7b", "T03 Track 7b"}, {"", "Track 03"},
      {"Track ", "T03 Track "}, {"Kick Loop", "T03 Kick Loop"},
  };
  w.select(tracks[2]);
  strip_target t;
  padmix_strip_resolve(PM_TRACK, &t);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    w.rename(tracks[2], c.name);
    char title[48];
    padmix_strip_title(PM_TRACK, &t, title, sizeof title);
    EXPECT_STREQ(title, c.title);
  }
  // Pads count from 0 in banks of sixteen: 17 / 16 = 1 is bank B and 17 % 16 = 1 is its second
  // pad, hence B02.
  w.pad = 17;
  padmix_strip_resolve(PM_PAD, &t);
  char text[48];
  padmix_strip_title(PM_PAD, &t, text, sizeof text);
  EXPECT_STREQ(text, "B02 Snare");
  w.pad_names.clear();
  padmix_strip_title(PM_PAD, &t, text, sizeof text);
  EXPECT_STREQ(text, "Pad B02");
  padmix_slot_label(PM_PAD, &t, 1, text, sizeof text);
  EXPECT_STREQ(text, "Slot 2 B02");
  padmix_slot_label(PM_TRACK, &t, 0, text, sizeof text);
  EXPECT_STREQ(text, "Slot 1 T03");
  // Other levels show the slot index plus one, but the input's rows are rotated: slot 0 goes last
  // and slot 2 sits in the second row, so its label says 2 and not 3.
  padmix_slot_label(PM_INPUT, &t, 2, text, sizeof text);
  EXPECT_STREQ(text, "Slot 2 Input");
  padmix_slot_label(PM_MASTER, &t, 3, text, sizeof text);
  EXPECT_STREQ(text, "Slot 4 Master");
  padmix_strip_title(PM_MASTER, &t, text, sizeof text);
  EXPECT_STREQ(text, "Master");
  padmix_strip_title(PM_INPUT, &t, text, sizeof text);
  EXPECT_STREQ(text, "Input");
}

// Fifteen tracks and a pending new one give the title "Track 16+", the count plus one, with no
// slots since there is no program behind the strip yet.
TEST(PadmixModel, NewTrackPseudoStripOnlyBelowSixteen) {
  world w;
  for (int i = 0; i < 15; i++) w.add_track("Track 1", true);
  padmix_st().level.store(PM_TRACK);
  padmix_st().new_track_pending.store(1);
  padmix_refresh();
  padmix_view v;
  padmix_view_copy(&v);
  EXPECT_STREQ(v.title, "Track 16+");
  EXPECT_EQ(v.slot_count, 0);
  int before = padmix_st().refresh_count.load();
  // Nothing changed since the last refresh, yet it still counts: refresh_count tells how many
  // refreshes ran, not how many differed.
  padmix_refresh();
  EXPECT_EQ(padmix_st().refresh_count.load(), before + 1);
}

// On both builds' chain places: stock 1.3.0 keeps a program's chain elsewhere.
class PadmixModelChain : public testing::TestWithParam<size_t> {};
INSTANTIATE_TEST_SUITE_P(Builds, PadmixModelChain,
                         testing::Values(L::build_current.program_inserts, L::build_130.program_inserts));

// Builds a four-slot chain with a switched-off Delay in slot 0 and a Color Comp in slot 2, then
// reads both back through the published record. The chain's place comes from the test parameter,
// so a reader with one fixed offset would fail on one of the two builds.
TEST_P(PadmixModelChain, TrackRecordCarriesLevelsSlotsAndColorCompBypass) {
  world w(GetParam());
  uintptr_t t = w.add_track("Track 1", true);
  w.select(t);
  uintptr_t program = w.program_of(t);
  w.set_volume(program, 0.5f);
  w.chain_count(w.chain_of(program), 4);
  w.load(w.chain_of(program), 0, fx_kind::delay);
  w.load(w.chain_of(program), 2, fx_kind::color_comp_lower);
  w.disable(w.chain_of(program), 0);
  padmix_st().level.store(PM_TRACK);
  padmix_refresh();
  padmix_view v;
  padmix_view_copy(&v);
  EXPECT_EQ(v.slot_count, 4);
  EXPECT_FLOAT_EQ(v.volume, 0.5f);
  EXPECT_GT(v.gain, 0.0f);
  EXPECT_EQ(v.slots[0].present, 1);
  EXPECT_EQ(v.slots[0].enabled, 0);
  EXPECT_STREQ(v.slots[0].name, "Delay");
  EXPECT_EQ(v.slots[1].present, 0);
  EXPECT_STREQ(v.slots[2].name, "Color Comp.");
  EXPECT_EQ(v.slots[2].enabled, 1);
  // The Color Comp was loaded last, so it is the back of the effects list. Its slot stays switched
  // on in the chain; the record shows it off because of the effect's own parameter 5.
  w.effects.back().values[5] = 0.9f;  // bypassed
  padmix_refresh();
  padmix_view_copy(&v);
  EXPECT_EQ(v.slots[2].enabled, 0) << "a bypassed 'CCmp' shows off";
  // A volume out of range is reported as unknown, -1, and not clamped to 1.
  w.set_volume(program, 1.5f);
  padmix_refresh();
  padmix_view_copy(&v);
  EXPECT_EQ(v.volume, -1.0f) << "outside 0..1";
}

// Follows the input strip through a chain that is too short, the rotated rows, and the override
// that stands in for the stock on/off state for less than 1000 ms after a toggle.
TEST(PadmixModel, InputRowsRotateAndTheOverrideGoesStale) {
  world w;
  uintptr_t chain = w.chain_of(w.input.at());
  w.chain_count(chain, 3);
  w.load(chain, 0, fx_kind::pad_fx);
  padmix_st().level.store(PM_INPUT);
  padmix_refresh();
  padmix_view v;
  padmix_view_copy(&v);
  EXPECT_EQ(v.slot_count, 0) << "three slots show no rows";
  EXPECT_STREQ(v.title, "");

  w.chain_count(chain, 4);
  w.load(chain, 2, fx_kind::delay);
  // The stock state is off and the override says on, so inputs_on shows which of the two the
  // record was built from.
  w.set_on(chain, 0);
  padmix_inputs_override(1);
  // The limit is exact: at 999 ms the override still counts, and the one millisecond added further
  // down makes it 1000 and drops it.
  w.clock += 999;
  padmix_refresh();
  padmix_view_copy(&v);
  ASSERT_EQ(v.slot_count, 3);
  EXPECT_EQ(v.slots[0].present, 0);
  EXPECT_STREQ(v.slots[1].name, "Delay");
  EXPECT_STREQ(v.slots[2].name, "");
  EXPECT_STREQ(v.slots[3].name, "Pad FX") << "slot 0 goes last";
  EXPECT_EQ(v.inputs_on, 1) << "a young override shows";

  w.clock += 1;
  padmix_refresh();
  padmix_view_copy(&v);
  EXPECT_EQ(v.inputs_on, 0) << "a stale override is dropped";
  EXPECT_EQ(padmix_st().inputs_override_word.load(), 0u);
  // The flip returns the new state and changes the published record without a refresh, so the copy
  // that follows already shows it.
  EXPECT_EQ(padmix_view_flip_inputs(), 1) << "B2 turns the record over in place";
  padmix_view_copy(&v);
  EXPECT_EQ(v.inputs_on, 1);
  EXPECT_EQ(padmix_view_flip_inputs(), 0);

  // A toggle after a stale one shows at once; one stamped before the 32-bit millisecond clock
  // wraps still expires after it.
  padmix_inputs_override(1);
  w.clock += 5000;
  padmix_inputs_override(1);
  padmix_refresh();
  padmix_view_copy(&v);
  EXPECT_EQ(v.inputs_on, 1);
  w.clock = 0xffffff00;
  padmix_inputs_override(1);
  // The low 32 bits go from 0xffffff00 to 0x300. Unsigned subtraction gives 0x400, which is 1024
  // and past the limit; a plain "later than" comparison of the stamps would go wrong here.
  w.clock = 0x100000300;
  padmix_refresh();
  padmix_view_copy(&v);
  EXPECT_EQ(v.inputs_on, 0) << "1024 ms across the wrap";
}

// The controller is reached only through a setter that passes both checks, so each fault makes
// both functions, or the controller alone where only it is asked, answer 0.
TEST(PadmixModel, TheWriterNeedsItsClassAndItsControllersCommandManager) {
  world w;
  EXPECT_EQ(padmix_setter(), w.setter.at());
  EXPECT_EQ(padmix_controller(), w.controller.at());
  put(w.setter.at() + L::setter_commands, w.app.at());  // another manager: a stale setter
  EXPECT_EQ(padmix_setter(), 0u);
  EXPECT_EQ(padmix_controller(), 0u);
  // The right manager is put back first, so that the wrong class is the only reason left for the
  // refusal.
  put(w.setter.at() + L::setter_commands, w.services.at());
  put(w.setter.at(), w.app.at());  // not the setter's class
  EXPECT_EQ(padmix_controller(), 0u);
}

// The master strip shows four slots; effects in slots 4 to 7 are named in the "hidden" text
// instead.
TEST(PadmixModel, MasterHiddenNamesAreCutAt96Bytes) {
  world w;
  uintptr_t chain = w.chain_of(w.master.at());
  w.chain_count(chain, 8);
  for (int s = 4; s < 8; s++) w.load(chain, s, fx_kind::long_name);
  padmix_st().level.store(PM_MASTER);
  padmix_refresh();
  padmix_view v;
  padmix_view_copy(&v);
  EXPECT_EQ(v.slot_count, 4);
  const std::string name = "A Very Long Effect Name 123";
  // The full text is 8 + 4 x 27 + 3 x 2 = 122 bytes, well past the 95 that fit before the
  // terminator.
  const std::string full = "Hidden: " + name + ", " + name + ", " + name + ", " + name;
  EXPECT_EQ(std::string(v.hidden), full.substr(0, 95)) << "cut at 96 bytes with its terminator";
  w.chain_count(chain, 4);
  padmix_refresh();
  padmix_view_copy(&v);
  EXPECT_STREQ(v.hidden, "") << "four slots hide nothing";
}

// A stock name longer than the read is cut before a character the read would split.
TEST(PadmixModel, LongTrackNamesCutOnWholeCharacters) {
  world w;
  uintptr_t t = w.add_track("Track 1", true);
  std::string name = std::string(37, 'a') + "\xc3\xa9" + "\xc3\xa9tail";  // bytes 37..38 and 39..40
  w.rename(t, name.c_str());
  char out[40];
  // A 40-byte buffer leaves 39 bytes for text: 37 letters and one whole two-byte character.
  EXPECT_EQ(padmix_name_of(t, out, sizeof out), 39);
  EXPECT_EQ(std::string(out), name.substr(0, 39));
  char small[39];
  // With 38 bytes of room the cut would fall between the two bytes of that character, so the text
  // ends before it, at 37.
  EXPECT_EQ(padmix_name_of(t, small, sizeof small), 37) << "the split character goes";
  strip_target st;
  padmix_strip_resolve(PM_TRACK, &st);
  char title[48];
  padmix_strip_title(PM_TRACK, &st, title, sizeof title);
  // The title buffer has room for more than these 43 bytes, so the cut comes from the name read
  // and not from the title.
  EXPECT_EQ(std::string(title), "T01 " + name.substr(0, 39));
}

// An index without a text gets a printable answer and never a null pointer: "?" for a level name,
// an empty string for the effect labels and the Multi Select nouns.
TEST(PadmixModel, TextTable) {
  EXPECT_STREQ(padmix_level_name(4), "Ch. Mixer");
  EXPECT_STREQ(padmix_level_name(7), "?");
  const char* shown[] = {"", "Pad FX", "Flex Beat", "Color Comp.", "Knob FX", ""};
  const char* caps[] = {"", "PAD FX", "FLEX BEAT", "COLOR COMP.", "KNOB FX", ""};
  for (int k = 0; k < 6; k++) {
    EXPECT_STREQ(padmix_perf_label(k), shown[k]) << k;
    EXPECT_STREQ(padmix_perf_caps(k), caps[k]) << k;
  }
  EXPECT_STREQ(padmix_msel_noun(0), "Pads");
  EXPECT_STREQ(padmix_msel_noun(2), "Submixes");
  EXPECT_STREQ(padmix_msel_noun(3), "");
}

// No stock call once the system stops: the refresh leaves the record as it was, the readers
// answer their failure values and the loads write nothing.
TEST(PadmixModel, NothingReadOnceStopping) {
  pid_t child = fork();  // the stop flag never goes down again: raise it in a child of its own
  ASSERT_GE(child, 0);
  if (child) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's failures are above";
    return;
  }
  world w;
  uintptr_t t = w.add_track("Track 1", true), program = w.program_of(t);
  w.load(w.chain_of(program), 0, fx_kind::delay);
  padmix_st().level.store(PM_TRACK);
  padmix_refresh();
  int count = padmix_st().refresh_count.load();
  teardown_stop("test");
  padmix_refresh();
  padmix_view v;
  padmix_view_copy(&v);
  EXPECT_EQ(padmix_st().refresh_count.load(), count);
  EXPECT_STREQ(v.slots[0].name, "Delay") << "the last record stays";
  // Building a view directly gives an empty one, unlike padmix_refresh, which leaves the last
  // published record alone.
  padmix_build_view(&v);
  EXPECT_EQ(v.slot_count, 0);
  int made = w.made;
  EXPECT_EQ(padmix_track_find(program, 12), -1);
  EXPECT_EQ(padmix_track_fx(program, 0), 0u);
  EXPECT_EQ(padmix_track_get(program, 0, 1), -1.0f);
  char name[8];
  padmix_fx_name(w.make_effect(fx_kind::delay), name, sizeof name, nullptr);
  EXPECT_STREQ(name, "?");
  EXPECT_EQ(w.made, made) << "no effect described";
  // Cleared after the setup, so that the list holds only what the refused loads below might write.
  w.writes.clear();
  EXPECT_EQ(padmix_slot_copy(w.chain_of(program), 0, w.program_of(w.add_track("Track 1", true)), 1), -1);
  EXPECT_EQ(padmix_track_add(program, 12, 1), -1);
  EXPECT_TRUE(w.writes.empty());
  // Leaves at once with the failure state as exit code; returning would let the child carry on
  // with the rest of the test run beside its parent.
  _exit(testing::Test::HasFailure() ? 1 : 0);
}

// The Pad strip's group needs the stock parameter reader; Multi Select's pad owner needs a drum
// program.
TEST(PadmixModel, PadGroupAndPadOwnersNeedTheirStock) {
  world w;
  uintptr_t drums = w.add_track("Track 1", true);
  w.pad = 3;
  padmix_st().level.store(PM_PAD);
  padmix_refresh();
  padmix_view v;
  padmix_view_copy(&v);
  EXPECT_EQ(v.group, 8) << "0.25 x 32";
  w.stock.param_value = nullptr;
  padmix_refresh();
  padmix_view_copy(&v);
  EXPECT_EQ(v.group, -1) << "unknown, not group 0";
  // Both start at 1, so that the 0 expected after the refusal must have been written by the call.
  uintptr_t holder = 1, owner = 1;
  EXPECT_EQ(padmix_msel_objects(PM_PAD, 3, &holder, &owner), 1);
  EXPECT_EQ(holder, w.program_of(drums));
  w.select(w.add_track("Keys", false));
  EXPECT_EQ(padmix_msel_objects(PM_PAD, 3, &holder, &owner), 0);
  EXPECT_EQ(holder, 0u);
  EXPECT_EQ(padmix_drum_program(), 0u);
}

// A pick is passed on only if it names something that exists and is not already current. Pads run
// from 0 to 127, so 128 is ignored, and with three submixes index 3 is ignored too.
TEST(PadmixModel, PicksMoveTheStockFocus) {
  world w;
  uintptr_t a = w.add_track("Track 1", true), b = w.add_track("Track 1", true);
  w.select(a);
  padmix_pick(PM_TRACK, 1);
  EXPECT_EQ(w.selected_track, b);
  // Zeroed so that a second selection would be seen; track 0 still counts as the current one here.
  w.selected_track = 0;
  padmix_pick(PM_TRACK, 0);
  EXPECT_EQ(w.selected_track, 0u) << "already current";
  padmix_pick(PM_PAD, 40);
  EXPECT_EQ(w.pad, 40);
  padmix_pick(PM_PAD, 128);
  EXPECT_EQ(w.pad, 40);
  w.add_submixes(3);
  padmix_pick(PM_SUBMIX, 2);
  EXPECT_EQ(padmix_st().submix_focus.load(), 2);
  padmix_pick(PM_SUBMIX, 3);
  EXPECT_EQ(padmix_st().submix_focus.load(), 2);
  padmix_st().level.store(PM_TRACK);
  padmix_st().open.store(1);
  // The open page is at the Track level, so a Multi Select pick meant for pads must not move the
  // stock pad.
  padmix_msel_pick(PM_PAD, 3);
  EXPECT_EQ(w.pad, 40) << "not the Multi Select level";
  padmix_st().open.store(0);
}

// The search for a free slot runs from the top: with three slots and the last one taken it answers
// 1. Passing -1 to padmix_track_add asks for that search, a valid index replaces whatever is
// there, and other negative values are refused before anything is written.
TEST(PadmixApi, FreeSlotsAndLoads) {
  world w;
  uintptr_t t = w.add_track("Track 1", true), program = w.program_of(t);
  uintptr_t chain = w.chain_of(program);
  w.chain_count(chain, 3);
  w.load(chain, 2, fx_kind::delay);
  EXPECT_EQ(padmix_track_free(program), 1) << "the highest empty among three";
  w.load(chain, 1, fx_kind::delay);
  w.load(chain, 0, fx_kind::delay);
  EXPECT_EQ(padmix_track_free(program), -1);
  w.writes.clear();
  EXPECT_EQ(padmix_track_add(program, 12, -1), -1);
  EXPECT_TRUE(w.writes.empty()) << "nothing written when full";
  EXPECT_EQ(padmix_track_add(program, 12, -2), -1) << "only -1 searches";
  EXPECT_TRUE(w.writes.empty());
  EXPECT_EQ(padmix_track_add(program, 12, 1), 1) << "an explicit slot is replaced";
  ASSERT_EQ(w.writes.size(), 1u);
  // 320 + slot 1 = 321; the value written is the catalogue id of the effect, here 12 for the
  // Delay.
  EXPECT_EQ(w.writes[0].id, 321);
  EXPECT_EQ(w.writes[0].value, 12.0f);
  EXPECT_EQ(padmix_track_find(program, 12), 0) << "the first Delay";
  EXPECT_EQ(padmix_track_find(program, 13), -1);
  EXPECT_FLOAT_EQ(padmix_track_get(program, 2, 1), 0.125f);
  // The Delay has eight parameters, 0 to 7, so index 8 is refused with -1.
  EXPECT_EQ(padmix_track_get(program, 2, 8), -1.0f);
  padmix_track_set(program, 2, 1, 0.75f);
  EXPECT_FLOAT_EQ(padmix_track_get(program, 2, 1), 0.75f);
  EXPECT_EQ(padmix_track_fx(w.input.at(), 0), 0u) << "not a drum or submix program";
}

// A track's inserts are switched on by writing 1 to parameter 324. The input's inserts stay off
// when an effect is loaded or woken, and only padmix_input_chain_write may switch them.
TEST(PadmixApi, InputNeverSwitchedOnButOthersAre) {
  world w;
  uintptr_t t = w.add_track("Track 1", true), program = w.program_of(t);
  w.set_on(w.chain_of(program), 0);
  EXPECT_EQ(padmix_track_inserts_on(program), 1);
  ASSERT_EQ(w.writes.size(), 1u);
  EXPECT_EQ(w.writes[0].id, 324);
  w.writes.clear();
  strip_target input{};
  input.program = w.input.at();
  input.chain = w.chain_of(w.input.at());
  // The same target number as a track strip has, so the number alone cannot tell the input apart.
  input.target = 257;
  w.set_on(input.chain, 0);
  padmix_inserts_wake(padmix_controller(), &input);
  EXPECT_TRUE(w.writes.empty());
  padmix_input_chain_write(1);
  ASSERT_EQ(w.writes.size(), 1u) << "only the explicit input switch writes";
  EXPECT_EQ(w.writes[0].program, w.input.at());
  EXPECT_EQ(w.writes[0].value, 1.0f);
}

// padmix_slot_copy_ok takes a bit mask of slots, with bit 0 for slot 0, and refuses if one of them
// cannot be copied. padmix_slot_copy takes a single slot index, and its last argument is the
// on/off state wanted for the destination's inserts.
TEST(PadmixApi, SlotCopies) {
  world w;
  uintptr_t t = w.add_track("Track 1", true), program = w.program_of(t);
  w.add_submixes(1);
  uintptr_t bus = w.submixes[0].at();
  uintptr_t chain = w.chain_of(program);
  w.load(chain, 0, fx_kind::delay);
  w.load(chain, 1, fx_kind::unknown);
  EXPECT_EQ(padmix_slot_copy_ok(chain, 0, bus), 1) << "an empty mask";
  EXPECT_EQ(padmix_slot_copy_ok(chain, 1, bus), 1);
  EXPECT_EQ(padmix_slot_copy_ok(chain, 1u << 4, 0), 0) << "slot 5 never";
  EXPECT_EQ(padmix_slot_copy_ok(chain, 2, bus), 0) << "a uid outside the catalogue";
  w.set_on(w.chain_of(bus), 1);
  w.writes.clear();
  // The order of writes is checked too: inserts off, effect selected, its parameters from 0x6000
  // up, and the slot's own switch last. Parameters have to follow the selection, since they belong
  // to the effect it loads.
  ASSERT_EQ(padmix_slot_copy(chain, 0, bus, 0), 0);
  ASSERT_GE(w.writes.size(), 3u);
  EXPECT_EQ(w.writes[0].id, 324);
  EXPECT_EQ(w.writes[0].value, 0.0f) << "all on 0 turns the inserts off";
  EXPECT_EQ(w.writes[1].id, 320);
  EXPECT_EQ(w.writes[1].value, 12.0f) << "the id from the catalogue";
  EXPECT_EQ(w.writes[2].id, 0x6000);
  EXPECT_EQ(w.writes.back().id, 326);
  EXPECT_EQ(w.writes.back().value, 1.0f);
  // Two writes before the parameters, eight for the Delay, and one for the switch make eleven.
  EXPECT_EQ(int(w.writes.size()), 2 + 8 + 1);
}

// Each slot owns 0x1000 parameter ids. A count of 100 ends at 0x6063; a count of 0x7fffffff is
// held to 4096 writes and ends at 0x6fff, just below the next slot's range.
TEST(PadmixApi, SlotCopiesEveryParameterWithinTheSlotsIds) {
  world w;
  uintptr_t t = w.add_track("Track 1", true), program = w.program_of(t);
  w.add_submixes(1);
  uintptr_t bus = w.submixes[0].at(), chain = w.chain_of(program);
  w.load(chain, 0, fx_kind::delay);
  fake_fx& source = w.effects.back();
  struct {
    int count, written;
  } cases[] = {{100, 100}, {0x7fffffff, 0x1000}};  // a count past the slot's ids stops at them
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    source.count = c.count;
    // Empties the destination slot so that both cases start from the same chain.
    put(w.chain_of(bus) + L::inserts_slots, uintptr_t(0));
    w.writes.clear();
    ASSERT_EQ(padmix_slot_copy(chain, 0, bus, 1), 0);
    int params = 0, top = 0;
    for (const write_rec& r : w.writes)
      if (r.id >= 0x6000) params++, top = r.id > top ? r.id : top;
    EXPECT_EQ(params, c.written);
    EXPECT_EQ(top, 0x6000 + c.written - 1) << "no write reaches the next slot's parameters";
  }
}

// The current track's mode is copied to the submixes first and then to the other drum programs,
// skipping those that already have it. With mode 2 on the track and on the second submix, only the
// first submix and the other track are written.
TEST(PadmixApi, BusAutomationModes) {
  world w;
  uintptr_t a = w.add_track("Track 1", true), b = w.add_track("Track 1", true);
  w.add_submixes(2);
  w.select(a);
  padmix_bus_automode();
  EXPECT_TRUE(w.modes.empty()) << "mode 0 is not copied";
  w.set_mode(w.program_of(a), 2);
  w.set_mode(w.submixes[1].at(), 2);
  padmix_bus_automode();
  ASSERT_EQ(w.modes.size(), 2u);
  EXPECT_EQ(w.modes[0], w.submixes[0].at() + L::program_automode);
  EXPECT_EQ(w.modes[1], w.program_of(b) + L::program_automode);
}

// A project with no bus tracks yet still copies the mode to its drum programs.
TEST(PadmixApi, BusAutomationModeWithoutBusTracks) {
  world w;
  uintptr_t a = w.add_track("Track 1", true), b = w.add_track("Track 1", true);
  w.select(a);
  w.set_mode(w.program_of(a), 1);
  padmix_bus_automode();
  ASSERT_EQ(w.modes.size(), 1u);
  EXPECT_EQ(w.modes[0], w.program_of(b) + L::program_automode);
}

// Catalogued effects get their catalogue name; one that the catalogue lacks falls back to the name
// it describes itself with. The uid starts at 1, so a call that left it alone would be noticed.
TEST(PadmixApi, EffectNames) {
  world w;
  struct {
    fx_kind kind;
    const char* name;
    uint32_t uid;
  } cases[] = {
      {fx_kind::pad_fx, "Pad FX", 0x5043746cu},
      {fx_kind::color_comp_lower, "Color Comp.", 0x43436d70u},
      {fx_kind::delay, "Delay", 0x41446c79u},
      {fx_kind::unknown, "Od.d", 0x5a5a5a5au},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uintptr_t fx = w.make_effect(c.kind);
    char name[32];
    uint32_t uid = 1;
    padmix_fx_name(fx, name, sizeof name, &uid);
    EXPECT_STREQ(name, c.name);
    EXPECT_EQ(uid, c.uid);
  }
  char name[8];
  uint32_t uid = 1;
  // A null effect still fills both outputs, and the return value 1 is the length of "?".
  EXPECT_EQ(padmix_fx_name(0, name, sizeof name, &uid), 1);
  EXPECT_STREQ(name, "?");
  EXPECT_EQ(uid, 0u);
  EXPECT_EQ(w.freed, w.made) << "every descriptor string released";
}

// Pad 5 is routed to submix index 2, and one refresh moves the focus there. The request is used up
// by that refresh, so it is raised again for the second case, where index 7 with three submixes
// leaves the focus alone.
TEST(PadmixModel, SubmixPageFollowsTheSoundAndOpeningNeedsAModeManager) {
  world w;
  w.add_submixes(3);
  uintptr_t t = w.add_track("Track 1", true);
  w.select(t);
  w.pad = 5;
  uintptr_t out = w.instr_of(5) + L::instr_out;
  put(out + L::route_type, int32_t(1));
  put(out + L::route_index, int32_t(2));
  padmix_st().level.store(PM_SUBMIX);
  padmix_st().follow_sound.store(1);
  padmix_refresh();
  EXPECT_EQ(padmix_st().submix_focus.load(), 2);
  EXPECT_EQ(padmix_st().follow_sound.load(), 0);
  put(out + L::route_index, int32_t(7));
  padmix_st().follow_sound.store(1);
  padmix_refresh();
  EXPECT_EQ(padmix_st().submix_focus.load(), 2) << "not a submix there is";

  // Without a manager the call must leave the page closed, and padmix_open() goes on answering 0.
  padmix_open_level(0, PM_MASTER);
  EXPECT_EQ(padmix_open(), 0) << "no mode manager yet";
}
