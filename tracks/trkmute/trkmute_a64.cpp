// Track-mute mode's hooks on the stock and the stock queries and writes it uses.
#include <time.h>

#include "core/dispatch.h"
#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/gate.h"
#include "core/init.h"
#include "core/padroute.h"
#include "core/patch.h"
#include "core/peek.h"
#include "core/settings.h"
#include "core/sidecar.h"
#include "core/teardown.h"
#include "core/thread.h"
#include "mixer/colorcomp.h"
#include "mixer/padmix/padmix.h"
#include "sample/eq/eq.h"
#include "sequencer/eraseall.h"
#include "sequencer/faderstep.h"
#include "sequencer/stepscr/stepscr.h"
#include "tracks/midiout/midiout.h"
#include "tracks/newtrack/newtrack.h"
#include "tracks/trkcolour.h"
#include "tracks/trkmute/trkmute.h"
#include "tracks/trksel/trksel.h"
#include "ui/a11y.h"
#include "ui/dialog.h"
#include "ui/overlay.h"
#include "ui/padled.h"

namespace {

namespace L = stock_layout;
// Parameter 256 with target 257 addresses a program's own mute through set_param. Parameter 526
// goes with a pad index as the target, and pad_muted also uses it as an index into an instrument's
// array of four-byte values.
constexpr int kMuteParam = 256, kProgramTarget = 257, kPadMuteParam = 526;
// The screen pause is added to the time a cycle takes, so cycles come a little more than 50 ms
// apart.
constexpr int kHoldMs = 700, kScreenMs = 50;
constexpr size_t kThreadStack = 256 * 1024;
constexpr int kBlinkState = 2;
constexpr float kBlinkRate = 0.5f;
constexpr int kPadMuteScreen = 12536;

uintptr_t stock_base;
stock_post_fn post_fn;
// These pointers start as plain stock addresses looked up in trkmute_init. Once the wraps are in,
// refresh_lights and switch_mode hold trampolines instead, so calling them never re-enters our own
// hooks.
void (*set_track_param)(uintptr_t writer, uintptr_t track, int id, const float* previous, int zero, float value);
void (*set_param)(uintptr_t writer, uintptr_t program, int target, int id, float value);
void (*set_button_light)(uintptr_t lights, uintptr_t cell, int state, float rate);
void (*refresh_lights)(uintptr_t controller);
void (*switch_mode)(uintptr_t switcher, int mode);
void (*select_track)(uintptr_t project, uintptr_t track);
// Holds the controller last seen by light_refresh and is zero until that hook has run once; until
// then mute_light can do nothing.
std::atomic<uintptr_t> light_controller;

void post(void (*fn)(void*)) { ui_post(post_fn, fn); }

void sleep_ms(int ms) {
  // The split is needed because tv_nsec must stay below one billion: 700 ms becomes 0 s and
  // 700000000 ns, 1500 ms becomes 1 s and 500000000 ns.
  timespec ts{ms / 1000, long(ms % 1000) * 1000000};
  nanosleep(&ts, nullptr);
}

// Each press gets a thread of its own that sleeps out the hold time and then reports the press
// number it was started with. The number travels inside the pointer argument, so nothing is
// allocated or freed.
void start_hold(int press) {
  thread_start_detached(
      [](void* arg) -> void* {
        sleep_ms(kHoldMs);
        trkmute_hold_elapsed(int(reinterpret_cast<intptr_t>(arg)));
        return nullptr;
      },
      reinterpret_cast<void*>(intptr_t(press)), kThreadStack);
}

void* screen_thread(void*) {
  // The gate is held only for the cycle itself and released before the sleep, so teardown does not
  // have to sit out the pause. The loop ends when teardown_enter returns zero.
  while (teardown_enter()) {
    trkmute_screen_cycle();
    teardown_leave();
    sleep_ms(kScreenMs);
  }
  return nullptr;
}

int other_screen(uintptr_t mode_screen) { return context_other_screen_active(mode_screen); }
uintptr_t visible_screen() { return context_visible_screen(0); }
uintptr_t visible_screen_vt() { return context_visible_screen_vt(0); }
int seq_held() { return trksel_seq_held() || stepscr_seq_held(); }

void padbank_repaint() {
  uintptr_t c = context_padbank_object();
  // The pointers are fetched through checked reads, but the flag is a direct write into stock
  // memory, so it is made only when a bank was found.
  uintptr_t bank = c ? peek_ptr(c + L::padbank_bank) : 0;
  if (bank) *reinterpret_cast<volatile uint8_t*>(bank + L::bank_repaint) = 1;
}

// The writer's command manager, through its command context.
uintptr_t manager_of(uintptr_t w) {
  uintptr_t controller = peek_ptr(w + L::setter_controller);
  return controller ? peek_ptr(controller + L::controller_commands) : 0;
}

// The stock parameter writer, while it still is one and its undo manager is there.
uintptr_t writer() {
  uintptr_t s = context_setter_object();
  // The first word of an object with virtual functions is its vtable pointer, so a mismatch means
  // the address no longer holds the expected kind of object.
  if (!s || peek_ptr(s) != stock_vtable(stock_base, VT_AutomationParameterSetter)) return 0;
  uintptr_t undo = manager_of(s);
  // The low three bits must be clear because a pointer to this kind of object is aligned to eight
  // bytes. Callers take 0 to mean that no mute can be written now.
  return undo && !(undo & 7) ? s : 0;
}

uintptr_t current_track() {
  uintptr_t p = padroute_project();
  return p ? peek_ptr(p + L::project_current_track) : 0;
}
uintptr_t program_of(uintptr_t track) { return track ? peek_ptr(track + L::track_program) : 0; }
// Only the lowest bit counts, so a byte of 3 gives 1 and a byte of 2 gives 0. An unreadable byte
// also gives 0, which the mute queries report as not muted.
int bit_at(uintptr_t byte) {
  uint8_t b = 0;
  return peek_bytes(&b, byte, 1) == 0 ? b & 1 : 0;
}
int track_bit(uintptr_t track) { return bit_at(track + L::track_mute); }
int program_bit(uintptr_t program) { return bit_at(program + L::program_mute); }
int track_name(uintptr_t track, char* out, size_t size) { return peek_string(track + L::track_name, out, size) > 0; }

void set_track_mute(uintptr_t w, uintptr_t track, float value) { set_track_param(w, track, kMuteParam, nullptr, 0, value); }
// Takes the track, not the program, and looks the program up at the time of the write; a track
// without one is skipped silently.
void set_program_mute(uintptr_t w, uintptr_t track, float value) {
  uintptr_t program = program_of(track);
  if (program) set_param(w, program, kProgramTarget, kMuteParam, value);
}

// The mode's groups never nest: one open at a time, on the UI thread.
newtrack_group open_group;
// The real handle stays in open_group and the returned 1 is only a token, which group_end ignores.
// A second begin before the matching end would overwrite the first handle, so every begin needs
// its end first.
uintptr_t group_begin(uintptr_t w, const char* verb, const char* object) {
  open_group = newtrack_group_open(manager_of(w), verb, object);
  return 1;
}
void group_end(uintptr_t) { newtrack_group_close(open_group); }

uint32_t colour(uintptr_t track) { return track_colour(track); }
uint32_t scale(uint32_t rgb, float factor) { return colour_scale(rgb, factor); }
int midi_ch(uintptr_t track) { return midiout_track_ch(track); }
// The address is tested before the call, so the answer is simply "off" where padmix_leds_on is
// null.
int padmix_on() { return padmix_leds_on && padmix_leds_on(); }

// MUTE blinks in the mode; after it, the state the stock's own light routine shows.
int mute_light(int on) {
  uintptr_t c = light_controller.load();
  uintptr_t set = c ? peek_ptr(c + L::mutelights_set) : 0, cell = c ? peek_ptr(c + L::mutelights_cell) : 0;
  // Returning 0 tells the caller that the light was not touched, for example because no light
  // controller has been seen yet.
  if (!set || !cell) return 0;
  if (on) {
    set_button_light(set, cell, kBlinkState, kBlinkRate);
  } else {
    // The first two inputs are the low bits of bytes the controller points to; the third is
    // whether its screen number equals kPadMuteScreen. The steady state is then set with a blink
    // rate of zero.
    int state = trkmute_stock_mute_light(bit_at(peek_ptr(c + L::mutelights_mode)), bit_at(peek_ptr(c + L::mutelights_first)),
                                         int(peek_u32(c + L::mutelights_screen, 0)) == kPadMuteScreen);
    set_button_light(set, cell, state, 0.0f);
    // This goes straight to the stock routine and not through light_refresh, so the blinking test
    // there cannot suppress the refresh.
    refresh_lights(c);
  }
  return 1;
}

void show(int region, const uint32_t* pixels, int on) { overlay_update(region, pixels, on); }
void summary(int region, const char* text, const char* title) {
  a11y_summary(region, text);
  a11y_screen(region, title);
}
void band(const uint32_t* screen, int y, int h, const uint32_t* pixels) {
  a11y_band(screen, kGridWidth, kGridHeight, 0, y, kGridWidth, h, pixels);
}

// The stock light routine runs only while MUTE does not blink.
void light_refresh(uintptr_t controller) {
  // The controller is stored before the blinking test, so mute_light can find it even when the
  // stock refresh is being held back.
  light_controller.store(controller);
  if (!trkmute_blinking()) refresh_lights(controller);
}

void mode_switch(uintptr_t switcher, int mode) {
  // The old mode has to be read before the switch, because afterwards the field can already hold
  // the new one. trkmute_mode_switched needs both, and is told only after the stock switch has
  // returned.
  int from = int(peek_u32(switcher + L::modes_current, 0));
  switch_mode(switcher, mode);
  if (colorcomp_mode_switch) colorcomp_mode_switch(mode);
  trkmute_mode_switched(from, mode);
}

// Returns 0 unless the current program carries the drum program's vtable, so callers can use the
// result both as a test and as the program.
uintptr_t drum_program() {
  uintptr_t p = eq_current_program();
  return p && peek_ptr(p) == stock_vtable(stock_base, VT_DrumProgram) ? p : 0;
}
int pad_muted(uintptr_t program, int pad) {
  uintptr_t begin = peek_ptr(program + L::program_pads_begin), end = peek_ptr(program + L::program_pads_end);
  // The list holds eight-byte pointers, so pad 3 is read at begin + 24. A pad past the end yields
  // 0, which falls through the following steps as "not muted".
  uintptr_t instr = begin && begin + 8 * uintptr_t(pad) < end ? peek_ptr(begin + 8 * uintptr_t(pad)) : 0;
  uintptr_t params = instr ? peek_ptr(instr + L::instr_params) : 0;
  // The value sits at params + 4 * 526, that is 2104 bytes in. It is read as raw bits and then
  // copied into a float, and anything above 0.5 counts as muted.
  uint32_t bits = params ? peek_u32(params + 4 * uintptr_t(kPadMuteParam), 0) : 0;
  float v;
  __builtin_memcpy(&v, &bits, sizeof v);
  return v > 0.5f;
}
void set_pad_mute(uintptr_t w, uintptr_t program, int pad, float value) { set_param(w, program, pad, kPadMuteParam, value); }
// The stand-in's sequencer has no record state: never recording.
int recording() { return 0; }

// The stock all-mutes: for a drum program one step of ours instead; else the stock's and then the
// tracks' unmute.
void (*all_mutes)(uintptr_t program);
void all_mutes_redirect(uintptr_t program) {
  // Without a writer our unmutes could not be written, so the call then goes to the stock
  // unchanged, as it does before the mode is armed.
  if (trkmute_armed() && writer()) {
    if (!recording() && drum_program()) {
      // Returns without calling the stock, so the posted step is the only one that unmutes the
      // pads. Having no captures, the lambda converts to the plain function pointer that post
      // takes.
      post([](void*) { trkmute_unmute_pads(); });
      return;
    }
    all_mutes(program);
    // Posted after the stock call has returned, so the tracks are unmuted on top of the stock's
    // finished work.
    post([](void*) { trkmute_unmute_tracks(); });
    return;
  }
  all_mutes(program);
}

// The erase question's three texts: a track erase names the track instead of the pad.
void (*string_make)(void* out, const char* text);
void (*pad_label)(void* out, int pad);

// string_make is called in both cases, so out is built whichever text is chosen. The same holds
// for the other two erase texts.
void erase_prefix(void* out, const char* text) { string_make(out, trkmute_erase_track_case() ? "" : text); }
void erase_title_text(void* out, const char* text) {
  string_make(out, trkmute_erase_track_case() ? "ERASE TRACK AUTOMATION" : text);
}
void erase_pad_name(void* out, int pad) {
  // An ordinary pad erase goes on to the stock label with its pad number; a track erase ignores
  // the number and builds the name from trkmute_erase_label.
  if (!trkmute_erase_track_case()) return pad_label(out, pad);
  char label[32];
  trkmute_erase_label(label, sizeof label);
  string_make(out, label);
}

void redirect_erase_texts(uintptr_t base) {
  // Both pointers must be set before the first redirect goes in, because the replacements call
  // through them.
  string_make = stock_fn<decltype(string_make)>(base, SYM_stock_string_make);
  pad_label = stock_fn<decltype(pad_label)>(base, SYM_stock_pad_label);
  auto at = [&](int call) { return base + this_build.call[call].site; };
  int ok = install_call_redirect(at(CALL_trkmute_eprefix), uintptr_t(string_make),
                                 reinterpret_cast<const void*>(erase_prefix), "trkmute_eprefix") == 0;
  // The &= does not short-circuit, so all three redirects are attempted even after one fails. A
  // single failure is enough for the log line, while the redirects that succeeded stay in place.
  ok &= install_call_redirect(at(CALL_trkmute_etitle), uintptr_t(string_make),
                              reinterpret_cast<const void*>(erase_title_text), "trkmute_etitle") == 0;
  ok &= install_call_redirect(at(CALL_trkmute_epadname), uintptr_t(pad_label),
                              reinterpret_cast<const void*>(erase_pad_name), "trkmute_epadname") == 0;
  if (!ok) bkn_log("trkmute: erase dialog text redirect failed -- it says \"Pad A01\"\n");
}

// The stock erase filter, widened for a track erase.
int (*filter_match)(uintptr_t filter, uintptr_t event);
int filter_wrap(uintptr_t filter, uintptr_t event) {
  // The stock's verdict is taken first and handed on with the event's details, so
  // trkmute_erase_filter makes the final decision with the stock answer in hand.
  int stock = filter_match(filter, event);
  int ids = 1, first;
  if (this_build.traits.erase_id_alone) {  // stock 1.3.0's record names one id
    first = int(peek_u32(filter + L::efilter_id, 0));
  } else {
    uintptr_t begin = peek_ptr(filter + L::efilter_ids_begin), end = peek_ptr(filter + L::efilter_ids_end);
    // The ids are four bytes each, so a span of 12 bytes means three ids. Only the first is read,
    // and an empty or unreadable list gives a count of 0 and a first id of 0.
    ids = begin && end > begin ? int((end - begin) / 4) : 0;
    first = ids ? int(peek_u32(begin, 0)) : 0;
  }
  // Starts at zero so that a failed read passes a defined kind on to the filter.
  uint8_t kind = 0;
  peek_bytes(&kind, event + L::ev_kind, 1);
  return trkmute_erase_filter(stock, filter, ids, first, kind,
                              int(peek_u32(event + L::ev_param, 0)), int(peek_u32(event + L::ev_target, 0)));
}

}  // namespace

void trkmute_init(uintptr_t base) {
  // The two joins stand before the done test and are made on each call, while everything after
  // that test runs once.
  dispatch_join(cc_row::trkmute_fader_erase,
                [](const cc_event& e) { return e.e && e.k == kFaderController ? trkmute_fader_erase(1) : 0; });
  dispatch_join(early_row::trkmute_note, [](const note_event& e) { return trkmute_note(e.n, e.v, shift_held()); });
  static bool done;
  if (done) return;
  done = true;
  padroute_join(kLoadTrkmute, [](uintptr_t) { trkmute_loaded(); });
  stepscr_up().trkmute_muted.fill(trkmute_muted);
  // The base, the post function and the stock pointers have to be in place before any hook is
  // installed, since the hooks use them without testing them.
  stock_base = base;
  post_fn = reinterpret_cast<stock_post_fn>(core_stock_cells()->post_to_ui);
  set_track_param = stock_fn<decltype(set_track_param)>(base, SYM_stock_set_track_param);
  set_param = stock_fn<decltype(set_param)>(base, SYM_stock_set_param);
  set_button_light = stock_fn<decltype(set_button_light)>(base, SYM_stock_set_button_light);
  refresh_lights = stock_fn<decltype(refresh_lights)>(base, SYM_stock_refresh_lights);
  switch_mode = stock_fn<decltype(switch_mode)>(base, SYM_stock_switch_mode);
  all_mutes = stock_fn<decltype(all_mutes)>(base, SYM_stock_all_mutes);
  select_track = stock_fn<decltype(select_track)>(base, SYM_stock_select_track);

  // Static, so the table stays valid after this function returns.
  static trkmute_stock s;
  s.post = post;
  s.start_hold = start_hold;
  s.start_screen = [] { thread_start_detached(screen_thread, nullptr, kThreadStack); };
  s.question = context_question_active;
  s.dialog = dialog_open;
  s.message = context_message_active;
  s.note_repeat = context_note_repeat_active;
  s.knob_fx = context_knob_fx_active;
  s.other_screen = other_screen;
  s.visible_screen = visible_screen;
  s.visible_screen_vt = visible_screen_vt;
  s.padbank_held = trksel_held;
  s.seq_held = seq_held;
  s.padbank_repaint = padbank_repaint;
  s.hold_setting = settings_hold_mute;
  s.mute_type = settings_mute_type;
  s.writer = writer;
  s.drum_tracks = padroute_drum_tracks;
  s.current_track = current_track;
  s.program_of = program_of;
  s.track_bit = track_bit;
  s.program_bit = program_bit;
  s.track_name = track_name;
  s.set_track_mute = set_track_mute;
  s.set_program_mute = set_program_mute;
  s.group_begin = group_begin;
  s.group_end = group_end;
  s.mutegrp = sidecar_mutegrp;
  s.drum_program = drum_program;
  s.pad_muted = pad_muted;
  s.set_pad_mute = set_pad_mute;
  s.recording = recording;
  s.colour = colour;
  s.scale = scale;
  s.midi_ch = midi_ch;
  s.mute_light = mute_light;
  s.padled_override = padled_override;
  s.padmix_leds_on = padmix_on;
  s.seq_rgb = trksel_seq_rgb;
  s.show = show;
  s.summary = summary;
  s.band = band;
  s.eraser = context_eraser_object;
  s.erase_emit = [](int param) { return context_erase_emit(param, nullptr); };
  s.select_track = [](uintptr_t track) {
    // The project is looked up at the time of the call, so nothing is selected while none is
    // loaded.
    if (uintptr_t project = padroute_project()) select_track(project, track);
  };
  s.track_dialog = eraseall_track_dialog;
  s.fader_track_volume = faderstep_track_volume;
  // The table is handed over before the wraps go in, because a hook can run as soon as its wrap is
  // installed.
  trkmute_use_stock(s, debug_on());
  trkmute_perseq_init(base);
  trkmute_song_init(base);

  // a wrap in place runs the stock body only through its trampoline
  auto refresh = stock_wrap(base, SYM_stock_refresh_lights, light_refresh, "trkmute_led");
  // From here the stock body must be reached through the trampoline: calling the wrapped address
  // from light_refresh would land in light_refresh again.
  if (refresh) refresh_lights = refresh;
  auto switcher = refresh ? stock_wrap(base, SYM_stock_switch_mode, mode_switch, "trkmute_switch") : nullptr;
  if (switcher) switch_mode = switcher;
  // The mode needs both wraps, so if either is missing it returns before trkmute_arm and before
  // any call site is redirected.
  if (!refresh || !switcher) {
    bkn_log("trkmute: wrap failed -- track-mute mode off\n");
    return;
  }
  // Only this one call site is changed, not the function's body, so all_mutes still points at the
  // untouched stock code and all_mutes_redirect can call it without looping. The result is not
  // tested, and arming goes on either way.
  install_call_redirect(base + this_build.call[CALL_trkmute_allmutes].site, stock_addr(base, SYM_stock_all_mutes),
                        reinterpret_cast<const void*>(all_mutes_redirect), "trkmute_allmutes");
  redirect_erase_texts(base);
  filter_match = stock_wrap(base, SYM_stock_erase_filter_match, filter_wrap, "trkmute_filter");
  if (!filter_match) bkn_log("trkmute: erase filter wrap failed -- ERASE + pad erases nothing\n");
  // Arming comes last, when the hooks are set up; until then all_mutes_redirect passes its calls
  // straight to the stock.
  trkmute_arm(1);
  bkn_log("trkmute: armed (hold MUTE %d ms)\n", kHoldMs);
}
