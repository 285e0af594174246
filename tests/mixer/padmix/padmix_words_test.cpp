// Pad Mix's strip texts, command words, Multi Select dump and Q-Link guard over a stock world.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "log_capture.h"
#include "mixer/padmix/padmix_actions.h"
#include "mixer/padmix/padmix_qlink.h"
#include "mixer/padmix/padmix_texts.h"
#include "mixer/padmix/padmix_words.h"
#include "padmix_world.h"

using namespace padmix_world;

namespace {

// The stock world's answer for a parameter's value, whatever program, target or id is asked for.
// Tests change it between calls, and 0.25 on a scale of 32 groups reads as group 8.
float g_value = 0.25f;

// A world with one drum track, "Kick", whose insert chain has an effect in its second slot only.
// Slot numbers in the words count from 1 while the chain counts from 0, so this effect is slot 2
// to padmix_set and padmix_params, and slot 1 is the empty case.
struct words_world : world {
  uintptr_t track, program, chain;
  words_world() {
    // The first track added also becomes the project's current one, which is how the words find
    // this program without being told.
    track = add_track("Kick", true);
    program = program_of(track);
    chain = chain_of(program);
    load(chain, 1, fx_kind::delay);
    // Assigned after world's constructor has run, because use() sets the hook to a constant 0.25
    // and would overwrite an earlier choice.
    stock.param_value = [](uintptr_t, int, int) { return g_value; };
    padmix_words_use_string_free([](uintptr_t) { current->freed++; });
    // reset_state leaves Pad Mix closed, and load, set and params do nothing until it is open.
    padmix_st().open = 1;
  }
};

}  // namespace

// The fill is (channel + 1) / 17: global gives 1/17 and channel 16 gives 17/17. Channel 17 means
// off and breaks the pattern with an empty bar.
TEST(PadmixTexts, MidiChannelTextsAndBarFill) {
  const struct {
    int channel;
    const char* text;
    float fill;
  } cases[] = {{0, "Glob.", 1.0f / 17}, {17, "Off", 0.0f}, {1, "Ch 1", 2.0f / 17}, {16, "Ch 16", 1.0f}};
  for (const auto& c : cases) {
    // Starts with other text so that a call which writes nothing cannot pass.
    char out[8] = "x";
    EXPECT_FLOAT_EQ(padmix_midich_text(c.channel, out, sizeof out), c.fill) << c.channel;
    EXPECT_STREQ(out, c.text);
  }
  EXPECT_FLOAT_EQ(padmix_midich_text(3, nullptr, 0), 4.0f / 17) << "no buffer: only the fill";
}

TEST(PadmixTexts, StripGroupsByKind) {
  words_world w;
  const struct {
    float value;
    int group;
  } pads[] = {{0.25f, 8}, {0.0f, 0}, {1.0f, 32}, {1.5f, 32}, {-0.2f, 0}, {NAN, 0}, {0.5f / 32, 1}};
  // The value is scaled by 32, rounded and held to 0..32. So 0.5/32 becomes 0.5 and rounds up to
  // 1, 1.5 stops at 32, and a negative value or NaN gives 0.
  for (const auto& c : pads) {
    g_value = c.value;
    int count = 0;
    EXPECT_EQ(padmix_strip_grp(PMK_PAD, 5, w.program, 0, &count), c.group) << c.value;
    EXPECT_EQ(count, 32);
  }
  g_value = 0.25f;
  int count = 0;
  // The group count depends on the kind of strip and is reported even when the pad or program is
  // refused.
  EXPECT_EQ(padmix_strip_grp(PMK_PAD, 128, w.program, 0, &count), 0) << "a pad above 127";
  EXPECT_EQ(count, 32);
  EXPECT_EQ(padmix_strip_grp(PMK_PAD, 5, 0, 0, &count), 0) << "no program";
  EXPECT_EQ(padmix_strip_grp(2, 1, w.program, w.track, &count), -1) << "the master has none";
  EXPECT_EQ(count, 8);
  EXPECT_EQ(padmix_strip_grp(PMK_TRACK, 0, w.program, w.track, &count), 0) << "a named track without an entry";
  // An empty name tells a track that cannot have a group (-1) from a named one that has none yet
  // (0).
  uintptr_t nameless = w.add_track("", true);
  EXPECT_EQ(padmix_strip_grp(PMK_TRACK, 0, 0, nameless, nullptr), -1);
  EXPECT_EQ(padmix_strip_grp(PMK_TRACK, 0, 0, 0, nullptr), -1);
  EXPECT_EQ(padmix_strip_grp(PMK_SUBMIX, 3, 0, 0, &count), 0) << "no side-file entry";
  EXPECT_EQ(count, 8);

  EXPECT_EQ(padmix_strip_midich(PMK_TRACK, w.track), 0) << "a named track: global without an entry";
  EXPECT_EQ(padmix_strip_midich(PMK_TRACK, nameless), -1);
  EXPECT_EQ(padmix_strip_midich(PMK_SUBMIX, w.track), -1);
  EXPECT_EQ(padmix_strip_midich(PMK_PAD, w.track), -1);
}

// A word only leaves a request in a single slot, and padmix_action_take hands it over and empties
// the slot. The request's slot counts from 0, so word slot 2 arrives as 1.
TEST(PadmixWords, LoadAndHideFillTheOneSlotAction) {
  words_world w;
  padmix_action a{};
  padmix_st().open = 0;
  padmix_load(12, 2);
  EXPECT_EQ(padmix_action_take(&a), 0) << "closed: nothing";
  padmix_st().open = 1;
  padmix_load(12, 2);
  ASSERT_EQ(padmix_action_take(&a), 1);
  EXPECT_EQ(a.kind, 4);
  EXPECT_EQ(a.level, PM_TRACK);
  EXPECT_EQ(a.slot, 1);
  EXPECT_EQ(a.value, 12) << "A is the effect id";
  EXPECT_EQ(a.program, 0u);

  padmix_st().open = 0;
  padmix_hide(3);
  ASSERT_EQ(padmix_action_take(&a), 1) << "hiding needs no open Pad Mix";
  EXPECT_EQ(a.kind, 5);
  // The level in the shared state is still PM_TRACK here, so this level comes from the hide word
  // itself.
  EXPECT_EQ(a.level, PM_MASTER);
  EXPECT_EQ(a.slot, 2);

  padmix_st().open = 1;
  // With the hide still waiting, the load that follows is dropped and logged, not queued and not
  // written over it.
  padmix_hide(1);
  padmix_load(12, 1);
  EXPECT_NE(log_text().find("padmix: action 4 dropped (one is still waiting)"), std::string::npos);
  ASSERT_EQ(padmix_action_take(&a), 1);
  EXPECT_EQ(a.kind, 5) << "the waiting one stays";
}

// The arguments are slot 1..4, parameter 0..4095 and value in thousandths 0..1000. Each refused
// row breaks just one of these limits, on either side.
TEST(PadmixWords, SetWritesTheSlotParameterOnlyInRange) {
  words_world w;
  const struct {
    int a, b, c;
  } refused[] = {{5, 0, 500}, {0, 0, 500}, {2, 4096, 500}, {2, -1, 500}, {2, 0, 1001}, {2, 0, -1}};
  for (const auto& r : refused) padmix_set(r.a, r.b, r.c);
  padmix_set(1, 0, 500);  // slot 1 is empty
  EXPECT_TRUE(w.writes.empty());
  padmix_st().open = 0;
  padmix_set(2, 3, 500);
  EXPECT_TRUE(w.writes.empty()) << "closed";
  padmix_st().open = 1;

  padmix_set(2, 3, 500);
  ASSERT_EQ(w.writes.size(), 1u);
  EXPECT_EQ(w.writes[0].program, w.program);
  EXPECT_EQ(w.writes[0].target, 257);
  // The id is a base for the level, plus 0x1000 for each slot before this one, plus the parameter:
  // 0x6000 + 0x1000 + 3 = 0x7003.
  EXPECT_EQ(w.writes[0].id, 0x6000 + 0x1000 + 3);
  EXPECT_FLOAT_EQ(w.writes[0].value, 0.5f);
  EXPECT_NE(log_text().find("padmix: set slot 2 param 3 := 0.500 (id 0x7003)"), std::string::npos);

  padmix_st().level = PM_PAD;
  w.pad = 5;
  uintptr_t pad_chain = w.instr_of(5) + L::instr_inserts;
  // A pad's instrument starts as zeroed memory and does not pass through make_program, so its
  // chain has no slots until the count is set.
  w.chain_count(pad_chain, 4);
  w.load(pad_chain, 0, fx_kind::delay);
  // Both upper limits at once: parameter 4095 gives id 0x2fff, and 1000 thousandths give exactly
  // 1.0.
  padmix_set(1, 4095, 1000);
  ASSERT_EQ(w.writes.size(), 2u);
  EXPECT_EQ(w.writes[1].target, 5);
  EXPECT_EQ(w.writes[1].id, 0x2000 + 4095);
  EXPECT_FLOAT_EQ(w.writes[1].value, 1.0f);
}

TEST(PadmixWords, ParamsListsTheSlotOrSaysItIsEmpty) {
  words_world w;
  padmix_params(5);
  padmix_params(1);
  // The delay's values rise in steps of 0.125, so P8 is 7 * 0.125 = 0.875, shown as "0.88" by its
  // own two-decimal text.
  padmix_params(2);
  std::string log = log_text();
  EXPECT_EQ(log.find("slot 5"), std::string::npos);
  EXPECT_NE(log.find("padmix: params: slot 1 empty\n"), std::string::npos);
  EXPECT_NE(log.find("\" 8 params\n"), std::string::npos);
  EXPECT_NE(log.find("padmix: params:   0 \"P1\" = 0.0000 \"0.00\" steps 0\n"), std::string::npos) << log;
  EXPECT_NE(log.find("padmix: params:   7 \"P8\" = 0.8750 \"0.88\" steps 0\n"), std::string::npos);
  padmix_st().open = 0;
  padmix_params(2);
  // The log still holds the first listing, so a count of one proves that the closed call added
  // nothing.
  EXPECT_EQ(count_of(log_text(), "8 params"), 1) << "closed: nothing";
}

// Bytes outside printable ASCII, here 0x01, 0xff and 0x7f, each become one dot, which keeps the
// text's length and the log line intact.
TEST(PadmixWords, ParamsLineShowsAnyBytesAsPrintable) {
  char line[256];
  padmix_params_line(line, sizeof line, 3, "Fre\x01q\xff", 0.5f, "1.2 \x7f" "kHz", 7);
  EXPECT_STREQ(line, "padmix: params:   3 \"Fre.q.\" = 0.5000 \"1.2 .kHz\" steps 7\n");
  padmix_params_line(line, sizeof line, 0, "Mix", 1.0f, "100%", INT_MAX);
  EXPECT_STREQ(line, "padmix: params:   0 \"Mix\" = 1.0000 \"100%\" steps 0\n") << "the largest int is none";
}

TEST(PadmixWords, InputTargetWordSwitchesTheMasterStrip) {
  words_world w;
  padmix_dev_input(1);
  EXPECT_EQ(padmix_st().dev_input.load(), 1);
  padmix_dev_input(0);
  EXPECT_EQ(padmix_st().dev_input.load(), 0);
  std::string log = log_text();
  char line[96];
  // The address changes from run to run, so the expected line is built from this world's input
  // program.
  snprintf(line, sizeof line, "padmix: dev input target on (input prog 0x%lx)\n",
           static_cast<unsigned long>(w.input.at()));
  EXPECT_NE(log.find(line), std::string::npos);
  EXPECT_NE(log.find("padmix: dev input target off"), std::string::npos);
}

TEST(PadmixWords, ModeWordNeedsAModeManager) {
  words_world w;
  padmix_mode_log();
  EXPECT_NE(log_text().find("padmix: pmmode: no mode manager yet (open Pad Mix once)\n"), std::string::npos);
  small mm;
  put(mm.at() + 0, uint32_t(8358));
  // mm_base and mm_top are offsets into the mode manager. The two words put there, 8358 and 12416,
  // are logged in hex as 0x20a6 and 0x3080.
  w.stock.mm_base = 0, w.stock.mm_top = 8;
  put(mm.at() + 8, uint32_t(12416));
  padmix_st().mode_manager = mm.at();
  padmix_mode_log();
  EXPECT_NE(log_text().find("padmix: pmmode: base 0x20a6 top 0x3080\n"), std::string::npos);
}

TEST(PadmixDump, ItemsUpToTheCapInWholeItems) {
  padmix_dump_item items[128];
  for (int i = 0; i < 128; i++) {
    items[i] = {i, 0.70794576f, i % 9, {}};
    // Two routes of different length make the items uneven, so the cap does not fall at a regular
    // place.
    snprintf(items[i].route, sizeof items[i].route, i % 2 ? "Submix 1" : "Out 1/2");
  }
  char text[2048];
  size_t n = padmix_dump_text(0, items, 2, text, sizeof text);
  EXPECT_STREQ(text, "mselmix: items level 0 | 0:0.7079/g0/Out 1/2 1:0.7079/g1/Submix 1");
  EXPECT_EQ(n, strlen(text));
  n = padmix_dump_text(-1, items, 0, text, sizeof text);
  EXPECT_STREQ(text, "mselmix: items level -1 |");

  // 128 items need far more than the cap. The longest item with its leading space is 23
  // characters, so stopping at an item's end leaves fewer than 30 unused.
  n = padmix_dump_text(2, items, 128, text, sizeof text);
  EXPECT_LE(n, kPadmixDumpMax);
  EXPECT_GT(n, kPadmixDumpMax - 30) << "filled to the cap";
  std::string t(text);
  EXPECT_TRUE(t.size() > 9 && (!t.compare(t.size() - 9, 9, "/Submix 1") || !t.compare(t.size() - 8, 8, "/Out 1/2")))
      << "the last item is whole: " << t.substr(t.rfind(' '));

  EXPECT_EQ(padmix_dump_log(text), 3) << "a 992-character dump takes three log lines";
  std::string log = log_text();
  EXPECT_NE(log.find("mselmix: items level 2 | 0:0.7079/g0/Out 1/2"), std::string::npos);
  EXPECT_EQ(count_of(log, "mselmix: items (more) |"), 2);
  size_t start = 0;
  // The walk relies on every log line ending in a newline, since the next start is taken from the
  // newline's position.
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    EXPECT_LT(end - start, 490u) << "every line fits the log";
    start = end + 1;
  }
  // Every item is logged once, none cut between two lines.
  std::string joined;
  for (size_t at = 0; at < log.size();) {
    size_t end = log.find('\n', at);
    std::string line = log.substr(at, end - at);
    // Only what follows the bar is kept. Each piece still has its leading space, so joining the
    // pieces restores the spacing of the dump.
    joined += line.substr(line.find('|') + 1);
    at = end + 1;
  }
  EXPECT_EQ("mselmix: items level 2 |" + joined, t);
}

TEST(PadmixQlink, GuardChecksFactoryXAndProject) {
  words_world w;
  EXPECT_EQ(padmix_qlink_ok(0), 0);
  EXPECT_EQ(log_text().find("Q-Link"), std::string::npos) << "a null factory is refused without a line";
  uintptr_t cf = w.controller.at();
  EXPECT_EQ(padmix_qlink_ok(cf), 1);

  big other;
  struct {
    const char* what;
    size_t at;
    uintptr_t value;
  } broken[] = {{"another class", L::controller_class, uintptr_t(setter_vtable)},
                {"no X", L::controller_services, 0},
                {"no project side", L::controller_project, 0},
                {"X on another project", L::controller_project, other.at()}};
  for (const auto& b : broken) {
    // Constructing this world makes it the current one and installs its own Q-Link table, so each
    // case starts from a guard that would pass.
    words_world fresh;
    uintptr_t f = fresh.controller.at();
    put(f + b.at, b.value);
    EXPECT_EQ(padmix_qlink_ok(f), 0) << b.what;
    char line[96];
    snprintf(line, sizeof line, "padmix: Q-Link X check failed (X %p) -- insert command refused\n",
             reinterpret_cast<void*>(get<uintptr_t>(f + L::controller_services)));
    EXPECT_NE(log_text().find(line), std::string::npos) << b.what;
  }
  w.qlink.factory_class = 0;
  // The worlds in the loop installed their own tables, so w's must be installed again before it is
  // used.
  padmix_qlink_use(&w.qlink);
  EXPECT_EQ(padmix_qlink_ok(cf), 0) << "an unknown factory class passes nothing";
}

TEST(PadmixQlink, OldBuildPointsXAtTheZeroBlockOnce) {
  words_world w;
  uintptr_t cf = w.controller.at(), x = w.qlinkx.at();
  EXPECT_EQ(padmix_qlink_zero(), 0u);
  // With repair set, installing the table makes the zero block available, while X itself is
  // changed only by a guard call that passes.
  w.qlink.repair = 1;
  padmix_qlink_use(&w.qlink);
  uintptr_t zero = padmix_qlink_zero();
  ASSERT_NE(zero, 0u);
  for (size_t i = 0; i < 64; i++) EXPECT_EQ(get<uint8_t>(zero + i), 0);

  put(w.controller.at() + L::controller_project, uintptr_t(0));
  EXPECT_EQ(padmix_qlink_ok(cf), 0);
  EXPECT_EQ(get<uintptr_t>(x + L::qlink_ref), 0u) << "a failing guard repairs nothing";
  put(w.controller.at() + L::controller_project, w.project.at());

  EXPECT_EQ(padmix_qlink_ok(cf), 1);
  // The second call finds the block already in place and leaves it, which is why the line is
  // counted once below.
  EXPECT_EQ(padmix_qlink_ok(cf), 1);
  EXPECT_EQ(get<uintptr_t>(x + L::qlink_ref), zero);
  std::string log = log_text();
  char line[96];
  snprintf(line, sizeof line, "padmix: Q-Link fix: X %p +0x90 -> zero block\n", reinterpret_cast<void*>(x));
  EXPECT_EQ(count_of(log, line), 1);
  EXPECT_EQ(log.find("was "), std::string::npos) << "an unset field is no replacement";

  // A nonzero value that is not the zero block is replaced as well, and this time the old value is
  // logged.
  put(x + L::qlink_ref, uintptr_t(0x1234));
  EXPECT_EQ(padmix_qlink_ok(cf), 1);
  EXPECT_EQ(get<uintptr_t>(x + L::qlink_ref), zero);
  EXPECT_NE(log_text().find("padmix: Q-Link X+0x90 was 0x1234 (never set on the AC50) -- replaced\n"),
            std::string::npos);
}
