/*
 * Runs track-mute mode: its buttons and pads, the mute writes with their undo steps, the erasing
 * of a track's automation, the lights and the grid on the screen. Button and pad entry points
 * change atomics and post the project work to the stock UI thread. There trkmute_leds_update
 * builds the grid record and stores it under a mutex, with a change counter. The screen thread
 * copies the record out, redraws when the counter moved, posts the next light update and times the
 * erase arm out. trkmute_use_stock has to fill the table before trkmute_arm(1), since the armed
 * paths call through it.
 */
#include "tracks/trkmute/trkmute.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/bklog.h"
#include "core/regions.h"
#include "core/utf8.h"
#include "tracks/trksel/trksel.h"

namespace {

constexpr int kPads = 16, kProgramPads = 128, kMuteParam = 256;
constexpr int kSample = 6, kErase = 9, kMute = 43;
constexpr uint32_t kMutedRgb = 0xFF0000, kPlayingRgb = 0x00FF00, kNoColour = 0x2E2E33;
constexpr float kGridDim = 0.55f, kPickOther = 0.15f;

// Null until trkmute_use_stock. stock() dereferences it unchecked, so entry points that can run
// earlier test table first.
const trkmute_stock* table;
const trkmute_stock& stock() { return *table; }
int debug;

// counter changes on each MUTE press and release and so identifies one press; swallow_release
// marks that the coming MUTE release is to be consumed as its press was.
std::atomic<int> armed, mode_on, mute_held, counter, swallow_release, erase_held;
std::atomic<uintptr_t> mode_screen;
// One bit per pad. taken holds pads whose press was consumed, until their release; pending holds
// pads whose toggle waits for the UI thread.
std::atomic<uint32_t> taken, pending;
std::atomic<int> toggle_posted, led_posted, blink_state, override_held;
std::atomic<int> dev_index, dev_value;
std::atomic<int> erase_pad{-1}, erase_armed, text_redirect, redirect_count;
char erase_title[32];
int dialog_seen, closed_cycles, unseen_cycles;  // the screen thread's own
// the erase filter closures a track erase took, replaced in turn (the stock UI thread's own)
constexpr int kFilterRing = 8;
uintptr_t filter_ring[kFilterRing];
int filter_next;
uint32_t last_colours[kPads];

// The grid record passed from the UI thread to the screen thread. changes goes up when the record
// differs from the last, which tells the screen thread to redraw.
struct {
  std::mutex mu;
  track_grid grid{};
  uint32_t changes = 0;
} shared;

bool yes(int (*query)()) { return query && query(); }
uint32_t bit(int pad) { return 1u << pad; }

int tracks(uintptr_t out[16]) { return stock().drum_tracks ? stock().drum_tracks(out) : 0; }

bool program_muted(uintptr_t track) {
  uintptr_t program = stock().program_of(track);
  return program && stock().program_bit(program);
}

// The buffer is emptied first, so it is a valid string even when the track has no name and 0 is
// returned.
int name_of(uintptr_t track, char* out, size_t size) {
  out[0] = 0;
  return stock().track_name && stock().track_name(track, out, size) ? int(strlen(out)) : 0;
}

// At most one update is queued at a time: the flag is cleared when the update begins, so a request
// made while it runs queues another.
void post_leds() {
  if (!led_posted.exchange(1)) stock().post([](void*) { trkmute_leds_update(); });
}

void toggle_worker(void*) {
  // The flag is cleared before the mask is taken. In the other order a pad pressed between the two
  // would set its bit, see the flag still up and post nothing, and its toggle would wait for the
  // next press.
  toggle_posted.store(0);
  uint32_t mask = pending.exchange(0);
  uintptr_t writer = stock().writer(), list[16];
  int n = tracks(list);
  for (int i = 0; i < kPads; i++) {
    if (!(mask & bit(i))) continue;
    if (!writer || i >= n) {
      bkn_log("trkmute: pad %d: no track (tracks %d, cf %p)\n", i + 1, n, reinterpret_cast<void*>(writer));
      continue;
    }
    // Read once and reused below: the write lands later, so reading the state again after it could
    // still give the old one.
    int muted = trkmute_muted(list[i]);
    char number[8];
    snprintf(number, sizeof number, "T%02d", i + 1);
    // The group spans the track and the members of its mute group, so one undo takes back the
    // whole press.
    uintptr_t group = stock().group_begin(writer, muted ? "Unmute" : "Mute", number);
    trkmute_write(writer, list[i], !muted);
    trkmute_link(writer, list[i], muted ? 0.0f : 1.0f);
    stock().group_end(group);
    bkn_log("trkmute: track %d mute %d -> %d (now %d: the set lands async)\n", i + 1, muted, !muted,
            trkmute_muted(list[i]));
  }
  trkmute_leds_update();
}

void erase_pad_worker(void*);  // ERASE + pad, below

int toggle_mode() {
  if (stock().padbank_repaint) stock().padbank_repaint();
  // The press is consumed, so its release has to be as well; mute_button takes the flag when the
  // release comes.
  swallow_release.store(1);
  int was = mode_on.load();
  trkmute_mode_set(!was);
  if (!was) trksel_mute_combo(1);
  return 1;
}

bool shown_over() { return yes(stock().question) || yes(stock().dialog) || yes(stock().message); }

// Note Repeat and Knob FX leave part of the grid showing, so they count as visible. Otherwise the
// screen must be the one recorded when the mode began.
bool mode_screen_visible() {
  return yes(stock().note_repeat) || yes(stock().knob_fx) || !stock().other_screen(mode_screen.load());
}

int mute_button(int velocity, int shift) {
  if (!velocity) {
    mute_held.store(0);
    // The release changes the counter, so a hold timer still running for this press finds another
    // number and does nothing. If the press made it 5, the release makes it 6 and
    // trkmute_hold_elapsed(5) is void.
    counter.fetch_add(1);
    return swallow_release.exchange(0);
  }
  mute_held.store(1);
  int n = counter.fetch_add(1) + 1;
  if (!mode_on.load()) {
    if (yes(stock().question) || yes(stock().dialog)) return 0;
    if (yes(stock().padbank_held)) return toggle_mode();
    // Both ways out return 0, so the stock handles the press as usual; a hold only adds the mode
    // later, if MUTE is still down.
    if (shift || !yes(stock().hold_setting)) return 0;
    stock().start_hold(n);
    return 0;
  }
  // While something covers the grid, MUTE belongs to what is in front and the press is passed on.
  if (shown_over() || !mode_screen_visible()) return 0;
  if (yes(stock().padbank_held)) return toggle_mode();
  // With the mode on, MUTE leaves it, while SHIFT + MUTE unmutes the tracks and keeps the mode.
  // The release is consumed in both cases.
  swallow_release.store(1);
  if (shift)
    stock().post([](void*) { trkmute_unmute_tracks(); });
  else
    trkmute_mode_set(0);
  return 1;
}

// ---- the screen: the shared grid drawn into three overlay bands ----

constexpr int kRegionTop = REGION_trkmute_top, kRegionMiddle = REGION_trkmute_middle,
              kRegionBottom = REGION_trkmute_bottom;
struct band {
  int region, y, h;
};
// The bands meet without a gap: rows 9..39, 40..199 and 200..239. band_pixels has room for 160
// rows, the height of the tallest.
constexpr band kBands[3] = {{kRegionTop, 9, 31}, {kRegionMiddle, 40, 160}, {kRegionBottom, 200, 40}};
uint32_t screen[kGridWidth * kGridHeight];
uint32_t band_pixels[3][kGridWidth * 160];
int band_shown[3];
// Bit 31 keeps a drawn state apart from 0 even while the change counter itself is still 0.
uint32_t drawn;  // the change counter drawn, with bit 31 set; 0 none
int cycles, last_cover = -2;

void hide_bands() {
  for (int b = 0; b < 3; b++)
    if (band_shown[b]) stock().show(kBands[b].region, nullptr, 0), band_shown[b] = 0;
  // Forgetting what was drawn makes the next show_bands draw afresh and send the summary again.
  drawn = 0;
}

void show_bands(int cover) {
  uint32_t changes;
  track_grid g;
  {
    // The record is copied out under the lock and drawn after it, so the UI thread does not wait
    // for the drawing.
    std::lock_guard lock(shared.mu);
    changes = shared.changes | 0x80000000u;
    g = shared.grid;
  }
  bool redraw = changes != drawn;
  if (redraw) {
    tmscr_draw(screen, &g);
    char text[160];
    tmscr_say(&g, 0, text, sizeof text);
    if (stock().summary) stock().summary(kRegionMiddle, text, "Track Mute");
    for (int b = 0; b < 3; b++) {
      memcpy(band_pixels[b], screen + kBands[b].y * kGridWidth, sizeof(uint32_t) * kGridWidth * size_t(kBands[b].h));
      if (stock().band) stock().band(screen, kBands[b].y, kBands[b].h, band_pixels[b]);
    }
    drawn = changes;
    if (debug) bkn_log("trkmute: grid drawn: %s\n", text);
  }
  // Cover 1 leaves the top band to the stock and cover 2 the bottom one. A band that comes back
  // without a change is shown again from its kept pixels.
  const bool want[3] = {cover != 1, true, cover != 2};
  for (int b = 0; b < 3; b++) {
    if (want[b] && (redraw || !band_shown[b])) {
      stock().show(kBands[b].region, band_pixels[b], 1);
      band_shown[b] = 1;
    } else if (!want[b] && band_shown[b]) {
      stock().show(kBands[b].region, nullptr, 0);
      band_shown[b] = 0;
    }
  }
}

}  // namespace

void trkmute_use_stock(const trkmute_stock& s, int d) {
  table = &s;
  debug = d;
}

uintptr_t trkmute_writer() { return table && stock().writer ? stock().writer() : 0; }

void trkmute_arm(int on) { armed.store(on); }
int trkmute_armed() { return armed.load(); }
int trkmute_mode_on() { return mode_on.load(); }
int trkmute_blinking() { return blink_state.load(); }

// ---- mute primitives ----

int trkmute_muted(uintptr_t track) { return track && table && (stock().track_bit(track) || program_muted(track)); }

// Muting sets one bit, the track's or the program's, as the mute type says. Unmuting clears
// whichever of the two is set, so a track muted under the other type is freed too.
void trkmute_write(uintptr_t writer, uintptr_t track, int mute) {
  if (!writer || !track || !table) return;
  if (mute) {
    if (stock().mute_type())
      stock().set_track_mute(writer, track, 1.0f);
    else
      stock().set_program_mute(writer, track, 1.0f);
    return;
  }
  if (stock().track_bit(track)) stock().set_track_mute(writer, track, 0.0f);
  if (program_muted(track)) stock().set_program_mute(writer, track, 0.0f);
}

// Brings the other drum tracks of the same mute group to the same state. The group comes from the
// track's name, so a nameless track has none. Tracks already in that state are skipped and get no
// write.
void trkmute_link(uintptr_t writer, uintptr_t track, float value) {
  char name[64], other[64];
  if (!track || !name_of(track, name, sizeof name) || !stock().mutegrp) return;
  int group = stock().mutegrp(name);
  if (!group) return;
  int state = value >= 0.5f;
  uintptr_t list[16];
  int n = tracks(list);
  for (int i = 0; i < n; i++) {
    if (list[i] == track || !name_of(list[i], other, sizeof other) || stock().mutegrp(other) != group) continue;
    if (trkmute_muted(list[i]) == state) continue;
    trkmute_write(writer, list[i], state);
    bkn_log("trkmute: Mute Grp %d: track %d mute -> %d\n", group, i + 1, state);
  }
}

void trkmute_dev_track(int number, int value) {
  if (!armed.load()) return;
  // The posted function takes no data from here, so the arguments travel in atomics; a second call
  // before it runs replaces them. number is 1-based.
  dev_index.store(number - 1);
  dev_value.store(value != 0);
  stock().post([](void*) {
    uintptr_t writer = stock().writer(), list[16];
    int n = tracks(list), i = dev_index.load(), value = dev_value.load();
    if (!writer || i < 0 || i >= n) {
      bkn_log("trkmute: tmtrk %d: no track (tracks %d, cf %p)\n", i + 1, n, reinterpret_cast<void*>(writer));
      return;
    }
    stock().set_track_mute(writer, list[i], value ? 1.0f : 0.0f);
    bkn_log("trkmute: tmtrk %d -> %d (track %p, mute now %d)\n", i + 1, value, reinterpret_cast<void*>(list[i]),
            stock().track_bit(list[i]));
  });
}

void trkmute_unmute_tracks() {
  uintptr_t writer = stock().writer(), list[16], muted[16];
  // The muted tracks are collected before the undo group opens, so with nothing muted no empty
  // undo step is made.
  int n = tracks(list), count = 0;
  for (int i = 0; i < n; i++)
    if (trkmute_muted(list[i])) muted[count++] = list[i];
  if (!writer || !count) {
    bkn_log("trkmute: unmute all: nothing to do (cf %p)\n", reinterpret_cast<void*>(writer));
    return;
  }
  uintptr_t group = stock().group_begin(writer, "Unmute All Tracks", nullptr);
  for (int i = 0; i < count; i++) trkmute_write(writer, muted[i], 0);
  stock().group_end(group);
  bkn_log("trkmute: unmute all: %d tracks in one undo step\n", count);
  trkmute_leds_update();
}

void trkmute_unmute_pads() {
  uintptr_t writer = stock().writer(), program = stock().drum_program ? stock().drum_program() : 0;
  uintptr_t list[16], muted[16];
  int pads[kProgramPads], np = 0, nt = 0, n = tracks(list);
  for (int pad = 0; program && pad < kProgramPads; pad++)
    if (stock().pad_muted(program, pad)) pads[np++] = pad;
  for (int i = 0; i < n; i++)
    if (trkmute_muted(list[i])) muted[nt++] = list[i];
  if (!writer || (!np && !nt)) {
    bkn_log("trkmute: unmute pads: nothing to do (cf %p prog %p)\n", reinterpret_cast<void*>(writer),
            reinterpret_cast<void*>(program));
    return;
  }
  if (yes(stock().recording)) bkn_log("trkmute: unmute pads: recording now, the writes become events\n");
  // The step's name follows what was found: pads and tracks give "Unmute All", tracks alone
  // "Unmute All Tracks", pads alone "Unmute All Pads".
  uintptr_t group = stock().group_begin(writer, np && nt ? "Unmute All" : nt ? "Unmute All Tracks" : "Unmute All Pads",
                                        nullptr);
  for (int i = 0; i < np; i++) stock().set_pad_mute(writer, program, pads[i], 0.0f);
  for (int i = 0; i < nt; i++) trkmute_write(writer, muted[i], 0);
  stock().group_end(group);
  bkn_log("trkmute: unmute pads: %d pads + %d tracks in one undo step\n", np, nt);
  trkmute_leds_update();
}

// ---- the grid and the pad colours ----

void trkmute_grid_fill(track_grid* g, uint32_t* colours) {
  // Zeroing also clears the bytes behind each name, which matters because trkmute_leds_update
  // compares whole records with memcmp.
  memset(g, 0, sizeof *g);
  g->current = -1;
  if (colours) memset(colours, 0, sizeof(uint32_t) * kPads);
  if (!table) return;
  uintptr_t list[16], current = stock().current_track ? stock().current_track() : 0;
  int n = tracks(list);
  g->count = n;
  for (int i = 0; i < n; i++) {
    uintptr_t t = list[i];
    if (t == current) g->current = i;
    g->muted[i] = uint8_t(trkmute_muted(t));
    uint32_t rgb = stock().colour ? stock().colour(t) : 0;
    // A muted track gets 0, which the renderer draws as a bare outline. An unmuted track without a
    // colour gets kNoColour instead, so that it is still filled and does not look muted.
    g->colour[i] = g->muted[i] ? 0 : rgb && stock().scale ? stock().scale(rgb, kGridDim) : rgb ? rgb : kNoColour;
    char full[64], fallback[24];
    name_of(t, full, sizeof full);
    snprintf(fallback, sizeof fallback, "Track %d", i + 1);
    // A name equal to the default is left empty; the renderer writes the default itself and the
    // spoken text then gives just the number.
    if (full[0] && strcmp(full, fallback) != 0) utf8_copy(g->name[i], sizeof g->name[i], full);
    g->midi_ch[i] = uint8_t(stock().midi_ch ? stock().midi_ch(t) : 0);
    g->mutegrp[i] = uint8_t(full[0] && stock().mutegrp ? stock().mutegrp(full) : 0);
    // A track without a program leaves its pad dark; the others are red when muted and green when
    // playing.
    if (colours) colours[i] = !stock().program_of(t) ? 0 : g->muted[i] ? kMutedRgb : kPlayingRgb;
  }
}

void trkmute_snap(track_grid* g) { trkmute_grid_fill(g, nullptr); }

int trkmute_mode_rgb(uint32_t* colours) {
  // Without the table the pads are cleared and -1 returned, which a caller can tell from 0 tracks.
  if (!table) return memset(colours, 0, sizeof(uint32_t) * kPads), -1;
  track_grid g;
  trkmute_grid_fill(&g, colours);
  return g.count < kPads ? g.count : kPads;
}

int trkmute_pick_rgb(uint32_t* colours, int focus) {
  if (!table) return memset(colours, 0, sizeof(uint32_t) * kPads), -1;
  uintptr_t list[16];
  int n = tracks(list);
  for (int i = 0; i < kPads; i++) {
    colours[i] = 0;
    if (i >= n) continue;
    uint32_t rgb = trkmute_muted(list[i]) ? kMutedRgb : kPlayingRgb;
    // The focused pad keeps full brightness and the others drop to 0.15 of it; with colour_scale,
    // 0x00FF00 becomes 0x002600.
    colours[i] = stock().scale ? stock().scale(rgb, i == focus ? 1.0f : kPickOther) : rgb;
  }
  return n < kPads ? n : kPads;
}

// ---- the mode ----

int trkmute_active() {
  if (!armed.load() || !mode_on.load() || !table) return 0;
  // A held PAD BANK suspends the mode without ending it, since the pads then pick a track.
  return !shown_over() && mode_screen_visible() && !yes(stock().padbank_held);
}

// The screen thread also times the erase arm out and retries an early load, so an ERASE + FADER
// and such a load start it too.
void trkmute_screen_start() {
  static std::atomic<int> started;
  // The exchange lets one caller through, so the thread is started once however many features ask
  // for it.
  if (table && stock().start_screen && !started.exchange(1)) stock().start_screen();
}

int trkmute_leds_on() { return override_held.load(); }

void trkmute_mode_set(int on) {
  // The screen is recorded before the flag goes up, so the screen thread does not compare the
  // visible screen with that of an earlier session. on must be 0 or 1, as it is compared with the
  // old flag.
  if (on && stock().visible_screen) mode_screen.store(stock().visible_screen());
  if (mode_on.exchange(on) == on) return;
  bkn_log("trkmute: track-mute mode %s (screen %p vt 0x%lx)\n", on ? "on" : "off",
          reinterpret_cast<void*>(mode_screen.load()),
          static_cast<unsigned long>(stock().visible_screen_vt ? stock().visible_screen_vt() : 0));
  if (on) trkmute_screen_start();
  post_leds();
}

void trkmute_hold_elapsed(int press) {
  // Both tests are needed: the counter shows that no later press, release or pad press came, and
  // mute_held that the button is still down.
  if (counter.load() == press && mute_held.load()) trkmute_mode_set(1);
}

void trkmute_mode_switched(int from, int to) {
  bool rec_on_seq = (from == 8363 && to == 8364) || (from == 8364 && to == 8363);
  if (rec_on_seq) {
    if (!mode_on.load()) return;
    // The switch brings another visible screen. Without recording it, the grid would count as
    // covered and the mode would go inactive.
    if (stock().visible_screen) mode_screen.store(stock().visible_screen());
    bkn_log("trkmute: mode 0x%x -> 0x%x (REC on SEQ) keeps track-mute mode (screen %p)\n", from, to,
            reinterpret_cast<void*>(mode_screen.load()));
    return;
  }
  if (!mode_on.load()) return;
  bkn_log("trkmute: screen change (mode 0x%x) ends track-mute mode\n", to);
  trkmute_mode_set(0);
}

int trkmute_note(int button, int velocity, int shift) {
  if (!armed.load() || !table) return 0;
  // ERASE is noted even with the mode off, so that a hold begun earlier counts, and 0 leaves the
  // button to the stock.
  if (button == kErase) {
    erase_held.store(velocity > 0);
    return 0;
  }
  if (button == kSample) {
    if (velocity && trkmute_active()) {
      bkn_log("trkmute: SAMPLE ends track-mute mode\n");
      trkmute_mode_set(0);
      post_leds();
    }
    return 0;
  }
  return button == kMute ? mute_button(velocity, shift) : 0;
}

int trkmute_pad(int pad, int press, int release) {
  if (pad < 0 || pad >= kPads || !armed.load() || !table) return 0;
  if (press && trkmute_active() && !yes(stock().seq_held)) {
    // Marked before the branches, so the release is consumed for an erase as well as for a toggle,
    // even if the mode ends while the pad is down.
    taken.fetch_or(bit(pad));
    if (erase_held.load()) {
      erase_pad.store(pad);
      stock().post(erase_pad_worker);
      return 1;
    }
    // The bit is set before the flag is tested, the counterpart of the order in toggle_worker.
    // Several pads pressed before the worker runs share one post.
    pending.fetch_or(bit(pad));
    if (!toggle_posted.exchange(1)) stock().post(toggle_worker);
    return 1;
  }
  // A pad played while MUTE is held voids the running hold, so MUTE + pad does not turn into
  // track-mute mode.
  if (press && !mode_on.load() && mute_held.load()) counter.fetch_add(1);
  if (!(taken.load() & bit(pad))) return 0;
  if (release) taken.fetch_and(~bit(pad));
  return 1;
}

// ---- ERASE + pad and ERASE + FADER: the track's automation ----

void trkmute_erase_title(const char* name, int number, char* out, size_t size) {
  char stock_name[16];
  snprintf(stock_name, sizeof stock_name, "Track %d", number);
  // Track 3 named "Kick" gives "T03 Kick"; with no name or the default "Track 3" it gives "Track
  // 03".
  if (!name[0] || !strcmp(name, stock_name))
    snprintf(out, size, "Track %02d", number);
  else
    snprintf(out, size, "T%02d %.23s", number, name);
}

int trkmute_erase_armed() { return erase_armed.load(); }

int trkmute_erase_track_case() {
  if (!table) return 0;
  // During the redirect window the answer is 1 whatever the fader does, and the calls are counted
  // for the log line of open_erase_dialog.
  if (text_redirect.load()) return redirect_count.fetch_add(1), 1;
  return erase_armed.load() && yes(stock().fader_track_volume);
}

void trkmute_erase_label(char* out, size_t size) {
  // In the redirect window the label is the title made by erase_pad_worker. Otherwise it is made
  // from the current track, and one that is not among the drum tracks gives "Track 01".
  if (text_redirect.load()) {
    snprintf(out, size, "%s", erase_title);
    return;
  }
  uintptr_t list[16], current = stock().current_track();
  int n = tracks(list), i = 0;
  while (i < n && list[i] != current) i++;
  char name[24] = "";
  if (i < n) name_of(list[i], name, sizeof name);
  trkmute_erase_title(name, i < n ? i + 1 : 1, out, size);
}

namespace {

void open_erase_dialog(void*) {
  erase_armed.store(1);
  // The redirect is up only while the dialog is being opened, so other uses of the text keep their
  // own label. erase_armed stays up after it, until trkmute_erase_cycle clears it.
  text_redirect.store(1);
  redirect_count.store(0);
  if (stock().track_dialog) stock().track_dialog();
  stock().erase_emit(kMuteParam);
  text_redirect.store(0);
  uintptr_t track = stock().current_track();
  bkn_log("trkmute: erase dialog \"%s\" (text redirects %d, question %d, program %p)\n", erase_title,
          redirect_count.load(), yes(stock().question), reinterpret_cast<void*>(track ? stock().program_of(track) : 0));
}

void erase_pad_worker(void*) {
  // Taking the pad leaves -1, so a second worker queued for the same press finds nothing; of two
  // quick presses the later pad wins.
  int pad = erase_pad.exchange(-1);
  uintptr_t list[16];
  int n = tracks(list);
  if (pad < 0 || pad >= n || !stock().eraser()) {
    bkn_log("trkmute: ERASE + pad %d: no track / eraser\n", pad + 1);
    return;
  }
  char name[24];
  name_of(list[pad], name, sizeof name);
  trkmute_erase_title(name, pad + 1, erase_title, sizeof erase_title);
  if (stock().current_track() != list[pad]) stock().select_track(list[pad]);
  bkn_log("trkmute: ERASE + pad %d: track %p current, program %p\n", pad + 1, reinterpret_cast<void*>(list[pad]),
          reinterpret_cast<void*>(stock().program_of(list[pad])));
  // Posted and not called, so the dialog opens after this worker has returned, with the selection
  // already asked for.
  stock().post(open_erase_dialog);
}

}  // namespace

int trkmute_fader_erase(int) {
  if (!armed.load() || !table || !yes(stock().fader_track_volume) || !stock().eraser()) return 0;
  int idle = 0;
  // Arms only from the idle state, so repeated fader moves do not open the track dialog again. All
  // paths return 0 and leave the fader to the stock.
  if (!erase_armed.compare_exchange_strong(idle, 1)) return 0;
  if (stock().track_dialog) stock().track_dialog();
  trkmute_screen_start();
  bkn_log("trkmute: ERASE + FADER (Track Volume): erase armed\n");
  return 0;
}

// Filter 256 takes the mute automation of the track and its program, filter 7 the program's volume.
static bool track_erase_takes(int filter, int kind, int param, int target) {
  if (filter == kMuteParam)
    return param == kMuteParam && ((kind == 1 && target == 256) || (kind == 2 && (target == 256 || target == 257)));
  return filter == 7 && kind == 2 && param == 7 && target == 257;
}

int trkmute_erase_filter(int stock_match, uintptr_t closure, int ids, int first_id, int kind, int param, int target) {
  // What the stock filter matches is kept; the rest of the routine can only add events to it.
  if (stock_match & 1) return 1;
  if (ids <= 0 || !track_erase_takes(first_id, kind, param, target)) return 0;
  bool known = false;
  // A closure accepted while armed is remembered, so it goes on matching after the arm has timed
  // out. The null test keeps empty slots from matching a null closure.
  for (uintptr_t c : filter_ring) known = known || (c && c == closure);
  if (!known) {
    if (!erase_armed.load()) return 0;
    filter_ring[filter_next] = closure;
    // The ring has 8 slots; the ninth closure takes the place of the first.
    filter_next = (filter_next + 1) % kFilterRing;
  }
  if (debug)
    bkn_log("trkmute: erase filter takes event type %d param 0x%x target 0x%x (closure %p)\n", kind, unsigned(param),
            unsigned(target), reinterpret_cast<void*>(closure));
  return 1;
}

void trkmute_erase_cycle() {
  if (!erase_armed.load()) {
    dialog_seen = closed_cycles = unseen_cycles = 0;
    return;
  }
  if (yes(stock().question)) {
    dialog_seen = 1;
    closed_cycles = 0;
    return;
  }
  // Once the dialog was seen, 20 cycles without it disarm the erase, about 1 s at 50 ms each; if
  // it never came, 40 cycles do, about 2 s. An open dialog sets the closed count back to 0.
  int& cycles = dialog_seen ? closed_cycles : unseen_cycles;
  if (++cycles < (dialog_seen ? 20 : 40)) return;
  erase_armed.store(0);
  bkn_log("trkmute: erase disarmed (dialog %s)\n", dialog_seen ? "closed" : "never seen");
  dialog_seen = closed_cycles = unseen_cycles = 0;
}

// ---- lights and the grid record (UI thread) ----

int trkmute_stock_mute_light(int mode_flag, int first_flag, int pad_mute_screen) {
  if (!mode_flag) return 0;
  if (first_flag) return 3;
  return pad_mute_screen ? 2 : 1;
}

void trkmute_leds_update() {
  led_posted.store(0);
  int on = mode_on.load();
  // blink_state follows only when the light call succeeds, so without a controller the change is
  // tried again at the next update.
  if (blink_state.load() != on && stock().mute_light && stock().mute_light(on)) {
    blink_state.store(on);
    if (debug) bkn_log("trkmute: MUTE blink %s\n", on ? "on" : "off");
  }
  track_grid g;
  uint32_t colours[kPads];
  if (on) {
    trkmute_grid_fill(&g, colours);
  } else {
    memset(&g, 0, sizeof g);
    g.current = -1;
  }
  {
    std::lock_guard lock(shared.mu);
    // An equal record leaves the counter alone, which spares the screen thread a redraw at each
    // periodic update.
    if (memcmp(&g, &shared.grid, sizeof g) != 0) {
      shared.grid = g;
      shared.changes++;
    }
  }
  if (yes(stock().padbank_held)) {
    override_held.store(0);  // the track pick owns the lights
    return;
  }
  bool mine = on && !shown_over() && mode_screen_visible() && !yes(stock().padmix_leds_on);
  if (mine) {
    if (yes(stock().seq_held) && stock().seq_rgb) stock().seq_rgb(colours);
    // Unchanged colours are not sent again while the override is held. Once it was given up, the
    // same colours are sent anew.
    if (override_held.load() && !memcmp(colours, last_colours, sizeof colours)) return;
    override_held.store(stock().padled_override(colours));
    memcpy(last_colours, colours, sizeof colours);
    return;
  }
  // Hands the pads back to the stock, unless the pad mixer has taken them over meanwhile.
  if (override_held.load() && !yes(stock().padmix_leds_on)) stock().padled_override(nullptr);
  override_held.store(0);
}

int trkmute_cover() {
  if (!mode_on.load()) return -1;
  if (shown_over()) return 3;
  // Tested before other_screen, because under Note Repeat or Knob FX the grid stays partly visible
  // whatever screen the stock reports.
  if (yes(stock().note_repeat)) return 1;
  if (yes(stock().knob_fx)) return 2;
  return stock().other_screen(mode_screen.load()) ? 3 : 0;
}

void trkmute_screen_cycle() {
  cycles++;
  trkmute_load_retry();
  // Posted on even cycles, about each 100 ms. override_held keeps the updates coming after the
  // mode ends, until the pad lights have been given back.
  if ((mode_on.load() || override_held.load()) && cycles % 2 == 0) post_leds();
  trkmute_erase_cycle();
  int cover = trkmute_cover();
  if (debug && cover != last_cover) bkn_log("trkmute: cover %d\n", cover);
  last_cover = cover;
  if (cover < 0 || cover == 3)
    hide_bands();
  else
    show_bands(cover);
}
