// The object locator on the simulated device: what it finds, what it refuses, and what the
// screen queries answer.
#include <map>
#include <regex>

#include "tests/device/device.h"

// "object NAME 0x..." answers: the first object of each class.
static std::map<std::string, std::string> objects(const std::string& out) {
  // Keyed by class name with the address kept as text, so a test can paste an address straight
  // into the log line it expects.
  std::map<std::string, std::string> found;
  // The closing newline is part of the pattern, so the address has to end its line: an answer with
  // more text after the address is skipped.
  std::regex line(R"(object (\w+) (0x[0-9a-f]+)\n)");
  // emplace leaves an existing key alone, so when a class is listed twice the first address stays;
  // assigning through [] would keep the last one instead.
  for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it)
    found.emplace((*it)[1], (*it)[2]);
  return found;
}

// Each row pairs a class name, as the "objects" command prints it, with the log text that
// announces the object. The text stops right before the address: one test appends the real address
// to it, another uses it unchanged as a wait-log pattern. The number of rows also feeds kFound, so
// a row added here raises the count of " @ " expected in the log.
static const char* const kFoundLines[][2] = {
    {"SampleSelectScreen", "context: Sample Select object @ "},
    {"SampleFileAudition", "context: SampleFileAudition object @ "},
    {"MidiConfigScreen", "context: MIDI Config screen @ "},
    {"ResampleScreen", "context: Resample screen @ "},
    {"AutomationParameterSetter", "context: AutomationParameterSetter @ "},
    {"AutomationEraser", "context: AutomationEraser @ "},
    {"Sequencer", "context: Sequencer @ "},
    {"SampleRecordScreen", "context: Sample Record screen @ "},
    {"StepEditController", "context: StepEditController @ "},
    {"VazMidiHandler", "context: VazMidiHandler @ "},
    {"AC50KnobFxInserts", "context: AC50KnobFxInserts @ "},
    {"SampleScreen", "context: Sample screen @ "},
    {"QuestionScreen", "context: Question screen @ "},
    {"MessagePopup", "context: Message popup @ "},
    {"AC50FileManagement", "context: AC50FileManagement @ "},
    {"PadBankControls", "context: PadBankControls @ "},
    {"AC50FaderResponder", "context: AC50FaderResponder @ "},
#ifndef DEVICE_STOCK_130  // stock 1.3.0 has no memory monitor
    {"VazMemoryUsageMonitor", "context: VazMemoryUsageMonitor @ "},
#endif
    {"AC50ControlSurfaceBehaviour", "context: AC50ControlSurfaceBehaviour @ "},
    {"ControlParser", "context: ControlParser @ "},
};
// and the takeover properties, and the application the Song screen belongs to
constexpr size_t kFound = sizeof kFoundLines / sizeof *kFoundLines + 2;

#ifdef DEVICE_STOCK_130
// the build says so once, and never searches for it
TEST(Locator, NoMemoryMonitorOnThisBuild) {
  // The screen count is the point the script waits for before it quits, so the log is read only
  // after the search has reported its result.
  device_run r = run_device({"wait-log context: 32 of 32 stock screens found", "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  EXPECT_EQ(count_of(log, "context: no VazMemoryUsageMonitor on 1.3.0 (undo RAM trim off)\n"), 1u) << log;
  // Neither outcome of a search may appear, found or not found; only the single "no
  // VazMemoryUsageMonitor" line is allowed.
  EXPECT_FALSE(contains(log, "VazMemoryUsageMonitor @")) << log;
  EXPECT_FALSE(contains(log, "VazMemoryUsageMonitor not found")) << log;
}
// an object this build has, withheld
constexpr const char* kWithheld = "AC50FaderResponder";
constexpr const char* kWithheldLine = "context: AC50FaderResponder not found (mixer FADER follows the menu after Step Edit)\n";
#else
// The withheld object has to exist in the build under test, hence one choice per build. The name
// and its log line belong together: change one and the other must follow.
constexpr const char* kWithheld = "VazMemoryUsageMonitor";
constexpr const char* kWithheldLine = "context: VazMemoryUsageMonitor not found (undo RAM trim off)\n";
#endif

// Every object is there before the library starts, each with a copy below it that carries
// only its vtable word: the first pass finds the real ones and nothing else.
TEST(Locator, FirstPassFindsEveryObjectAndNoDecoy) {
  device_options opt;
  opt.env = {"SIM_EARLY_OBJECTS=1", "SIM_DECOYS=1"};
  // The rescan is requested when the MIDI Config screen has already been found, and the log must
  // then hold no "(rescan)" line.
  device_run r = run_device({"wait-log context: 32 of 32 stock screens found", "objects",
                             "call context_request_rescan", "call64 context_locate_plugin_manager base", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  auto real = objects(r.out);
  for (const auto& row : kFoundLines) {
    SCOPED_TRACE(row[0]);
    // This has to stop the test before the next line: [] on a missing name would insert an empty
    // address, and the check would then pass on the log prefix alone, whatever address followed
    // it.
    ASSERT_TRUE(real.count(row[0])) << r.out;
    EXPECT_TRUE(contains(log, row[1] + real[row[0]])) << log;
  }
  // The pattern spans the whole output, so the replacement leaves only the captured address.
  // [\s\S] is used because a dot does not match a newline. The leading part is greedy, so the last
  // such line wins, unlike in objects(). Without a match the output comes back unchanged.
  std::string props = std::regex_replace(r.out, std::regex(R"([\s\S]*object SoftTakeoverResponder (0x[0-9a-f]+)[\s\S]*)"), "$1");
  // The address of the properties may be any hex number, but the fader responder named beside it
  // must be the real one.
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(context: SoftTakeoverProperties @ 0x[0-9a-f]+ \(fader responder )" +
                                                props + R"(\), mode 1 fader 0\n)")))
      << log;
  EXPECT_TRUE(contains(log, "(listener " + real["AutomationEraseListener"] + ")")) << log;
  EXPECT_TRUE(contains(log, "(Song screen " + real["SongScreen"] + ")")) << log;
  // one pass: one screen line, and nothing missing
  EXPECT_EQ(count_of(log, "stock screens found"), 1u) << log;
  EXPECT_FALSE(contains(log, "not found")) << log;
  EXPECT_FALSE(contains(log, "(rescan)")) << log;
  // The locator's return value is compared with the address the simulation lists for the same
  // object.
  EXPECT_TRUE(contains(r.out, "context_locate_plugin_manager -> " + real["PluginManager"])) << r.out;
}

// As the stock application builds its objects over time, the passes find each of them once.
TEST(Locator, PassesFindWhatTheStockBuildsLater) {
  // The waits are built from the same table that kFound is computed from, so a new row is both
  // waited for and counted.
  std::vector<std::string> script;
  for (const auto& row : kFoundLines) script.push_back(std::string("wait-log ") + row[1]);
  script.push_back("wait-log context: 32 of 32 stock screens found");
  script.push_back("wait-log context: SoftTakeoverProperties @");
  script.push_back("wait-log context: application @");  // found in a pass of its own
  script.push_back("quit");
  device_run r = run_device(script);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  std::string log = r.log();
  // An exact count catches both faults: fewer means an object was missed, more means one was
  // announced twice. The table has 20 rows, 19 on stock 1.3.0, and the two extra objects make 22
  // or 21. Another log line containing " @ " would change the sum.
  EXPECT_EQ(count_of(log, " @ "), kFound) << log;
  EXPECT_FALSE(contains(log, "not found")) << log;
}

// A withheld object gets its line after the passes; the MIDI Config screen is searched again
// when a module asks, once it exists.
TEST(Locator, MissingObjectsAreReportedAndMidiConfigIsSearchedOnRequest) {
  device_options opt;
  opt.env = {std::string("SIM_WITHHOLD=") + kWithheld + ",MidiConfigScreen"};
  // The order matters: the query runs while the screen is absent and must answer 0, then the
  // object is created, and only then is the rescan requested, so that it has something to find.
  device_run r = run_device({"wait-log context: MIDI Config screen not found; rescan on request", "call context_midicfg_object",
                             "late-object MidiConfigScreen", "call context_request_rescan",
                             "wait-log (rescan)", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, kWithheldLine)) << log;
  // Two objects are withheld but the count drops only by one, 32 to 31, because just one of them
  // belongs to the screens counted here.
  EXPECT_TRUE(contains(log, "context: only 31 of 32 stock screens found (our pages may cover overlays)\n")) << log;
  EXPECT_EQ(count_of(log, "not found"), 2u) << log;  // the withheld object and the MIDI Config screen
  EXPECT_TRUE(contains(r.out, "context_midicfg_object -> 0\n")) << r.out;
  std::string late = std::regex_replace(r.out, std::regex(R"([\s\S]*late-object MidiConfigScreen (0x[0-9a-f]+)[\s\S]*)"), "$1");
  // The "(rescan)" ending tells this find from one made by the regular passes.
  EXPECT_TRUE(contains(log, "context: MIDI Config screen @ " + late + " (rescan)\n")) << log;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
}

TEST(Locator, ScreenQueriesFollowTheStockScreensUntilShutDown) {
  // Sample Select is queried before and after it is shown, so the 1 is known to come from the
  // screen change. After the shut-down request the same queries must answer 0, and "objects" then
  // lists what is still on display.
  device_run r = run_device({"wait-log context: 32 of 32 stock screens found",
                             "wait-log context: Sample Select object @", "wait-log context: Sample screen @",
                             "call context_sample_select_active",
                             "screen SampleSelectScreen on",
                             "call context_sample_select_active",
                             "call context_other_screen_active 0",
                             "note 6 127",  // SAMPLE: the stock shows its Sample screen
                             "idle",
                             "call context_sample_mode_active",
                             "screen NoteRepeatScreen on",
                             "call context_note_repeat_active",
                             "shutdown",  // the stock shut-down request
                             "call context_sample_select_active",
                             "call context_note_repeat_active",
                             "call context_sample_mode_active",
                             "objects",
                             "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  // The eight answers are matched as one unbroken text, which checks their order too.
  EXPECT_TRUE(contains(r.out,
                       "context_sample_select_active -> 0\ncontext_sample_select_active -> 1\n"
                       "context_other_screen_active -> 1\ncontext_sample_mode_active -> 1\n"
                       "context_note_repeat_active -> 1\n"
                       "context_sample_select_active -> 0\ncontext_note_repeat_active -> 0\n"
                       "context_sample_mode_active -> 0\n"))
      << r.out;
  // the screens are still shown: only the answers changed
  EXPECT_TRUE(contains(r.out, "shown SampleSelectScreen\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "shown NoteRepeatScreen\n")) << r.out;
}

// The slot is -1 unless x is 1 to 319 and y is 190 to 239. Inside that strip the cases agree with
// x * 3 / 320 in whole numbers: 106 gives 318 / 320 = 0, 107 gives 321 / 320 = 1, 213 gives 639 /
// 320 = 1 and 214 gives 642 / 320 = 2.
TEST(Locator, SampleScreenFocusSlotIsTheThirdOfItsLastTouch) {
  const struct {
    int x, y, slot;
  } cases[] = {{0, 200, -1}, {1, 200, 0}, {106, 239, 0}, {107, 190, 1}, {160, 189, -1}, {213, 220, 1},
               {214, 220, 2}, {319, 239, 2}, {320, 200, -1}, {100, 240, -1}};
  std::vector<std::string> script{"wait-log context: Sample screen @"};
  for (const auto& c : cases) {
    // A query follows each touch. The touch at 160,189 comes right after one that gave slot 1 and
    // must answer -1, so a touch outside the strip clears the slot instead of leaving the earlier
    // one.
    script.push_back("touch " + std::to_string(c.x) + " " + std::to_string(c.y));
    script.push_back("call context_smode_focus_slot");
  }
  script.push_back("quit");
  device_run r = run_device(script);
  ASSERT_EQ(r.status, 0) << r.out;
  std::string want;
  // The answers are joined into one text so that each is tied to its own touch; checked singly, an
  // equal answer from another touch could stand in for a wrong one.
  for (const auto& c : cases) want += "context_smode_focus_slot -> " + std::to_string(c.slot) + "\n";
  EXPECT_TRUE(contains(r.out, want)) << r.out;
}

TEST(Locator, StockValuesAreReadThroughTheFoundObjects) {
  // The playhead is read three times: before any transport is set (0), with the last transport
  // value 1 (1000 + 24 = 1024, 0x400), and with it 0 (1000 alone, 0x3e8). The audio query likewise
  // runs before Sample Select is shown and again after "browser 7 1" has set row 7.
  device_run r = run_device({"wait-log context: Sample Select object @", "wait-log context: Sequencer @",
                             "wait-log context: SoftTakeoverProperties @", "call64 context_playhead 0",
                             "transport 1000 1 24 1",
                             "call64 context_playhead 0",
                             "transport 1000 1 24 0",
                             "call64 context_playhead 0",
                             "call context_param_takeover",
                             "call context_fader_takeover",
                             "call context_selected_is_audio",
                             "screen SampleSelectScreen on",
                             "browser 7 1",
                             "call context_selected_row",
                             "call context_selected_is_audio",
                             "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out,
                       "context_playhead -> 0x0\ncontext_playhead -> 0x400\ncontext_playhead -> 0x3e8\n"
                       "context_param_takeover -> 1\ncontext_fader_takeover -> 0\n"
                       "context_selected_is_audio -> 0\ncontext_selected_row -> 7\ncontext_selected_is_audio -> 1\n"))
      << r.out;
}
