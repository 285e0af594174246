// The stock application's long-lived objects and screens: C++ classes under their stock names,
// living on the heap with no global that leads to them (the library finds them by vtable).
#pragma once
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "sim/stock/audio/input.h"
#include "sim/stock/mixer/perf_objects.h"
#include "sim/stock/screens/screen_text.h"
#include "sim/stock/stock.h"

// Polymorphic parts: each class has its own vtable.
struct StockObject {
  virtual ~StockObject() = default;
  virtual int kind() const { return 0; }
};
#define STOCK_PART(name) \
  struct name : StockObject {}

STOCK_PART(SequencerClock);
STOCK_PART(StepEditModel);
STOCK_PART(MidiInputPort);
STOCK_PART(KnobFxChain);
STOCK_PART(KnobFxParams);
STOCK_PART(PopupText);
STOCK_PART(PadBankLeds);
STOCK_PART(FaderCurve);
STOCK_PART(FaderTarget);
STOCK_PART(MemoryProbe);
STOCK_PART(EraseRequestListener);

struct SongModel : StockObject {
  int tracks = 16;
};
// A stock bool cell (`stock_set_bool`), and the two mute options it holds.
struct StockBoolCell {
  uint8_t value;
  uint8_t reserved[7];
};
struct MuteOptions {
  StockBoolCell first{}, second{};
};
// The audio thread moves the position on while commands set both.
struct StockSequence;
struct SequencerTransport : StockObject {
  std::atomic<int64_t> position{0};  // ticks
  std::atomic<uint8_t> running{0};   // bit 0
  // a count-in in progress and its ticks left; the sequence it plays (its end tick: its length)
  std::atomic<uint8_t> counting{0};
  std::atomic<int64_t> countin_left{0};
  std::atomic<StockSequence*> view{nullptr};
};
struct StockFloatCell {  // a value the stock sets through stock_set_float
  float value;
  int32_t reserved;
};
// The metronome: its count-in mode (0..2 as the stock offers it).
struct StockMetronome;
struct MetroSoundChoice {  // what `stock_set_metro_sound` takes
  StockMetronome* metronome;
  int32_t reserved;
};
struct StockMetronome {
  int64_t reserved = 0;
  int32_t countin_mode = 0;
  // the metronome button's mode (0 Off .. 3 On) and the click: its sound (0..7) and volume
  int32_t mode = 0;
  int32_t sound = 1;
  int32_t reserved2 = 0;
  MetroSoundChoice sound_choice{this, 0};
  StockFloatCell volume{0.8f, 0};
};
// The Sequencer's play-state container (sim/stock/sequences/transport.cpp): the record object, whose armed
// word is the REC button, and the play-state object, whose vtable's slot 3 is
// `stock_playstate_method` and whose state byte's bit 0 is set while the sequencer plays.
struct StockRecordState {
  void* owner = nullptr;
  int32_t mode = 0;
  int32_t armed = 0;
};
struct StockPlayState {
  const void* const* vtable;
  int32_t bar = 0;
  uint8_t state = 0;
};
struct PlayStateContainer {
  void* owner = nullptr;
  StockRecordState* record = nullptr;
  void* clock = nullptr;
  StockPlayState* play = nullptr;
};
PlayStateContainer* transport_playstates();
STOCK int stock_playstate_method(const StockPlayState* p);
struct StockSequence;  // sequences.h
struct Sequencer;
// The transport's running word as the stock sets it: the play state follows bit 0, and a stop
// ends the sounding notes; run sets or clears bit 0 alone (play.cpp).
void transport_set(Sequencer* s, uint8_t running);
void transport_run(Sequencer* s, bool run);
struct Sequencer : StockObject {
  SequencerClock clock;
  SequencerTransport* transport;
  SongModel* song;
  int64_t offset = 0;
  void* offset_source = nullptr;
  std::vector<StockSequence*> sequences;
  int32_t current = 0;   // the sequence playing (or shown)
  int32_t pending = -1;  // chosen while playing: starts at the next bar
  MuteOptions* mute_options = nullptr;
  struct PerSeqProps* perseq = nullptr;  // the per-sequence properties (mutes.h)
  PlayStateContainer* playstates = nullptr;
  int32_t playhead_word = 0;  // in its playhead part: set, a start is a plain start (play.cpp)
  int32_t reserved = 0;
  StockMetronome* metronome = nullptr;
  // the position the Song screen leaves set (its step and tick offset) and the song playing
  int32_t song_step = 0;
  int32_t reserved_song = 0;
  int64_t song_offset = 0;
  void* song_play = nullptr;
  int32_t playing = 0;  // the sequence that plays (the sequence change sets it before the project's)
  int32_t reserved_playing = 0;
  void* secondary_source = nullptr;  // `playhead-source on`: another source drives the playhead
};
// The plugin scanner's groups of 96-byte entries: every effect the stock can make.
struct PluginEntry {
  const char* name;
  uint64_t reserved0;
  const char* format;
  uint64_t reserved1[6];
  uint32_t uid;
  uint32_t reserved2;
  uint64_t reserved3[2];
};
struct PluginGroup {
  PluginEntry* entries;
  uint32_t count;
  uint32_t reserved0;
  uint64_t reserved1[2];
};
struct PluginScanner : StockObject {
  void* reserved = nullptr;
  PluginGroup* groups_begin = nullptr;
  PluginGroup* groups_end = nullptr;
};
struct PluginManager : StockObject {
  PluginScanner* scanner;
};
// A Knob FX table row: the effect, six knob slots and the preset pairs it loads with.
struct KnobFxSlot {
  int32_t param;
  int32_t reserved0;
  StockString label;
  uint64_t reserved1;
};
struct KnobFxPreset {
  int32_t param;
  float value;
};
struct StockKnobFxRow {
  uint32_t uid;
  uint32_t reserved0;
  const char* name;
  const char* short_name;
  uint64_t reserved1;
  KnobFxSlot slots[6];
  KnobFxPreset* presets_begin;
  KnobFxPreset* presets_end;
#ifdef VAZ_STOCK_130
  uint64_t reserved2[1];
#else
  uint64_t reserved2[2];
#endif
};
struct KnobFxTable {
  void* reserved;
  StockKnobFxRow* rows_begin;
  StockKnobFxRow* rows_end;
};
struct SampleFileAudition : StockObject {
  const void* config;
  int playing = 0;
  char path[256] = "";
#ifdef VAZ_STOCK_130
  float volume = 1.0f;  // the preview volume, 0 to 1; the stock's own K3 leaves it alone here
#endif
};
struct AutomationParameterSetter : StockObject {
  void* target;
  void* parameters;
  void* controller;  // the command context (StockController)
  void* commands;    // the command manager, the command context's own
};
// The eraser's pad context: current pad and sequence, and the command manager.
struct StockCommandManager;
struct StockProgram;
struct EraserPadContext {
  StockProgram* program = nullptr;  // a selection: `stock_select_pad` moves its pad
  int32_t pad = 0;
  int32_t sequence = 0;
  StockCommandManager* manager = nullptr;
};
// What the eraser's question erases from: the program and the clip the stock set it to when it
// built the question.
struct StockClip;
struct EraserCurrent {
  StockProgram* program = nullptr;
  StockClip* clip = nullptr;
};
// The erase-automation dialog: its shown word is set while the user answers its question.
struct EraseDialog {
  int32_t shown = 0;
  int32_t reserved = 0;
};
struct AutomationEraser : StockObject {
  EraserPadContext* context = nullptr;
  EraseRequestListener requests;
  int last_param = -1;
  char last_label[64] = "";
  char question_title[40] = "", question_text[80] = "";  // the last erase question
  std::vector<int32_t> ids;  // the parameters the last request named
  EraserCurrent* current = nullptr;
  EraseDialog* dialog = nullptr;
};
AutomationEraser* objects_eraser();
struct AutomationEraseListener : StockObject {
  AutomationEraser* eraser;
  const void* notify;
};
// The Step Edit controller: it edits the current track's list in the current sequence through
// its command host (the command context); its quantiser and the holder of the Time Correct.
struct StockController;
struct StockClip;
struct StockEvent;
struct ClipControl;
struct StepEditController;
struct QuantiserSettings {
  int32_t reserved = 0;
  uint8_t flags = 0;  // bit 0: the record quantiser (Time Correct) on
};
struct StockQuantiser {
  float divisions = 16;  // per bar, the Time Correct's
  int32_t reserved = 0;
  QuantiserSettings* settings = nullptr;
  StockFloatCell swing{0, 0};       // 0..1: 50 % to 75 %
  StockFloatCell window{100, 0};    // percent of half a step a note may lie off its grid tick
  StockFloatCell strength{100, 0};  // percent of the way a recorded note moves
  int32_t tick_offset = 0;          // added to every snapped tick
  int32_t reserved2 = 0;
};
struct TimeCorrectCell {  // what the Time Correct setter takes
  StepEditController* controller;
  int32_t value;  // 0..14
  int32_t reserved;
};
struct TimeCorrectHolder {
  void* owner;
  TimeCorrectCell cell;
};
struct StepEditController : StockObject {
  int32_t step = 0;        // the position's step
  int32_t selection = -1;  // into the events at the position, -1 none
  StepEditModel model;
  StockController* host = nullptr;
  StockClip* clip = nullptr;  // the edited clip; its list is the clip itself
  StockClip* list = nullptr;
  int64_t position = 0;      // ticks
  int64_t step_ticks = 240;  // the Time Correct's
  int64_t note_ticks = 240;  // a new note's length
  int64_t seq_ticks = 0;
  StockEvent** events_begin = nullptr;  // the events at the position
  StockEvent** events_end = nullptr;
  StockQuantiser* quantiser = nullptr;
  TimeCorrectHolder* tc_holder = nullptr;
  // the stand-in's own: the reference it holds on its clip, the events' storage
  ClipControl* held = nullptr;
  StockEvent** events_store = nullptr;
  size_t events_capacity = 0;
};
struct VazMidiHandler : StockObject {
  MidiInputPort port;
};
// The control parser: every control of the device reaches the stock through it.
struct ControlParser : StockObject {
  MidiInputPort port;  // the control port it reads
  int cc_count = 0, note_count = 0, pad_count = 0;
  int last_cc = 0, last_cc_value = 0;
  int last_note = 0, last_velocity = 0;
};
struct AudioRecordingProperties;
// The part of the Knob FX object its pad selection is called on: stock 1.3.0 calls it on the chain
// part, the later build on the parameter part.
#ifdef VAZ_STOCK_130
using KnobFxPadPage = KnobFxChain;
#else
using KnobFxPadPage = KnobFxParams;
#endif
struct AC50KnobFxInserts : StockObject {
  KnobFxChain chain;
  KnobFxParams params;
#ifdef VAZ_STOCK_130
  KnobFxPadPage* pad_page() { return &chain; }
#else
  KnobFxPadPage* pad_page() { return &params; }
#endif
  AudioRecordingProperties* recording;
#ifdef VAZ_STOCK_130
  StockKnobFxRow* rows_begin;  // stock 1.3.0 keeps the table in the object
  StockKnobFxRow* rows_end;
#else
  KnobFxTable* table;
#endif
  struct ProgramHolder* holder;  // the project's master, submix and input programs
  int32_t row = -1;              // the table row it loaded last
  StockEffect* effect = nullptr;  // the effect it drives
  void* listener = nullptr;       // its listener member, registered on that effect
  uint8_t padset[16] = {};        // the pads it routes to Submix 1
  float knobs[3] = {};            // K1 to K3 as its screen shows them
};
// The effect lists (plugins.cpp).
PluginScanner* plugins_scanner();
void plugins_attach_table(AC50KnobFxInserts* kfx);
// The MIDI settings: the program-change receive channel (1-16 one channel, else all) and a mode
// (0-2). The stock reads the channel but never applies it to incoming program changes. Stock
// 1.3.0's have no vtable: they begin with the file management's root pointer.
#ifdef VAZ_STOCK_130
struct AC50MidiSettings {
  void* root = nullptr;
  uint8_t pc_channel = 0;
  int32_t mode = 0;
};
#else
struct AC50MidiSettings : StockObject {
  uint8_t pc_channel;
  int32_t mode;
};
#endif
struct FileResource;  // project/sample_files.h
struct AC50FileManagement : StockObject {
  void* root;
  AC50MidiSettings* midi;
  uint8_t modified = 0;  // unsaved edits
  uint8_t reserved[7] = {};
  FileResource* resources[2] = {};  // what its write-and-reopen goes through
  struct StockProject* project = nullptr;  // the current project (its command manager)
  struct StockEngine* engine = nullptr;    // the audio engine
};
struct PadLedController;  // lights.h
struct PadBank {
  int32_t index = 0;  // the current pad bank, 0..7
  uint8_t repaint = 0;
};
struct PadBankControls : StockObject {
  PadBankLeds leds;
  PadLedController* controller = nullptr;
  uint8_t held = 0;         // bit 0: PAD BANK is down
  uint8_t combination = 0;  // 1: the hold was used with another control
  uint8_t pad[6] = {};
  PadBank* bank = nullptr;
};
struct SoftTakeoverPart {
  int64_t reserved = 0;
  int32_t mode = 0;  // 0 jump, 1 pickup, 2 scaled
  int32_t pad[13] = {};
};
struct SoftTakeoverProperties {
  SoftTakeoverPart knobs;
  SoftTakeoverPart fader;
};
struct SoftTakeoverResponder : StockObject {
  SoftTakeoverPart* fader;  // inside SoftTakeoverProperties
  const void* table;
};
struct AC50FaderResponder : StockObject {
  FaderCurve curve;
  StockSwitchCell component;  // on: the responder takes the fader
  FaderTarget target;
  struct FaderMenu* menu;
  struct FaderSection* owner;  // the object it belongs to
  uint32_t flags;              // bit 24: active
};
#ifndef VAZ_STOCK_130  // stock 1.3.0 has no memory monitor
struct VazMemoryUsageMonitor : StockObject {
  MemoryProbe probe;
  float level = 0;  // 0..1: what samples and undo steps hold (project/memory.cpp)
  int32_t reserved = 0;
};
#endif
struct PadLevelSettings {
  int32_t level_mode = 0;  // 2 full level, 1 fixed velocity
  float fixed_velocity = 1.0f;
};
struct PadLevelHolder : StockObject {
  PadLevelSettings* settings;
};
struct ModeManager;
struct ShiftHolder;
struct AC50ControlSurfaceBehaviour : StockObject {
  PadLevelHolder* levels;
  ModeManager* modes;  // the PAD FX mode manager
  ShiftHolder* shift;
};

// Screens: the second base gives every screen a sub-object word with its class's second vtable.
struct ScreenView {
  virtual ~ScreenView() = default;
  virtual void draw() {}
};
struct ScreenInput {
  virtual ~ScreenInput() = default;
  virtual void input(int) {}
};
struct StockScreen : ScreenView, ScreenInput {
  uint16_t state = 0;  // bit 1: shown
  uint16_t flags = 0;
  uint32_t reserved = 0;
};
// A stock image of the software image class: its pixels in memory, rows of `stride` bytes.
struct SoftwareImage {
  const void* vtable;  // stock_software_image_vtable
  int32_t width, height, bytes_per_pixel, stride;
  uint8_t* pixels;
};
// A stock shared pointer: the object and its control block (a use count).
struct SharedBlock {
  long uses;
  SoftwareImage* image;
};
struct SharedRef {
  void* object = nullptr;
  SharedBlock* block = nullptr;
};
// One row of a card-folder browser: its file name, whether it is a folder, its two icon slots
// and the two pictures the list paints (what `stock_list_fill_icons` took from the slots).
struct BrowserRow {
  StockString name{};
  uint8_t folder = 0;
  SharedRef icons[2];
  SoftwareImage* painted[2] = {};
};
struct BrowserRows {
  BrowserRow* begin = nullptr;
  BrowserRow* end = nullptr;
};
// A listed file or folder: its path, folder bit, name and date (the file's mtime in seconds).
struct BrowserEntry {
  StockString path{};
  uint8_t folder = 0;
  StockString name{};
  int64_t date = 0;
};
// The 8-byte references to the entries a fill is given.
struct BrowserEntries {
  BrowserEntry** begin = nullptr;
  BrowserEntry** end = nullptr;
};
struct BrowserList;
// The list's comparator object: `stock_fsel_compare` is called on it for each comparison.
struct FselComparator {
  BrowserList* list;
};
struct BrowserList {
  const void* vtable = nullptr;  // one of the two browser list classes
  int32_t selected_row = 0;
  int32_t kind = 0;  // 1 Sample Select, 2 Load Project
  BrowserRows rows;
  SharedRef stock_icons[2];  // a file row's first and second icon
  char folder[256] = "";
  BrowserEntries entries;    // what the last listing found, in its order
  int32_t count = 0;         // the rows the list widget was told it has
  int32_t reserved = 0;
  FselComparator comparator{this};
  StockString current{};     // the current-folder holder (a stock path)
};
// A soft-button label of the browser: its text and whether it is shown.
// A browser's button label: a stock text label the browser can hide.
struct BrowserLabel : StockTextLabel {
  uint8_t visible = 1;
};
struct BrowserLabels {
  BrowserLabel b1, b3;
};
// The browser's storage state: bit 0 the card can be used, bit 1 the browser is on the
// internal drive.
struct BrowserStorage {
  uint32_t bits = 2;
};
struct SampleSelectScreen : StockScreen {
  BrowserList* list;
  uint32_t count = 0;
  uint32_t mode = 0;  // 0 the Sample Select browser, 1 Load Project
  BrowserLabels* labels = nullptr;
  BrowserStorage* storage = nullptr;
  int32_t drive_toggle[2] = {};  // the drive choice cell (a stock value): 1 External
  BrowserList* model = nullptr;  // the browser model (the list), with its current-folder holder
  uint8_t body[104] = {};
  uint64_t enable_part = 0;      // what the enable function's second entry is given
  uint32_t reserved2 = 0;
  uint32_t tail = 0;
};
struct MessagePopup;
struct PopupManager;
STOCK MessagePopup* stock_popup_lookup(PopupManager* manager, int key);
STOCK void stock_show_popup(MessagePopup* popup, const StockString* title, const StockString* text);
struct PopupManager {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  MessagePopup* message = nullptr;
};
struct StockTextLabel;
struct StockChopMode;
struct StockB1Row;
struct StockSampleContent;
struct SampleScreen : StockScreen {
  PopupManager* popups;
  int32_t touch_x = 0, touch_y = 0;
  StockTextLabel* label;       // the pad label
  StockTextLabel* name_field;  // the pad's name beside it
  int32_t knob_view = 0;  // the knob row's view: 0 Keys, 1 Stereo
  int32_t b3_page = 0;    // B3's page: 0, 1, 2, and round again on each B3
  StockChopMode* chop;    // its Chop mode (chop.h)
  StockB1Row* b1;         // its B1 page row (sample_screen.h)
  StockSampleContent* content;  // the content: widgets, area and waveform view
};
StockTextLabel* main_seq_label();  // screens.cpp
struct MessagePopup : StockScreen {
  PopupText text;
};
#define STOCK_PLAIN_SCREENS(X)                                                                     \
  X(MidiConfigScreen) X(ResampleScreen)                                                           \
  X(StepEditScreen) X(KnobFxScreen)                                                               \
  X(NoteRepeatScreen) X(FaderMenuScreen) X(TrackEditScreen) X(ProgramEditScreen)                  \
  X(PadMixScreen) X(LooperScreen) X(ListEditScreen) X(XyFxScreen)    \
  X(ChannelMixerScreen) X(PreferencesScreen) X(TempoScreen)                                     \
  X(MetronomeScreen) X(TrackMuteScreen) X(FlexBeatScreen) \
  X(InputConfigScreen)
#define X(name) \
  struct name : StockScreen {};
STOCK_PLAIN_SCREENS(X)
#undef X
// The FX Select screen (mode 8357): the Knob FX object it picks for and its list (fx_select.h).
struct FxSelectList;
struct InsertEffectScreen : StockScreen {
  AC50KnobFxInserts* knobfx = nullptr;
  FxSelectList* list = nullptr;
};
// The Song screen: its owner, the application, leads to the project.
struct VazApplication;
struct SongScreen : StockScreen {
  VazApplication* owner = nullptr;
};
// The COMPRESSOR screen, once set up: the insert handler of its compressor, its meter and its
// view (compressor.cpp); what it shows, as its last show built it.
struct CompressorScreen : StockScreen {
  InsertHandler* handler = nullptr;
  CompressorMeter meter;
  CompressorView view;
  StockEffect* shows = nullptr;
  int32_t set_up = 0;
  int32_t reserved_word = 0;
};
STOCK void stock_compressor_setup(CompressorScreen* screen, InsertHandler* handler);
STOCK void stock_cscreen_show(CompressorScreen* screen, uint64_t flag);
STOCK void stock_cscreen_meter(CompressorScreen* screen, StockEffect* effect);
STOCK void stock_cview_set_effect(CompressorView* view, StockEffect* effect);
STOCK void stock_cview_program(CompressorView* view, StockProgram* program);
// The stock Pad FX screen (mode 8358) with its latch flag (bit 0).
struct PadFxScreen : StockScreen {
  uint8_t latch = 0;
  uint8_t reserved_bytes[7] = {};
};
// The mode manager that opens sub-screens over the top layer (modes.cpp).
struct ModeManager;
ModeManager* screen_manager();
struct TextEditor;
struct StockTextLabel;
// A stock question record: its title, how many answers it shows, two layout words, a second
// count word and the answer texts (B1, then the middle answer, then the third). `asker` says
// whose answer handler takes it (1: New Project).
struct StockQuestion {
  StockString title;
  int32_t count;
  int32_t layout[2];
  int32_t count_shown;
  StockString answers[3];
  int32_t asker;
  int32_t reserved;
};
// The Question screen holds a copy of the record it shows (project/question.cpp).
struct QuestionScreen : StockScreen {
  StockQuestion shown{};
};
STOCK void stock_question_show(QuestionScreen* screen, StockQuestion* question);
STOCK void stock_question_answer(QuestionScreen* screen, int answer);
// The record the Question screen shows, else null (its own plain question).
const StockQuestion* question_shown();
struct ProjectLoader;
// A save screen's widget block: the line that says where the save goes, and its drive.
struct SaveWidgets {
  BrowserLabel* folder;
  BrowserLabel* drive;
};
// The project save/load screen, from which Save Project opens: the controller its loads go
// through (project/save_screen.cpp).
struct ProjectSaveLoadScreen : StockScreen {
  ProjectSaveLoadScreen();
  uint8_t body_a[48] = {};
  ProjectLoader* loader;  // the controller its loads go through
};
// The Save Project screen: its name field, its B3 soft-key label and the name a save takes, as
// the screen last took it up from the field (project/save_screen.cpp).
struct SaveProjectScreen : StockScreen {
  SaveProjectScreen();
  TextEditor* field;
  StockTextLabel* b3;
  StockString name{};
  ProjectLoader* loader;  // the controller its saves go through
  uint8_t external = 0;   // the save goes to the SD card
  uint8_t body_a[7] = {};
  SaveWidgets* widgets;   // the line naming where the save goes, and its drive
  uint8_t body[80] = {};
  uint64_t enable_part = 0;  // what the enable function's second entry is given
};
STOCK void stock_psave_enable(SaveProjectScreen* screen, int on);
STOCK void stock_psave_enable_part(uint64_t* part, int on);
STOCK void stock_update_project_save_screen(SaveProjectScreen* screen);
// The Save Sample screen's name entry (sub-screen 12540): its text field, title, the soft-key
// labels of B1 and B3 and its two stock buttons' enabled states.
struct SaveSampleScreen : StockScreen {
  SaveSampleScreen();
  ModeManager* manager;
  TextEditor* field;
  StockString title{}, soft_b1{}, soft_b3{};
  uint8_t buttons[2] = {1, 1};
  uint8_t external = 0;  // the sample is saved to the SD card
  uint8_t reserved_bytes[5] = {};
  SaveWidgets* widgets;  // as the Save Project screen's
};
// A soft-key label cell: its text, two fields the stock draws it with and its refresh method.
struct SoftKeyCell {
  StockString text;
  uint64_t fields[2];
  void (*refresh)(SoftKeyCell* cell);
};
// The main SEQ screen: its manager, its B3 cell ("Quant") and the sequence label showing the
// current sequence.
struct MainScreen : StockScreen {
  MainScreen();
  ModeManager* manager;
  SoftKeyCell b3;
  StockTextLabel* seq_label = nullptr;
  // the services it leads to: the popup manager and the render generator (render.cpp)
  PopupManager* popups = nullptr;
  struct RenderGenerator* generator = nullptr;
};
struct RenderGenerator* render_generator();
// The Sample Record screen binds its page (recording properties, Source parameter).
struct SampleRecordScreen : StockScreen {
  SampleRecordPage page{};
};

// Returns once the first batch of objects is made: the stock threads start after it, so none of
// them meets the Sequencer, the Step Edit controller or the performance objects half built.
void objects_wait_first_batch();
// The first object of that class, or null while it is not built.
void* stock_object(const char* name);
// Shows or hides the first screen of that class; 0 when there is none.
int screen_set(const char* name, int shown);
// 1 while the first screen of that class is shown.
int screen_shown(const char* name);
// What the Message popup says: the last stock popup's title and text, else the stock's own.
void popup_texts(const char** title, const char** text);
// On the UI thread: a popup the stock showed closes once its time is up.
void popup_timer();
// A popup opened by a test command stays until it is closed (no timer).
void popup_hold();
// The screen the stock application shows itself: hides the one it showed before.
void screen_go(const char* name);
// The screen the stock application shows itself (class name), or null.
const char* screen_in_front();
// The stock screen logic of the buttons and pads, run by the stock note and pad handlers.
void screens_on_note(int note, int velocity);
void screens_on_pad(int pad, int velocity);
// The eraser's pad context follows the current sequence.
void eraser_follow_sequence(int index);
