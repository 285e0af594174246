// The stock objects and screens on the heap, built while the application starts: in batches
// 400 ms apart (as the stock program builds them; the stock threads start once the first is
// made), or all before any library constructor runs with SIM_EARLY_OBJECTS=1.
// SIM_WITHHOLD=Class,... leaves classes out ("late-object" builds one later); SIM_DECOYS=1
// leaves, below every object, a copy that carries only its vtable word, as a freed object would.
#include "sim/stock/tracks/levels.h"
#include "sim/stock/chop.h"
#include "sim/stock/mixer/effects.h"
#include "sim/stock/objects.h"
#include "sim/stock/project/sample_files.h"
#include "sim/stock/project/undo.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <map>
#include <new>
#include <thread>
#include <type_traits>

#include "core/builds/layout.h"
#include "sim/stock/audio/input.h"
#include "sim/stock/audio/pad_record.h"
#include "sim/stock/audio/sample_record.h"
#include "sim/stock/audio/voices.h"
#include "sim/stock/commands.h"
#include "sim/stock/mixer/fx_select.h"
#include "sim/stock/project/project.h"
#include "sim/stock/project/undo.h"
#include "sim/stock/screens/browser.h"
#include "sim/stock/screens/fader_menu.h"
#include "sim/stock/screens/lights.h"
#include "sim/stock/screens/responders.h"
#include "sim/stock/screens/sample_screen.h"
#include "sim/stock/sequences/metronome.h"
#include "sim/stock/sequences/sequences.h"
#include "sim/stock/sequences/song_steps.h"
#include "sim/stock/sequences/step_edit.h"
#include "sim/stock/stock.h"
#include "sim/stock/tracks/copy_pad.h"
#include "sim/stock/tracks/erase_pad.h"
#include "sim/stock/tracks/mutes.h"
#include "sim/stock/tracks/names.h"
#include "sim/stock/tracks/pad_mute.h"
#include "sim/stock/tracks/pads.h"
#include "sim/stock/audio/resample.h"

// Being declared directly under extern "C" gives this const external linkage and an unmangled
// name, which a plain const at namespace scope would not have. The used attribute keeps it in the
// binary even where nothing refers to it. make_audition stores its address, so it must live as
// long as the program.
extern "C" __attribute__((used)) const uint64_t stock_audition_config[2] = {44100, 2};
extern "C" __attribute__((used)) const uint32_t stock_takeover_table[4] = {0, 1, 2, 0};

// The stock eraser's notification that its listener registered for.
STOCK void stock_erase_listener_notify(AutomationEraser* eraser) { eraser->last_param = -1; }

namespace {

// One row of the table that lookups by name walk. The name is a string literal from the maker. The
// object pointer has lost its type, so a caller has to cast it back to the class the name stands
// for.
struct made_object {
  const char* name;
  void* object;
  StockScreen* screen;  // null for objects that are not screens
};

// A full run of kMakers writes 53 rows with the memory monitor in the build, the eraser's maker
// adding two of them, and late-object appends more. The size has to stay above that sum, so count
// again when you add makers.
constexpr int kMaxObjects = 80;
made_object made[kMaxObjects];
// Example: while make_eraser runs this goes up by two, but made_count stays where it was until
// run_maker copies it, so other threads see neither row or both.
int building;                    // entries written, some perhaps of an object still being set up
std::atomic<int> made_count;     // entries of objects set up whole: what other threads may read
// Goes from false to true once and is not reset; objects_wait_first_batch sleeps on it.
std::atomic<bool> first_made;    // the first batch is made (or every object, built early)
// Points into the environment string itself, just past the equals sign; null when the switch is
// not set.
const char* withheld;
bool decoys;

// The pointers from here to sample_select are filled in by the makers. They stay null until that
// maker has run, and for good when its class is withheld, so the commands below test them before
// use.
SoftTakeoverProperties* takeover;
AC50MidiSettings* midi_settings;
AC50FileManagement* file_management;
PadLevelSettings* pad_levels;
Sequencer* sequencer;
AutomationEraser* eraser;
SampleScreen* sample;
SampleSelectScreen* sample_select;
// The one screen that screen_go last put in front. screen_set changes a screen's shown bit without
// touching this, so a popup can be shown while this still names the screen under it.
StockScreen* shown_by_stock;
// Held state of SHIFT: set by note 49 with a velocity, cleared by the same note with velocity 0.
std::atomic<bool> stock_shift;
char popup_title[128], popup_text[256];
std::atomic<int> popups_shown;

// Compares whole list items, length first, so a name that is only the start of an item does not
// match. With "Sequencer,MainScreen" the first item has n = 9; a search for MainScreen (length 10)
// skips it and goes on behind the comma.
bool is_withheld(const char* name) {
  if (!withheld) return false;
  size_t len = strlen(name);
  for (const char* item = withheld; *item;) {
    size_t n = strcspn(item, ",");
    if (n == len && !memcmp(item, name, n)) return true;
    // Steps over the comma only if there is one, so the last item ends exactly on the terminator.
    // An empty item (two commas in a row) has n = 0 and still moves on by one.
    item += n + (item[n] == ',');
  }
  return false;
}

// Zeroed memory, so a field that a maker does not set reads as 0 or null. The blocks live as long
// as the program.
void* heap_block(size_t size) { return calloc(1, size); }

// Allocates, optionally leaves a decoy, and adds the row to the table. The caller links the
// object's parts afterwards; that is fine because the row stays unpublished until run_maker raises
// made_count.
template <typename T>
T* make(const char* name) {
  void* decoy = decoys ? heap_block(sizeof(T)) : nullptr;  // allocated first, so it lies below
  T* object = new T();
  // Copies one pointer-sized word, the vtable pointer at the start of the object. The rest of the
  // decoy stays zero, so a search by vtable finds it but its fields lead nowhere.
  if (decoy) memcpy(decoy, static_cast<void*>(object), sizeof(void*));
  StockScreen* screen = nullptr;
  // The conversion to the base class happens here, while T is still known; from the void pointer
  // in the table it could not be done correctly later.
  if constexpr (std::is_base_of_v<StockScreen, T>) screen = object;
  made[building++] = {name, object, screen};
  return object;
}

// An object the stock made before the batches (the control parser), listed with them.
template <typename T>
void list_made(T* object, const char* name) {
  if (decoys) memcpy(heap_block(sizeof(T)), static_cast<void*>(object), sizeof(void*));
  // The null screen means find_screen, and with it screen_set and screen_go, treats such an object
  // as no screen.
  made[building++] = {name, object, nullptr};
}

// list and model are the same BrowserList, so a row selected through one is seen through the
// other. The list is initialised last, once the screen holds all its parts.
void make_sample_select() {
  sample_select = make<SampleSelectScreen>("SampleSelectScreen");
  sample_select->list = new BrowserList();
  sample_select->labels = new BrowserLabels();
  sample_select->storage = new BrowserStorage();
  sample_select->model = sample_select->list;
  browser_list_init(sample_select->list);
}
void make_audition() { make<SampleFileAudition>("SampleFileAudition")->config = stock_audition_config; }
// Reads the application's controller and its command manager, so both must exist before the first
// batch runs.
void make_setter() {
  auto* s = make<AutomationParameterSetter>("AutomationParameterSetter");
  s->target = pads_selection();
  s->parameters = heap_block(16);
  s->controller = stock_app().controller;
  s->commands = stock_app().controller->commands;
}
void make_knobfx() {
  auto* k = make<AC50KnobFxInserts>("AC50KnobFxInserts");
  k->recording = input_recording_props();
  plugins_attach_table(k);
  k->holder = program_holder();
}
// Makes two listed objects under one maker. SIM_WITHHOLD and late-object go by the maker's name,
// AutomationEraseListener, so that name withholds or builds the eraser too, while AutomationEraser
// on its own matches no maker.
void make_eraser() {
  eraser = make<AutomationEraser>("AutomationEraser");
  eraser->context = new EraserPadContext{nullptr, 0, 0, command_manager()};
  eraser->current = new EraserCurrent{};
  eraser->dialog = new EraseDialog{};
  auto* l = make<AutomationEraseListener>("AutomationEraseListener");
  l->eraser = eraser;
  // The listener keeps the function as a plain address. It is the notification defined at the top,
  // which sets the eraser's last_param back to -1.
  l->notify = reinterpret_cast<const void*>(stock_erase_listener_notify);
}
// Also hands the sequencer to the application's controller. transport, rec-arm and the step
// recording test reach its parts through the global and check only that the global is not null, so
// a sequencer must not be published without its transport and playstates; run_maker's late
// publishing gives that to lookups by name.
void make_sequencer() {
  sequencer = make<Sequencer>("Sequencer");
  stock_app().controller->sequencer = sequencer;
  sequences_attach(sequencer);
  sequencer->transport = new SequencerTransport();
  sequencer->song = new SongModel();
  sequencer->mute_options = new MuteOptions{};
  sequencer->perseq = mutes_perseq_props(sequencer);
  sequencer->playstates = transport_playstates();
  sequencer->metronome = new StockMetronome();
}
// Owns the PopupManager that the main screen and the message popup share. Its maker therefore has
// to come before both of theirs in kMakers.
void make_sample_screen() {
  sample = make<SampleScreen>("SampleScreen");
  sample->popups = new PopupManager();
  sample->label = sample_view_label();
  sample->name_field = sample_view_name_field();
  sample->chop = chop_mode();
  sample->b1 = sample_b1_row();
  sample->content = sample_content();
}
void make_main_screen() {
  auto* m = make<MainScreen>("MainScreen");
  m->seq_label = main_seq_label();
  // Borrowed from the Sample screen; null when that class is withheld, and it is not filled in
  // later if late-object then builds the Sample screen.
  m->popups = sample ? sample->popups : nullptr;
  m->generator = render_generator();
}
void make_message_popup() {
  auto* m = make<MessagePopup>("MessagePopup");
  // Links the popup into the shared manager, where stock_popup_lookup finds it. Without a Sample
  // screen the popup is still listed but no manager knows it.
  if (sample) sample->popups->message = m;
}
// Also creates the MIDI settings, which have no row of their own in the table. Withholding
// AC50FileManagement thus makes pc-channel fail and project-modified print -1.
void make_file_management() {
  auto* f = file_management = make<AC50FileManagement>("AC50FileManagement");
  f->root = heap_block(64);
  f->midi = midi_settings = new AC50MidiSettings();
  f->resources[0] = file_resource(0);
  f->resources[1] = file_resource(1);
  f->project = stock_app().project;
  f->engine = stock_engine();
#ifdef VAZ_STOCK_130
  // In this build the settings share the root block of the file management object, so root has to
  // be allocated before this line.
  midi_settings->root = f->root;
#endif
}
// The properties object holds two parts, knobs and fader, and the responder gets the address of
// the fader part alone. The whole object is reached through the global, which the objects command
// prints both modes from.
void make_takeover() {
  takeover = new SoftTakeoverProperties();
  takeover->knobs.mode = 1;
  auto* r = make<SoftTakeoverResponder>("SoftTakeoverResponder");
  r->fader = &takeover->fader;
  r->table = stock_takeover_table;
}
void make_fader() {
  auto* r = make<AC50FaderResponder>("AC50FaderResponder");
  r->menu = fader_menu_model();
  r->owner = fader_section();
  r->flags = 0x1000000;
  r->component.value = 1;
}
// The behaviour reaches the level settings through a holder, while the pad-level command writes
// them through the global. Both must point to the same PadLevelSettings, or the command would
// change values nobody reads.
void make_behaviour() {
  pad_levels = new PadLevelSettings();
  auto* holder = new PadLevelHolder();
  holder->settings = pad_levels;
  auto* b = make<AC50ControlSurfaceBehaviour>("AC50ControlSurfaceBehaviour");
  b->levels = holder;
  b->modes = mode_manager();
  b->shift = shift_holder();
}
void make_sample_record() {
  auto* screen = make<SampleRecordScreen>("SampleRecordScreen");
  screen->page = {input_recording_props(), input_sr_source()};
}
// The two insert pages lie in one block, the FX Select first: the one the mode manager shows is
// the one a search in address order meets first (a decoy below each when asked for).
void make_fx_select() {
  // Shared by both calls of this maker: the first allocates room for four slots, the second reuses
  // it.
  static unsigned char* block;
  static int made_pages;
  // Rounds the size up to a multiple of 16 so that every slot keeps the alignment of the block; a
  // size of 100 would give 112.
  constexpr size_t kSlot = (sizeof(InsertEffectScreen) + 15) & ~size_t(15);
  if (!block) block = static_cast<unsigned char*>(heap_block(4 * kSlot));
  // The block has room for two pages, so a further call, for instance by late-object, adds
  // nothing.
  if (made_pages >= 2) return;
  // The pages take slots 1 and 3, and slots 0 and 2 are for their decoys: page 0 gives 2*0+1 = 1,
  // page 1 gives 2*1+1 = 3. Each decoy thus lies one slot below its page.
  unsigned char* at = block + (2 * made_pages + 1) * kSlot;
  auto* page = new (at) InsertEffectScreen();
  if (decoys) memcpy(at - kSlot, static_cast<void*>(page), sizeof(void*));
  made[building++] = {"InsertEffectScreen", page, page};
  fx_select_attach(page);
  made_pages++;
}
void make_plugins() { make<PluginManager>("PluginManager")->scanner = plugins_scanner(); }

// One line of the build plan. The functions take no arguments and return nothing, so makers pass
// parts to one another through the globals above.
struct maker {
  const char* name;  // null: the end of a boot batch
  void (*make)();
};
// Uses the class name both as type and as text, so the two cannot differ. The comma is part of the
// macro, which is why its uses below stand without one.
#define PLAIN(name) {#name, [] { make<name>(#name); }},
// The order counts. SampleScreen comes before MessagePopup and MainScreen, which take its popup
// manager, and of two rows with one name find_made returns the earlier. A null row ends a batch;
// the last batch ends with the array instead.
const maker kMakers[] = {
    {"ControlParser", [] { list_made(parser_object(), "ControlParser"); }},
    {"SampleSelectScreen", make_sample_select},
    {"SampleFileAudition", make_audition},
    {"AutomationParameterSetter", make_setter},
    {"AutomationEraseListener", make_eraser},
    {"Sequencer", make_sequencer},
    {"StepEditController", [] { stepedit_attach(make<StepEditController>("StepEditController")); }},
    PLAIN(VazMidiHandler) {"AC50KnobFxInserts", make_knobfx},
    {"PadFxProperties", [] { list_made(perf_padfx_make(), "PadFxProperties"); }},
    {"FlexBeatProperties", [] { list_made(perf_flexbeat_make(), "FlexBeatProperties"); }},
    {nullptr, nullptr},
    {"SampleScreen", make_sample_screen},
    {"MessagePopup", make_message_popup},
    {"AC50FileManagement", make_file_management},
    {"PadBankControls", [] { lights_attach(make<PadBankControls>("PadBankControls")); }},
    {"SoftTakeoverResponder", make_takeover},
    {"AC50FaderResponder", make_fader},
#ifndef VAZ_STOCK_130
    PLAIN(VazMemoryUsageMonitor)
#endif
    {"AC50ControlSurfaceBehaviour", make_behaviour},
    {"PluginManager", make_plugins},
    {nullptr, nullptr},
    PLAIN(MidiConfigScreen) PLAIN(ResampleScreen) {"SampleRecordScreen", make_sample_record}, PLAIN(QuestionScreen)
    PLAIN(ProjectSaveLoadScreen) PLAIN(SaveProjectScreen) PLAIN(SaveSampleScreen) PLAIN(StepEditScreen) PLAIN(KnobFxScreen)
    PLAIN(NoteRepeatScreen) PLAIN(FaderMenuScreen) {"MainScreen", make_main_screen}, PLAIN(TrackEditScreen)
    {nullptr, nullptr},
    PLAIN(ProgramEditScreen) PLAIN(PadMixScreen) PLAIN(PadFxScreen) {"SongScreen", [] { make<SongScreen>("SongScreen")->owner = &stock_app(); }},
    PLAIN(LooperScreen)
    PLAIN(ListEditScreen) PLAIN(XyFxScreen) PLAIN(ChannelMixerScreen) PLAIN(PreferencesScreen)
    PLAIN(TempoScreen) PLAIN(MetronomeScreen) PLAIN(TrackMuteScreen)
    {"CopyPadScreen", [] { make<CopyPadScreen>("CopyPadScreen"); }}, {"InsertEffectScreen", make_fx_select},
    // the stock program keeps two list editors and two insert pages: 32 screen objects in all
    PLAIN(ListEditScreen) {"InsertEffectScreen", make_fx_select},
    // screens of the PAD FX mode manager the library does not look for
    PLAIN(CompressorScreen) PLAIN(FlexBeatScreen) PLAIN(InputConfigScreen)
};
#undef PLAIN

// An object is listed once its maker has set it up: a lookup on another thread never finds
// one whose parts are not linked yet.
void run_maker(const maker& m) {
  m.make();
  // This store publishes the rows. A maker that adds two rows makes both visible at once, and one
  // that adds none leaves the count as it was.
  made_count.store(building);
}

// Builds up to the end of the batch; returns the next batch.
const maker* make_batch(const maker* m) {
  // Withheld makers are skipped one by one, so a batch with all its classes withheld still ends at
  // its null row and keeps its place in the timing.
  for (; m != std::end(kMakers) && m->name; m++)
    if (!is_withheld(m->name)) run_maker(*m);
  // On a null row the next batch starts one further on; at the end of the array the end itself
  // comes back, which stops the loops of preinit and boot.
  return m == std::end(kMakers) ? m : m + 1;
}

// The value is stored before the wake-up, since a woken waiter looks at it again and would go back
// to sleep on false.
void first_batch_done() {
  first_made.store(true);
  first_made.notify_all();
}

// The 13 is the length of "SIM_WITHHOLD=", so withheld starts at the first class name. Decoys need
// the exact value 1; SIM_DECOYS=0 or any other text leaves them off.
void read_switches(char** env) {
  for (; env && *env; env++) {
    if (!strncmp(*env, "SIM_WITHHOLD=", 13)) withheld = *env + 13;
    if (!strcmp(*env, "SIM_DECOYS=1")) decoys = true;
  }
}

// Kept apart from read_switches because preinit must know this before it does anything else; only
// the exact value 1 counts.
bool early(char** env) {
  for (; env && *env; env++)
    if (!strcmp(*env, "SIM_EARLY_OBJECTS=1")) return true;
  return false;
}

// Runs before the preloaded library's constructor: plain allocation only.
void preinit(int, char**, char** env) {
  // Without the switch nothing is touched here, made_count stays 0, and boot takes the threaded
  // path and reads the switches itself.
  if (!early(env)) return;
  read_switches(env);
  // All batches run back to back with no pause. No screen is brought to the front yet; boot does
  // that later.
  for (const maker* m = kMakers; m != std::end(kMakers);) m = make_batch(m);
}
// The dynamic linker runs the functions of this section before the constructors of shared
// libraries, and accepts the section only in the executable. Nothing refers to the pointer by
// name, so used keeps it from being dropped.
__attribute__((section(".preinit_array"), used)) void (*const preinit_entry)(int, char**, char**) = preinit;

__attribute__((constructor)) void boot() {
  // A count above 0 means preinit has built the objects. What remains is to show the main screen
  // and release the waiters; no thread is started, so nothing is built twice.
  if (made_count.load()) {
    screen_go("MainScreen");
    first_batch_done();
    return;
  }
  read_switches(environ);
  // The thread is detached and captures nothing, so it works on globals alone and may outlive this
  // constructor.
  std::thread([] {
    for (const maker* m = kMakers; m != std::end(kMakers);) {
      m = make_batch(m);
      // MainScreen is made in the third batch, so after the first two this finds no screen and
      // does nothing. Once a screen is in front, be it through this line or a go command, it is
      // left alone.
      if (!shown_by_stock) screen_go("MainScreen");
      // True after the first batch only, since first_batch_done sets the flag.
      if (!first_made.load()) first_batch_done();
      usleep(400 * 1000);
    }
  }).detach();
}

// Reads the count once and looks at no row beyond it. Rows below the count are not changed again,
// so the returned pointer stays valid. Where a class has two objects, the one made first is
// returned.
const made_object* find_made(const char* name) {
  int n = made_count.load();
  for (int i = 0; i < n; i++)
    if (!strcmp(made[i].name, name)) return &made[i];
  return nullptr;
}

StockScreen* find_screen(const char* name) {
  const made_object* m = find_made(name);
  return m ? m->screen : nullptr;
}

// ---- control commands ----

int objects_command(const char*) {
  // One reading of the count serves both loops, so the shown lines cover the same objects as the
  // list above them, even if a batch is finished in between.
  int n = made_count.load();
  for (int i = 0; i < n; i++) printf("object %s %p\n", made[i].name, made[i].object);
  for (int i = 0; i < n; i++)
    if (made[i].screen && (made[i].screen->state & 2)) printf("shown %s\n", made[i].name);
  if (takeover) printf("takeover knobs=%d fader=%d\n", takeover->knobs.mode, takeover->fader.mode);
  if (eraser) printf("eraser param=%d label=\"%s\"\n", eraser->last_param, eraser->last_label);
  if (popups_shown.load()) printf("popup \"%s\" \"%s\"\npopups %d\n", popup_title, popup_text, popups_shown.load());
  return 1;
}

// "pc-channel N": the program-change receive channel the MIDI settings hold (0 or 17: all).
int pc_channel_command(const char* args) {
  char* end;
  long n = strtol(args, &end, 10);
  // end == args catches missing digits and *end catches text behind the number, so "5x" is
  // refused. A missing settings object gives the same 0 as bad input.
  if (end == args || *end || n < 0 || n > 255 || !midi_settings) return 0;
  midi_settings->pc_channel = uint8_t(n);
  return 1;
}

// "project-modified [0]": the project's unsaved-edits byte, cleared first with 0:
// "project-modified M" (-1 before the file management object is made).
int project_modified_command(const char* args) {
  if (*args && strcmp(args, "0")) return 0;
  // Static because a lambda without captures can reach them, and ui_run takes such a function with
  // one pointer. The result is printed right after ui_run, which relies on the body having run by
  // then.
  static bool clear;
  static int modified;
  clear = *args != 0;
  ui_run([](void*) {
    if (file_management && clear) file_management->modified = 0;
    modified = file_management ? file_management->modified : -1;
  }, nullptr);
  printf("project-modified %d\n", modified);
  return 1;
}

// Sets or clears the shown bit alone; the screen in front, and the handlers that follow it, do not
// change as they do with go. As in the other commands, 0 means arguments that do not parse, while
// a screen that is not there is reported in text and still returns 1.
int screen_command(const char* args) {
  char name[64], how[8];
  if (sscanf(args, "%63s %7s", name, how) != 2 || (strcmp(how, "on") && strcmp(how, "off"))) return 0;
  if (!screen_set(name, !strcmp(how, "on"))) printf("error: no screen %s\n", name);
  return 1;
}

int touch_command(const char* args) {
  int x, y;
  if (sscanf(args, "%d %d", &x, &y) != 2) return 0;
  if (!sample) {
    printf("error: no Sample screen\n");
    return 1;
  }
  sample->touch_x = x;
  sample->touch_y = y;
  return 1;
}

int browser_command(const char* args) {
  int row, audio;
  if (sscanf(args, "%d %d", &row, &audio) != 2) return 0;
  if (!sample_select) {
    printf("error: no Sample Select screen\n");
    return 1;
  }
  sample_select->list->selected_row = row;
  // Bit 2 of the flags follows the audio argument; the other bits are kept.
  sample_select->flags = audio ? (sample_select->flags | 2) : (sample_select->flags & ~2);
  return 1;
}

int transport_command(const char* args) {
  long long position, offset;
  int running, counting;
  if (!sequencer) {
    printf("error: no Sequencer\n");
    return 1;
  }
  // Without arguments the command only reports. The check for a sequencer comes first, so both
  // forms give the same error when there is none.
  if (!*args) {
    printf("transport position=%lld running=%d\n", static_cast<long long>(sequencer->transport->position.load()),
           int(sequencer->transport->running.load()));
    return 1;
  }
  // All four numbers are needed: position, running, offset, counting. "960 1 0 0" puts the
  // position at 960, starts the transport, and sets offset 0 with no source. The position is
  // stored before transport_set, so the transport starts from the new place.
  if (sscanf(args, "%lld %d %lld %d", &position, &running, &offset, &counting) != 4) return 0;
  sequencer->transport->position = position;
  transport_set(sequencer, uint8_t(running));
  sequencer->offset = offset;
  // The song stands as the source of the offset only while counting; null says that no offset
  // applies.
  sequencer->offset_source = counting ? sequencer->song : nullptr;
  return 1;
}

int rec_arm_command(const char* args) {
  int on;
  if (!parse_on_off(args, &on)) return 0;
  if (!sequencer) {
    printf("error: no Sequencer\n");
    return 1;
  }
  sequencer->playstates->record->armed = on;
  // Only the armed field is changed; playing is bit 1 of the play state, printed as it stands.
  printf("rec-arm armed=%d playing=%d\n", on, sequencer->playstates->play->state & 1);
  return 1;
}

int pad_level_command(const char* args) {
  int mode;
  float velocity;
  if (sscanf(args, "%d %f", &mode, &velocity) != 2) return 0;
  if (!pad_levels) {
    printf("error: no AC50ControlSurfaceBehaviour\n");
    return 1;
  }
  pad_levels->level_mode = mode;
  pad_levels->fixed_velocity = velocity;
  return 1;
}

int go_command(const char* args) {
  char name[64];
  if (sscanf(args, "%63s", name) != 1) return 0;
  if (!find_screen(name)) printf("error: no screen %s\n", name);
  // leaving an open name entry for another screen closes it, as a mode change on the device does
  if (strcmp(name, "SaveSampleScreen") && names_entry_in_manager())
    ui_run(
        [](void* n) {
          // The entry is closed before the other screen comes to the front, and both steps run in
          // one go on the UI thread. The name lives in this function's buffer, so ui_run has to be
          // done with it before the command returns.
          names_entry_leave();
          screen_go(static_cast<const char*>(n));
        },
        name);
  else
    screen_go(name);
  return 1;
}

// Runs the first maker of that name whether or not SIM_WITHHOLD lists it. It does not look for an
// existing object: a second one gets a later row, and the printed address is then still that of
// the first, as find_made returns it.
int late_object_command(const char* args) {
  char name[64];
  if (sscanf(args, "%63s", name) != 1) return 0;
  for (const maker& m : kMakers)
    if (m.name && !strcmp(m.name, name)) {
      run_maker(m);
      printf("late-object %s %p\n", name, find_made(name)->object);
      return 1;
    }
  printf("error: no stock class %s\n", name);
  return 1;
}

}  // namespace

// Returns at once if the flag is already true; otherwise it sleeps until first_batch_done wakes
// it.
void objects_wait_first_batch() { first_made.wait(false); }

// Null for an unknown name, a withheld class and an object not yet published alike, so a caller
// cannot tell these apart.
void* stock_object(const char* name) {
  const made_object* m = find_made(name);
  return m ? m->object : nullptr;
}

// Bit 2 of the state is the shown bit; the others are kept. Returns 0 if there is no such screen,
// which includes listed objects that are not screens.
int screen_set(const char* name, int shown) {
  StockScreen* s = find_screen(name);
  if (!s) return 0;
  s->state = shown ? (s->state | 2) : (s->state & ~2);
  return 1;
}

int screen_shown(const char* name) {
  StockScreen* s = find_screen(name);
  return s && (s->state & 2);
}

// Moves the front from one screen to another: clears the old shown bit, sets the new one, then
// tells the parts that follow the front. An unknown name, or the screen already in front, changes
// nothing and calls none of them.
void screen_go(const char* name) {
  StockScreen* s = find_screen(name);
  if (!s || s == shown_by_stock) return;
  StockScreen* before = shown_by_stock;
  if (shown_by_stock) shown_by_stock->state &= ~2;
  // Must be read before shown_by_stock changes, since screen_in_front looks the name up by that
  // pointer; later it would give the new name. It is null on the very first change.
  const char* was = screen_in_front();
  s->state |= 2;
  shown_by_stock = s;
  // the COMPRESSOR screen is built by its own show function
  auto* comp = static_cast<CompressorScreen*>(stock_object("CompressorScreen"));
  // The hide call comes before the show call. before and s differ here, so at most one of the two
  // runs.
  if (comp && before == comp) stock_cscreen_show(comp, 0);
  if (comp && s == comp) stock_cscreen_show(comp, 1);
  browser_on_front(was, name);
  modes_front_changed(name);
  lights_screen_changed(s);
  fader_menu_on_front(name);
  responders_on_front(name);
}

AutomationEraser* objects_eraser() { return eraser; }

// Goes by shown_by_stock and not by the shown bits, so a popup lying over a screen does not count.
// Null until the first screen_go succeeds.
const char* screen_in_front() {
  for (int i = 0; i < made_count.load(); i++)
    if (made[i].screen && made[i].screen == shown_by_stock) return made[i].name;
  return nullptr;
}

// Keeps the sequence index in the eraser's context in step with the caller's; does nothing while
// there is no eraser.
void eraser_follow_sequence(int index) {
  if (eraser && eraser->context) eraser->context->sequence = index;
}

// The stock screen logic of the buttons: SAMPLE opens the Sample screen, SEQ the main screen;
// SHIFT is the stock's own held state.
void screens_on_note(int note, int velocity) {
  // Comes first so that the handlers below that take stock_shift see the state after this note.
  // Velocity 0 is the release.
  if (note == 49) stock_shift = velocity != 0;
  modes_on_note(note, velocity);
  lights_on_note(note, velocity);
  tracks_on_note(note, velocity);
  transport_on_note(note, velocity);
  names_on_note(note, velocity);
  copy_pad_on_note(note, velocity, stock_shift);
  levels_on_note(note, velocity);
  erase_on_note(note, velocity);
  stepedit_on_note(note, velocity);
  sequences_on_note(note, velocity);
  pad_mute_on_note(note, velocity);
  mutes_on_note(note, velocity);
  knobfx_object_on_note(note, velocity, stock_shift);
  fx_select_on_note(note, velocity, stock_shift);
  padrec_on_note(note, velocity);
  metronome_on_note(note, velocity);
  song_screen_on_note(note, velocity);
  sample_screen_on_note(note, velocity, stock_shift);
  browser_on_note(note, velocity);
  // The handlers above get presses and releases; opening a screen happens on the press alone, or
  // letting go of the button would open it again.
  if (!velocity) return;
  if (note == 6) stock_shift_sample(mode_manager(), stock_shift ? 1 : 0);
  if (note == 7) screen_go(stock_shift ? "StepEditScreen" : "MainScreen");
}

namespace {
// Step Edit in front with nothing over it.
bool step_edit_in_front() {
  const char* front = screen_in_front();
  if (!front || strcmp(front, "StepEditScreen")) return false;
  // Any other screen with its shown bit set, such as the message popup, counts as lying over Step
  // Edit.
  for (int i = 0; i < made_count.load(); i++)
    if (made[i].screen && made[i].screen != shown_by_stock && (made[i].screen->state & 2)) return false;
  return true;
}
// The stock steps pads into Step Edit only while REC is armed and the sequencer stands still;
// otherwise a pad only plays.
bool step_recording() {
  // The environment is read once, at the first call, so changing the variable later has no effect.
  // The value 1 lets pads step in regardless of REC and the transport.
  static const bool always = [] {
    const char* v = getenv("SIM_STEP_INPUT");
    return v && !strcmp(v, "1");
  }();
  return always || (sequencer && sequencer->playstates->record->armed && !(sequencer->playstates->play->state & 1));
}
}  // namespace

// SHIFT+PAD 8 opens the MIDI Config screen; SHIFT+PAD 4 counts in.
void screens_on_pad(int pad, int velocity) {
  // The order from here on decides who gets the pad. A pad that resample takes goes no further,
  // not even to the lights; a held bank button keeps the pad from most of the handlers below.
  if (!lights_bank_held() && resample_on_pad(pad, velocity)) return;
  if (velocity && !lights_bank_held() && screen_shown("SampleRecordScreen")) srec_on_pad(pad, velocity);
  if (!lights_bank_held()) sequences_on_pad(pad, velocity);
  song_screen_on_pad(pad, velocity);
  // Kept in a variable and not returned on at once, so that a pad held for erasing still reaches
  // erase_on_pad when the mute handler has taken it too.
  bool muted = !lights_bank_held() && pad_mute_on_pad(pad, velocity);
  if (velocity && !lights_bank_held() && erase_on_pad(pad, velocity)) return;
  if (muted) return;
  if (!lights_bank_held() && copy_pad_on_pad(pad, velocity)) return;
  if (velocity && !lights_bank_held() && (screen_shown("SampleScreen") || screen_shown("SampleSelectScreen")))
    stock_pad_hit(pads_selection(), lights_bank() * 16 + pad);
  // Pads are numbered through the banks, 16 each: pad 3 of bank 1, both from 0, is 1*16+3 = 19.
  if (velocity && !lights_bank_held() && stock_app().project) stock_app().project->current_pad = lights_bank() * 16 + pad;
  if (velocity && !lights_bank_held() && step_edit_in_front() && step_recording()) stepedit_on_pad(pad, velocity);
  // levels_on_pad is asked first, and the pad plays its own voice only if that did not take it.
  // The lights get the pad in either case.
  if (!lights_bank_held() && !levels_on_pad(pad, velocity)) voices_on_pad(lights_bank() * 16 + pad, velocity);
  lights_on_pad(pad, velocity);
  transport_on_pad(pad, velocity, stock_shift);
  // Pads count from 0 here, so 7 is the pad labelled 8.
  if (pad == 7 && velocity && stock_shift) screen_go("MidiConfigScreen");
}

STOCK MessagePopup* stock_popup_lookup(PopupManager* manager, int key) {
  return key == stock_layout::message_popup_key ? manager->message : nullptr;
}

namespace {

// The stock's popups close by themselves, kPopupMs after the last one opened; on a slow machine
// not before it was drawn in kPopupFrames frames, so a reader that waits on frames still sees it.
constexpr int64_t kPopupMs = 2000;
constexpr int kPopupFrames = 10;
// The earliest time the popup may close, on the popup_clock_ms clock. 0 means that no closing is
// due, which popup_hold and popup_timer both use.
std::atomic<int64_t> popup_until_ms{0};
std::atomic<int> popup_frames{0};

// The monotonic clock does not jump when the wall time is set, so a popup cannot close early or
// hang. 12 s and 345678901 ns give 12345.
int64_t popup_clock_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

}  // namespace

// Copies the texts, cut to the buffer sizes, so the caller's strings are not needed afterwards.
// The frame count is reset and the new deadline set before the shown bit, so a popup that follows
// another gets its full time instead of the rest of the old one.
STOCK void stock_show_popup(MessagePopup* popup, const StockString* title, const StockString* text) {
  snprintf(popup_title, sizeof popup_title, "%s", title->data);
  snprintf(popup_text, sizeof popup_text, "%s", text->data);
  popups_shown++;
  popup_frames.store(0);
  popup_until_ms.store(popup_clock_ms() + kPopupMs);
  popup->state |= 2;
}

void popup_timer() {
  int64_t until = popup_until_ms.load();
  if (!until || !screen_shown("MessagePopup")) return;
  // fetch_add returns the count before this call, so the first ten calls see 0 to 9 and return
  // whatever the clock says. From the eleventh on, the popup closes as soon as its deadline has
  // passed.
  if (popup_frames.fetch_add(1) < kPopupFrames || popup_clock_ms() < until) return;
  popup_until_ms.store(0);
  screen_set("MessagePopup", 0);
}

// Cancels the automatic closing but leaves the popup shown; the next stock_show_popup sets a new
// deadline.
void popup_hold() { popup_until_ms.store(0); }

// Before the first popup the two fixed texts are given. Afterwards the pointers lead into the
// shared buffers, so what they show changes with the next popup.
void popup_texts(const char** title, const char** text) {
  *title = popups_shown.load() ? popup_title : "Message";
  *text = popups_shown.load() ? popup_text : "Saving project...";
}

STOCK void stock_takeover_set_mode(SoftTakeoverPart* part, int mode) { part->mode = mode; }

// The erase question's texts, each from its own builder: the prefix, the pad's label, the title.
STOCK void stock_pad_label(StockString* out, int pad) {
  // A bank letter and a two-digit pad number from 1. Pad 19 gives 19/16 = 1, so B, and 19%16+1 =
  // 4: "B04". The letters wrap after eight banks, so pad 128 reads "A01" again.
  char text[8];
  snprintf(text, sizeof text, "%c%02d", 'A' + (pad / 16) % 8, pad % 16 + 1);
  stock_string_make(out, text);
}
STOCK void stock_erase_prefix_text(StockString* out) {
  stock_string_make(out, "Pad ");
  asm volatile("" ::: "memory");  // a call, not a tail jump: the call site stays a BL
}
STOCK void stock_erase_pad_text(StockString* out, int pad) {
  stock_pad_label(out, pad);
  // As in the prefix builder, work left after the call keeps it an ordinary call.
  asm volatile("" ::: "memory");
}
STOCK void stock_erase_title_text(StockString* out) {
  stock_string_make(out, "ERASE PAD AUTOMATION");
  asm volatile("" ::: "memory");
}

// For pad 19 the text becomes "Pad B04". The strings are copied into the eraser's own buffers
// before they are freed, and the dialog is marked shown last, when its texts are complete. Needs
// an eraser with its dialog.
static void build_erase_question(int pad) {
  StockString prefix{}, name{}, title{};
  stock_erase_prefix_text(&prefix);
  stock_erase_pad_text(&name, pad);
  stock_erase_title_text(&title);
  snprintf(eraser->question_title, sizeof eraser->question_title, "%s", title.data);
  snprintf(eraser->question_text, sizeof eraser->question_text, "%s%s", prefix.data, name.data);
  stock_string_free(&prefix);
  stock_string_free(&name);
  stock_string_free(&title);
  eraser->dialog->shown = 1;
}

// The parameter registry the eraser names parameters by: descriptors of the pad EQ and Stereo ids
// under the stock's own names; any other id is unknown and gets a name the stock makes.
struct ParamDescriptor {
  int32_t id;
  int32_t reserved;
  StockString name;
};
struct ParamRegistry {
  std::map<int, ParamDescriptor*> by_id;
};
// Built at the first call and kept for the life of the program, so descriptor pointers handed out
// stay valid. The language guards the first initialisation against two threads at once.
ParamRegistry* param_registry() {
  static ParamRegistry* r = [] {
    auto* reg = new ParamRegistry;
    for (int id : {612, 613, 614, 617, 618, 619}) {
      auto* d = new ParamDescriptor{id, 0, {}};
      char text[24];
      snprintf(text, sizeof text, "Pad Param %d", id);
      stock_string_make(&d->name, text);
      reg->by_id[id] = d;
    }
    return reg;
  }();
  return r;
}
// The eraser serves only as a null check; all erasers share the one registry.
STOCK ParamRegistry* stock_param_registry(AutomationEraser* e) { return e ? param_registry() : nullptr; }
STOCK ParamDescriptor* stock_param_descriptor(ParamRegistry* r, int id) {
  // With a null registry the iterator is a mere placeholder: the test of r in the return comes
  // first, so it is not compared.
  auto it = r ? r->by_id.find(id) : std::map<int, ParamDescriptor*>::iterator{};
  return r && it != r->by_id.end() ? it->second : nullptr;
}
// The name of a parameter the registry does not know: one call of stock_string_make.
STOCK void stock_erase_unknown_name(StockString* out, int id) {
  char text[32];
  snprintf(text, sizeof text, "Param %d", id);
  stock_string_make(out, text);
}
// Empty until the first erase request; each later request overwrites it.
static char last_name[64];
// A registered id takes its descriptor's name, any other a made-up one: 613 gives "Pad Param 613",
// 700 gives "Param 700". The descriptor's string is copied, so freeing the local one leaves the
// registry intact.
static void name_request(int id) {
  StockString name{};
  if (ParamDescriptor* d = stock_param_descriptor(param_registry(), id)) stock_string_make(&name, d->name.data);
  else stock_erase_unknown_name(&name, id);
  snprintf(last_name, sizeof last_name, "%s", name.data);
  stock_string_free(&name);
}
// "erase-name": the parameter name the eraser showed for the last request.
static int erase_name_command(const char*) {
  printf("erase-name \"%s\"\n", last_name);
  return 1;
}

// "erase-question": the texts of the last erase question the eraser built.
static int erase_question_command(const char*) {
  if (eraser) printf("erase-question \"%s\" \"%s\"\n", eraser->question_title, eraser->question_text);
  return 1;
}

// The eraser's request entry, called on its listener interface: it builds its question for the
// current pad.
#ifdef VAZ_STOCK_130
// Stock 1.3.0 takes the label and one parameter id.
STOCK void stock_eraser_emit(EraseRequestListener* requests, const StockString* label, int32_t id) {
  // The library must pass the address of the requests member inside the eraser, not the eraser
  // itself. On a mismatch the -2 shows up in the objects command, and the last label and question
  // stay as they were.
  if (requests != &eraser->requests) {
    eraser->last_param = -2;  // called on something else than the eraser's interface
    return;
  }
  eraser->last_param = id;
  // The pointer pair around the single id makes a range of one, so ids holds a list in this build
  // as well.
  eraser->ids.assign(&id, &id + 1);
  name_request(id);
  snprintf(eraser->last_label, sizeof eraser->last_label, "%s", label->data);
  build_erase_question(eraser->context ? eraser->context->pad : 0);
}
#else
STOCK void stock_eraser_emit(EraseRequestListener* requests, const EraseRecord* record) {
  if (requests != &eraser->requests) {
    eraser->last_param = -2;  // called on something else than the eraser's interface
    return;
  }
  // Only the first id is kept as last_param; an empty range gives -1, and the name asked for is
  // then "Param -1".
  eraser->last_param = record->ids_end > record->ids_begin ? record->ids_begin[0] : -1;
  // Copies the whole range, so the record may go away after the call.
  eraser->ids.assign(record->ids_begin, record->ids_end);
  name_request(eraser->last_param);
  snprintf(eraser->last_label, sizeof eraser->last_label, "%s", record->label.data);
  build_erase_question(eraser->context ? eraser->context->pad : 0);
}
#endif

// The null pair at the end marks where the table stops, so new commands go before it.
const sim_command object_commands[] = {
    {"objects", objects_command}, {"screen", screen_command},       {"touch", touch_command},
    {"browser", browser_command}, {"transport", transport_command}, {"rec-arm", rec_arm_command}, {"pad-level", pad_level_command},
    {"late-object", late_object_command}, {"go", go_command}, {"pc-channel", pc_channel_command}, {"project-modified", project_modified_command}, {"erase-question", erase_question_command}, {"erase-name", erase_name_command}, {nullptr, nullptr},
};

// The classes above must match the layout the library was built for.
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
namespace L = stock_layout;
// These checks run at compile time: a field that moves in a class of the simulator, or a changed
// layout constant, stops the build instead of letting the library read a wrong field.
static_assert(offsetof(Sequencer, song_step) == L::seq_song_step && offsetof(Sequencer, song_offset) == L::seq_song_offset &&
              offsetof(Sequencer, song_play) == L::seq_song_play);
static_assert(offsetof(MainScreen, popups) == L::services_popups && offsetof(MainScreen, generator) == L::services_generator &&
              offsetof(MainScreen, manager) == L::services_manager);
static_assert(offsetof(StockTrack, mute) == L::track_mute_control);
static_assert(sizeof(StockScreen) == L::screen_size && offsetof(StockScreen, state) == L::screen_state &&
              offsetof(StockScreen, flags) == L::screen_flags);
static_assert(sizeof(Sequencer) == L::seq_size && offsetof(Sequencer, clock) == L::seq_clock &&
              offsetof(Sequencer, transport) == L::seq_transport && offsetof(Sequencer, song) == L::seq_song &&
              offsetof(Sequencer, offset) == L::seq_offset && offsetof(Sequencer, offset_source) == L::seq_offset_source &&
              offsetof(Sequencer, sequences) == L::seq_sequences && offsetof(Sequencer, current) == L::seq_current &&
              offsetof(Sequencer, mute_options) == L::seq_mute_options &&
              offsetof(Sequencer, playstates) == L::seq_playstates &&
              offsetof(Sequencer, playhead_word) == L::seq_playhead_word &&
              offsetof(Sequencer, playing) == L::seq_playing &&
              offsetof(Sequencer, secondary_source) == L::seq_secondary_source);
static_assert(offsetof(PlayStateContainer, record) == L::playstates_record &&
              offsetof(PlayStateContainer, play) == L::playstates_play &&
              offsetof(StockRecordState, armed) == L::record_armed &&
              offsetof(StockPlayState, state) == L::playstate_state);
static_assert(offsetof(MuteOptions, first) == L::muteopt_first && offsetof(MuteOptions, second) == L::muteopt_second);
static_assert(offsetof(Sequencer, metronome) == L::seq_metronome &&
              offsetof(StockMetronome, countin_mode) == L::metro_countin_mode &&
              offsetof(SequencerTransport, counting) == L::transport_counting &&
              offsetof(SequencerTransport, countin_left) == L::transport_countin_left &&
              offsetof(SequencerTransport, view) == L::transport_view);
static_assert(offsetof(SequencerTransport, position) == L::transport_position &&
              offsetof(SequencerTransport, running) == L::transport_running);
static_assert(sizeof(PluginManager) == L::plugins_size && offsetof(PluginManager, scanner) == L::plugins_list);
// The bare numbers are sizes and offsets without a named constant in this check; a change to
// PluginGroup or PluginEntry has to keep them.
static_assert(offsetof(PluginScanner, groups_begin) == L::scanner_groups && sizeof(PluginGroup) == 32 &&
              offsetof(PluginGroup, count) == L::group_count && sizeof(PluginEntry) == 96 &&
              offsetof(PluginEntry, format) == 16 && offsetof(PluginEntry, uid) == 72);
#ifdef VAZ_STOCK_130
// The traits differ between builds, so each branch picks its own set under one name, and the
// checks below can be written once for both.
constexpr const L::build_traits& kTraits = L::build_130;
static_assert(offsetof(AC50KnobFxInserts, rows_begin) == kTraits.kfx_rows);
#else
constexpr const L::build_traits& kTraits = L::build_current;
static_assert(offsetof(AC50KnobFxInserts, table) == kTraits.kfx_owner && offsetof(KnobFxTable, rows_begin) == kTraits.kfx_rows);
#endif
// Sits outside the conditional because both builds have a holder, each at the offset its own
// traits give.
static_assert(offsetof(AC50KnobFxInserts, holder) == kTraits.kfx_holder);
static_assert(sizeof(StockKnobFxRow) == kTraits.kfx_row_size && offsetof(StockKnobFxRow, slots) == 32 &&
              offsetof(StockKnobFxRow, presets_begin) == 320 && sizeof(KnobFxSlot) == 48 &&
              offsetof(KnobFxSlot, label) == 8);
// The check that tail lies 4 bytes before the end pins the last word of the class, not just its
// total size. BrowserEntries and BrowserRows are both held to rows_begin and rows_end, so the two
// containers must keep the same shape.
static_assert(sizeof(SampleSelectScreen) == L::fsel_size && offsetof(SampleSelectScreen, list) == L::fsel_list &&
              offsetof(SampleSelectScreen, tail) == L::fsel_size - 4 &&
              offsetof(SampleSelectScreen, mode) == L::fsel_mode &&
              offsetof(SampleSelectScreen, labels) == L::fsel_labels &&
              offsetof(SampleSelectScreen, storage) == L::fsel_storage &&
              offsetof(SampleSelectScreen, drive_toggle) == L::fsel_drive_toggle &&
              offsetof(SampleSelectScreen, model) == L::fsel_model &&
              offsetof(SampleSelectScreen, enable_part) == L::fsel_enable_part &&
              offsetof(BrowserList, current) == L::list_current && offsetof(BrowserLabels, b1) == L::labels_b1 &&
              offsetof(BrowserLabels, b3) == L::labels_b3 && offsetof(BrowserLabel, visible) == L::label_visible &&
              offsetof(BrowserList, selected_row) == L::list_selected_row && offsetof(BrowserList, entries) == L::list_entries &&
              offsetof(BrowserList, kind) == L::list_kind && offsetof(BrowserList, stock_icons) == L::list_stock_icons &&
              offsetof(BrowserList, folder) == L::list_folder && offsetof(BrowserList, comparator) == L::list_comparator &&
              offsetof(BrowserEntry, path) == L::entry_path && offsetof(BrowserEntry, folder) == L::entry_folder &&
              offsetof(BrowserEntry, name) == L::entry_name && offsetof(BrowserEntry, date) == L::entry_date &&
              offsetof(BrowserEntries, begin) == L::rows_begin && offsetof(BrowserEntries, end) == L::rows_end &&
              offsetof(BrowserRows, begin) == L::rows_begin && offsetof(BrowserRows, end) == L::rows_end &&
              sizeof(BrowserRow) == L::row_size && offsetof(BrowserRow, name) == L::row_name &&
              offsetof(BrowserRow, icons) == L::row_icons && offsetof(SoftwareImage, width) == L::image_width &&
              offsetof(SoftwareImage, height) == L::image_height &&
              offsetof(SoftwareImage, bytes_per_pixel) == L::image_bpp &&
              offsetof(SoftwareImage, stride) == L::image_stride && offsetof(SoftwareImage, pixels) == L::image_pixels);
static_assert(sizeof(SampleFileAudition) == L::sfa_size && offsetof(SampleFileAudition, config) == L::sfa_config &&
              offsetof(SampleFileAudition, playing) == L::sfa_playing);
#ifdef VAZ_STOCK_130
static_assert(offsetof(SampleFileAudition, volume) == L::sfa_volume);
#endif
static_assert(sizeof(AutomationParameterSetter) == L::setter_size &&
              offsetof(AutomationParameterSetter, target) == L::setter_pointers);
// The pad's offset is compared with that in StockSelection and not with a constant: the two types
// must keep the pad at the same place, so changing one means changing the other.
static_assert(sizeof(AutomationEraseListener) == L::eraser_listener_size &&
              offsetof(AutomationEraseListener, eraser) == L::eraser_listener_eraser &&
              offsetof(AutomationEraseListener, notify) == L::eraser_listener_notify &&
              offsetof(AutomationEraser, requests) == L::eraser_interface &&
              offsetof(AutomationEraser, context) == L::eraser_context &&
              offsetof(AutomationEraser, current) == L::eraser_current &&
              offsetof(AutomationEraser, dialog) == L::eraser_dialog && offsetof(EraseDialog, shown) == L::edialog_shown &&
              offsetof(EraserCurrent, program) == L::ecur_program && offsetof(EraserCurrent, clip) == L::ecur_clip &&
              offsetof(EraserPadContext, pad) == offsetof(StockSelection, pad) &&
              offsetof(EraserPadContext, sequence) == L::padctx_sequence &&
              offsetof(EraserPadContext, manager) == L::padctx_manager);
static_assert(sizeof(StepEditController) == L::stepedit_size && offsetof(StepEditController, model) == L::stepedit_model &&
              offsetof(StepEditController, step) == L::stepedit_step &&
              offsetof(StepEditController, selection) == L::stepedit_selection &&
              offsetof(StepEditController, host) == L::stepedit_host && offsetof(StepEditController, clip) == L::stepedit_clip &&
              offsetof(StepEditController, list) == L::stepedit_list &&
              offsetof(StepEditController, position) == L::stepedit_position &&
              offsetof(StepEditController, step_ticks) == L::stepedit_step_ticks &&
              offsetof(StepEditController, note_ticks) == L::stepedit_note_ticks &&
              offsetof(StepEditController, seq_ticks) == L::stepedit_seq_ticks &&
              offsetof(StepEditController, events_begin) == L::stepedit_events_begin &&
              offsetof(StepEditController, events_end) == L::stepedit_events_end &&
              offsetof(StepEditController, quantiser) == L::stepedit_quantiser &&
              offsetof(StepEditController, tc_holder) == L::stepedit_tc_holder);
// tcholder_value counts from the holder, so the offset of the cell and that of the value inside it
// are added. The cell's own address is what the setter constant names.
static_assert(offsetof(StockQuantiser, divisions) == L::quant_divisions &&
              offsetof(StockQuantiser, settings) == L::quant_settings &&
              offsetof(QuantiserSettings, flags) == L::qsettings_flags &&
              offsetof(TimeCorrectHolder, cell) + offsetof(TimeCorrectCell, value) == L::tcholder_value &&
              offsetof(TimeCorrectHolder, cell) == L::tcholder_setter_this);
static_assert(sizeof(VazMidiHandler) == L::midihandler_size && offsetof(VazMidiHandler, port) == L::midihandler_port);
static_assert(sizeof(ControlParser) == L::parser_size && offsetof(ControlParser, port) == L::parser_port);
// At least the library's size, not exactly it: the class here may carry further fields of its own
// as long as those the library reads stay in place.
static_assert(sizeof(AC50KnobFxInserts) >= L::knobfx_size && offsetof(AC50KnobFxInserts, chain) == L::knobfx_chain &&
              offsetof(AC50KnobFxInserts, params) == L::knobfx_params &&
              offsetof(AC50KnobFxInserts, recording) == L::knobfx_recording);
// target is checked a second time under another constant; together with the check above,
// setter_pointers and setter_selection have to be equal.
static_assert(offsetof(AutomationParameterSetter, target) == L::setter_selection &&
              offsetof(AutomationParameterSetter, controller) == L::setter_controller &&
              offsetof(AutomationParameterSetter, commands) == L::setter_commands);
static_assert(sizeof(SampleScreen) == L::smode_size && offsetof(SampleScreen, popups) == L::smode_popups &&
              offsetof(SampleScreen, touch_x) == L::smode_touch_x && offsetof(SampleScreen, touch_y) == L::smode_touch_y &&
              offsetof(SampleScreen, label) == L::smode_label && offsetof(SampleScreen, name_field) == L::smode_name &&
              offsetof(SampleScreen, knob_view) == L::smode_knob_view &&
              offsetof(SampleScreen, b3_page) == L::smode_b3_page && offsetof(SampleScreen, chop) == L::smode_chop &&
              offsetof(MainScreen, seq_label) == L::main_seq_label &&
              offsetof(PopupManager, mutex) == L::popups_mutex);
static_assert(sizeof(MessagePopup) == L::message_size && offsetof(MessagePopup, text) == L::message_text);
static_assert(offsetof(ParamDescriptor, name) == L::descriptor_name);
static_assert(sizeof(AC50FileManagement) == L::filemgmt_size && offsetof(AC50FileManagement, root) == L::filemgmt_root &&
              offsetof(AC50FileManagement, midi) == L::filemgmt_midi &&
              offsetof(AC50FileManagement, modified) == L::filemgmt_modified &&
              offsetof(AC50FileManagement, resources) == L::filemgmt_resource_a &&
              offsetof(AC50FileManagement, project) == L::filemgmt_project &&
              offsetof(AC50FileManagement, engine) == L::filemgmt_engine);
static_assert(offsetof(AC50MidiSettings, pc_channel) == L::midisettings_channel &&
              offsetof(AC50MidiSettings, mode) == L::midisettings_mode);
#ifdef VAZ_STOCK_130
// The shared root pointer exists in this build alone; the other branch checks that the flag is
// off, so the flag and the class cannot drift apart.
static_assert(L::stand_in.midisettings_by_root && offsetof(AC50MidiSettings, root) == L::midisettings_shared);
#else
static_assert(!L::stand_in.midisettings_by_root);
#endif
static_assert(sizeof(PadBankControls) == L::padbank_size && offsetof(PadBankControls, leds) == L::padbank_leds &&
              offsetof(PadBankControls, controller) == L::padbank_controller &&
              offsetof(PadBankControls, held) == L::padbank_held &&
              offsetof(PadBankControls, combination) == L::padbank_combination &&
              offsetof(PadBankControls, bank) == L::padbank_bank && offsetof(PadBank, index) == L::bank_index &&
              offsetof(PadBank, repaint) == L::bank_repaint);
static_assert(sizeof(SoftTakeoverResponder) == L::responder_size &&
              offsetof(SoftTakeoverResponder, fader) == L::responder_props &&
              offsetof(SoftTakeoverResponder, table) == L::responder_table &&
              offsetof(SoftTakeoverProperties, fader) == L::takeover_fader_part &&
              offsetof(SoftTakeoverPart, mode) == L::takeover_mode);
static_assert(sizeof(AC50FaderResponder) == L::fader_size && offsetof(AC50FaderResponder, curve) == L::fader_curve &&
              offsetof(AC50FaderResponder, component) == L::fader_component &&
              offsetof(AC50FaderResponder, target) == L::fader_target && offsetof(AC50FaderResponder, menu) == L::fader_menu &&
              offsetof(AC50FaderResponder, owner) == L::fader_owner && offsetof(AC50FaderResponder, flags) == L::fader_flags);
#ifndef VAZ_STOCK_130
static_assert(sizeof(VazMemoryUsageMonitor) == L::memmon_size && offsetof(VazMemoryUsageMonitor, probe) == L::memmon_probe &&
              offsetof(VazMemoryUsageMonitor, level) == L::memmon_level);
#endif
static_assert(sizeof(AC50ControlSurfaceBehaviour) == L::beh_size &&
              offsetof(AC50ControlSurfaceBehaviour, levels) == L::beh_levels &&
              offsetof(AC50ControlSurfaceBehaviour, modes) == L::beh_modes &&
              offsetof(AC50ControlSurfaceBehaviour, shift) == L::beh_shift &&
              offsetof(PadLevelHolder, settings) == L::levels_settings &&
              offsetof(PadLevelSettings, level_mode) == L::level_mode &&
              offsetof(PadLevelSettings, fixed_velocity) == L::level_fixed_velocity);
static_assert(sizeof(StockString) == L::stock_string_size && offsetof(EraseRecord, ids_begin) == L::erase_record_ids);
