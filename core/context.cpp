// The locator: a detached thread scans the writable anonymous memory for the vtable words of
// the stock classes, a few passes half a second apart while the stock program builds them, and
// keeps what it found; the accessors below answer from that.
#include "core/context.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/a64.h"
#include "core/bklog.h"
#include "core/thread.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/init.h"
#include "core/peek.h"
#include "core/teardown.h"

namespace L = stock_layout;

namespace {

// Bytes read per step of a walk, 2048 words. It is also the size of each walker's stack buffer, so
// the overlap tests and the final wipe rely on the same constant.
constexpr size_t kChunk = 16 * 1024;
constexpr int kMaxMappings = 1024;
// With half a second of sleep after an incomplete pass, 60 passes give the stock program about 30
// seconds plus the scan time.
constexpr int kPasses = 60;
// Capacity of the screen list and also the target count: all_found() holds only at exactly this
// many, so the passes run to their limit while fewer screens exist.
constexpr int kMaxScreens = 32;

// Address that the vtable offsets are added to; 0 until context_init stores it. Accessors may run
// before that, so context_locate_parser and context_popup test it.
constinit std::atomic<uintptr_t> stock_base;

// ---- validators: fields beyond the vtable word, read afresh ----

bool has_vtable(uintptr_t at, uintptr_t base, stock_class c) { return peek_ptr(at) == stock_vtable(base, c); }
// The bound is exclusive and also rejects null: with align 8 and above 0x10000, 0x10008 passes
// while 0x10000 and 0x1000c fail.
bool pointer_above(uintptr_t p, uintptr_t align, uintptr_t above) { return p % align == 0 && p > above; }
bool pointer_field(uintptr_t at) { return pointer_above(peek_ptr(at), 8, 0x10000); }

int sequencer_valid(uintptr_t o, uintptr_t b) {
  return has_vtable(o + L::seq_clock, b, VT_SequencerClock) &&
         has_vtable(peek_ptr(o + L::seq_transport), b, VT_SequencerTransport) &&
         has_vtable(peek_ptr(o + L::seq_song), b, VT_SongModel);
}
int plugins_valid(uintptr_t o, uintptr_t) { return peek_ptr(o + L::plugins_list) > 0x10000; }
int fsel_valid(uintptr_t o, uintptr_t) {
  // The last four bytes of the object must read zero. The fallback of 1 makes an unreadable word
  // fail the test instead of passing as zero.
  return peek_ptr(o + L::fsel_list) > 0x10000 && peek_u32(o + L::fsel_size - 4, 1) == 0;
}
int sfa_valid(uintptr_t o, uintptr_t b) { return peek_ptr(o + L::sfa_config) == stock_addr(b, SYM_stock_audition_config); }
template <stock_class C>
int screen_valid(uintptr_t o, uintptr_t b) {
  // A screen carries a second vtable word at screen_sub, a fixed distance from the one of class C.
  // Asking for both rejects a stray word that merely equals the first.
  return peek_ptr(o + L::screen_sub) == stock_vtable(b, C) + this_build.screen_sub_distance;
}
int setter_valid(uintptr_t o, uintptr_t) {
  // Three neighbouring pointers must all look plausible. The bound is 0xffff here, so 0x10000
  // itself is accepted, unlike in pointer_field.
  for (size_t i = 0; i < 3; i++)
    if (!pointer_above(peek_ptr(o + L::setter_pointers + 8 * i), 8, 0xffff)) return 0;
  return 1;
}
int eraser_listener_valid(uintptr_t o, uintptr_t b) {
  return pointer_field(o + L::eraser_listener_eraser) &&
         peek_ptr(o + L::eraser_listener_notify) == stock_addr(b, SYM_stock_erase_listener_notify);
}
int stepedit_valid(uintptr_t o, uintptr_t b) { return has_vtable(o + L::stepedit_model, b, VT_StepEditModel); }
int midihandler_valid(uintptr_t o, uintptr_t b) { return has_vtable(o + L::midihandler_port, b, VT_MidiInputPort); }
int parser_valid(uintptr_t o, uintptr_t b) { return has_vtable(o + L::parser_port, b, VT_MidiInputPort); }
int knobfx_valid(uintptr_t o, uintptr_t b) {
  return has_vtable(o + L::knobfx_chain, b, VT_KnobFxChain) && has_vtable(o + L::knobfx_params, b, VT_KnobFxParams);
}
int message_valid(uintptr_t o, uintptr_t b) { return has_vtable(o + L::message_text, b, VT_PopupText); }
int filemgmt_valid(uintptr_t o, uintptr_t) { return pointer_field(o + L::filemgmt_root); }
int padbank_valid(uintptr_t o, uintptr_t b) { return has_vtable(o + L::padbank_leds, b, VT_PadBankLeds); }
int responder_valid(uintptr_t o, uintptr_t b) {
  return pointer_above(peek_ptr(o + L::responder_props), 4, 65600) &&
         peek_ptr(o + L::responder_table) == stock_addr(b, SYM_stock_takeover_table);
}
int fader_valid(uintptr_t o, uintptr_t b) {
  return has_vtable(o + L::fader_curve, b, VT_FaderCurve) && has_vtable(o + L::fader_target, b, VT_FaderTarget) &&
         pointer_field(o + L::fader_menu);
}
int memmon_valid(uintptr_t o, uintptr_t b) { return has_vtable(o + L::memmon_probe, b, VT_MemoryProbe); }
int beh_valid(uintptr_t o, uintptr_t b) {
  // The pointer is checked for range and alignment before it is followed to the vtable word of the
  // object behind it.
  uintptr_t levels = peek_ptr(o + L::beh_levels);
  return pointer_above(levels, 8, 0x10000) && has_vtable(levels, b, VT_PadLevelHolder);
}

// ---- the 21 object rows ----

enum row : int {
  // The values index kRows and found, so a new row goes into both lists at the same position.
  // R_SEQUENCER and R_PLUGINS must stay before R_FSEL, because all_found() starts its loop there
  // and handles the first two apart.
  R_SEQUENCER, R_PLUGINS, R_FSEL, R_SFA, R_MIDICFG, R_RESAMPLE, R_SETTER, R_ERASER_LISTENER,
  R_SAMPLE_RECORD, R_STEPEDIT, R_MIDIHANDLER, R_KNOBFX, R_SMODE, R_QUESTION, R_MESSAGE, R_FILEMGMT,
  R_PADBANK, R_TAKEOVER, R_FADER, R_MEMMON, R_BEH, R_PARSER, ROWS
};

struct object_probe {
  stock_class vt;
  size_t extent;
  // Called by context_search once the vtable word has been read again and the last eight bytes
  // proved readable. Nonzero accepts the object; 0 lets the walk go on to the next match.
  context_validator validate;
  const char* found_line;  // "%p" of the object; the eraser and takeover rows log their own
};

// Entries stand in the order of enum row; the array size does not catch two swapped entries. A row
// that reaches the common end of store_found needs a found_line, which the plugin manager's row
// does without because its search result is not stored.
const object_probe kRows[ROWS] = {
    {VT_Sequencer, L::seq_size, sequencer_valid, "context: Sequencer @ %p\n"},
    {VT_PluginManager, L::plugins_size, plugins_valid, nullptr},
    {VT_SampleSelectScreen, L::fsel_size, fsel_valid, "context: Sample Select object @ %p\n"},
    {VT_SampleFileAudition, L::sfa_size, sfa_valid, "context: SampleFileAudition object @ %p\n"},
    {VT_MidiConfigScreen, L::screen_size, screen_valid<VT_MidiConfigScreen>, "context: MIDI Config screen @ %p\n"},
    {VT_ResampleScreen, L::screen_size, screen_valid<VT_ResampleScreen>, "context: Resample screen @ %p\n"},
    {VT_AutomationParameterSetter, L::setter_size, setter_valid, "context: AutomationParameterSetter @ %p\n"},
    {VT_AutomationEraseListener, L::eraser_listener_size, eraser_listener_valid, nullptr},
    {VT_SampleRecordScreen, L::screen_size, screen_valid<VT_SampleRecordScreen>, "context: Sample Record screen @ %p\n"},
    {VT_StepEditController, L::stepedit_size, stepedit_valid, "context: StepEditController @ %p\n"},
    {VT_VazMidiHandler, L::midihandler_size, midihandler_valid, "context: VazMidiHandler @ %p\n"},
    {VT_AC50KnobFxInserts, L::knobfx_size, knobfx_valid, "context: AC50KnobFxInserts @ %p\n"},
    {VT_SampleScreen, L::smode_size, screen_valid<VT_SampleScreen>, "context: Sample screen @ %p\n"},
    {VT_QuestionScreen, L::screen_size, screen_valid<VT_QuestionScreen>, "context: Question screen @ %p\n"},
    {VT_MessagePopup, L::message_size, message_valid, "context: Message popup @ %p\n"},
    {VT_AC50FileManagement, L::filemgmt_size, filemgmt_valid, "context: AC50FileManagement @ %p\n"},
    {VT_PadBankControls, L::padbank_size, padbank_valid, "context: PadBankControls @ %p\n"},
    {VT_SoftTakeoverResponder, L::responder_size, responder_valid, nullptr},
    {VT_AC50FaderResponder, L::fader_size, fader_valid, "context: AC50FaderResponder @ %p\n"},
    {VT_VazMemoryUsageMonitor, L::memmon_size, memmon_valid, "context: VazMemoryUsageMonitor @ %p\n"},
    {VT_AC50ControlSurfaceBehaviour, L::beh_size, beh_valid, "context: AC50ControlSurfaceBehaviour @ %p\n"},
    {VT_ControlParser, L::parser_size, parser_valid, "context: ControlParser @ %p\n"},
};

// The order of the searches within one pass. R_PLUGINS is left out: it is searched on demand by
// context_locate_plugin_manager.
const row kPassOrder[] = {R_PARSER, R_FSEL,      R_SFA,      R_MIDICFG, R_RESAMPLE,    R_SETTER,    R_ERASER_LISTENER,
                          R_SEQUENCER, R_SAMPLE_RECORD, R_STEPEDIT, R_MIDIHANDLER, R_KNOBFX, R_SMODE,
                          R_QUESTION,  R_MESSAGE,  R_FILEMGMT, R_PADBANK,   R_TAKEOVER,  R_FADER,
                          R_MEMMON,    R_BEH};

// Written once each by the locator (the Sequencer also by a relocation); 0 = not found.
constinit std::atomic<uintptr_t> found[ROWS];
// Pointers derived from the listener and responder rows. Each is stored before its row in found,
// so a thread that sees the row set also sees the derived pointer.
constinit std::atomic<uintptr_t> automation_eraser, takeover_props;

constinit uintptr_t screens[kMaxScreens];
// The release store of the count publishes the entries, so a reader loads the count with acquire
// first and looks at no entry beyond it.
constinit std::atomic<int> screen_count;  // stored after the list

constinit pthread_mutex_t rescan_mu = PTHREAD_MUTEX_INITIALIZER;
constinit pthread_cond_t rescan_cv = PTHREAD_COND_INITIALIZER;
// Guarded by rescan_mu. It is a flag and not a counter, so several requests made before the
// locator wakes cause one search.
constinit int rescan_requested;

// The acquire load pairs with the release stores of the locator: whoever sees a nonzero pointer
// also sees what was written before it, such as the derived pointers.
uintptr_t get(row r) { return found[r].load(std::memory_order_acquire); }

// ---- the mapping walk ----

struct mapping {
  // Half open: end is the first address past the mapping.
  uintptr_t start, end;
};

// Writable anonymous mappings (and the heap), without the one holding `own_stack`.
int writable_mappings(mapping* out, uintptr_t own_stack) {
  // When the list cannot be opened the count is 0, so a walk visits nothing and a search ends as
  // not found.
  FILE* maps = fopen("/proc/self/maps", "re");
  if (!maps) return 0;
  int n = 0;
  char line[512];
  while (n < kMaxMappings && fgets(line, sizeof line, maps)) {
    unsigned long start, end;
    char perms[8];
    if (sscanf(line, "%lx-%lx %7s", &start, &end, perms) != 3 || strncmp(perms, "rw", 2) != 0) continue;
    // A slash marks a mapping with a file path, which is passed over. Unnamed mappings and
    // bracketed names without a slash stay in.
    if (strchr(line, '/') && !strstr(line, "[heap]")) continue;
    // The walker's own buffer lies in this mapping and holds copies of each word it reads, so
    // scanning it would match those copies.
    if (own_stack >= start && own_stack < end) continue;
    out[n++] = {start, end};
  }
  fclose(maps);
  return n;
}

// Walks may run at once (the locator's passes, searches on demand from other threads). A chunk
// holds copies of the words it read, on its walker's stack: every walk passes over the chunks of
// the others, and a walk that ends clears its own, else a later walk would take a copy for the
// object, which goes stale once the stack is reused.
constexpr int kWalkers = 8;
// Start addresses of the buffers in use, 0 for a free slot.
constinit std::atomic<uintptr_t> walker_chunks[kWalkers];

struct walker_entry {
  void* chunk;
  int slot = -1;
  explicit walker_entry(void* c) : chunk(c) {
    for (int i = 0; i < kWalkers && slot < 0; i++) {
      uintptr_t none = 0;
      // The exchange claims a slot only while it still reads 0, so two walkers cannot take the
      // same one. The loop ends at the first success; with all eight taken, slot stays -1 and the
      // buffer is not announced to the other walks.
      if (walker_chunks[i].compare_exchange_strong(none, uintptr_t(c))) slot = i;
    }
  }
  ~walker_entry() {
    // The wipe comes before the slot is released, so the buffer stays announced for as long as it
    // holds copies. explicit_bzero is used because a compiler may drop a plain memset on a buffer
    // that is about to die.
    explicit_bzero(chunk, kChunk);
    if (slot >= 0) walker_chunks[slot].store(0);
  }
};

// The walkers' chunks that [at, at + len) meets; how many.
int walker_ranges(uintptr_t at, size_t len, uintptr_t (&lo)[kWalkers]) {
  int n = 0;
  for (const auto& c : walker_chunks) {
    uintptr_t p = c.load();
    // Two half-open ranges meet when each starts before the other ends. A buffer at 0x5000 ends at
    // 0x9000, so a read of 0x4000 bytes at 0x8000 meets it, while one at 0x9000 does not.
    if (p && p < at + len && at < p + kChunk) lo[n++] = p;
  }
  return n;
}

bool in_walker_chunk(uintptr_t word_at, const uintptr_t (&lo)[kWalkers], int n) {
  for (int k = 0; k < n; k++)
    if (word_at >= lo[k] && word_at < lo[k] + kChunk) return true;
  return false;
}

// Calls `visit` for every word of the mappings, chunk by chunk; stops when it returns true.
template <typename F>
void walk_words(F&& visit) {
  // This buffer and the mapping list below take 16 KB each, so a calling thread needs well over 32
  // KB of free stack.
  uint64_t chunk[kChunk / 8];
  walker_entry entry{chunk};
  mapping maps[kMaxMappings];
  int n = writable_mappings(maps, uintptr_t(chunk));
  for (int m = 0; m < n; m++)
    for (uintptr_t at = maps[m].start; at < maps[m].end; at += kChunk) {
      // The last step of a mapping is cut to what remains: a mapping of 0x5000 bytes gives one
      // read of 0x4000 and one of 0x1000.
      size_t len = maps[m].end - at < kChunk ? maps[m].end - at : kChunk;
      // The list of mappings may be out of date by now, as the program goes on mapping and
      // unmapping. A step that cannot be read is skipped and the walk goes on.
      if (peek_bytes(chunk, at, len) != 0) continue;
      uintptr_t walkers[kWalkers];
      int near = walker_ranges(at, len, walkers);
      for (size_t i = 0; i < len / 8; i++) {
        uintptr_t word_at = at + 8 * i;
        // Other buffers are looked up once per step, so the test for each word costs next to
        // nothing while none is near.
        if (near && in_walker_chunk(word_at, walkers, near)) continue;
        // Returning leaves both loops at once and still runs the destructor of entry, which wipes
        // the buffer and frees its slot.
        if (visit(chunk[i], word_at, maps[m])) return;
      }
    }
}

uintptr_t search_row(uintptr_t base, row r) {
  return context_search(base, this_build.vt[kRows[r].vt], kRows[r].extent, kRows[r].validate);
}

// ---- the screen walk ----

int scan_screens(uintptr_t base, uintptr_t* list) {
  // The lowest and highest screen vtable offsets are taken first, so that most words of the heap
  // are turned away by two comparisons before the loop over the classes.
  uintptr_t lo = UINTPTR_MAX, hi = 0;
  for (int c = VT_FIRST_SCREEN; c < VT_COUNT; c++) {
    lo = this_build.vt[c] < lo ? this_build.vt[c] : lo;
    hi = this_build.vt[c] > hi ? this_build.vt[c] : hi;
  }
  int n = 0;
  walk_words([&](uint64_t word, uintptr_t at, const mapping&) {
    if (word < base + lo || word > base + hi) return false;
    for (int c = VT_FIRST_SCREEN; c < VT_COUNT; c++)
      if (word == base + this_build.vt[c] &&
          peek_ptr(at + L::screen_sub) == word + this_build.screen_sub_distance) {
        // The list must have room for kMaxScreens entries. The walk stops as soon as that many are
        // stored, so the index cannot run past it.
        list[n++] = at;
        break;
      }
    return n == kMaxScreens;
  });
  return n;
}

// ---- the locator thread ----

void store_found(row r, uintptr_t object) {
  if (r == R_ERASER_LISTENER) {
    uintptr_t eraser = peek_ptr(object + L::eraser_listener_eraser);
    // Without an eraser nothing is stored. The row stays unfound and the next pass searches it
    // again.
    if (!eraser) return;
    automation_eraser.store(eraser, std::memory_order_release);
    found[r].store(object, std::memory_order_release);
    bkn_log("context: AutomationEraser @ %p (listener %p)\n", (void*)eraser, (void*)object);
    return;
  }
  if (r == R_TAKEOVER) {
    // The responder points at the fader part inside the properties, so taking off that part's
    // offset gives the start of the object. The log below reads both modes through takeover_props,
    // so it must follow the store or it would print -1.
    uintptr_t props = peek_ptr(object + L::responder_props) - L::takeover_fader_part;
    takeover_props.store(props, std::memory_order_release);
    found[r].store(object, std::memory_order_release);
    bkn_log("context: SoftTakeoverProperties @ %p (fader responder %p), mode %d fader %d\n", (void*)props,
            (void*)object, context_param_takeover(), context_fader_takeover());
    return;
  }
  found[r].store(object, std::memory_order_release);
  bkn_log(kRows[r].found_line, (void*)object);
  // The hooks run after the store, so a handler can already fetch the object through its accessor.
  // They run on the thread that made the find.
  if (r == R_STEPEDIT) context_up().recq_quant_found.call();
  if (r == R_SEQUENCER) context_up().sequencer_found.call();
}

// A row whose class this stock build lacks is never searched, nor waited for.
bool in_build(row r) { return stock_has_class(kRows[r].vt); }

// The application object, before any project load names it: the Song screen's owner, once its
// project reads. The Song screen is searched for itself, as the recorded list may be full before it.
constinit std::atomic<uintptr_t> application;

void find_application(uintptr_t base) {
  if (application.load(std::memory_order_acquire)) return;
  uintptr_t screen = context_search(base, this_build.vt[VT_SongScreen], L::screen_size, screen_valid<VT_SongScreen>);
  uintptr_t owner = screen ? uintptr_t(peek_ptr(screen + L::songscr_owner)) : 0;
  // The owner must be aligned and its project field must hold a plausible pointer. Otherwise
  // nothing is kept and the next pass tries again.
  if (!owner || owner % 8 || !pointer_field(owner + L::app_project)) return;
  application.store(owner, std::memory_order_release);
  bkn_log("context: application @ %p (Song screen %p)\n", (void*)owner, (void*)screen);
}

bool all_found() {
  // The loop starts after the Sequencer and the plugin manager. The Sequencer is tested below, and
  // the plugin manager is not waited for because no pass searches it.
  for (int r = R_FSEL; r < ROWS; r++)
    if (in_build(row(r)) && !get(row(r))) return false;
  return get(R_SEQUENCER) && application.load(std::memory_order_acquire) &&
         screen_count.load(std::memory_order_acquire) == kMaxScreens;
}

void one_pass(uintptr_t base) {
  for (row r : kPassOrder) {
    // Rows already found are skipped, so later passes search only what is still missing.
    if (get(r) || !in_build(r)) continue;
    if (uintptr_t object = search_row(base, r)) store_found(r, object);
  }
  find_application(base);
  int recorded = screen_count.load(std::memory_order_acquire);
  if (recorded >= kMaxScreens) return;
  // The scan fills a local list first, because it starts from nothing each time and may come back
  // shorter than the recorded one.
  uintptr_t list[kMaxScreens];
  int n = scan_screens(base, list);
  // Only a longer list replaces the recorded one: with 20 recorded, a scan that gives 18 changes
  // nothing, and one that gives 25 replaces all entries and then raises the count.
  if (n <= recorded) return;
  memcpy(screens, list, sizeof(uintptr_t) * size_t(n));
  screen_count.store(n, std::memory_order_release);
  bkn_log("context: %d of %d stock screens found\n", n, kMaxScreens);
}

void log_missing() {
  struct missing {
    row r;
    const char* line;
  };
  // ROWS marks the one line that stands for two objects, Sample Record and StepEditController. It
  // is no valid index, so the loop below tests for it before calling in_build or get.
  static const missing kMissing[] = {
      {R_RESAMPLE, "context: Resample screen not found (B2/B3 Pad/Seq stays off)\n"},
      {R_SETTER, "context: AutomationParameterSetter not found (mute record off)\n"},
      {R_ERASER_LISTENER, "context: AutomationEraser not found (ERASE+pad in Mute mode off)\n"},
      {ROWS, "context: Sample Record screen / StepEditController not found (To Seq off)\n"},
      {R_MIDIHANDLER, "context: VazMidiHandler not found (To Seq first pass stays silent)\n"},
      {R_PARSER, "context: ControlParser not found (learned MIDI waits for a control to be touched)\n"},
      {R_KNOBFX, "context: AC50KnobFxInserts not found (pad resample prints no knob FX)\n"},
      {R_SMODE, "context: Sample screen not found (EQ page off)\n"},
      {R_QUESTION, "context: Question screen not found (EQ page may cover dialogs)\n"},
      {R_MESSAGE, "context: Message popup not found (Scale bar may cover popups)\n"},
      {R_TAKEOVER, "context: SoftTakeoverProperties not found (Pad Mix knobs: Pickup)\n"},
      {R_FADER, "context: AC50FaderResponder not found (mixer FADER follows the menu after Step Edit)\n"},
      {R_BEH, "context: AC50ControlSurfaceBehaviour not found (Pad/Track View ignore FULL LEVEL)\n"},
      {R_MEMMON, "context: VazMemoryUsageMonitor not found (undo RAM trim off)\n"},
      {R_FILEMGMT, "context: AC50FileManagement not found (KEYS root is saved only with other edits)\n"},
  };
  for (const missing& m : kMissing) {
    if (m.r != ROWS && !in_build(m.r)) continue;
    bool absent = m.r == ROWS ? (!get(R_SAMPLE_RECORD) || !get(R_STEPEDIT)) : !get(m.r);
    if (absent) bkn_log("%s", m.line);
  }
  int n = screen_count.load(std::memory_order_acquire);
  if (n < kMaxScreens)
    bkn_log("context: only %d of %d stock screens found (our pages may cover overlays)\n", n, kMaxScreens);
  if (!get(R_FSEL)) bkn_log("context: Sample Select object not found (feature stays off)\n");
  if (!get(R_SFA)) bkn_log("context: SampleFileAudition not found (waits for stock capture)\n");
}

void* locator_main(void*) {
  uintptr_t base = stock_base.load(std::memory_order_acquire);
  if (!in_build(R_MEMMON)) bkn_log("context: no VazMemoryUsageMonitor on 1.3.0 (undo RAM trim off)\n");
  for (int pass = 0; pass < kPasses && !all_found(); pass++) {
    one_pass(base);
    // The second test saves a last sleep when this pass found everything.
    if (!all_found()) usleep(500 * 1000);
  }
  log_missing();
  // MIDI Config is the one row still searched after the passes. The thread lives on, asleep
  // between requests, until it is found.
  while (!get(R_MIDICFG)) {
    bkn_log("context: MIDI Config screen not found; rescan on request\n");
    pthread_mutex_lock(&rescan_mu);
    while (!rescan_requested) pthread_cond_wait(&rescan_cv, &rescan_mu);
    // The flag is cleared before the search, so a request made during the search starts another
    // round. The mutex is released before it too, so callers of context_request_rescan do not wait
    // for a whole walk.
    rescan_requested = 0;
    pthread_mutex_unlock(&rescan_mu);
    if (uintptr_t object = search_row(base, R_MIDICFG)) {
      found[R_MIDICFG].store(object, std::memory_order_release);
      bkn_log("context: MIDI Config screen @ %p (rescan)\n", (void*)object);
    }
  }
  return nullptr;
}

// ---- recorded screens: read with plain loads, they live as long as the application ----

uint64_t vtable_of(uintptr_t screen) { return *reinterpret_cast<const volatile uint64_t*>(screen); }
bool shown(uintptr_t screen) {
  // Bit 1 of the 16-bit state word means shown. A null screen counts as not shown, so callers can
  // pass a failed lookup straight in.
  return screen && (*reinterpret_cast<const volatile uint16_t*>(screen + L::screen_state) & 2);
}
// Shut-down is tested first, so that once it has begun the screen's memory is no longer read.
bool row_shown(row r) { return !teardown_stopping() && shown(get(r)); }
uintptr_t screen_vt_off(stock_class c) { return this_build.vt[c]; }

// The first recorded screen that matches; 0 once shut-down began.
template <typename F>
uintptr_t find_screen(F&& match) {
  if (teardown_stopping()) return 0;
  int n = screen_count.load(std::memory_order_acquire);
  for (int i = 0; i < n; i++)
    if (match(screens[i])) return screens[i];
  return 0;
}

// Takes the offset form of a vtable, as the public functions do, and reads the screen directly, so
// it must be given a recorded screen.
bool of_class(uintptr_t screen, uintptr_t screen_vt) {
  return vtable_of(screen) == stock_base.load(std::memory_order_relaxed) + screen_vt;
}

int other_shown(uintptr_t object, bool but_note_repeat) {
  uintptr_t nr = screen_vt_off(VT_NoteRepeatScreen);
  return find_screen([&](uintptr_t s) {
           return s != object && shown(s) && !(but_note_repeat && of_class(s, nr));
         }) != 0;
}

// ---- values kept for the takeover closure ----

constinit std::atomic<int> pending_knob_mode{-1}, pending_fader_mode{-1};

int takeover_mode(size_t part) {
  uintptr_t props = takeover_props.load(std::memory_order_acquire);
  if (!props) return -1;
  // part is the byte offset of the knob part (0) or the fader part. An unreadable mode comes back
  // as all ones, which is above 2 and so becomes -1.
  uint32_t mode = peek_u32(props + part + L::takeover_mode, ~0u);
  return mode > 2 ? -1 : int(mode);
}

void takeover_on_ui(void*) {
  // Each value is taken and reset to -1 in one step. If two requests are posted before either
  // runs, the first closure applies the newest values and the second finds nothing to do.
  int knob = pending_knob_mode.exchange(-1), fader = pending_fader_mode.exchange(-1);
  uintptr_t props = takeover_props.load(std::memory_order_acquire);
  auto set_mode =
      stock_fn<void(uintptr_t, int)>(stock_base.load(std::memory_order_relaxed), SYM_stock_takeover_set_mode);
  int knob_before = context_param_takeover(), fader_before = context_fader_takeover();
  // a value already taken by an earlier closure reads -1 and changes nothing
  if (knob >= 0 && knob < 3) set_mode(props, knob);
  if (fader >= 0 && fader <= 2) set_mode(props + L::takeover_fader_part, fader);
  bkn_log("context: ktmode param %d -> %d, fader %d -> %d\n", knob_before, context_param_takeover(), fader_before,
          context_fader_takeover());
}

bool starts_like_a_function(uintptr_t entry) {
  // Tells whether the address starts with an instruction that commonly opens a function on this
  // platform. An unreadable address gives 0, which matches neither.
  uint32_t first = peek_u32(entry, 0);
  return first == A64_PACIASP || first == A64_BTI_C;
}

}  // namespace

// ---- set-up and searches ----

uintptr_t context_search(uintptr_t base, uintptr_t vt_off, size_t extent, context_validator validate) {
  const uint64_t want = base + vt_off;
  uintptr_t result = 0;
  walk_words([&](uint64_t word, uintptr_t at, const mapping& m) {
    // The whole object must fit in its mapping: with 0x80 bytes left, an object of 0x100 is
    // refused. The distance is compared instead of at + extent, so the sum cannot overflow.
    if (word != want || extent > m.end - at) return false;
    // Only whether the last eight bytes can be read matters here; their value is not used.
    uint64_t last;
    if (peek_bytes(&last, at + extent - 8, sizeof last) != 0) return false;
    // the chunk may be stale: the vtable word and the fields must read right now
    if (peek_ptr(at) != want || !validate(at, base)) return false;
    result = at;
    return true;
  });
  return result;
}

int context_init(uintptr_t base) {
  // The base is stored before the thread starts, because the locator loads it once at its
  // beginning and keeps that value.
  stock_base.store(base, std::memory_order_release);
  return thread_start_detached(locator_main, nullptr, 256 * 1024);
}

void context_request_rescan() {
  if (get(R_MIDICFG)) return;
  pthread_mutex_lock(&rescan_mu);
  // The locator waits on this flag only after its passes, so a request made earlier stays set and
  // is served then.
  rescan_requested = 1;
  pthread_cond_signal(&rescan_cv);
  pthread_mutex_unlock(&rescan_mu);
}

int context_relocate_sequencer() {
  uintptr_t object = search_row(stock_base.load(std::memory_order_acquire), R_SEQUENCER);
  // The result is stored even when it is 0, so a failed search makes the Sequencer count as not
  // found. store_found is bypassed, so the sequencer_found hook does not run again.
  found[R_SEQUENCER].store(object, std::memory_order_release);
  bkn_log("context: Sequencer @ %p (relocated)\n", (void*)object);
  return 0;
}

uintptr_t context_locate_plugin_manager(uintptr_t base) { return search_row(base, R_PLUGINS); }

// ---- found objects ----

uintptr_t context_sequencer_object() { return get(R_SEQUENCER); }
uintptr_t context_fsel_object() { return get(R_FSEL); }
uintptr_t context_sfa_object() { return get(R_SFA); }
uintptr_t context_midicfg_object() { return get(R_MIDICFG); }
uintptr_t context_filemgmt_object() { return get(R_FILEMGMT); }
uintptr_t context_setter_object() { return get(R_SETTER); }
uintptr_t context_eraser_object() { return automation_eraser.load(std::memory_order_acquire); }
uintptr_t context_stepedit_object() { return get(R_STEPEDIT); }

context_upper& context_up() {
  // Built on the first call, so installers may fill their hooks whatever the order in which
  // modules are initialised.
  static context_upper up;
  return up;
}
uintptr_t context_midihandler_object() { return get(R_MIDIHANDLER); }
uintptr_t context_parser_object() { return get(R_PARSER); }
uintptr_t context_app_object() { return application.load(std::memory_order_acquire); }
uintptr_t context_locate_parser() {
  static std::atomic<int> searching;
  uintptr_t base = stock_base.load(std::memory_order_relaxed);
  // The exchange stands last, so the flag is taken only by a caller that will really search and
  // clear it. A caller that finds it taken does not wait and returns what is known so far, maybe
  // 0.
  if (get(R_PARSER) || !base || teardown_stopping() || searching.exchange(1)) return get(R_PARSER);
  // The row is tested again after the search, as a pass of the locator may have stored the parser
  // meanwhile.
  if (uintptr_t object = search_row(base, R_PARSER); object && !get(R_PARSER)) store_found(R_PARSER, object);
  searching.store(0);
  return get(R_PARSER);
}
uintptr_t context_knobfx_object() { return get(R_KNOBFX); }
uintptr_t context_smode_object() { return get(R_SMODE); }
uintptr_t context_beh_object() { return get(R_BEH); }
uintptr_t context_memmon_object() { return get(R_MEMMON); }
uintptr_t context_padbank_object() { return get(R_PADBANK); }
uintptr_t context_fader_responder() { return get(R_FADER); }
int context_ready() { return get(R_FSEL) != 0; }

// ---- screen state ----

int context_sample_select_active() { return row_shown(R_FSEL); }
int context_midi_config_active() { return row_shown(R_MIDICFG); }
int context_resample_active() { return row_shown(R_RESAMPLE); }
int context_sample_record_active() { return row_shown(R_SAMPLE_RECORD); }
int context_sample_mode_active() { return row_shown(R_SMODE); }
int context_question_active() { return row_shown(R_QUESTION); }
int context_message_active() { return row_shown(R_MESSAGE); }

uintptr_t context_screen_object(uintptr_t screen_vt) {
  return find_screen([&](uintptr_t s) { return of_class(s, screen_vt); });
}
int context_is_screen(uintptr_t object, uintptr_t screen_vt) {
  // The pointer is compared with the recorded screens before its vtable is read, so an object that
  // is not on the list is not dereferenced.
  return object && find_screen([&](uintptr_t s) { return s == object && of_class(s, screen_vt); }) != 0;
}
int context_screen_shown(uintptr_t screen_vt) { return shown(context_screen_object(screen_vt)); }
int context_other_screen_active(uintptr_t object) { return other_shown(object, false); }
int context_other_screen_active_but_nr(uintptr_t object) { return other_shown(object, true); }

uintptr_t context_visible_screen(uintptr_t object) {
  uintptr_t kfx = screen_vt_off(VT_KnobFxScreen), nr = screen_vt_off(VT_NoteRepeatScreen);
  return find_screen(
      [&](uintptr_t s) { return s != object && shown(s) && !of_class(s, kfx) && !of_class(s, nr); });
}
uintptr_t context_visible_screen_vt(uintptr_t object) {
  uintptr_t s = context_visible_screen(object);
  // Turns the vtable word back into the offset form: a word of 0x412340 with a base of 0x400000
  // gives 0x12340.
  return s ? vtable_of(s) - stock_base.load(std::memory_order_relaxed) : 0;
}

// This and the queries below search the recorded list, not the object rows, so they answer 0 until
// scan_screens has recorded the screen.
int context_note_repeat_active() { return context_screen_shown(screen_vt_off(VT_NoteRepeatScreen)); }
int context_knob_fx_active() { return context_screen_shown(screen_vt_off(VT_KnobFxScreen)); }
int context_step_edit_active() { return context_screen_shown(screen_vt_off(VT_StepEditScreen)); }
int context_fader_menu_active() { return context_screen_shown(screen_vt_off(VT_FaderMenuScreen)); }
int context_project_save_active() { return context_screen_shown(screen_vt_off(VT_SaveProjectScreen)); }
uintptr_t context_step_edit_screen() { return context_screen_object(screen_vt_off(VT_StepEditScreen)); }
uintptr_t context_fader_menu_object() { return context_screen_object(screen_vt_off(VT_FaderMenuScreen)); }
uintptr_t context_project_save_object() { return context_screen_object(screen_vt_off(VT_SaveProjectScreen)); }

int context_selected_row() {
  uintptr_t fsel = get(R_FSEL);
  uintptr_t list = fsel ? peek_ptr(fsel + L::fsel_list) : 0;
  int32_t row;
  // A null list and a failed read both give -1. Otherwise the stock value is passed on as it is,
  // without a range check.
  if (!list || peek_bytes(&row, list + L::list_selected_row, sizeof row) != 0) return -1;
  return row;
}

// The New Folder page of the browser module covers the list while it is shown; that module
// is not built yet, so the list is what the user sees.
int context_selected_is_audio() {
  if (!context_sample_select_active()) return 0;
  return (peek_u32(get(R_FSEL) + L::screen_flags, 0) & 2) != 0;
}

int context_smode_focus_slot() {
  uintptr_t smode = get(R_SMODE);
  if (!smode) return -1;
  int32_t x = int32_t(peek_u32(smode + L::smode_touch_x, 0)), y = int32_t(peek_u32(smode + L::smode_touch_y, 0));
  // Only touches with y from 190 to 239 count. Unreadable coordinates fall back to 0 and are
  // refused here, as is a true x of 0.
  if (x <= 0 || x >= 320 || y < 190 || y >= 240) return -1;
  // Integer division cuts the 320 wide strip in three: x 1 to 106 gives 0, 107 to 213 gives 1, and
  // 214 to 319 gives 2.
  return x * 3 / 320;
}

// ---- stock values and actions ----

int context_sequencer_valid(uintptr_t object, uintptr_t transport) {
  uintptr_t base = stock_base.load(std::memory_order_acquire);
  // Besides the vtable words, the transport must still be the one the caller holds, so a pointer
  // read before the Sequencer changed its transport is refused.
  return object && has_vtable(object, base, VT_Sequencer) && sequencer_valid(object, base) &&
         peek_ptr(object + L::seq_transport) == transport;
}

int64_t context_playhead(int* playing) {
  uintptr_t seq = get(R_SEQUENCER);
  uintptr_t transport = seq ? peek_ptr(seq + L::seq_transport) : 0;
  // The stored Sequencer is checked on every call, because its memory may have been reused since
  // it was found.
  if (!transport || !context_sequencer_valid(seq, transport)) return -1;
  int64_t position, offset = 0;
  uint8_t running;
  if (peek_bytes(&position, transport + L::transport_position, sizeof position) != 0 ||
      peek_bytes(&running, transport + L::transport_running, sizeof running) != 0)
    return -1;
  // The offset counts only while its source pointer is set: position 960 with offset 96 gives
  // 1056, or 960 when the source is null. playing is written only after every read has succeeded.
  if (peek_ptr(seq + L::seq_offset_source) && peek_bytes(&offset, seq + L::seq_offset, sizeof offset) != 0) return -1;
  if (playing) *playing = running & 1;
  return position + offset;
}

int context_param_takeover() { return takeover_mode(0); }
int context_fader_takeover() { return takeover_mode(L::takeover_fader_part); }

void context_takeover_set(int knob_mode, int fader_mode) {
  uintptr_t post = core_stock_cells()->post_to_ui;
  int knob_now = context_param_takeover();
  // A readable knob mode also proves that the properties were found, which the closure relies on
  // when it passes them to the stock setter.
  if (!post || knob_now < 0 || knob_now >= 3) {
    bkn_log("context: ktmode: no SoftTakeoverProperties\n");
    return;
  }
  // The closure carries no arguments, so both values must be in place before it is posted. A value
  // outside 0 to 2, such as -1, leaves that part unchanged.
  pending_knob_mode.store(knob_mode);
  pending_fader_mode.store(fader_mode);
  ui_post(reinterpret_cast<stock_post_fn>(post), takeover_on_ui);
}

float context_pad_vel(float velocity) {
  uintptr_t beh = get(R_BEH);
  // Zero and negative velocities are returned untouched before any mode is read, so mode 2 cannot
  // turn them into full level.
  if (velocity <= 0 || !beh) return velocity;
  uintptr_t holder = peek_ptr(beh + L::beh_levels);
  uintptr_t settings = holder ? peek_ptr(holder + L::levels_settings) : 0;
  if (!settings) return velocity;
  uint32_t mode = peek_u32(settings + L::level_mode, ~0u);
  float fixed;
  if (mode == 2) return 1.0f;
  // If the fixed velocity cannot be read, the velocity passed in is returned, as it is for an
  // unknown or unreadable mode.
  if (mode == 1 && peek_bytes(&fixed, settings + L::level_fixed_velocity, sizeof fixed) == 0) return fixed;
  return velocity;
}

int context_erase_emit(int param_id, const char* label) {
  uintptr_t eraser = context_eraser_object();
  uintptr_t base = stock_base.load(std::memory_order_acquire);
  uintptr_t emit = stock_addr(base, SYM_stock_eraser_emit);
  if (!eraser || !starts_like_a_function(emit)) return -1;
  auto make_string = stock_fn<void (*)(void*, const char*)>(base, SYM_stock_string_make);
  auto free_string = stock_fn<void (*)(void*)>(base, SYM_stock_string_free);
  // Raw storage for the stock record: the label string at the front, then three pointers at
  // erase_record_ids that describe the id list.
  alignas(8) unsigned char record[L::erase_record_ids + 3 * sizeof(void*)];
  if (this_build.traits.erase_id_alone) {  // stock 1.3.0: the label string, then the id
    make_string(record, label ? label : "");
    reinterpret_cast<void (*)(uintptr_t, void*, int32_t)>(emit)(eraser + L::eraser_interface, record, param_id);
    free_string(record);
    return 0;
  }
  int32_t ids[1] = {param_id};
  // Begin, end and end of storage of a list with one element. They point into this stack frame, so
  // only the label string is freed afterwards.
  int32_t* list[3] = {ids, ids + 1, ids + 1};
  make_string(record, label ? label : "");
  memcpy(record + L::erase_record_ids, list, sizeof list);
  reinterpret_cast<void (*)(uintptr_t, void*)>(emit)(eraser + L::eraser_interface, record);
  free_string(record);
  return 0;
}

// Runs the stock popup on the calling thread: its callers are on the stock UI thread already
// and need the answer.
int context_popup(const char* title, const char* text) {
  uintptr_t base = stock_base.load(std::memory_order_acquire);
  uintptr_t smode = get(R_SMODE);
  // The popup manager is reached through the Sample screen, so no popup can be shown until that
  // screen has been found.
  uintptr_t manager = smode ? peek_ptr(smode + L::smode_popups) : 0;
  if (!base || !manager) return -1;
  auto* mutex = reinterpret_cast<pthread_mutex_t*>(manager + L::popups_mutex);
  if (pthread_mutex_lock(mutex) != 0) return -1;
  auto lookup = stock_fn<uintptr_t (*)(uintptr_t, int)>(base, SYM_stock_popup_lookup);
  uintptr_t popup = lookup(manager, L::message_popup_key);
  // The manager's mutex covers the lookup alone and is released on both outcomes, before the popup
  // is shown.
  pthread_mutex_unlock(mutex);
  if (!popup) return -1;
  auto make_string = stock_fn<void (*)(void*, const char*)>(base, SYM_stock_string_make);
  auto free_string = stock_fn<void (*)(void*)>(base, SYM_stock_string_free);
  // The strings are built and freed by the stock functions, since their layout and memory belong
  // to the stock program. They are made only after the last early return, so no path leaves one
  // behind.
  alignas(8) unsigned char t[L::stock_string_size], x[L::stock_string_size];
  make_string(t, title);
  make_string(x, text);
  stock_fn<void (*)(uintptr_t, void*, void*)>(base, SYM_stock_show_popup)(popup, t, x);
  free_string(t);
  free_string(x);
  return 0;
}
