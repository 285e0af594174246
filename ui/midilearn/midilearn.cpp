/*
 * Lets notes and controllers from MIDI ports work the device's own buttons, pads, knobs and mixer
 * commands, and pairs them in Learn mode. midilearn_ingress looks each message up in the published
 * map and hands it to the worker, through the ring or as a pending last value; the worker plays it
 * into the stock parser by way of midilearn_dispatch. In Learn mode the chains or the settings
 * screen set the target, and the next fitting message binds its source to it. The worker alone
 * changes the map, the file and the overlay. Other threads change shared state first and call wake
 * afterwards.
 */
#include "ui/midilearn/midilearn.h"

#include <errno.h>
#include <linux/futex.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "core/bklog.h"
#include "core/context.h"
#include "core/dispatch.h"
#include "core/setscreen/fpick.h"
#include "core/midimsg.h"
#include "core/peek.h"
#include "core/settings.h"
#include "core/teardown.h"
#include "core/thread.h"
#include "ui/a11y.h"
#include "ui/midilearn/midilearn_map.h"
#include "ui/midilearn/midilearn_takeover.h"
#include "ui/overlay.h"
#include "ui/sleep.h"
#include "ui/text.h"

namespace {

constexpr int kRegion = REGION_midilearn, kRegionW = 308, kRegionH = 146;
constexpr uint32_t kDin = 0x7ffffff6;
// kRing divides 2^32, so the slot number r % kRing stays in step when the free-running counters
// wrap.
constexpr int kRing = 256, kEditQueue = 16;
constexpr uint32_t kGuardMs = 300, kFlushMs = 10, kGestureMs = 500;
// Indexed by pad number minus one: arg 1 plays note 37, arg 16 plays note 53.
constexpr int kPadNotes[16] = {37, 36, 42, 82, 40, 38, 46, 44, 48, 47, 45, 43, 49, 55, 51, 53};
constexpr int kKnobControllers[4] = {16, 17, 18, 20};
constexpr int kShift = 49, kB1 = 12, kEncoder = 100, kStop = 81, kPlay = 82;

midilearn_stock stock;
int debug;
const char* folder_override;

// ---- the map: two images, one published; only the worker builds the other ----
midilearn_map images[2];
std::atomic<midilearn_map*> published{nullptr};
// Held while the worker fills and publishes an image and while midilearn_list reads one.
// midilearn_ingress and dispatch_source read the published image without it.
std::mutex map_mu;

std::atomic<int> installed, dispatch_owned, loaded, learn, exit_marker, redraw;
std::atomic<uint32_t> target;
std::atomic<uint32_t> wake_word;
// One bit per note whose press was swallowed, so that its release is swallowed too; release_pads
// does the same for pads.
std::atomic<uint32_t> release_buttons[4];
std::atomic<uint32_t> release_pads;
std::atomic<uint32_t> last_encoder_ms;

// The edit queue (settings thread -> worker).
std::mutex edit_mu;
uint32_t edits[kEditQueue];
int edit_count;

// Popup text (worker and chains -> UI thread).
std::mutex popup_mu;
char popup_title[24], popup_text[64];

// The event ring: written by the one thread that reads MIDI ports, read by the worker.
uint32_t ring[kRing];
std::atomic<uint32_t> ring_write, ring_read;
// Values of value targets, the last per source, flushed every 10 ms at most.
std::atomic<uint8_t> pending_value[kLearnSources];
std::atomic<uint32_t> pending_bits[kLearnSources / 32];

// Ports seen by the input hook, for the worker's port log (debug only).
std::atomic<int32_t> last_port{-1};
int32_t logged_ports[8];
int logged_count;

// The source that was just learned, or -1; its messages are swallowed until it has been quiet for
// kGuardMs.
std::atomic<int> guard_key{-1};
std::atomic<uint32_t> guard_ms;

// Keeps the worker's injected events and the hooked ones from entering the stock parser together.
// It is recursive so that a nested dispatch on the same thread does not deadlock.
std::recursive_mutex dispatch_mu;
std::atomic<void*> kept_parser{nullptr};
// Set while this thread plays into the parser, so the chains do not take an injected press for a
// touched control. Being per thread, it leaves presses arriving on other threads alone.
thread_local int injecting;

// The worker's own.
uint8_t held[kLearnEntries];
uint32_t last_flush, gesture_ms;
bool gesture_open, overlay_shown, dropped_logged;
uint32_t drawn_target = ~0u;
uint32_t pixels[kRegionW * kRegionH];

uint32_t (*clock_ms)() = now_ms;  // tests drive their own

uint32_t ms_since(uint32_t then) { return clock_ms() - then; }
bool ask(int (*query)()) { return query && query(); }

void wake() {
  wake_word.fetch_add(1, std::memory_order_release);
  syscall(SYS_futex, &wake_word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

// seen must be the wake word as read before looking for work. If wake has raised it since, the
// futex call returns at once and no work is left waiting. A negative timeout waits without limit.
void wait_wake(uint32_t seen, int timeout_ms) {
  timespec ts{timeout_ms / 1000, long(timeout_ms % 1000) * 1000000};
  syscall(SYS_futex, &wake_word, FUTEX_WAIT_PRIVATE, seen, timeout_ms < 0 ? nullptr : &ts, nullptr, 0);
}

// Note 49 is bit 17 of word 1.
bool bit(std::atomic<uint32_t>* words, int n) { return words[n >> 5].load() & (1u << (n & 31)); }
void set_bit(std::atomic<uint32_t>* words, int n) { words[n >> 5].fetch_or(1u << (n & 31)); }
void clear_bit(std::atomic<uint32_t>* words, int n) { words[n >> 5].fetch_and(~(1u << (n & 31))); }

// ---- popups on the stock UI thread ----

void show_popup(void*) {
  char title[sizeof popup_title], text[sizeof popup_text];
  {
    // Copied out so that the stock popup call runs without the lock. There is one slot: a newer
    // popup replaces a text not yet shown.
    std::lock_guard lock(popup_mu);
    memcpy(title, popup_title, sizeof title);
    memcpy(text, popup_text, sizeof text);
  }
  if (!context_popup || context_popup(title, text) != 0) bkn_log("midilearn: no stock popup for \"%s\"\n", title);
}

void popup(const char* title, const char* text) {
  {
    std::lock_guard lock(popup_mu);
    snprintf(popup_title, sizeof popup_title, "%s", title);
    snprintf(popup_text, sizeof popup_text, "%s", text);
  }
  if (stock.post_to_ui) ui_post(reinterpret_cast<stock_post_fn>(stock.post_to_ui), show_popup);
}

// ---- Learn mode ----

void learn_off() {
  target.store(0);
  learn.store(0);
  // The worker owns held, so releasing the held controls is left to it.
  exit_marker.store(1);
  bkn_log("midilearn: Learn mode %s\n", "off");
  wake();
}

void set_target(uint32_t t) {
  target.store(t);
  redraw.store(1);
  wake();
}

// ---- playing into the stock control parser ----

void play(int status, int d1, int d2) {
  void* parser = kept_parser.load();
  if (!parser && bkn_parser) parser = bkn_parser();
  if (!parser && context_parser_object) parser = reinterpret_cast<void*>(context_parser_object());
  // a learned controller works from its first message, also before the locator's pass got there
  if (!parser && context_locate_parser) parser = reinterpret_cast<void*>(context_locate_parser());
  if (!parser || !stock.dispatch) {
    if (!dropped_logged) bkn_log("midilearn: no parser yet (touch any VAZ control once) -- dropped\n");
    dropped_logged = true;
    return;
  }
  // The event as the stock parser gets it: the message bytes from offset 0 and their count at
  // offset 16.
  alignas(8) uint8_t event[32] = {};
  event[0] = uint8_t(status);
  event[1] = uint8_t(d1 & 0x7f);
  event[2] = uint8_t(d2 & 0x7f);
  const int32_t count = 3;
  memcpy(event + 16, &count, sizeof count);
  injecting = 1;
  midilearn_dispatch(parser, event);
  injecting = 0;
}

void press(const midilearn_entry& e, int velocity) {
  // A note-on with velocity 0 means note-off in MIDI, so a pad press is at least 1. Buttons ignore
  // the source's velocity and send 127.
  if (e.kind == kLearnPad) play(0x99, kPadNotes[e.arg - 1], velocity < 1 ? 1 : velocity);
  else play(0x90, e.arg, 127);
}
void release(const midilearn_entry& e) {
  if (e.kind == kLearnPad) play(0x89, kPadNotes[e.arg - 1], 0);
  else play(0x80, e.arg, 0);
}

void release_all() {
  // Looks the entries up in the published map, so it has to run before a new image with other
  // numbering is published.
  midilearn_map* map = published.load();
  for (int i = 0; i < kLearnEntries; i++) {
    if (!held[i]) continue;
    held[i] = 0;
    if (map && i < map->count) release(map->entry[i]);
  }
}

void command(const midilearn_entry& e, int value) {
  int c = e.arg;
  // Up to 42 the commands are one-shot actions, above that they take a value. Each range maps to a
  // 1-based index: 20 becomes action(0, 2, 2, 0), and 60 becomes ctl(0, 2, 9, value).
  if (c <= 42) {
    // In hold mode the source's release would otherwise fire the action a second time.
    if (e.mode == kLearnHold && value == 0) return;
    if (c == 0) {
      // Stays 0 when there is no playhead query, and then Play is sent.
      int playing = 0;
      if (context_playhead) context_playhead(&playing);
      int note = playing ? kStop : kPlay;
      play(0x90, note, 127);
      play(0x80, note, 0);
    } else if (c <= 2) {
      midilearn_up().trksel_seq_step.call(c == 1 ? 1 : -1);
    } else if (auto action = midilearn_up().mixmeter_action.get()) {
      if (c < 19) action(0, c - 2, 1, 0);
      else if (c < 35) action(0, c - 18, 2, 0);
      else action(1, c - 34, 2, 0);
    }
    return;
  }
  auto ctl = midilearn_up().mixmeter_ctl.get();
  if (!ctl) return;
  if (c < 59) ctl(0, c - 42, 3, value);
  else if (c < 75) ctl(0, c - 58, 9, value);
  else if (c < 83) ctl(1, c - 74, 3, value);
  else if (c < 91) ctl(1, c - 82, 9, value);
  else ctl(2, 0, 3, value);
  // Each value restarts the 500 ms; the worker calls mixmeter_ctl_end once the source has been
  // quiet that long.
  gesture_open = true;
  gesture_ms = clock_ms();
}

void dispatch_source(uint32_t key, int value) {
  midilearn_map* map = published.load();
  if (!map) return;
  // The index holds the entry number plus one; 0 means the source is not mapped.
  int i = map->index[key];
  if (!i || i > map->count) return;
  const midilearn_entry e = map->entry[i - 1];
  switch (e.kind) {
    case kLearnButton:
    case kLearnPad:
      // In tap mode each message is a whole press and release, value 0 included, so a controller
      // that alternates 127 and 0 gives one press each time. In hold mode held drops repeated
      // presses and releases without a press.
      if (e.mode == kLearnTap) {
        press(e, value);
        release(e);
      } else if (value > 0 && !held[i - 1]) {
        press(e, value);
        held[i - 1] = 1;
      } else if (value == 0 && held[i - 1]) {
        release(e);
        held[i - 1] = 0;
      }
      break;
    case kLearnKnob:
      midilearn_knob_injected(key, value);
      play(0xB0, kKnobControllers[e.arg & 3], value);
      break;
    case kLearnCommand: command(e, value); break;
  }
  if (debug) bkn_log("midilearn: map %d target %d arg 0x%x val %d\n", i - 1, e.kind, e.arg, value);
}

// ---- the map's file ----

bool file_path(char* out, size_t size) {
  char card[kFpickPathSize];
  const char* folder = folder_override;
  if (!folder) {
    if (!fpick_sd_mount(card, sizeof card)) return false;
    folder = card;
  }
  // False for a cut path. The limit of 300 is the size of file_seen's path, so note_file can hold
  // whatever passes here.
  return snprintf(out, size, "%s/brakmod-midi.txt", folder) < int(size) && size <= 300;
}

// The file the map holds: a save replaces only the file read whole (or found absent) at its
// path this run and unchanged since; any other file there is read first. The worker's own.
struct file_seen {
  char path[300];
  bool known, exists;
  struct stat st;
};
file_seen seen;
midilearn_kept kept;  // the file's lines that hold no mapping

// Call it right after reading or saving, as the state noted here is what same_file trusts at the
// next change.
void note_file(const char* path) {
  snprintf(seen.path, sizeof seen.path, "%s", path);
  seen.known = true;
  seen.exists = lstat(path, &seen.st) == 0;
}

bool same_file(const char* path) {
  if (!seen.known || strcmp(path, seen.path)) return false;
  struct stat st;
  // An absent file matches only if it was absent before as well; other lstat errors count as a
  // change.
  if (lstat(path, &st) != 0) return !seen.exists && errno == ENOENT;
  return seen.exists && st.st_dev == seen.st.st_dev && st.st_ino == seen.st.st_ino && st.st_size == seen.st.st_size &&
         st.st_mtim.tv_sec == seen.st.st_mtim.tv_sec && st.st_mtim.tv_nsec == seen.st.st_mtim.tv_nsec;
}

// The image the worker may build: the one not published.
midilearn_map* spare() { return published.load() == &images[0] ? &images[1] : &images[0]; }

// Before a change: a file the map did not come from (a card mounted later or swapped, a file
// copied in) is read first, and its mappings win over the map's for the same source. False when
// it is there but cannot be read whole: it is then not saved over.
bool adopt_file(const char* path) {
  if (same_file(path)) return true;
  static midilearn_map from_file;
  static midilearn_kept from_kept;
  if (midilearn_read(path, &from_file, &from_kept) < 0) {
    if (errno != ENOENT) {
      // Forces another read before the next save, even if the file looks unchanged by then.
      seen.known = false;
      bkn_log("midilearn: %s cannot be read, not saved over\n", path);
      return false;
    }
    from_kept.count = 0;
    from_kept.used = 0;
  }
  kept = from_kept;
  release_all();  // entry numbers change
  {
    std::lock_guard lock(map_mu);
    midilearn_map empty{};
    midilearn_map* now = published.load();
    midilearn_map* next = spare();
    if (int dropped = midilearn_merge(from_file, now ? *now : empty, next))
      bkn_log("midilearn: map full, %d mapping(s) not kept\n", dropped);
    // With no map before and nothing merged, published stays null and midilearn_ingress keeps its
    // early exit outside Learn mode.
    if (now || next->count) published.store(next);
  }
  note_file(path);
  settings_midilearn_changed();
  return true;
}

// Where the next save goes, after the file there was adopted; false: not saved.
bool save_path(char* path, size_t size) { return file_path(path, size) && adopt_file(path); }

int save(const char* path, const midilearn_map& map) {
  if (midilearn_save(path, map, &kept) != 0) return -1;
  // Our own write changes the file's times and perhaps its inode; without this the next change
  // would read it back in as a foreign file.
  note_file(path);
  return 0;
}

void load() {
  char path[300];
  // Waits up to about a minute for a folder, one try a second. Until loaded is set,
  // midilearn_ingress leaves all messages to the stock code.
  for (int attempt = 0; attempt < 60 && !ask(teardown_stopping); attempt++) {
    if (file_path(path, sizeof path)) {
      int n = midilearn_read(path, &images[0], &kept);
      if (n > 0) published.store(&images[0]);
      // After any other error the file stays unknown, so adopt_file tries it again before
      // something is saved over it.
      if (n >= 0 || errno == ENOENT) note_file(path);
      break;
    }
    sleep(1);
  }
  loaded.store(1);
}

// t holds the target's kind in its high byte and its arg in the low one, key the MIDI source.
void bind(uint32_t key, uint32_t t) {
  char name[24];
  midilearn_target_name(t, name);
  release_all();
  char path[300];
  // Has to come before the lock: adopt_file takes map_mu itself, and the mutex is not recursive.
  bool may_save = save_path(path, sizeof path);
  std::unique_lock lock(map_mu);
  midilearn_map* next = spare();
  if (midilearn_map* now = published.load()) *next = *now;
  else memset(next, 0, sizeof *next);
  // A result of 0 means the map is full, and the spare image is then not published; 2 means the
  // source had a mapping that was replaced.
  int r = midilearn_bind(next, key, {uint8_t(t >> 8), uint8_t(t & 0xff), kLearnHold});
  if (r == 0) {
    lock.unlock();
    popup("MIDI Learn", "Map full (128)");
    bkn_log("midilearn: map full, %s not learned\n", name);
    return;
  }
  published.store(next);
  // Released before the file is written, so the settings list does not wait for the card. Reading
  // *next afterwards needs no lock, since only this thread writes the images.
  lock.unlock();
  char text[64], source[16];
  midilearn_source_text(key, source, sizeof source);
  snprintf(text, sizeof text, "%s = %s", name, source);
  bool saved = may_save && save(path, *next) == 0;
  bkn_log("midilearn: learned %s%s (map %d)%s\n", text, r == 2 ? " (replaced)" : "", next->index[key] - 1,
          saved ? "" : " -- NOT saved");
  popup(saved ? (r == 2 ? "Replaced" : "MIDI Learn") : "Not saved", text);
  redraw.store(1);
  settings_midilearn_changed();
  // A command is learned singly; after buttons, pads and knobs Learn mode stays on for the next
  // one.
  if (t >> 8 == kLearnCommand) learn_off();
  // Readers without the lock may still be on the old image, which is now the spare; the pause puts
  // off the next rebuild of it.
  usleep(50 * 1000);
}

void apply_edit(int op, uint32_t key) {
  if (op == kLearnWake) return;
  char path[300];
  bool may_save = save_path(path, sizeof path);
  std::unique_lock lock(map_mu);
  midilearn_map empty{};
  midilearn_map* now = published.load();
  midilearn_map* next = spare();
  int changes = midilearn_rebuild(now ? *now : empty, next, op, key);
  // Nothing is published or saved when the edit changes nothing.
  if (!changes) return;
  // Still needs the old image, whose entry numbers held refers to.
  release_all();
  published.store(next);
  lock.unlock();
  bool saved = may_save && save(path, *next) == 0;
  bkn_log("midilearn: edit op %d source 0x%03x: %d mapping(s) left%s\n", op, key, next->count,
          saved ? "" : " -- NOT saved");
  if (!saved) popup("Not saved", "MIDI mappings file");
  settings_midilearn_changed();
  usleep(50 * 1000);
}

void one_edit() {
  uint32_t word;
  {
    std::lock_guard lock(edit_mu);
    if (!edit_count) return;
    // Taken out under the lock but applied without it, so midilearn_edit does not wait for a file
    // write.
    word = edits[0];
    memmove(edits, edits + 1, sizeof edits[0] * size_t(--edit_count));
  }
  apply_edit(int(word >> 16), word & 0xffff);
  wake();  // an edit queued behind this one must not wait for another event
}

// ---- the Learn overlay ----

void draw_overlay() {
  bool hide = !learn.load() || ask(context_question_active) || ask(context_note_repeat_active) ||
              ask(context_message_active);
  if (hide) {
    if (overlay_shown) overlay_update(kRegion, nullptr, 0);
    overlay_shown = false;
    return;
  }
  uint32_t t = target.load();
  // A visible overlay is drawn again only for another target or when redraw was set, as after a
  // bind that leaves the target text unchanged.
  if (overlay_shown && t == drawn_target && !redraw.exchange(0)) return;
  drawn_target = t;
  a11y_clear(pixels, kRegionW, kRegionH, 0, 0, kRegionW, kRegionH);
  for (uint32_t& p : pixels) p = 0;
  for (int x = 0; x < kRegionW; x++) pixels[x] = pixels[(kRegionH - 1) * kRegionW + x] = 0xffffff;
  for (int y = 0; y < kRegionH; y++) pixels[y * kRegionW] = pixels[y * kRegionW + kRegionW - 1] = 0xffffff;
  text_draw(pixels, kRegionW, kRegionH, 25, 32, "MIDI Learn", 0xffffff, 1056);
  for (int x = 24; x <= 283; x++) pixels[53 * kRegionW + x] = 0xffffff;
  char name[24];
  text_draw(pixels, kRegionW, kRegionH, 25, 87, t ? midilearn_target_name(t, name) : "Touch a control", 0xffffff, 1536);
  text_draw(pixels, kRegionW, kRegionH, 25, 112, t ? "Move a MIDI control" : "Button, pad, knob, fader", 0x808080,
            896);
  const char* exit_text = "SHIFT+B1: Exit";
  text_draw(pixels, kRegionW, kRegionH, 283 - text_width(exit_text, 896), 134, exit_text, 0x808080, 896);
  a11y_screen(kRegion, "MIDI Learn");
  overlay_update(kRegion, pixels, 1);
  overlay_shown = true;
}

// ---- the worker ----

void take_ring() {
  uint32_t r = ring_read.load(), w = ring_write.load(std::memory_order_acquire);
  for (; r != w; r++) {
    uint32_t word = ring[r % kRing];
    // The word is copied before its slot is given back, because the writer may refill the slot at
    // once, also during a slow bind.
    ring_read.store(r + 1, std::memory_order_release);
    // Bit 31 marks a bind, with the kind from bit 20, the arg from bit 12 and the key in the low
    // 12 bits. Otherwise the key starts at bit 8 above the value: key 0x123 with value 64 is
    // 0x12340.
    if (word & 0x80000000u) bind(word & 0xfff, ((word >> 20) & 7) << 8 | ((word >> 12) & 0xff));
    else dispatch_source((word >> 8) & 0xfff, int(word & 0x7f));
  }
}

// -1: nothing pending; else the milliseconds until the next flush.
int flush_pending() {
  bool any = false;
  for (auto& w : pending_bits) any |= w.load() != 0;
  if (!any) return -1;
  uint32_t since = ms_since(last_flush);
  // Flushed 4 ms ago, this returns 6, and the worker sleeps no longer than that.
  if (since < kFlushMs) return int(kFlushMs - since);
  last_flush = clock_ms();
  for (int w = 0; w < kLearnSources / 32; w++) {
    // The bits are cleared before the values are read. A value stored in between sets its bit
    // again and goes out with the next flush instead of being lost.
    uint32_t bits = pending_bits[w].exchange(0);
    for (int b = 0; bits; b++, bits >>= 1)
      if (bits & 1) dispatch_source(uint32_t(w * 32 + b), pending_value[w * 32 + b].load());
  }
  return -1;
}

void log_port() {
  int32_t port = last_port.load();
  if (port == -1 || logged_count >= 8) return;
  for (int i = 0; i < logged_count; i++)
    if (logged_ports[i] == port) return;
  logged_ports[logged_count++] = port;
  const char* kind = uint32_t(port) == kDin ? " (DIN)" : port > int32_t(0x7fffffef) ? " (internal)" : " (external)";
  bkn_log("midilearn: MIDI in port 0x%08x%s\n", uint32_t(port), kind);
}

void* worker(void*) {
  load();
  int was_on = settings_midilearn();
  while (!ask(teardown_stopping)) {
    // Read before any work is taken, so a wake during this pass makes the wait at the end return
    // at once.
    uint32_t seen = wake_word.load(std::memory_order_acquire);
    take_ring();
    int bound = flush_pending();
    if (gesture_open) {
      uint32_t since = ms_since(gesture_ms);
      if (since >= kGestureMs) {
        midilearn_up().mixmeter_ctl_end.call();
        gesture_open = false;
      } else if (bound < 0 || int(kGestureMs - since) < bound) {
        // The wait must not run past the end of the gesture, which no event announces.
        bound = int(kGestureMs - since);
      }
    }
    int on = settings_midilearn();
    // Held controls are let go when Learn mode ends or the setting goes off, since
    // midilearn_ingress no longer passes on their releases with the setting off.
    if (exit_marker.exchange(0) || (was_on && !on)) release_all();
    if (!on && learn.load()) learn_off();
    was_on = on;
    one_edit();
    if (debug) log_port();
    draw_overlay();
    // Pending work sets the wait first. In Learn mode the worker looks every 100 ms, as the
    // questions and messages that hide the overlay do not wake it; else it sleeps until woken.
    int timeout = bound >= 0 ? bound : (learn.load() || overlay_shown) ? 100 : -1;
    wait_wake(seen, timeout);
  }
  return nullptr;
}

bool queue(uint32_t word) {
  uint32_t w = ring_write.load(), r = ring_read.load(std::memory_order_acquire);
  // Unsigned subtraction gives the fill level even after the counters wrap. Only one thread may
  // call this, as ring_write is not claimed atomically.
  if (w - r >= kRing) return false;
  ring[w % kRing] = word;
  ring_write.store(w + 1, std::memory_order_release);
  wake();
  return true;
}

}  // namespace

// ---- the hooks ----

void midilearn_dispatch(void* parser, const void* event) {
  std::lock_guard lock(dispatch_mu);
  // Each real event refreshes the parser that play uses later.
  if (parser) kept_parser.store(parser);
  if (sleep_dispatch(parser, event) != 1) stock.dispatch(parser, event);
}

// Returns 1 when the message is taken, 0 to leave it to the stock code.
int midilearn_ingress(const void* message, int32_t port) {
  if (debug && last_port.exchange(port) != port) wake();
  if (!message || (!published.load() && !learn.load()) || !loaded.load()) return 0;
  if (uint32_t(port) != kDin && port > int32_t(0x7fffffef)) return 0;
  if (!settings_midilearn()) return 0;
  int32_t count;
  const uint8_t* b = midimsg_bytes(message, &count);
  if (!b || count < 3) return 0;
  int kind = b[0] & 0xf0;
  if (kind != 0x80 && kind != 0x90 && kind != 0xb0) return 0;
  // Note-on and note-off share one key, so a release finds the entry its press used.
  uint32_t key = midilearn_key(kind != 0xb0, (b[0] & 0x0f) + 1, b[1] & 0x7f);
  if (guard_key.load() == int(key) && ms_since(guard_ms.load()) < kGuardMs) {
    // Each message extends the guard, so a knob still moving after it was learned does not start
    // to drive its new target.
    guard_ms.store(clock_ms());
    return 1;
  }
  guard_key.store(-1);
  int value = kind == 0x80 ? 0 : b[2] & 0x7f;
  // A note's release never binds, while a controller binds at any value.
  if (learn.load() && (kind == 0xb0 || value > 0)) {
    // The exchange takes the target away, so one message binds and those after it do not.
    if (uint32_t t = target.exchange(0)) {
      guard_key.store(int(key));
      guard_ms.store(clock_ms());
      queue(0x80000000u | ((t >> 8) & 7) << 20 | (t & 0xff) << 12 | key);
      sleep_midi_activity();
      return 1;
    }
  }
  midilearn_map* map = published.load();
  if (!map || !map->index[key]) return 0;
  midilearn_entry e = map->entry[map->index[key] - 1];
  // Only the last value matters here, so a fast sweep collapses into one per flush. Presses and
  // releases go through the ring, which keeps their order.
  if (midilearn_value_target(e)) {
    pending_value[key].store(uint8_t(value));
    uint32_t was = pending_bits[key >> 5].fetch_or(1u << (key & 31));
    // If the bit was already set, the worker has been woken for it.
    if (!(was & (1u << (key & 31)))) wake();
  } else {
    queue(key << 8 | uint32_t(value));
  }
  sleep_midi_activity();
  return 1;
}

// ---- the chains ----

int midilearn_note(int note, int velocity, int shift) {
  if (injecting || note < 0 || note > 127) return 0;
  // Checked before Learn mode, so the release of a swallowed press is swallowed even if Learn mode
  // has ended meanwhile.
  if (velocity == 0) {
    if (!bit(release_buttons, note)) return 0;
    clear_bit(release_buttons, note);
    return 1;
  }
  if (!learn.load()) return 0;
  if (note == kB1 && shift) {
    learn_off();
    set_bit(release_buttons, note);
    return 1;
  }
  set_target(midilearn_target(kLearnButton, note));
  if (note == kShift) return 0;  // SHIFT+B1 must still work
  set_bit(release_buttons, note);
  return 1;
}

int midilearn_cc(int controller, int value) {
  (void)value;
  if (injecting || !learn.load()) return 0;
  for (int k = 0; k < 4; k++) {
    if (controller != kKnobControllers[k]) continue;
    uint32_t t = midilearn_target(kLearnKnob, k);
    // A turning knob sends many messages; the overlay is redrawn for the first only.
    if (target.load() != t) set_target(t);
    return 1;
  }
  if (controller != kEncoder) return 0;
  uint32_t now = clock_ms(), last = last_encoder_ms.exchange(now);
  // Every tick renews the time, so steady turning shows one popup, and another comes only after
  // more than a second of rest.
  if (!last || now - last > 1000) popup("MIDI Learn", "Encoder: not learnable");
  return 1;
}

int midilearn_pad(int pad, int pressed, int released, int shift) {
  if (injecting || pad < 0 || pad > 15) return 0;
  uint32_t mask = 1u << pad;
  if (released) {
    if (!(release_pads.load() & mask)) return 0;
    release_pads.fetch_and(~mask);
    return 1;
  }
  // Neither pressed nor released: further events of a pad go the way its press went.
  if (!pressed) return (release_pads.load() & mask) != 0;
  if (!learn.load()) return 0;
  if (shift && settings_shortcut(pad + 1) == 10) return 0;  // the MIDI Learn shortcut ends Learn mode
  set_target(midilearn_target(kLearnPad, pad + 1));
  release_pads.fetch_or(mask);
  return 1;
}

// ---- the settings screen ----

int midilearn_list(settings_learn_row* rows, int max) {
  if (!installed.load()) return 0;
  // Keeps the worker from publishing or refilling an image while the rows are read.
  std::lock_guard lock(map_mu);
  midilearn_map* map = published.load();
  return map ? midilearn_rows(*map, rows, max) : 0;
}

void midilearn_edit(int op, uint32_t source_key) {
  if (source_key >= kLearnSources || !installed.load()) return;
  {
    std::lock_guard lock(edit_mu);
    if (edit_count < kEditQueue) edits[edit_count++] = uint32_t(op) << 16 | source_key;
    else bkn_log("midilearn: edit queue full, op %d dropped\n", op);
  }
  wake();
}

void midilearn_toggle() {
  if (!installed.load()) return;
  if (!settings_midilearn()) {
    popup("MIDI Learn", "MIDI Learn is Off");
    bkn_log("midilearn: Learn mode not started: MIDI Learn is Off\n");
    return;
  }
  // A target left from before must not be bound when Learn mode starts again.
  target.store(0);
  int on = !learn.load();
  learn.store(on);
  if (!on) exit_marker.store(1);
  bkn_log("midilearn: Learn mode %s\n", on ? "on" : "off");
  wake();
}

void midilearn_learn_command(int command) {
  if (!installed.load() || command < 0 || command >= kLearnCommands) return;
  if (!settings_midilearn()) {
    popup("MIDI Learn", "MIDI Learn is Off");
    return;
  }
  target.store(0);
  learn.store(1);
  bkn_log("midilearn: Learn mode %s\n", "on");
  wake();
  // Comes after the target was cleared and Learn mode switched on; the next fitting MIDI message
  // binds to this command.
  set_target(midilearn_target(kLearnCommand, command));
}

int midilearn_active() { return learn.load(); }

midilearn_upper& midilearn_up() {
  static midilearn_upper up;
  return up;
}
int midilearn_owns_dispatch() { return dispatch_owned.load(); }
int midilearn_owns_ingress() { return installed.load(); }

// The pointer is kept, not the text, so the string must outlive its use by the worker.
void midilearn_use_folder(const char* folder) { folder_override = folder; }

// Call it before midilearn_start, which passes the clock on to the takeover code.
void midilearn_use_clock(uint32_t (*now)()) { clock_ms = now; }

int midilearn_start(const midilearn_stock& s, int verbose) {
  stock = s;
  debug = verbose;
  midilearn_takeover_use(verbose, clock_ms);
  last_flush = clock_ms();
  // The stock functions, debug flag and clock are set before this, because the worker reads them
  // without a lock.
  if (thread_start_detached(worker, nullptr, 256 * 1024) != 0) {
    bkn_log("midilearn: no thread -- off\n");
    return -1;
  }
  return 0;
}

void midilearn_set_installed(int dispatch_wrapped, int ingress_hooked) {
  dispatch_owned.store(dispatch_wrapped);
  // Until this is set, the settings list is empty and edits, toggling and learning a command do
  // nothing.
  installed.store(ingress_hooked);
}
