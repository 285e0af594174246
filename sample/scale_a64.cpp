// Scale mode in the stock: the 16 Levels mapping gives each pad its scale tune, and the 16 Levels
// button enters and leaves Scale mode while the type is Tune.
#include <string.h>
#include <unistd.h>

#include <atomic>

#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/a64.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/dispatch.h"
#include "core/patch.h"
#include "core/peek.h"
#include "core/regions.h"
#include "core/thread.h"
#include "core/uipost.h"
#include "core/settings.h"
#include "sample/eq/eq.h"
#include "sample/keys.h"
#include "sample/keyset.h"
#include "sample/keyschord.h"
#include "sample/scale.h"
#include "sample/tail.h"
#include "tracks/midiout/midiout_rec.h"
#include "ui/ktake.h"
#include "ui/overlay.h"

namespace L = stock_layout;

namespace {

std::atomic<int> scale_on{0}, key{0}, type{0}, octave{2}, chord{0}, arp{0}, arp_octaves{0}, grid{0};
// Written by the poller alone and read by the hooks, which so need no model walk of their own; -1
// means none.
std::atomic<int> root_now{-1}, source_note{-1};
// The page: focus, SHIFT, the takeover records, the knob time and the B2 release to swallow.
std::atomic<int> focus{0}, shift_state{0}, b2_taken{0};
std::atomic<int64_t> knob_ms{0};
ktake_state take[6];
kphys_state phys[3];
// Which of the six values the knob addressed last; -1 until its first turn, while the panel gets
// no indicator for it.
std::atomic<int> arrow_of[3] = {-1, -1, -1};
// This order is shared by kCounts, take, the saved settings (index + 1) and the knobs, where 0-2
// are plain and 3-5 with SHIFT. Reordering one means reordering them all.
std::atomic<int>* const kValues[6] = {&key, &type, &octave, &chord, &arp, &arp_octaves};
constexpr int kCounts[6] = {12, 10, 5, 10, 9, 4};
// levels is set by the pad mapping, the button and the cycle hook, levels_seen by the last two
// alone.
std::atomic<uintptr_t> levels{0}, levels_seen{0};
void (*set_note_tune)(uintptr_t variation, int kind, int reserved, int semitones);
using colour_fn = uint64_t (*)(uint32_t from, int pad, uint64_t colour, float level);
colour_fn make_colour;
void (*set_choice)(uintptr_t cell, int32_t value);
int (*add_pad_event)(uint64_t a, uint64_t b, uintptr_t event, uint64_t d);
// The pad lights: the object the light hook saw last and the stock's markers of its class.
std::atomic<uintptr_t> light_obj{0};
std::atomic<int> light_pad{-1};
std::atomic<uint32_t> flash_mask{0};
uintptr_t vt_lights, vt_pads, repaint_pad_fn, repaint_all_fn;
// Per thread, so what one hook leaves reaches the next hook of the same call chain and no note on
// another thread.
thread_local scale_call_context call;
// The arpeggiator: its step state and this step's choice, touched only from the stock's calls.
int (*arp_trigger)(uintptr_t state, int held);
midiout_close_fn rec_close;
scale_arp_state arp_steps;
int arp_chosen = -1, arp_tune = 0;

// The root is the poller's reading of the source pad's.
scale_params params(uintptr_t) { return {key.load(), type.load(), octave.load(), chord.load(), root_now.load()}; }

// The 16 Levels type and on flag as the safe reads give them.
bool tune_on(uintptr_t l16) {
  uint8_t on = 0;
  return l16 && peek_bytes(&on, l16 + L::l16_on, 1) == 0 && on && int32_t(peek_u32(l16 + L::l16_type, uint32_t(-1))) == 1;
}

// True while the Scale page may be drawn and take the controls. Scale must be on with 16 Levels on
// Tune, in sample mode, and no EQ or tail page, Knob FX screen or question may be open. Another
// screen hides the page, except while Note Repeat is active.
bool page_active() {
  uintptr_t smode = context_smode_object();
  if (!scale_on.load() || !tune_on(levels_seen.load()) || !context_sample_mode_active()) return false;
  if ((eq_ui_open && eq_ui_open()) || (tail_ui_open && tail_ui_open())) return false;
  if (context_knob_fx_active() || (context_question_active && context_question_active())) return false;
  bool nr = context_note_repeat_active && context_note_repeat_active();
  return !(smode && context_other_screen_active(smode) && !nr);
}

// Before the first knob move this is the largest value, so it passes as a long rest: settings may
// be saved and the grid does not linger.
int64_t since_knob() { return knob_ms.load() ? now_ms64() - knob_ms.load() : INT64_MAX; }

// Chord Poly switching: the pad and instrument switched to Poly, the pad waiting, the last
// request, since when the switched pad no longer matches, and the closures in flight.
uintptr_t base_addr;
void (*set_u32)(uintptr_t cell, uint32_t value);
std::atomic<int> switched_pad{-1}, waiting_pad{-1};
std::atomic<uintptr_t> switched_instr{0};
std::atomic<int64_t> last_request{0}, mismatch_since{0};
// Set while a closure is posted and not yet finished, so the poller does not queue a second one.
std::atomic<bool> on_in_flight{false}, off_in_flight{false};
stock_post_fn post_fn;

bool mono(uintptr_t instr) { return instr && int32_t(peek_u32(instr + L::instr_polymono, 0)) == 1; }

// The source pad while a chord is chosen on a Tune 16 Levels in Scale mode, else -1.
int chord_pad_now() {
  uintptr_t l16 = levels_seen.load();
  if (!l16 || !scale_on.load() || chord.load() <= 0 || !tune_on(l16)) return -1;
  int source = int32_t(peek_u32(l16 + L::l16_source, uint32_t(-1)));
  return source >= 0 && source <= 127 ? source : -1;
}

// Sets the modified flag after a switch, writing straight to the object, so its vtable is compared
// first. The text returned goes on the end of the log line.
const char* mark_modified() {
  uintptr_t fm = context_filemgmt_object();
  if (!fm || peek_ptr(fm) != stock_vtable(base_addr, VT_AC50FileManagement)) return " (not saved: no FileManagement)";
  *reinterpret_cast<volatile uint8_t*>(fm + L::filemgmt_modified) = 1;
  return "";
}

// Runs later than it was asked for, so it checks the chord, the pad and Mono again before it
// writes.
void chord_on(void*) {
  int pad = waiting_pad.load();
  uintptr_t instr = pad >= 0 ? eq_pad_instr(pad) : 0;
  if (pad >= 0 && chord_pad_now() >= 0 && mono(instr) && set_u32) {
    set_u32(instr + L::instr_polymono, 0);
    // The instrument is stored before the pad: poly_cycle loads the pad first, and once it sees
    // the new one it also sees its instrument.
    switched_instr.store(instr);
    switched_pad.store(pad);
    bkn_log("scale: chord on: pad %d Mono -> Poly%s\n", pad, mark_modified());
  } else {
    int playing = 0;
    if (context_playhead) context_playhead(&playing);
    bkn_log("scale: pad %d stays Mono (instr %p, playing %d)\n", pad, reinterpret_cast<void*>(instr), playing);
  }
  // Released on both paths; left set, it would block later requests.
  on_in_flight.store(false);
}

// Undoes chord_on. If the chord is back on the same pad and instrument, it keeps the switch. If
// the pad now has another instrument, it forgets the switch and writes nothing. Otherwise it puts
// Poly back to Mono, unless the pad is Mono already.
void chord_off(void*) {
  int pad = switched_pad.load();
  uintptr_t was = switched_instr.load(), instr = pad >= 0 ? eq_pad_instr(pad) : 0;
  if (pad >= 0 && (chord_pad_now() != pad || instr != was)) {
    if (instr != was) {
      bkn_log("scale: chord off: pad %d not in the current program, not reset\n", pad);
    } else if (!mono(instr) && set_u32) {
      set_u32(instr + L::instr_polymono, 1);
      bkn_log("scale: chord off: pad %d Poly -> Mono%s\n", pad, mark_modified());
    }
    switched_pad.store(-1);
    switched_instr.store(0);
  }
  off_in_flight.store(false);
}

// Compares the pad that needs Poly with the one switched and posts the closure that brings them
// together; it changes no instrument itself. While a switched pad no longer matches, chord_on is
// not posted, so a move from one pad to another first settles the old pad and then switches the
// new.
void poly_cycle() {
  if (!post_fn) return;
  int64_t now = now_ms64();
  int pad = chord_pad_now(), switched = switched_pad.load();
  uintptr_t instr = pad >= 0 ? eq_pad_instr(pad) : 0;
  if (switched < 0 || (switched == pad && instr == switched_instr.load())) {
    mismatch_since.store(0);
    // The exchange comes last, so the flag is raised when the closure is really posted and not by
    // a failed test. A pad that stays Mono is asked for again after a second.
    if (pad >= 0 && mono(instr) && now - last_request.load() >= 1000 && !on_in_flight.exchange(true)) {
      waiting_pad.store(pad);
      last_request.store(now);
      ui_post(post_fn, chord_on);
    }
    return;
  }
  // The mismatch must last a second, so a short detour to another pad does not flip the
  // instrument.
  if (!mismatch_since.load()) mismatch_since.store(now);
  else if (now - mismatch_since.load() >= 1000 && !off_in_flight.exchange(true)) ui_post(post_fn, chord_off);
}

// The poller's model work: the source pad's root, and the settings once the knobs rest.
void model_cycle() {
  uintptr_t l16 = levels_seen.load();
  uint8_t on = 0;
  bool source_on = l16 && scale_on.load() && peek_bytes(&on, l16 + L::l16_on, 1) == 0 && on;
  int source = source_on ? int32_t(peek_u32(l16 + L::l16_source, uint32_t(-1))) : -1;
  int root = source >= 0 && source <= 127 && keys_pad_root ? keys_pad_root(source) : -1;
  uintptr_t program = source >= 0 && source <= 127 ? eq_current_program() : 0;
  int note = program ? int32_t(peek_u32(program + L::program_pad_notes + 4 * size_t(source), uint32_t(-1))) : -1;
  if (note < 0 || note > 127) note = -1;
  source_note.store(note);
  if (root_now.exchange(root) != root) bkn_log("scale: root %d (source pad %d, note %d)\n", root, source, note);
  poly_cycle();
  // Saves after a second of rest, so a turning knob does not store each value it passes. Slots 1-6
  // belong to these values, 0 to the mode and 7 to the grid.
  if (since_knob() > 1000)
    for (int i = 0; i < 6; i++) settings_set_scale(i + 1, kValues[i]->load());
}

struct page_buffers {
  uint32_t grid[kScaleGridW * kScaleGridH], grid_shown[kScaleGridW * kScaleGridH];
  uint32_t label[kScaleLabelW * kScaleLabelH], label_shown[kScaleLabelW * kScaleLabelH];
  uint32_t panel[320 * 40];
  bool grid_on_screen, label_on_screen, panel_on_screen;
  int drawn[5] = {-1, -1, -1, -1, -1};
};

// Each of the three parts is hidden once when its condition ends. While shown, the grid is redrawn
// when its inputs change and the label in each cycle, but both are sent only when newly shown or
// when their pixels differ from the last sent; the panel is sent in each cycle.
void draw_cycle(page_buffers& b) {
  bool d = page_active();
  bool nr = context_note_repeat_active && context_note_repeat_active();
  scale_params p = params(0);
  // grid
  if (!d || (!grid.load() && since_knob() > 1999)) {
    // Reached when the page is inactive, or when the grid is switched off and two seconds have
    // passed since the last knob move, so a turn shows the grid for a moment.
    if (b.grid_on_screen) overlay_update(REGION_scale_body, nullptr, 0);
    b.grid_on_screen = false;
    b.drawn[0] = -2;  // drawn anew when it shows again, so its texts are read with it
  } else {
    int inputs[5] = {p.root, p.key, p.type, p.octave, p.chord};
    if (memcmp(inputs, b.drawn, sizeof inputs)) {
      scale_draw_grid(b.grid, p);
      memcpy(b.drawn, inputs, sizeof inputs);
    }
    if (!b.grid_on_screen || memcmp(b.grid, b.grid_shown, sizeof b.grid)) {
      memcpy(b.grid_shown, b.grid, sizeof b.grid);
      overlay_update(REGION_scale_body, b.grid, 1);
      b.grid_on_screen = true;
    }
  }
  // label
  if (!d || nr) {
    if (b.label_on_screen) overlay_update(REGION_scale_b2, nullptr, 0);
    b.label_on_screen = false;
  } else {
    scale_draw_label(b.label, grid.load());
    if (!b.label_on_screen || memcmp(b.label, b.label_shown, sizeof b.label)) {
      memcpy(b.label_shown, b.label, sizeof b.label);
      overlay_update(REGION_scale_b2, b.label, 1);
      b.label_on_screen = true;
    }
  }
  // panel
  if (!d) {
    if (b.panel_on_screen) overlay_update(REGION_scale_bottom, nullptr, 0);
    b.panel_on_screen = false;
    return;
  }
  float arrows[3];
  // An entry that has left -1 does not go back, so the second load is a valid index too.
  for (int k = 0; k < 3; k++) arrows[k] = arrow_of[k].load() >= 0 ? ktake_indicator(&take[arrow_of[k].load()]) : 0;
  scale_draw_panel(b.panel, p, arp.load(), arp_octaves.load(), shift_state.load(), focus.load(), arrows);
  overlay_update(REGION_scale_bottom, b.panel, 1);
  b.panel_on_screen = true;
}

void* scale_poller(void*) {
  // Static because the two grids alone take 2 * 320 * 124 * 4 = 317440 bytes, more than the
  // thread's 256 KB stack.
  static page_buffers buffers;
  for (;;) {
    usleep(50 * 1000);
    model_cycle();
    draw_cycle(buffers);
  }
  return nullptr;
}

// The type word the note path reads in the object itself.
int direct_type(uintptr_t l16) { return *reinterpret_cast<const int32_t*>(l16 + L::l16_type_copy); }

uint64_t map_capture(uintptr_t l16, int pad, uintptr_t event) {
  levels.store(l16);
  int tune = 0;
  bool on = scale_on.load() && l16 && direct_type(l16) == 1 && set_note_tune;
  // Called even when Scale is off, as it also takes out the arpeggiator's forced pad, which would
  // otherwise stay for a later note.
  if (!scale_map_decide(&call, params(l16), on, pad, event, &tune)) return 0;
  *reinterpret_cast<uint8_t*>(event + L::ev_varkind) = uint8_t(L::var_tune);
  set_note_tune(event + L::ev_varmask, L::var_tune, 0, tune);
  return 1;
}

// One scale note per Note Repeat step: only the chosen entry triggers, and its mapping on this
// thread gets the chosen tune.
int arp_redirect(uintptr_t state, int j) {
  // A forced pad left by a trigger whose mapping did not follow must not reach this step.
  call.forced_pad = -1;
  call.forced_tune = 0;
  uintptr_t l16 = levels.load();
  int mode = arp.load();
  // Unless Scale, an arp mode, the Tune type and the bit of value 2 in the state word are all
  // present, the stock's trigger runs as usual.
  if (!scale_on.load() || !mode || !l16 || direct_type(l16) != 1 ||
      !(*reinterpret_cast<const uint32_t*>(l16 + L::l16_state) & 2))
    return arp_trigger(state, j);
  // Entry 0 advances the arpeggiator and chooses for the whole step; the entries after it are
  // compared with that choice, so a step relies on the stock passing entry 0 first.
  if (j == 0) {
    const float* held = reinterpret_cast<const float*>(state + L::arp_held);
    arp_chosen = scale_arp_step(&arp_steps, params(l16), mode, arp_octaves.load(), held, L::arp_held_count, now_ms64(),
                                &arp_tune);
    if (arp_chosen < 0) return 0;
  }
  // The forced pad is set after the trigger succeeds, ready for the mapping that follows on this
  // thread: entry 37 maps to pad 37 % 16 = 5.
  if (j != arp_chosen || !arp_trigger(state, j)) return 0;
  call.forced_pad = j % 16;
  call.forced_tune = arp_tune;
  return 1;
}

// Chord tones: the mapped event goes on, then a copy of it for each tone of the chord, each
// tagged for the record path while tagging works.
template <typename Send>
int with_chord(uintptr_t event, Send send) {
  // Adds tones just to the very event that was mapped last on this thread; others pass through.
  if (!event || event != call.chord_event || !scale_on.load()) return send(event, 0);
  // Cleared before sending, so a further hook that meets the same event down the chain does not
  // add the tones again.
  call.chord_event = 0;
  scale_params p = params(0);
  if (*reinterpret_cast<const uint8_t*>(event + L::ev_kind) == 4 || p.chord <= 0 || p.chord >= 10 || !set_note_tune)
    return send(event, 0);
  // Its context is the address of send, so the table is good for the length of this call.
  scale_chord_ops ops{
      &send,
      [](void*, uintptr_t copy, int tune) { set_note_tune(copy + L::ev_varmask, L::var_tune, 0, tune); },
      [](void*, uintptr_t copy, int note) { return keys_rec_mark ? keys_rec_mark(copy, note) : 0; },
      [](void* ctx, uintptr_t e, int copy) { return (*static_cast<Send*>(ctx))(e, copy); },
  };
  return scale_chord_send(ops, p, call.chord_pad, source_note.load(), event, L::ev_size);
}

// One recorded note closed for each sounding tone of the source pad's chord.
void rec_close_redirect(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4) {
  int note = source_note.load(), c = chord.load();
  // n is the number of copies the chord adds; a note other than the source pad's has none. Chord
  // 1-3-5 gives 2, so three closes.
  int n = note >= 0 && note == int(int64_t(a3)) && c > 0 && c < 10 ? kChordShapes[c].count : 0;
  if (midiout_rec_close(a0, a1, a2, a3, a4, rec_close, n + 1)) return;
  for (int i = 0; i <= n; i++) rec_close(a0, a1, a2, a3, a4);
}

int chord_pad_redirect(uint64_t a, uint64_t b, uintptr_t event, uint64_t d) {
  return with_chord(event, [&](uintptr_t e, int copy) {
    if (copy && keyschord_add_tone) keyschord_add_tone(e);
    return add_pad_event(a, b, e, d);
  });
}

// Note Repeat's send: behind "keys-nrsend" when that redirect is live, else on the call itself.
int (*nr_send)(uintptr_t sender, uint64_t a, uint64_t b, uint64_t c, uintptr_t event);
// nr_ready: the stock send is known. nr_own: the redirect sits on the call itself, which stops
// scale_nr_link from offering a second way in.
std::atomic<bool> nr_ready{false}, nr_own{false};
int chord_nr_redirect(uintptr_t sender, uint64_t a, uint64_t b, uint64_t c, uintptr_t event) {
  return with_chord(event, [&](uintptr_t e, int) { return nr_send(sender, a, b, c, e); });
}
void install_chord_nr(uintptr_t base) {
  if (!nr_send || !stock_has_call(CALL_keys_nrsend)) return;
  if (install_call_redirect(base + this_build.call[CALL_keys_nrsend].site, stock_addr(base, SYM_stock_note_repeat_send),
                            reinterpret_cast<const void*>(chord_nr_redirect), "scale_chord_nr") == 0)
    nr_own.store(true);
}

// The light object still of the stock's class: its vtable and the method in the slot.
bool light_ok(uintptr_t light, int slot, uintptr_t expected) {
  // The repaint methods are called by address, so both the object's vtable and the slot's method
  // must match first; a null light or method fails.
  uintptr_t vt = light ? peek_ptr(light) : 0;
  return vt && vt == vt_lights && expected && peek_ptr(vt + 8 * size_t(slot)) == expected;
}

// Leaves the light and pad for colour_redirect on this thread and keeps the light object for
// repaints asked for later. Pad -1 folds to 15.
uint64_t light_capture(uintptr_t light, int pad) {
  call.light = light;
  call.light_pad = ((pad % 16) + 16) % 16;
  light_obj.store(light);
  light_pad.store(call.light_pad);
  return 0;
}

uint64_t colour_redirect(uint32_t from, int pad, uint64_t colour, float level) {
  uintptr_t light = call.light;
  // Taken once, so a colour made outside a pad light's drawing goes through unchanged.
  call.light = 0;
  if (!light) return make_colour(from, pad, colour, level);
  int at = call.light_pad;
  bool flashed = at >= 0 && (flash_mask.load() >> at) & 1;
  uintptr_t l16 = *reinterpret_cast<const uintptr_t*>(light + L::l16light_levels);
  bool orange_ok = scale_on.load() && l16 && direct_type(l16) == 1;
  uint32_t rgb = scale_light_colour(from, flashed, orange_ok, &level);
  return make_colour(rgb, pad, colour, level);
}

// Entering Scale mode repaints the 16 Levels pads when the light object is still the stock's.
void repaint_levels(uintptr_t l16) {
  uintptr_t light = light_obj.load();
  if (!light || !scale_l16_on() || peek_ptr(light + L::l16light_levels) != l16) return;
  if (this_build.traits.stock_130) {
    if (light_ok(light, L::l16light_repaint_all_slot, repaint_all_fn))
      reinterpret_cast<void (*)(uintptr_t)>(repaint_all_fn)(light);
    return;
  }
  uintptr_t pads = peek_ptr(light + L::l16light_pads);
  if (!light_ok(light, L::l16light_repaint_slot, repaint_pad_fn) || !pads || peek_ptr(pads) != vt_pads) return;
  int count = int32_t(peek_u32(pads + L::l16pads_count, 0));
  for (int pad = 0; pad < count && pad < 128; pad++) reinterpret_cast<void (*)(uintptr_t, int)>(repaint_pad_fn)(light, pad);
}

// The current sample plays with pitch warp, which leaves no room for Scale mode's tunes.
bool pitch_warp() {
  uintptr_t sample = keyset_pad_sample ? keyset_pad_sample(-1) : 0;
  uint8_t w[2];
  return sample && peek_bytes(w, sample + L::sample_warp, 2) == 0 && (w[0] & 1) && w[1] == L::warp_mode_pitch;
}

// The levels are either part of the owner, at a fixed offset, or reached through a pointer in it.
uintptr_t levels_of_owner(uintptr_t owner) {
  if (!owner) return 0;
  return this_build.traits.l16_in_owner ? owner + L::l16owner_levels : peek_ptr(owner + L::l16owner_levels);
}

uint64_t button_capture(uintptr_t owner) {
  uintptr_t l16 = levels_of_owner(owner);
  if (!l16) return 0;
  levels.store(l16);
  uintptr_t was = levels_seen.exchange(l16);
  if (was != l16) bkn_log("scale: SixteenLevels %p -> %p\n", reinterpret_cast<void*>(was), reinterpret_cast<void*>(l16));
  if (this_build.traits.stock_130 || !set_choice) return 0;
  int choice = int32_t(peek_u32(l16 + L::l16_scale, 0));
  if (choice != 0) {
    set_choice(l16 + L::l16_scale, 0);
    bkn_log("scale: stock 16 Level scale %d -> Chromatic (now %d, audio %d)\n", choice,
            int32_t(peek_u32(l16 + L::l16_scale, uint32_t(-1))), *reinterpret_cast<volatile int32_t*>(l16 + L::l16_scale));
  }
  return 0;
}

// Answers 1 without condition, the answer cycle_capture gives when it has dealt with the press
// itself.
uint64_t hold_capture() { return 1; }

// With type Tune and Scale off, Scale turns on and the answer is 1. With Scale on, it turns off
// whatever the type, and the answer is 0. Otherwise no mode changes and the answer is 0.
uint64_t cycle_capture(uintptr_t owner) {
  bool in_owner = this_build.traits.l16_in_owner;
  uintptr_t l16 = levels_of_owner(owner);
  if (l16) levels.store(l16), levels_seen.store(l16);
  int t = l16 ? int32_t(peek_u32(l16 + L::l16_type, uint32_t(-1))) : -1;
  if (t == 1 && !scale_on.load()) {
    // Set before repaint_levels, because colour_redirect reads it while the pads are drawn.
    scale_on.store(1);
    settings_set_scale(0, 1);
    bkn_log("scale: %s\n", "on");
    repaint_levels(l16);
    context_popup("16 Level", pitch_warp() ? "Pitch warp enabled.\nScale unavailable.\nSet Warp to Time stretch." : "Scale");
    if (!in_owner) __atomic_fetch_sub(reinterpret_cast<int32_t*>(owner + L::l16owner_counter), 1, __ATOMIC_ACQ_REL);
    return 1;
  }
  if (scale_on.load()) {
    scale_on.store(0);
    settings_set_scale(0, 0);
    bkn_log("scale: %s\n", "off");
  }
  return 0;
}

}  // namespace

// Null once Scale has its own redirect on the call, so the chord hook is reached by one way.
scale_nr_send_fn scale_nr_link() { return nr_ready.load() && !nr_own.load() ? chord_nr_redirect : nullptr; }
void scale_nr_alone() {
  if (nr_ready.load() && !nr_own.load()) install_chord_nr(base_addr);
}

int scale_l16_on() {
  uintptr_t l16 = levels.load();
  uint8_t on = 0;
  return l16 && peek_bytes(&on, l16 + L::l16_on, 1) == 0 && on ? 1 : 0;
}

uintptr_t scale_l16_obj() { return levels_seen.load(); }

int scale_l16_level(uintptr_t l16, uintptr_t event) {
  uint8_t e[L::ev_size];
  // The event is copied in one read and its fields are taken from the copy; an unreadable event
  // has no level.
  if (!l16 || !event || peek_bytes(e, event, sizeof e) != 0) return -1;
  uint16_t mask;
  float velocity;
  memcpy(&mask, e + L::ev_varmask, sizeof mask);
  memcpy(&velocity, e + L::ev_velocity, sizeof velocity);
  scale_l16_event ev{velocity, mask >> L::var_filter & 1, e[L::ev_varbytes + L::var_filter],
                     mask >> L::var_tune & 1, e[L::ev_varbytes + L::var_tune], mask >> L::var_slice & 1};
  int type = int32_t(peek_u32(l16 + L::l16_type, uint32_t(-1)));
  int chromatic = this_build.traits.stock_130 || int32_t(peek_u32(l16 + L::l16_scale, uint32_t(-1))) == 0;
  int base = int32_t(peek_u32(l16 + L::l16_base, 3));
  return scale_l16_level_of(type, ev, scale_on.load(), params(0), chromatic, base);
}

int scale_l16_flash(int pad, int on) {
  if (pad < 0 || pad > 15) return 0;
  // The mask changes before the repaint, which gets the new colour from colour_redirect. Without a
  // usable light object the mask stays changed and shows at the next repaint.
  if (on) flash_mask.fetch_or(1u << pad);
  else flash_mask.fetch_and(~(1u << pad));
  uintptr_t light = light_obj.load();
  if (!light_ok(light, L::l16light_repaint_slot, repaint_pad_fn)) return 0;
  reinterpret_cast<void (*)(uintptr_t, int)>(repaint_pad_fn)(light, pad);
  return 1;
}

int scale_ui_shift(int state) {
  shift_state.store(state ? 1 : 0);
  return state;
}

int scale_ui_cc(int controller, int value, int shift) {
  if (!page_active()) return 0;
  if (controller == 100) {
    int index = focus.load() + (shift ? 3 : 0);
    int next = scale_page_step(kValues[index]->load(), kCounts[index], value);
    if (next >= 0) {
      kValues[index]->store(next);
      knob_ms.store(now_ms64());
    }
    return 1;
  }
  if (controller < 16 || controller > 18) return 0;
  int k = controller - 16, index = k + (shift ? 3 : 0);
  focus.store(k);
  // phys[k] is updated before ktake_index is given it; a negative answer leaves the value as it
  // is.
  kphys_cc(&phys[k], k);
  arrow_of[k].store(index);
  int next = ktake_index(&take[index], context_param_takeover(), &phys[k], value, kValues[index]->load(), kCounts[index]);
  if (next >= 0) kValues[index]->store(next);
  // Set even when the value did not move, so touching a knob brings up the grid and delays saving.
  knob_ms.store(now_ms64());
  return 1;
}

int scale_note(int note, int pressed, int shift) {
  bool nr = context_note_repeat_active && context_note_repeat_active();
  if (note == 13) {
    // Takes the release exactly when the press was taken, even if the page has closed since.
    if (!pressed) return b2_taken.exchange(0) ? 1 : 0;
    if (shift || !page_active() || nr) return 0;
    int on = !grid.load();
    grid.store(on);
    settings_set_scale(7, on);
    b2_taken.store(1);
    return 1;
  }
  if (note == 111) {
    if (!page_active() || (context_question_active && context_question_active())) return 0;
    // Steps forward, or with SHIFT back: adding 2 modulo 3 goes 0, 2, 1, 0.
    if (pressed) focus.store((focus.load() + (shift ? 2 : 1)) % 3);
    return 1;
  }
  return 0;
}

// Order matters here: settings and stock functions are loaded before the hooks that use them go
// in, and the rows and the poller come last.
void scale_init(uintptr_t base) {
  static bool done;
  if (done) return;
  done = true;
  scale_on.store(settings_scale(0));
  key.store(settings_scale(1));
  type.store(settings_scale(2));
  octave.store(settings_scale(3));
  chord.store(settings_scale(4));
  arp.store(settings_scale(5));
  arp_octaves.store(settings_scale(6));
  grid.store(settings_scale(7));
  stock_bind(set_note_tune, base, SYM_stock_set_note_tune);
  stock_bind(make_colour, base, SYM_stock_make_led_colour);
  stock_bind(set_u32, base, SYM_stock_set_u32);
  base_addr = base;
  post_fn = uipost_fn();
  stock_bind(set_choice, base, SYM_stock_set_choice);
  stock_bind(add_pad_event, base, SYM_stock_add_pad_event);
  if (stock_has_class(VT_LevelLights)) {
    vt_lights = stock_vtable(base, VT_LevelLights);
    repaint_pad_fn = peek_ptr(vt_lights + 8 * size_t(L::l16light_repaint_slot));
    repaint_all_fn = peek_ptr(vt_lights + 8 * size_t(L::l16light_repaint_all_slot));
  }
  if (stock_has_class(VT_LevelPads)) vt_pads = stock_vtable(base, VT_LevelPads);
  // Without the mapping hook Scale stays out altogether: no other hook, row or thread is
  // installed.
  if (install_capture(stock_addr(base, SYM_stock_l16_map_pad), reinterpret_cast<const void*>(map_capture), "scale_map") != 0)
    return;
  dispatch_neighbours().scale_l16_on = scale_l16_on;
  auto site = [&](stock_call c) { return base + this_build.call[c].site; };
  stock_bind(arp_trigger, base, SYM_stock_arp_trigger);
  if (arp_trigger && stock_has_call(CALL_scale_arp))
    install_call_redirect(site(CALL_scale_arp), stock_addr(base, SYM_stock_arp_trigger),
                          reinterpret_cast<const void*>(arp_redirect), "scale_arp");
  // By build, the pad event call is either an indirect branch through a register or a direct call;
  // both lead to chord_pad_redirect.
  if (stock_has_insn(INSN_scale_chord_pad_blr))
    install_blr_redirect(base + this_build.insn[INSN_scale_chord_pad_blr].site,
                         a64_blr_reg(this_build.insn[INSN_scale_chord_pad_blr].stock),
                         reinterpret_cast<const void*>(chord_pad_redirect), "scale_chord_pad");
  else if (stock_has_call(CALL_scale_chord_pad))
    install_call_redirect(site(CALL_scale_chord_pad), stock_addr(base, SYM_stock_add_pad_event),
                          reinterpret_cast<const void*>(chord_pad_redirect), "scale_chord_pad");
  stock_bind(nr_send, base, SYM_stock_note_repeat_send);
  nr_ready.store(nr_send != nullptr);
  // keys maps the event first: its redirect owns the call site and hands the event on to us
  if (!keys_nrsend_planned || !keys_nrsend_planned()) install_chord_nr(base);
  stock_bind(rec_close, base, SYM_stock_rec_close);
  if (rec_close && stock_has_call(CALL_scale_rec_close))
    install_call_redirect(site(CALL_scale_rec_close), stock_addr(base, SYM_stock_rec_close),
                          reinterpret_cast<const void*>(rec_close_redirect), "scale_rec_close");
  install_capture(stock_addr(base, SYM_stock_l16_cycle), reinterpret_cast<const void*>(cycle_capture), "scale_cycle");
  install_capture(stock_addr(base, SYM_stock_l16_button), reinterpret_cast<const void*>(button_capture), "scale_button");
  if (!this_build.traits.stock_130) {
    if (stock_has(SYM_stock_l16_hold))
      install_capture(stock_addr(base, SYM_stock_l16_hold), reinterpret_cast<const void*>(hold_capture), "scale_hold");
    if (stock_has_insn(INSN_scale_tune_text)) {
      const stock_insn_site& w = this_build.insn[INSN_scale_tune_text];
      if (patch_insn(base + w.site, w.stock, w.patched, "scale_tune_text") == 0)
        bkn_log("scale: Tune popup without the scale name\n");
    }
  }
  // colour_redirect needs the light left by light_capture, so it goes in only after that hook.
  if (install_capture(stock_addr(base, SYM_stock_l16_pad_light), reinterpret_cast<const void*>(light_capture),
                      "scale_light") == 0 && make_colour)
    install_call_redirect(site(CALL_scale_colour), stock_addr(base, SYM_stock_make_led_colour),
                          reinterpret_cast<const void*>(colour_redirect), "scale_colour");
  dispatch_join(cc_row::scale_ui_cc, [](const cc_event& e) { return scale_ui_cc(e.k, e.v, e.s); });
  dispatch_join(shift_row::scale_ui_shift, [](const note_event&) { return scale_ui_shift(shift_held()); });
  dispatch_join(rest_row::scale_note, [](const note_event& e) { return scale_note(e.n, e.v, shift_held()); });
  thread_start_detached(scale_poller, nullptr, 256 * 1024);
}
