/*
 * Shows the pitch of an audio source, or the detected key of the pad's sample, on an overlay, and
 * writes either back to the pad or sample. Note and controller handlers change atomics and post
 * closures; the closures run on the UI thread, where they read and change stock state; tuner_cycle
 * redraws the whole frame and sends what changed. Atomics carry numbers between the threads, while
 * strings pass under the `texts` mutex. tuner_use has to run first: until then tuner_toggle and
 * tuner_cycle return at once and the screen cannot open.
 */
#include "audio/tuner/tuner.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "audio/tuner/tuner_tap.h"
#include "core/bklog.h"
#include "core/regions.h"
#include "ui/ktake.h"
#include "ui/text.h"

namespace {

constexpr int kW = 320, kH = 231, kTop = 9;  // the frame covers screen rows 9 to 239
// Numbers of knob positions, with zero at the middle index: 73 positions give -36 to +36 around
// 36, and 199 give -99 to +99 around 99.
constexpr int kSemiCount = 73, kFineCount = 199;
constexpr int kSemiId = 1043, kFineId = 1044;
// For kPollGuardMs after a knob write, poll leaves the shown index alone, so a value read back too
// early cannot make the knob jump back.
constexpr uint32_t kStatusMs = 3000, kPollGuardMs = 500;
constexpr uint32_t kWhite = 0xffffff, kGrey = 0x808080, kTab = 0xa6a6a6, kTick = 0x45454d;
constexpr uint32_t kGreen = 0x29b574, kOrange = 0xffbb00;
enum { kMic, kRear, kRearUsb, kUsb, kResample, kSources };
constexpr const char* kSourceNames[kSources] = {"Mic", "Rear", "Rear+USB", "USB", "Resample"};
constexpr int kSourceTap[kSources] = {kTapMainCapture, kTapMainCapture, kTapMainCapture, kTapUsbCapture,
                                      kTapMainPlayback};
// The stock input for each source. Rear and Rear+USB both select 1 and differ only by the flag
// that source_apply passes to rearusb_set.
constexpr int kSourceInput[kSources] = {0, 1, 1, 5, 4};
constexpr const char* kNotes[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

const tuner_env* env;

// ---- screen state ----
std::atomic<int> open_flag, mode, source, focus, k1_position{-1};
// The index is -1 while the value is unknown: the screen then shows "-" and knob turns do not
// write.
std::atomic<int> index_of[2] = {-1, -1};          // Semi, Fine
std::atomic<uint32_t> written_at[2];
// In the two pending slots, -1 means no closure is waiting. A new value replaces a waiting one,
// and the closure takes whatever is newest.
std::atomic<int> note_to_apply{-1}, pending_root{-1}, pending_source{-1};
std::atomic<int> relative, shift_held, key_request, key_shown, clear_reading;
// Notes whose press was consumed, so that their release is consumed as well.
std::atomic<uint8_t> held[128];
std::atomic<uintptr_t> key_sample;
std::atomic<int> key_shift;
std::atomic<int> poll_in_flight, key_apply_in_flight;
ktake_state take[2];
kphys_state phys[2];

// Texts of the UI-thread closures, read by the screen thread.
std::mutex texts;
char pad_label[24], sample_line[80], key_line[40], status[96];
// The time at which the status line ends; 0 means there is none.
uint32_t status_until;

// The screen thread's own.
uint32_t frame[kW * kH], shown_frame[kW * kH];
// Kept after the pitch is lost, so the last note stays on screen in grey and can still be applied.
tuner_pitch last_valid;
bool was_open, hide_pending, first_cycle;
int last_visibility = -1;
char last_summary[64];
uint32_t summary_at;

constexpr int kCount[2] = {kSemiCount, kFineCount};
constexpr int kParam[2] = {kSemiId, kFineId};

uint32_t now() { return env->now_ms(); }

void set_status(const char* text) {
  std::lock_guard g(texts);
  snprintf(status, sizeof status, "%s", text);
  status_until = now() + kStatusMs;
}

void clear_texts() {
  std::lock_guard g(texts);
  pad_label[0] = sample_line[0] = key_line[0] = status[0] = 0;
  status_until = 0;
}

// "A3": the name and the screen's octave (MIDI note / 12 - 2).
void note_text(int note, char* out, size_t size) {
  // Note 69 gives 69 % 12 = 9 and 69 / 12 - 2 = 3, so "A3". A negative note, such as a missing
  // current root, gives "Off".
  if (note < 0)
    snprintf(out, size, "Off");
  else
    snprintf(out, size, "%s%d", kNotes[note % 12], note / 12 - 2);
}

void key_text(int has, int pitch, int key_mode, int shift, char* out, size_t size) {
  if (!has)
    snprintf(out, size, "Off");
  else
    snprintf(out, size, "%s %s", kNotes[((pitch + shift) % 12 + 12) % 12], key_mode == 2 ? "min" : "maj");
}

// The selected pad and its track (0-based); false when not found.
bool selected_pad(int* track, int* pad) {
  *pad = env->selected_pad ? env->selected_pad() : -1;
  *track = -1;
  uintptr_t program = env->selected_program ? env->selected_program() : 0;
  if (program && env->drum_tracks && env->track_program) {
    uintptr_t tracks[16] = {};
    int n = std::min(env->drum_tracks(tracks), 16);
    // The track is found by comparing programs; the count is capped at 16 to stay inside the
    // array.
    for (int i = 0; i < n; i++)
      if (env->track_program(tracks[i]) == program) {
        *track = i;
        break;
      }
  }
  // On failure the outputs still hold what was found, with -1 for a missing track, and root_apply
  // logs them.
  return env->current_instr && env->current_instr() != 0 && *pad >= 0 && *pad <= 127 && *track >= 0;
}

void format_pad(int track, int pad, char* out, size_t size) {
  // Track 2 and pad 17 give "Pad T03 B02": sixteen pads to a bank, with track and pad counted from
  // 1 on screen.
  snprintf(out, size, "Pad T%02d %c%02d", track + 1, 'A' + pad / 16, pad % 16 + 1);
}

void post(void (*invoker)(void*)) {
  if (env->post) env->post(invoker);
}

// ---- UI-thread closures ----

void root_apply(void*) {
  // Emptying the slot first lets a press that arrives from here on post a new closure.
  int note = pending_root.exchange(-1);
  if (note < 1 || note > 127) return;
  int track, pad;
  if (!selected_pad(&track, &pad)) {
    bkn_log("tuner: apply: no pad (pad %d, track %d)\n", pad, track);
    set_status("No pad selected");
    return;
  }
  // The old root is read before the new one is sent, since the status line reports both.
  int was = env->keys_current_root ? env->keys_current_root() : -1;
  if (env->keys_set_root_post) env->keys_set_root_post(note);
  char label[24], now_name[16], was_name[16], text[96];
  format_pad(track, pad, label, sizeof label);
  note_text(note, now_name, sizeof now_name);
  note_text(was, was_name, sizeof was_name);
  snprintf(text, sizeof text, "%s: root %s (was %s)", label, now_name, was_name);
  set_status(text);
  bkn_log("tuner: apply root %d to track %d pad %d (was %d)\n", note, track + 1, pad, was);
}

// Stores the detected key for the sample on the pad, but only from a finished result that belongs
// to that same sample. A finished analysis that found no key clears the stored one, and the status
// then says "Off".
void key_apply(void*) {
  uintptr_t sample = env->keys.keyset_pad_sample ? env->keys.keyset_pad_sample(-1) : 0;
  keydet_record r{};
  if (sample && env->keys.keydet_result) env->keys.keydet_result(&r);
  if (!sample) {
    set_status("No sample on the pad");
  } else if (r.state == 2 && r.sample == sample) {
    int was_pitch = 0, was_mode = 0;
    // Read before keyset_post, which may replace it, so that the status can name the old key.
    int had = env->keys.keyset_get ? env->keys.keyset_get(sample, &was_pitch, &was_mode) : 0;
    int pitch = r.found ? r.pitch : 0, key_mode = r.found ? r.mode : 0;
    // Swaps to the relative key when that one is chosen: C major (0) becomes A minor (0 + 9 = 9),
    // and A minor becomes C major ((9 + 3) % 12 = 0).
    if (r.found && relative.load()) {
      if (key_mode == 2) {
        pitch = (pitch + 3) % 12;
        key_mode = 1;
      } else {
        pitch = (pitch + 9) % 12;
        key_mode = 2;
      }
    }
    if (env->keys.keyset_post) env->keys.keyset_post(sample, pitch, key_mode, r.found ? 1 : 0);
    // The pad's shift affects only the texts; the pitch posted above is the unshifted one.
    int shift = env->keys.keyset_pad_shift ? env->keys.keyset_pad_shift(-1) : 0;
    char now_key[16], was_key[16], text[64], name[64] = "?";
    key_text(r.found, pitch, key_mode, shift, now_key, sizeof now_key);
    key_text(had, was_pitch, was_mode, shift, was_key, sizeof was_key);
    snprintf(text, sizeof text, "Key %s (was %s)", now_key, was_key);
    set_status(text);
    if (env->keys.sample_name) env->keys.sample_name(sample, name, sizeof name);
    bkn_log("tuner: key apply '%s': %s\n", name, now_key);
  } else {
    set_status("Analysing: wait");
  }
  // Reached on each path, failures included; otherwise apply would never post this closure again.
  key_apply_in_flight.store(0);
}

void source_apply(void*) {
  int s = pending_source.exchange(-1);
  if (s < 0 || s >= kSources) return;
  // The input number is the same for Rear and Rear+USB, so the flag has to be set for each source,
  // and cleared for the others.
  if (env->rearusb_set) env->rearusb_set(s == kRearUsb);
  int value = kSourceInput[s];
  uintptr_t props = env->recording_props ? env->recording_props() : 0;
  if (props) {
    env->set_input_source(props, value);
    bkn_log("tuner: stock input source %d (InputSelection %d, route %d)\n", value, env->input_selection(props),
            env->input_route(props));
  } else {
    bkn_log("tuner: no AudioRecordingProperties, source %d not set\n", value);
  }
  if (env->rearusb_refresh) env->rearusb_refresh(value);
}

// Gathers on the UI thread what the screen thread draws: the pad's label, then either the sample
// and its key or the Semi and Fine positions. tuner_cycle posts it again only after it has cleared
// poll_in_flight.
void poll(void*) {
  int track, pad;
  bool found = selected_pad(&track, &pad);
  char label[24] = "";
  if (found) format_pad(track, pad, label, sizeof label);
  {
    // The label is built before the lock is taken, so the screen thread waits only for the copy.
    std::lock_guard g(texts);
    memcpy(pad_label, label, sizeof label);
  }
  if (mode.load() == 1) {
    uintptr_t sample = env->keys.keyset_pad_sample ? env->keys.keyset_pad_sample(-1) : 0;
    // Detection is requested on entering Key mode and whenever another sample is on the pad. The
    // relative choice belonged to the old result, so it is reset too.
    if (key_request.exchange(0) || sample != key_sample.load()) {
      key_sample.store(sample);
      relative.store(0);
      if (env->keys.keydet_request_selected) env->keys.keydet_request_selected();
    }
    keydet_record r{};
    if (env->keys.keydet_result) env->keys.keydet_result(&r);
    // A record for another sample does not count, so draw_key shows "Analysing..." instead of the
    // previous sample's key.
    key_shown.store(r.state != 0 && r.sample == sample);
    char line[80] = "", key[40] = "";
    if (sample) {
      char name[64] = "?";
      if (!env->keys.sample_name || !env->keys.sample_name(sample, name, sizeof name)) snprintf(name, sizeof name, "?");
      // Keys are stored by sample, not by pad, so the line tells when several pads share this one.
      int pads = env->keys.sample_pads ? env->keys.sample_pads(sample) : 1;
      if (pads >= 2)
        snprintf(line, sizeof line, "%s (%d pads)", name, pads);
      else
        snprintf(line, sizeof line, "%s", name);
      int shift = env->keys.keyset_pad_shift ? env->keys.keyset_pad_shift(-1) : 0;
      key_shift.store(shift);
      int p = 0, m = 0;
      int has = env->keys.keyset_get ? env->keys.keyset_get(sample, &p, &m) : 0;
      char stored[16];
      key_text(has, p, m, shift, stored, sizeof stored);
      if (shift)
        snprintf(key, sizeof key, "Key now: %s (Tune %+d)", stored, shift);
      else
        snprintf(key, sizeof key, "Key now: %s", stored);
    }
    std::lock_guard g(texts);
    memcpy(sample_line, line, sizeof line);
    memcpy(key_line, key, sizeof key);
  } else {
    uintptr_t program = env->selected_program ? env->selected_program() : 0;
    for (int k = 0; k < 2; k++) {
      int value = -1;
      if (found && program && env->param_normalized) {
        int top = kCount[k] - 1;
        // Turns the 0 to 1 parameter into the nearest index: for Semi, 0.5 * 72 = 36, which is
        // shown as +0.
        value = std::clamp(int(lrintf(env->param_normalized(program, pad, kParam[k]) * float(top))), 0, top);
      }
      uint32_t at = written_at[k].load();
      // A time of 0 means never written. The unsigned difference stays right when the millisecond
      // clock wraps.
      if (!at || now() - at >= kPollGuardMs) index_of[k].store(value);
    }
  }
  poll_in_flight.store(0);
}

// ---- input ----

void set_source(int s) {
  s = std::clamp(s, 0, kSources - 1);
  source.store(s);
  // The kept reading came from the old source; the screen thread drops it in its next cycle.
  clear_reading.store(1);
  env->tap_set(kSourceTap[s]);
  if (pending_source.exchange(s) == -1) post(source_apply);
}

void write_index(int k, int value) {
  // Stored at once, so the screen and the next knob step build on the new value without waiting
  // for a poll. The parameter goes out normalised: Semi index 54 is sent as 54 / 72 = 0.75.
  index_of[k].store(value);
  written_at[k].store(now());
  if (env->set_post) env->set_post(kParam[k], float(value) / float(kCount[k] - 1));
}

void switch_mode() {
  mode.store(1 - mode.load());
  {
    // pad_label is left alone because poll refreshes it in both modes.
    std::lock_guard g(texts);
    sample_line[0] = key_line[0] = status[0] = 0;
    status_until = 0;
  }
  // Hides any earlier result until poll has matched a record to the current sample.
  key_shown.store(0);
  if (mode.load() == 1) {
    // Key mode needs no live pitch, so the tap is turned off; the request makes the next poll
    // start detection.
    env->tap_set(kTapOff);
    key_request.store(1);
  } else {
    if (env->keys.keydet_cancel) env->keys.keydet_cancel();
    env->tap_set(kSourceTap[source.load()]);
    clear_reading.store(1);
  }
  bkn_log("tuner: %s mode\n", mode.load() ? "key" : "tuner");
}

void apply() {
  if (mode.load() == 1) {
    // The flag allows one key closure at a time, so repeated presses do not pile up. The root
    // below uses its pending slot for the same purpose.
    if (!key_apply_in_flight.exchange(1)) post(key_apply);
    return;
  }
  int note = note_to_apply.load();
  if (note < 0) {
    set_status("No note to apply");
    return;
  }
  if (pending_root.exchange(note) == -1) post(root_apply);
}

// ---- drawing ----

void text_at(int x, int screen_y, const char* text, uint32_t colour, int size) {
  // Callers give screen rows, while the frame starts at kTop: screen row 18 is frame row 9.
  text_draw(frame, kW, kH, x, screen_y - kTop, text, colour, size);
}
void centred(int cx, int screen_y, const char* text, uint32_t colour, int size) {
  text_at(cx - text_width(text, size) / 2, screen_y, text, colour, size);
}
void fill(int x0, int y0, int x1, int y1, uint32_t colour) {  // screen rows, inclusive
  // Clipped to the frame, so shapes that reach past an edge cannot write outside the buffer.
  for (int y = std::max(y0, kTop); y <= std::min(y1, kTop + kH - 1); y++)
    for (int x = std::max(x0, 0); x <= std::min(x1, kW - 1); x++) frame[(y - kTop) * kW + x] = colour;
}

void summary(const char* text) {
  uint32_t t = now();
  // Drops repeats and sends at most one new text a second. A text dropped for time is not
  // remembered, so it is sent in a later cycle if it still holds.
  if (!strcmp(text, last_summary) || (summary_at && t - summary_at < 1000)) return;
  snprintf(last_summary, sizeof last_summary, "%s", text);
  summary_at = t;
  env->a11y_summary(REGION_tuner_middle, text);
}

void draw_header() {
  text_at(44, 18, "Back", kWhite, 704);
  centred(265, 18, "Apply", kWhite, 704);
  const char* title = mode.load() ? "Key" : "Tuner";
  int w = text_width(title, 704);
  fill(160 - w / 2 - 10, 9, 160 + w / 2 + 10, 21, kTab);
  centred(160, 18, title, 0x000000, 704);
  env->a11y_screen(REGION_tuner_middle, mode.load() ? "Tuner, Key" : "Tuner");
}

void draw_tuner(const tuner_pitch& reading) {
  char pad[24], text[96];
  uint32_t until;
  {
    // Copied under the lock and drawn after it, so the closures do not wait for the text drawing.
    std::lock_guard g(texts);
    memcpy(pad, pad_label, sizeof pad);
    memcpy(text, status, sizeof text);
    until = status_until;
  }
  // The signed difference keeps the comparison right when the clock wraps.
  if (until && int32_t(until - now()) > 0)
    centred(160, 185, text, kWhite, 896);
  else
    centred(160, 185, pad, kGrey, 896);

  bool current = reading.valid;
  const tuner_pitch& r = current ? reading : last_valid;
  uint32_t colour = current ? kWhite : kGrey;
  if (r.valid) {
    // Matches the octave shown below: note 9 in octave 4 gives 9 + 48 + 12 = 69, which note_text
    // also calls A3.
    note_to_apply.store(r.note + r.octave * 12 + 12);
    char octave[16];
    snprintf(octave, sizeof octave, "%d", r.octave - 1);
    const char* name = kNotes[r.note % 12];
    int w1 = text_width(name, 3584), w2 = text_width(octave, 1664);
    int x = 160 - (w1 + w2) / 2;
    text_at(x, 79, name, colour, 3584);
    text_at(x + w1, 79, octave, colour, 1664);
    char said[64], cents[16];
    if (fabsf(r.cents) <= 3)
      snprintf(cents, sizeof cents, "in tune");
    else
      snprintf(cents, sizeof cents, "%+d cents", 5 * int(lroundf(r.cents / 5)));
    snprintf(said, sizeof said, "%c%s%d, %s", name[0], name[1] == '#' ? " sharp " : "", r.octave - 1, cents);
    summary(said);
  } else {
    // With no note to set, apply answers with a status text instead of posting root_apply.
    note_to_apply.store(-1);
    centred(160, 79, "-", kGrey, 3584);
    summary("No pitch");
  }
  // the cents meter
  for (int c = -50; c <= 50; c += 10) {
    // At 2.8 pixels per cent the scale runs from 160 - 140 = 20 to 160 + 140 = 300, where the end
    // labels are centred.
    int x = 160 + int(lrintf(float(c) * 2.8f));
    if (c == 0)
      fill(x, 107, x, 128, kWhite);
    else
      fill(x, 112, x, 123, kTick);
  }
  centred(20, 139, "-50", kGrey, 679);
  centred(160, 139, "0", kGrey, 679);
  centred(300, 139, "+50", kGrey, 679);
  if (r.valid) {
    uint32_t needle = !current ? kGrey : fabsf(r.cents) <= 3 ? kGreen : kOrange;
    // The needle stops at the ends of the scale, while the figure printed below is not limited.
    int end = 160 + int(lrintf(std::clamp(r.cents, -50.0f, 50.0f) * 2.8f));
    // The bar runs from the centre to the needle; a flat note puts the needle on the left, and
    // fill needs its smaller edge first.
    fill(std::min(160, end), 116, std::max(160, end), 120, needle);
    fill(end - 1, 104, end + 1, 132, needle);
    char hz[48];
    snprintf(hz, sizeof hz, "%.1fHz  %+.1f ct", double(r.frequency), double(r.cents));
    centred(160, 163, hz, colour, 896);
  }
  // the knob row
  int s = source.load();
  text_knob_info(frame, kW, kH, kTop, 0, "Src", kSourceNames[s], 0, float(s) / 4, kWhite, kWhite);
  text_knob_say(frame, kW, 0, 200, "Src", kSourceNames[s]);
  static const char* const kNames[2] = {"Semi", "Fine"};
  constexpr int kCentre[2] = {36, 99};
  for (int k = 0; k < 2; k++) {
    int idx = index_of[k].load();
    char value[16] = "-";
    if (idx >= 0) snprintf(value, sizeof value, "%+d", idx - kCentre[k]);
    // An unknown value puts the knob in the middle.
    float level = idx >= 0 ? float(idx) / float(kCount[k] - 1) : 0.5f;
    text_knob(frame, kW, kH, kTop, k + 1, kNames[k], value, 1, level, kWhite, kWhite);
    text_knob_arrow(frame, kW, kH, kTop, k + 1, 0, ktake_indicator(&take[k]));
  }
  text_knob_focus(frame, kW, kH, kTop, focus.load(), kWhite, 0x000000);
}

void draw_key() {
  env->a11y_summary(REGION_tuner_middle, "");  // the Key screen speaks no reading
  // Forgetting the last text lets the first reading after a return to the tuner be spoken at once,
  // even if it is the same.
  last_summary[0] = 0;
  summary_at = 0;
  char line[80], key[40], text[96];
  uint32_t until;
  {
    std::lock_guard g(texts);
    memcpy(line, sample_line, sizeof line);
    memcpy(key, key_line, sizeof key);
    memcpy(text, status, sizeof text);
    until = status_until;
  }
  keydet_record r{};
  if (env->keys.keydet_result) env->keys.keydet_result(&r);
  uintptr_t sample = key_sample.load();
  // Both tests are needed: key_shown dates from the last poll, while the record is read now and
  // may already be analysing again.
  if (key_shown.load() && r.state != 1) {
    if (sample && r.found) {
      int shift = key_shift.load();
      // The same steps as in key_apply, so the key shown large is the one that Apply stores.
      int rel_pitch = r.mode == 2 ? (r.pitch + 3) % 12 : (r.pitch + 9) % 12, rel_mode = r.mode == 2 ? 1 : 2;
      char found[16], rel[16], other[24];
      key_text(1, r.pitch, r.mode, shift, found, sizeof found);
      key_text(1, rel_pitch, rel_mode, shift, rel, sizeof rel);
      bool use_rel = relative.load();
      centred(160, 103, use_rel ? rel : found, kWhite, 1920);
      snprintf(other, sizeof other, "rel. %s", use_rel ? found : rel);
      centred(160, 131, other, kGrey, 896);
      text_knob_info(frame, kW, kH, kTop, 0, "Key", use_rel ? rel : found, 0, use_rel ? 1.0f : 0.0f, kWhite, kWhite);
    } else if (sample) {
      centred(160, 103, "No key found", kWhite, 1280);
    } else {
      centred(160, 103, "No sample", kGrey, 1280);
    }
  } else {
    centred(160, 103, "Analysing...", kGrey, 1280);
  }
  // the sample line, shortened until it fits
  char shown[84];
  snprintf(shown, sizeof shown, "%s", line);
  // Each pass drops one more character before the dots: "Kick" becomes "Kic...", then "Ki...",
  // until the text is narrower than 301 pixels.
  for (size_t n = strlen(line); n > 0 && text_width(shown, 896) >= 301; n--) snprintf(shown, sizeof shown, "%.*s...", int(n - 1), line);
  centred(160, 159, shown, kWhite, 896);
  if (until && int32_t(until - now()) > 0)
    centred(160, 183, text, kWhite, 896);
  else
    centred(160, 183, key, kGrey, 896);
}

// The middle region's changed rows and columns as one rectangle (screen coordinates); false if none.
bool changed_rect(int* x, int* y, int* w, int* h) {
  // Starts as an empty rectangle, with the minimums past the far edges and the maximums at -1, so
  // the first differing pixel sets all four. Rows 40 to 199 are the middle region.
  int x0 = kW, y0 = 200, x1 = -1, y1 = -1;
  for (int row = 40; row < 200; row++)
    for (int col = 0; col < kW; col++) {
      size_t i = size_t(row - kTop) * kW + size_t(col);
      if (frame[i] == shown_frame[i]) continue;
      x0 = std::min(x0, col), x1 = std::max(x1, col), y0 = std::min(y0, row), y1 = std::max(y1, row);
    }
  if (x1 < 0) return false;
  *x = x0, *y = y0, *w = x1 - x0 + 1, *h = y1 - y0 + 1;
  return true;
}

const uint32_t* band(int id) {
  // Frame rows 31 and 191 are screen rows 40 and 200, because the frame starts at row 9.
  return frame + (id == REGION_tuner_top ? 0 : id == REGION_tuner_middle ? 31 * kW : 191 * kW);
}

void push(int visibility) {
  // 0 shows all three regions, 1 hides the top, 2 hides the bottom and 3 hides them all.
  bool show52 = visibility == 0 || visibility == 2, show53 = visibility <= 2, show54 = visibility <= 1;
  // A first cycle or a change of visibility sends whole regions. Otherwise an unchanged frame
  // sends nothing, and the middle goes out only as its changed rectangle.
  if (first_cycle || visibility != last_visibility) {
    env->overlay_update(REGION_tuner_top, band(REGION_tuner_top), show52);
    env->overlay_update(REGION_tuner_middle, band(REGION_tuner_middle), show53);
    env->overlay_update(REGION_tuner_bottom, band(REGION_tuner_bottom), show54);
  } else if (memcmp(frame, shown_frame, sizeof frame) != 0) {
    env->overlay_update(REGION_tuner_top, band(REGION_tuner_top), show52);
    int x, y, w, h;
    if (changed_rect(&x, &y, &w, &h))
      env->overlay_update_rect(REGION_tuner_middle, band(REGION_tuner_middle), x, y, w, h);
    env->overlay_update(REGION_tuner_bottom, band(REGION_tuner_bottom), show54);
  }
  // Has to follow the comparisons above, which need the frame of the cycle before.
  memcpy(shown_frame, frame, sizeof frame);
  last_visibility = visibility;
  first_cycle = false;
}

}  // namespace

void tuner_use(const tuner_env* e) {
  // Keeps the pointer, not a copy, so the environment must outlive the screen.
  env = e;
  for (int k = 0; k < 2; k++) ktake_reset(&take[k], kParam[k]);
}

int tuner_is_open() { return open_flag.load(); }

void tuner_toggle() {
  if (!env) return;  // the module is not installed
  if (open_flag.load()) {
    tuner_close();
    return;
  }
  // Makes the first K1 movement after opening choose a source, wherever the knob stands.
  k1_position.store(-1);
  uintptr_t props = env->recording_props ? env->recording_props() : 0;
  if (props) {
    // Takes over the stock's current input so that the screen opens on it. Inputs 2 and 3 count as
    // Rear and 5 to 7 as USB; any other value, such as -1, keeps the last source.
    int sel = env->input_selection(props);
    if (sel == 0) source.store(kMic);
    else if (sel == 4) source.store(kResample);
    else if (sel == 1) source.store(env->rearusb_on && env->rearusb_on() == 1 ? kRearUsb : kRear);
    else if (sel == 2 || sel == 3) source.store(kRear);
    else if (sel >= 5 && sel <= 7) source.store(kUsb);
  }
  clear_texts();
  key_shown.store(0);
  int tap = kTapOff;
  if (mode.load() == 0) {
    if (env->keys.keydet_cancel) env->keys.keydet_cancel();
    tap = kSourceTap[source.load()];
    clear_reading.store(1);
  } else {
    key_request.store(1);
  }
  env->tap_set(tap);
  note_to_apply.store(-1);
  // Set last, so the screen thread starts drawing only after the tap, the texts and the requests
  // are in place.
  open_flag.store(1);
  bkn_log("tuner: open (%s, source %s)\n", mode.load() ? "key" : "tuner", kSourceNames[source.load()]);
}

void tuner_close() {
  // The exchange lets only one caller do the closing work. The overlays are hidden later, by the
  // next tuner_cycle.
  if (!open_flag.exchange(0)) return;
  env->tap_set(kTapOff);
  if (env->keys.keydet_cancel) env->keys.keydet_cancel();
  bkn_log("tuner: close\n");
}

int tuner_note(int note, int velocity) {
  if (note < 0 || note >= 128) return 0;
  // Tracked even while the screen is closed, so a Shift held during opening is already known.
  if (note == 49) shift_held.store(velocity > 0);
  // Decided before the open check: the release of note 12 must still be consumed although its
  // press closed the screen.
  if (velocity == 0) return held[note].exchange(0) ? 1 : 0;
  if (!open_flag.load() || (env->question_active && env->question_active())) return 0;
  if (note >= 12 && note <= 14 && env->note_repeat_active && env->note_repeat_active()) return 0;
  switch (note) {
    case 12:
      tuner_close();
      break;
    case 13:
      switch_mode();
      break;
    case 14:
      if (!shift_held.load() && env->kfxpick_bypass_here && env->kfxpick_bypass_here() == 1) return 0;
      apply();
      break;
    case 54:
    case 55:
      // Without Shift these two are swallowed with no action; with Shift they pass through and the
      // screen stays open.
      if (shift_held.load()) return 0;
      break;
    case 111:
      break;
    case 0: case 9: case 11: case 49: case 53: case 80: case 81: case 82:
      // These pass through and leave the screen open; notes not listed at all close it and pass
      // through too.
      return 0;
    default:
      tuner_close();
      return 0;
  }
  held[note].store(1);
  return 1;
}

int tuner_cc(int controller, int value) {
  if (!open_flag.load() || (env->question_active && env->question_active())) return 0;
  // Note Repeat outranks Knob FX here, in the same order as the visibility in tuner_cycle.
  bool knob_fx = env->knob_fx_active && env->knob_fx_active() && !(env->note_repeat_active && env->note_repeat_active());
  if (controller == 100) {
    // Seven-bit relative steps: 1 is one step up and 127 is 127 - 128 = -1.
    int steps = value < 64 ? value : value - 128;
    if (mode.load() == 1) {
      relative.store(steps > 0);
      return 1;
    }
    int f = focus.load();
    if (f == 0) {
      // Moves one source per message however large the step, and stops at both ends.
      int s = std::clamp(source.load() + (steps > 0 ? 1 : -1), 0, kSources - 1);
      if (s != source.load()) set_source(s);
    } else {
      int k = f - 1, idx = index_of[k].load();
      if (idx != -1) {
        int next = std::clamp(idx + steps, 0, kCount[k] - 1);
        if (next != idx) write_index(k, next);
      }
    }
    return 1;
  }
  if (controller < 16 || controller > 18) return 0;
  if (knob_fx) return 0;
  int knob = controller - 16;
  if (mode.load() == 1) {
    if (knob == 0) relative.store(value >= 64);
    return 1;
  }
  focus.store(knob);
  if (knob == 0) {
    // Splits 0 to 127 into five zones: 25 gives 0, 26 gives 1 and 127 gives 4.
    int position = value * 5 / 128;
    // Compared with the knob's own last zone, not with the source, so small movements do not undo
    // a source chosen through controller 100.
    if (position != k1_position.load()) set_source(position);
    k1_position.store(position);
    return 1;
  }
  int k = knob - 1;
  kphys_cc(&phys[k], knob);
  int idx = index_of[k].load();
  if (idx != -1) {
    int takeover = env->param_takeover ? env->param_takeover() : kTakePickup;
    int next = ktake_index(&take[k], takeover, &phys[k], value, idx, kCount[k]);
    // A negative result means that this movement sets no value.
    if (next >= 0 && next != idx) write_index(k, next);
  }
  return 1;
}

void tuner_cycle() {
  if (!env) return;
  if (!open_flag.load()) {
    // Hides the regions once after closing; later cycles while closed do nothing.
    if (hide_pending) {
      for (int id = 52; id <= 54; id++) env->overlay_update(id, nullptr, 0);
      hide_pending = false;
    }
    was_open = false;
    return;
  }
  if (!was_open) {
    first_cycle = true;
    was_open = hide_pending = true;
  }
  if (env->tseq_tick) env->tseq_tick();
  tuner_pitch reading{};
  env->read(&reading);
  // With one poll in flight at most, a slow UI thread skips polls instead of collecting them.
  if (!poll_in_flight.exchange(1)) post(poll);
  // Clearing comes before the new reading is stored, so a valid reading from this cycle is kept.
  if (clear_reading.exchange(0)) last_valid = {};
  if (reading.valid) last_valid = reading;
  // The first condition that holds wins: a question hides everything, then Note Repeat, then Knob
  // FX.
  int visibility = env->question_active && env->question_active()           ? 3
                   : env->note_repeat_active && env->note_repeat_active() ? 1
                   : env->knob_fx_active && env->knob_fx_active()         ? 2
                                                                             : 0;
  // Each cycle draws from an empty frame, so nothing old has to be erased; push then finds the
  // differences.
  std::fill(std::begin(frame), std::end(frame), 0);
  draw_header();
  if (mode.load() == 0)
    draw_tuner(reading);
  else
    draw_key();
  push(visibility);
}

// Leaves the environment and the pixel buffers as they are; the next opening sets first_cycle,
// which sends all regions whatever shown_frame holds.
void tuner_screen_reset_for_tests() {
  open_flag = mode = source = focus = 0;
  k1_position = -1;
  index_of[0] = index_of[1] = -1;
  written_at[0] = written_at[1] = 0;
  note_to_apply = pending_root = pending_source = -1;
  relative = shift_held = key_request = key_shown = clear_reading = 0;
  for (auto& h : held) h = 0;
  key_sample = 0;
  key_shift = 0;
  poll_in_flight = key_apply_in_flight = 0;
  for (int k = 0; k < 2; k++) {
    ktake_reset(&take[k], kParam[k]);
    phys[k].has_value = 0;
  }
  clear_texts();
  last_valid = {};
  was_open = hide_pending = first_cycle = false;
  last_visibility = -1;
  last_summary[0] = 0;
  summary_at = 0;
}

const char* tuner_status_for_tests() { return status_until && int32_t(status_until - now()) > 0 ? status : ""; }
