/*
 * Shares the 16 pad lights between an override owner, the PAD BANK picks and the stock's own
 * painters. Setters on other threads leave colours or request flags in atomics; padled_audio_tick
 * consumes them, so the override is painted from one thread. The lit byte in the stock controller
 * says the pads are held, and painted says the override is the holder. The hook handlers sit in
 * the stock lighting calls, where they swap a colour, postpone a repaint or pass the call on
 * through the table. padled_use_stock must come before any of them runs.
 */
#include "ui/padled.h"

#include <pthread.h>

#include <atomic>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/peek.h"

// The register-form redirects leave the pad number here for padled_msel and padled_pv to read; the
// plain handlers take it from the light instead.
uint64_t padled_msel_cell, padled_pv_cell;

namespace {

namespace L = stock_layout;
constexpr int kPads = 16;
constexpr uint32_t kWhite = 0xffffff, kOrange = 0xff7600, kPlayPad = 0x061e28, kEvents = 0xcc2244;

// The stock calls, filled in place by the installer as its hooks go in (a wrapped function is
// then reached through its trampoline).
const padled_stock* table;
const padled_stock& stock() { return *table; }
int debug;
std::atomic<bool> inited;

// The override record: writers under the mutex, the audio thread reads between two equal even
// counter values.
pthread_mutex_t mu = PTHREAD_MUTEX_INITIALIZER;
std::atomic<uint32_t> counter;
std::atomic<int> active;
std::atomic<uint32_t> colours[kPads];

// Audio side. The controller and its light array, found once (the stock objects persist).
std::atomic<uintptr_t> controller, light_array;
// The counter value last dealt with, so an unchanged override costs no repaint.
uint32_t applied;
// Tells the override's hold on the lit byte from somebody else's: the byte alone cannot say who
// set it.
std::atomic<bool> painted;
// Set when bank select took the pads from a painted override; the counter has not moved then, so
// this is what brings the colours back.
bool reapply;
std::atomic<bool> bank_mode;
std::atomic<bool> bank_request, pv_request, sample_request;
// Set around repaint_sample's own call, so that padled_pplall lets it through instead of
// postponing it again.
std::atomic<bool> own_call;
std::atomic<uintptr_t> painter, refresh_object, pv_object;
// Repaint-alls folded into the waiting request; used only for the debug line.
std::atomic<int> deferred;
std::atomic<int> pv_selected{-1}, play_pads, padfx_mode;
std::atomic<uint32_t> pv_lit;
thread_local uintptr_t pv_caller;  // the Step Edit object lighting on this thread

volatile uint8_t& byte_at(uintptr_t a) { return *reinterpret_cast<volatile uint8_t*>(a); }
bool lit() { return byte_at(controller + L::ledctl_lit) & 1; }
// Only bit 0 is changed; the byte's other bits keep their stock values.
void set_lit(bool on) {
  volatile uint8_t& b = byte_at(controller + L::ledctl_lit);
  b = on ? (b | 1) : (b & ~1);
}
uintptr_t light(int pad) { return light_array.load() + L::lights_first + uintptr_t(pad) * L::pad_stride; }
// Object pointers are kept between calls, so the vtable is compared before use. A vtable of 0
// matches nothing, which turns the path off.
bool of_class(uintptr_t object, uintptr_t vtable) { return object && vtable && peek_ptr(object) == vtable; }

// A zero anywhere along the chain means not ready, and the next tick tries again. The controller
// is stored before the array, so a nonzero light_array implies a controller.
bool find_lights() {
  if (light_array.load()) return true;
  uintptr_t pb = stock().padbank_object ? stock().padbank_object() : 0;
  uintptr_t c = pb ? peek_ptr(pb + L::padbank_controller) : 0;
  uintptr_t a = c ? peek_ptr(c + L::ledctl_lights) : 0;
  if (!a) return false;
  controller.store(c);
  light_array.store(a);
  return true;
}

void set_lights(const uint32_t* rgb) {
  for (int p = 0; p < kPads; p++) stock().set_colour(light(p), padled_colour_word(rgb[p]));
}

// PAD BANK colours: the track and bank picks' colours while the lit byte is ours, else the
// stock's own painter.
void paint_bank() {
  uint32_t c[kPads];
  if (lit() && padled_up().trksel_bank_rgb.call_or(0, c)) {
    set_lights(c);
    if (debug) bkn_log("padled: PAD BANK LEDs %06x %06x %06x %06x\n", c[0], c[1], c[2], c[3]);
    return;
  }
  if (stock().bank_paint) stock().bank_paint(controller);
}

void apply_override() {
  // The stock clearing the lit byte under a painted override also counts as work to do, even with
  // the counter unchanged.
  bool pending = (painted.load() && !lit()) || reapply;
  uint32_t c = counter.load(std::memory_order_acquire);
  // An odd value means a writer is halfway. With applied at 4, a counter of 5 is skipped, 6 is
  // taken, and 4 is ignored unless a repaint is pending.
  if ((c & 1) || (c == applied && !pending)) return;
  int on = active.load(std::memory_order_relaxed);
  uint32_t rgb[kPads];
  for (int p = 0; p < kPads; p++) rgb[p] = colours[p].load(std::memory_order_relaxed);
  if (counter.load(std::memory_order_acquire) != c) return;  // a writer came between: next tick
  if (!on) {
    reapply = false;
    // Only a painted override has anything to give back; one released before it reached the pads
    // just records the counter.
    if (painted.exchange(false)) {
      set_lit(false);
      if (stock().bank_paint) stock().bank_paint(controller);
    }
    applied = c;
    return;
  }
  // Somebody else holds the pads. applied stays as it was, so each tick tries again until the lit
  // byte clears.
  if (lit() && !painted.load()) return;
  // The entries are zeroed only when the pads are being taken with the byte clear; a mere colour
  // change skips this.
  if (!lit())
    for (int p = 0; p < kPads; p++)
      if (stock().entry_float) stock().entry_float(controller + L::ledctl_entries + uintptr_t(p) * L::pad_stride, 0.0f);
  set_lit(true);
  set_lights(rgb);
  painted.store(true);
  reapply = false;
  applied = c;
}

void repaint_pv() {
  uintptr_t object = pv_object.load();
  if (!stock().pv_hooks) return;
  if (!of_class(object, stock().pv_vtable) || !(peek_u32(object + L::pvlights_active, 0) & 1)) {
    if (debug) bkn_log("padled: Pad View pad %d: Step Edit lighting off\n", pv_selected.load());
    return;
  }
  // Cleared first so that the log shows what this repaint gave the selected pad; pv() stores it.
  pv_lit.store(0);
  reinterpret_cast<void (*)(uintptr_t)>(peek_ptr(peek_ptr(object) + L::painter_repaint_slot))(object);
  if (debug) bkn_log("padled: Pad View pad %d lit 0x%06x\n", pv_selected.load(), pv_lit.load());
}

void repaint_sample() {
  uintptr_t object = painter.load();
  if (!of_class(object, stock().painter_vtable)) return;
  int folded = deferred.exchange(0);
  own_call.store(true);
  reinterpret_cast<void (*)(uintptr_t)>(peek_ptr(peek_ptr(object) + L::painter_repaint_slot))(object);
  own_call.store(false);
  if (debug && folded >= 2) bkn_log("padled: %d PPL repaints -> 1\n", folded);
}

bool padmix_refresh(uintptr_t object) {
  if (!padfx_mode.load() || !object) return false;
  uintptr_t screen = peek_ptr(object + L::refresh_screen);
  return of_class(screen, stock().padmix_vtable);
}

}  // namespace

uint64_t padled_colour_word(uint32_t rgb) {
  float one = 1.0f;
  uint32_t bits;
  // 1.0f is 0x3f800000, so 0xff7600 becomes 0x3f80000000ff7600.
  memcpy(&bits, &one, sizeof bits);
  return uint64_t(bits) << 32 | rgb;
}

void padled_use_stock(const padled_stock& s, int d) {
  table = &s;
  debug = d;
  // Set after the table pointer, because the tick checks this flag before it reaches for the
  // table.
  inited.store(true);
}

int padled_override(const uint32_t* rgb) {
  if (!inited.load()) return 0;
  pthread_mutex_lock(&mu);
  // An identical request leaves the counter alone, so an owner may call repeatedly without causing
  // repaints. For a release only the active flag is compared.
  bool same = active.load() == (rgb != nullptr);
  for (int p = 0; same && rgb && p < kPads; p++) same = colours[p].load() == rgb[p];
  if (!same) {
    // Odd from here until the second increment; the colours may be half written in between.
    counter.fetch_add(1, std::memory_order_acq_rel);
    active.store(rgb != nullptr, std::memory_order_relaxed);
    for (int p = 0; rgb && p < kPads; p++) colours[p].store(rgb[p], std::memory_order_relaxed);
    counter.fetch_add(1, std::memory_order_release);
  }
  pthread_mutex_unlock(&mu);
  return 1;
}

void padled_audio_tick() {
  if (!inited.load() || !find_lights()) return;
  // Both our flag and the controller's own bit must be set before the override gives way to bank
  // select.
  if (bank_mode.load() && (byte_at(controller + L::ledctl_bank_mode) & 1)) {
    if (painted.exchange(false)) {
      reapply = true;
      // paint_bank asks for the picks' colours only while this byte is set, and the stock may have
      // cleared it.
      set_lit(true);
      paint_bank();
    }
  } else {
    apply_override();
  }
  // The exchange comes first, so a request that finds the pads unlit or overridden is dropped, not
  // kept for later.
  if (bank_request.exchange(false) && stock().pbs_hook && lit() && !painted.load()) paint_bank();
  if (pv_request.exchange(false)) repaint_pv();
  if (sample_request.exchange(false)) repaint_sample();
}

void padled_bank_repaint() { bank_request.store(true); }

void padled_sample_repaint() {
  sample_request.store(true);
  if (debug) bkn_log("padled: SAMPLE pads repaint (%s)\n", painter.load() ? "next block" : "not seen yet");
}

void padled_padfx_mode(int mode) {
  if (padfx_mode.exchange(mode) == mode) return;
  uintptr_t object = refresh_object.load();
  if (!object || !stock().post || !stock().refresh) return;
  // The refresh runs through the stock's UI post, not on the caller's thread; the object pointer
  // travels as the closure's captured bytes.
  ui_post(reinterpret_cast<stock_post_fn>(stock().post),
          [](void* captured) {
            uintptr_t o;
            memcpy(&o, captured, sizeof o);
            padled_refresh(o);
          },
          object);
}

void padled_pv_pad(int pad) {
  if (pv_selected.exchange(pad) != pad) pv_request.store(true);
}

void padled_play_pads(int on, int bank, int mask) {
  // Bit 31 marks on, bits 16 to 18 the bank, the low 16 the pads: bank 2 with mask 0x0020 gives
  // 0x80020020. The mark keeps bank 0 with an empty mask distinct from off.
  int word = on ? int(0x80000000u | uint32_t(bank & 7) << 16 | uint32_t(mask & 0xffff)) : 0;
  if (play_pads.exchange(word) != word) pv_request.store(true);
  if (debug) bkn_log("padled: play pads %s bank %d %04x\n", on ? "on" : "off", bank, mask & 0xffff);
}

// ---- hooks ----

int padled_ppl(uintptr_t object, int) {
  if (of_class(object, stock().painter_vtable)) painter.store(object);
  return 0;
}

void padled_pplall(uintptr_t object) {
  uintptr_t waiting = painter.load();
  // Only one painter can wait. If another object already does, this one repaints at once rather
  // than displacing it.
  bool other_pending = sample_request.load() && waiting && waiting != object;
  if (of_class(object, stock().painter_vtable) && !own_call.load() && !other_pending) {
    painter.store(object);
    deferred.fetch_add(1);
    sample_request.store(true);
    return;
  }
  stock().pplall(object);
}

padled_upper& padled_up() {
  static padled_upper up;
  return up;
}

namespace {

void msel(uintptr_t light_object, uint64_t colour, uint64_t pad) {
  if (pad <= 127 && padled_up().multisel_white.call_or(0, int(pad))) colour = padled_colour_word(kWhite);
  stock().pad_colour(light_object, colour);
}

// The pad a light notes; above 127 when it cannot be read.
uint64_t noted_pad(uintptr_t light_object) {
  // All ones fails the callers' limit of 127, so an unread pad is never looked up.
  return stock().light_pad ? peek_u32(light_object + stock().light_pad, uint32_t(-1)) : uint64_t(-1);
}

}  // namespace

void padled_msel(uintptr_t light_object, uint64_t colour) { msel(light_object, colour, padled_msel_cell); }
void padled_msel_plain(uintptr_t light_object, uint64_t colour) { msel(light_object, colour, noted_pad(light_object)); }

void padled_pbs(uintptr_t object) {
  // The null test matters before the lights are found, when controller is still 0.
  if (object && object == controller) {
    // Stock bank painting is swallowed while the override shows; otherwise it would overwrite the
    // owner's colours.
    if (painted.load()) return;
    uint32_t c[kPads];
    if (lit() && padled_up().trksel_bank_rgb.call_or(0, c)) {
      set_lights(c);
      if (debug) bkn_log("padled: PAD BANK LEDs %06x %06x %06x %06x\n", c[0], c[1], c[2], c[3]);
      return;
    }
  }
  stock().bank_paint(object);
}

void padled_pbsmode(uintptr_t object, int on) {
  // The flag goes up before the stock call and comes down after it, so it covers the whole switch.
  if (on) bank_mode.store(true);
  stock().bank_mode(object, on);
  if (!on) bank_mode.store(false);
  if (debug) bkn_log("padled: stock bank select %s\n", on ? "on" : "off");
}

int padled_se(uintptr_t lighting) {
  pv_caller = lighting;
  pv_object.store(lighting);
  return 0;
}

namespace {

void pv(uintptr_t light_object, uint64_t colour, uint64_t b) {
  uintptr_t se = pv_caller;
  // One capture serves one colour call; left set, it would make a later call on this thread pass
  // for Step Edit's.
  pv_caller = 0;
  if (se) {
    int selected = pv_selected.load(), word = play_pads.load();
    uint32_t rgb = uint32_t(colour);
    bool changed = true;
    // Play pads replace the whole lighting: the selected pad is orange, masked pads of the bank
    // get kPlayPad, the rest go dark. Pad 37 is bank 2, bit 5, so mask 0x0020 lights it.
    if ((word & int(0x80000000u)) && b <= 127) {
      int bank = (word >> 16) & 7;
      if (int(b) == selected)
        rgb = kOrange;
      else if (int(b) / kPads == bank && (word >> (b % kPads)) & 1)
        rgb = kPlayPad;
      else
        rgb = 0;
      if (int(b) == selected) pv_lit.store(rgb);
    } else if (int(b) == selected) {
      uint8_t events[16] = {};
      peek_bytes(events, se + L::pvlights_events, sizeof events);
      // The events are a bitmap of 128 pads: pad 37 is bit 5 of byte 4. The limit keeps the index
      // inside the 16 bytes.
      rgb = b <= 127 && (events[b / 8] >> (b % 8)) & 1 ? kEvents : kWhite;
      pv_lit.store(rgb);
    } else if (selected >= 0 && rgb == kEvents && stock().make_led_colour) {
      colour = stock().make_led_colour(kEvents, int(b), colour, 0.4f);
      // make_led_colour returned a complete word, so the merge below must not touch it.
      changed = false;
      if (debug) bkn_log("padled: Pad View pad %u dimmed (stock selected, not the row)\n", unsigned(b));
    } else {
      changed = false;
    }
    // Only the low half is replaced; the level in the upper half stays as the stock set it.
    if (changed) colour = (colour & 0xffffffff00000000ull) | rgb;
  }
  // while the override is painted the pads are its own: the stock's Step Edit lighting, which
  // leaves the lit byte alone, paints its colour again
  uintptr_t first = light_array.load() ? light(0) : 0;
  uintptr_t place = light_object - first;
  // A light counts as a pad only if it lies a whole number of strides from the first and within 16
  // of them.
  if (first && light_object >= first && place % L::pad_stride == 0 && place / L::pad_stride < kPads &&
      painted.load() && active.load())
    colour = padled_colour_word(colours[place / L::pad_stride].load(std::memory_order_relaxed));
  stock().pad_colour(light_object, colour);
}

}  // namespace

void padled_pv(uintptr_t light_object, uint64_t colour) { pv(light_object, colour, padled_pv_cell); }
void padled_pv_plain(uintptr_t light_object, uint64_t colour) {
  uint64_t b = noted_pad(light_object);
  if (b <= 127) return pv(light_object, colour, b);
  pv_caller = 0;  // an unread pad would pass for no selected pad (-1)
  stock().pad_colour(light_object, colour);
}

void padled_ssjob(uintptr_t job) {
  uintptr_t object = refresh_object.load();
  if (padmix_refresh(object) && peek_u32(job + L::ledjob_state, 0) == 2) {
    volatile int32_t& state = *reinterpret_cast<volatile int32_t*>(job + L::ledjob_state);
    // The job runs once as state 1 and gets its 2 back afterwards, so the change does not outlast
    // the call.
    state = 1;
    if (debug) bkn_log("padled: SAMPLE LED %d (Pad Mix)\n", 1);
    stock().ssjob(job);
    state = 2;
    return;
  }
  stock().ssjob(job);
}

void padled_refresh(uintptr_t object) {
  // Remembered even outside Pad Mix: padled_padfx_mode and padled_ssjob need the latest object.
  refresh_object.store(object);
  stock().refresh(object);
  // The stock refresh has already run, so the PAD FX value set below is the one that stays.
  if (!padmix_refresh(object) || !stock().padfx_led) return;
  uintptr_t screen = peek_ptr(object + L::refresh_screen);
  if (!(peek_u32(screen + L::screen_state, 0) & 2)) return;
  uintptr_t track = peek_ptr(object + L::refresh_track);
  uint8_t state = 0;
  if (track) peek_bytes(&state, track + L::track_fx_state, 1);
  // An unreadable track leaves state at 0 and so gives 2.
  int value = state & 1 ? 3 : 2;
  stock().padfx_led(object, value);
  if (debug) bkn_log("padled: PAD FX LED %d (Pad Mix)\n", value);
}

// applied and reapply are plain variables, so no audio tick may run meanwhile. The table pointer
// stays, but the override and the tick do nothing until padled_use_stock is called again.
void padled_reset_for_tests() {
  pthread_mutex_lock(&mu);
  counter.store(0);
  active.store(0);
  for (auto& c : colours) c.store(0);
  pthread_mutex_unlock(&mu);
  controller.store(0);
  light_array.store(0);
  applied = 0;
  painted.store(false);
  reapply = false;
  bank_mode.store(false);
  bank_request.store(false);
  pv_request.store(false);
  sample_request.store(false);
  own_call.store(false);
  painter.store(0);
  refresh_object.store(0);
  pv_object.store(0);
  deferred.store(0);
  pv_selected.store(-1);
  play_pads.store(0);
  padfx_mode.store(0);
  inited.store(false);
}
