/*
 * Keeps the state of the pad and button lights and sends each change out as a MIDI message.
 * lights_attach builds the objects that the file-level pointers share, and the note, pad and
 * screen handlers return early until it has run. Those handlers update the hold, bank, focus or
 * screen state first and then repaint, because the painters read that state back. The pads have
 * three painters: the bank colours or bank selection, the SAMPLE colours with one focused pad, and
 * the Step Edit event marks. The screen in front, and in places the PAD BANK hold, decides which
 * one runs.
 */
#include "sim/stock/screens/lights.h"

#include <cstdlib>
#include <cstring>

#include "core/builds/layout.h"
#include "sim/stock/chop.h"

namespace {

constexpr uint32_t kPalette[4] = {0xff0000, 0x00ff00, 0x0000ff, 0xffff00};
constexpr uint32_t kBankCurrent = 0xff8000, kBankOther = 0x201000, kFader = 0x404040;
constexpr uint32_t kStepEvents = 0xcc2244, kStepEmpty = 0x101010;
constexpr float kSampleDim = 0.25f;
constexpr int kPadBank = 35;
// Buttons the stock lights while they are held.
constexpr uint8_t kHeldLights[] = {9, 12, 13, 14, 54, 55, 81, 82};  // MUTE: the light routine
constexpr int kShift = 49;

PadBankControls* controls;
PadLedController* controller;
PadLightPainter* painter;
StepEditLights* stepedit;
LightRefresh refresh;
uint8_t track_state;
SurfaceLights surface;
SurfaceMode surface_mode;


// Reads as bank 0 until lights_attach has supplied the controls and their bank.
int bank() { return controls && controls->bank ? controls->bank->index : 0; }
// The four colours repeat along the pads: bank 2, pad 5 gives 37 % 4 = 1, green. As 16 is a
// multiple of 4, a pad has the same colour in each bank.
uint32_t stock_colour(int pad) { return kPalette[(bank() * 16 + pad) % 4]; }

// Data bytes inside a system exclusive message must stay below 0x80, so each scaled 8-bit channel
// loses its lowest bit: 0xff at level 0.25 gives 63, then 31. The level must lie within 0 to 1, or
// a channel could exceed 7 bits.
void send_colour(int light, uint32_t rgb, float level) {
  auto seven = [&](int shift) { return uint8_t(int(((rgb >> shift) & 0xff) * level) >> 1); };
  const uint8_t m[12] = {0xf0, 0x47, 0x7f, 0x5c, 0x65, 0x00, 0x04, uint8_t(light), seven(16), seven(8), seven(0), 0xf7};
  midi_control_write(m, sizeof m);
}

void button_light(int n, int v) {
  const uint8_t m[3] = {0xb0, uint8_t(n), uint8_t(v)};
  midi_control_write(m, sizeof m);
}

bool shown(const char* name) {
  const char* front = screen_in_front();
  return front && !strcmp(front, name);
}

}  // namespace

// The level's float bits are copied, not converted: full red at 1.0 is 0x3f80000000ff0000.
// stock_pad_led_colour undoes this packing.
uint64_t led_word(uint32_t rgb, float level) {
  uint32_t bits;
  memcpy(&bits, &level, sizeof bits);
  return uint64_t(bits) << 32 | rgb;
}

void PadLightPainter::repaint() { stock_ppl_repaint_all(this); }

void StepEditLights::repaint() {
  // These pad numbers run across the banks, 0 to 127, unlike the 0 to 15 that
  // stock_ppl_repaint_all passes: pad 3 in bank 2 is 35.
  for (int pad = 0; pad < 16; pad++) stock_stepedit_pad_light(this, bank() * 16 + pad);
}

// The mask folds a pad number from any bank onto the 16 lights: 35 gives light 3.
extern "C" PadLight* sim_pad_light(void*, int pad) { return &controller->lights->lights[pad & 15]; }
extern "C" uint64_t sim_sample_pad_colour(PadLightPainter*, int pad) { return led_word(stock_colour(pad), kSampleDim); }
extern "C" uint64_t sim_sample_focus_colour(PadLightPainter*, int pad) { return led_word(stock_colour(pad), 1.0f); }
extern "C" uint64_t sim_stepedit_pad_colour(StepEditLights* l, int pad) {
  // The range test comes first so that a pad past 127 cannot index beyond the two words. Pad 70 is
  // bit 6 of word 1.
  bool events = pad < 128 && (l->events[pad / 64] >> (pad % 64)) & 1;
  return led_word(events ? kStepEvents : kStepEmpty, 1.0f);
}

// ---- stock functions ----

STOCK void stock_padlight_set(PadLight* light, LedColour colour) {
  light->rgb = colour.rgb;
  light->level = colour.level;
  send_colour(light->index, colour.rgb, colour.level);
}

STOCK void stock_pad_led_colour(PadLight* light, uint64_t colour) {
  LedColour c;
  memcpy(&c, &colour, sizeof c);
  stock_padlight_set(light, c);
}

STOCK uint64_t stock_make_led_colour(uint32_t from, int, uint64_t colour, float amount) {
  uint32_t rgb = 0;
  for (int shift = 0; shift < 24; shift += 8) rgb |= uint32_t(((from >> shift) & 0xff) * amount) << shift;
  return (colour & 0xffffffff00000000ull) | rgb;
}

STOCK void stock_padentry_set(PadEntry* e, float value) { e->value = value; }

// The stock's own pad colours: the bank selection while PAD BANK is down (the lit byte set), else
// the pads of the current bank (the lit byte cleared).
STOCK void stock_padbank_paint(PadLedController* c) {
  c->lit = (c->bank_mode & 1) ? (c->lit | 1) : (c->lit & ~1);
  for (int pad = 0; pad < 16; pad++) {
    uint32_t rgb = stock_colour(pad);
    // During bank selection the first eight pads stand for the eight banks, with the current one
    // brighter, and the other eight go dark.
    if (c->bank_mode & 1) rgb = pad >= 8 ? 0 : pad == bank() ? kBankCurrent : kBankOther;
    stock_padlight_set(&c->lights->lights[pad], {rgb, 1.0f});
  }
}

// PAD BANK down or up: held while down, and the bank selection on the pads.
STOCK void stock_padbank_hold(PadBankControls* controls, int down) {
  if (down) {
    controls->held |= 1;
  } else {
    controls->held &= ~1;
    controls->combination = 0;
  }
  stock_padbank_select_mode(controls->controller, down);
}

STOCK void stock_padbank_select_mode(PadLedController* c, int on) {
  // The mode bit has to change before the paint, which reads it to choose between the two
  // pictures.
  c->bank_mode = on ? (c->bank_mode | 1) : (c->bank_mode & ~1);
  stock_padbank_paint(c);
}

STOCK void stock_ppl_repaint_all(PadLightPainter* p) {
  // The SAMPLE colours replace the bank selection, so the lit bit is cleared before the pads are
  // painted.
  controller->lit &= ~1;
  for (int pad = 0; pad < 16; pad++) (pad == p->focus ? stock_ppl_paint_focus : stock_ppl_paint_pad)(p, pad);
}

STOCK void stock_sample_led_job(LedJob* job) {
  static constexpr int kValue[3] = {0, 1, 127};
  // States outside 0 to 2 are treated as off.
  button_light(6, kValue[job->state < 0 || job->state > 2 ? 0 : job->state]);
}

STOCK void stock_padfx_led_set(LightRefresh*, int value) { button_light(1, value); }

// The control port takes a blinking light as its state plus 0x40.
STOCK void stock_set_button_light(SurfaceLights*, LightCell* cell, int state, float rate) {
  // The cell keeps the plain state; the blink bit goes only into the message, so state 3 blinking
  // is sent as 67.
  cell->value = state;
  button_light(cell->number, state | (rate > 0 ? 0x40 : 0));
}

SurfaceLights* lights_surface() { return &surface; }

// The stock lights PAD BANK while it is held, SHIFT while it is held.
STOCK void stock_padbank_light(SurfaceLights* lights, SurfaceMode* mode) {
  stock_set_button_light(lights, &lights->pad_bank, mode->pad_bank & 1 ? 127 : 0, 0.0f);
}

STOCK void stock_shift_light(SurfaceLights* lights, SurfaceMode*) {
  stock_set_button_light(lights, &lights->shift, lights->bits & 1 ? 127 : 0, 0.0f);
}

STOCK void stock_light_refresh(LightRefresh* r) {
  button_light(7, r->screen && shown("MainScreen") ? 127 : 0);
  // Each refresh puts this light out, whatever stock_padfx_led_set last sent.
  button_light(1, 0);
}

// ---- what the stock does ----

void lights_attach(PadBankControls* c) {
  controls = c;
  controller = new PadLedController();
  controller->lights = new PadLightArray();
  for (int pad = 0; pad < 16; pad++) controller->lights->lights[pad].index = pad;
  c->controller = controller;
  c->bank = new PadBank();
  painter = new PadLightPainter();
  stepedit = new StepEditLights();
  refresh.track = &track_state;
  stock_padbank_paint(controller);
  send_colour(16, kFader, 1.0f);
}

// A velocity of 0 means the button was released.
void lights_on_note(int note, int velocity) {
  if (!controls) return;
  for (uint8_t n : kHeldLights)
    if (n == note) button_light(note, velocity ? 127 : 0);
  if (note == kPadBank) {
    stock_padbank_hold(controls, velocity != 0);
    surface_mode.pad_bank = velocity != 0;
    // Forgets that the hold was used, so the first pad of the next hold is noticed again.
    if (!velocity) surface.bits &= ~2;
    stock_padbank_light(&surface, &surface_mode);
  }
  if (note == kShift) {
    surface.bits = velocity ? (surface.bits | 1) : (surface.bits & ~1);
    stock_shift_light(&surface, &surface_mode);
  }
}

void lights_on_pad(int pad, int velocity) {
  if (!controls || !velocity) return;
  // Bit 1 makes this happen once per hold, on its first pad press.
  if ((controls->held & 1) && !(surface.bits & 2)) {  // the hold is used: its light says so
    surface.bits |= 2;
    stock_padbank_light(&surface, &surface_mode);
  }
  // Only pads 0 to 7 choose a bank. Pads 8 to 15 pressed during a hold go on to the SAMPLE test
  // below.
  if ((controls->held & 1) && pad < 8) {
    stock_set_pad_bank(controls->bank, pad);
  } else if (shown("SampleScreen") && !chop_lights_paint()) {
    // Reached only when chop_lights_paint returns false; otherwise the focus stays put.
    painter->focus = pad;
    stock_ppl_repaint_all(painter);
  }
}

// The shown bank changes; the pads show it (the bank selection while PAD BANK is held).
STOCK void stock_set_pad_bank(PadBank* b, int index) {
  if (!b || index < 0 || index > 7) return;
  // The index is stored before painting because the painters look the bank up again through
  // bank(). The held bank selection takes precedence over the SAMPLE and Step Edit pictures.
  b->index = index;
  if (controller->bank_mode & 1)
    stock_padbank_paint(controller);
  else if (shown("SampleScreen"))
    stock_ppl_repaint_all(painter);
  else if (stepedit->active & 1)
    stepedit->repaint();
  else
    stock_padbank_paint(controller);
}

// Bit p % 64 of word p / 64 marks pad p. The words are stored even while Step Edit is hidden, so
// its next repaint is up to date; an unchanged set sends no messages.
void lights_stepedit_pads(const uint64_t pads[2]) {
  if (!stepedit) return;
  bool changed = stepedit->events[0] != pads[0] || stepedit->events[1] != pads[1];
  stepedit->events[0] = pads[0];
  stepedit->events[1] = pads[1];
  if (changed && (stepedit->active & 1)) stepedit->repaint();
}

int lights_bank() { return bank(); }
PadLedController* lights_controller() { return controller; }
bool lights_bank_held() { return controls && (controls->held & 1); }

// The focus is kept within a bank, so changing the bank also moves this result: focus 5 in bank 2
// is pad 37. Before lights_attach it is 0.
int lights_focus_pad() { return painter ? bank() * 16 + painter->focus : 0; }

// The picture is chosen from the screen reported in front, not from the argument, which only feeds
// the light refresh. The front screen must therefore already be the new one when this is called.
void lights_screen_changed(StockScreen* screen) {
  if (!controls) return;
  refresh.screen = screen;
  stock_light_refresh(&refresh);
  LedJob job{shown("SampleScreen") || shown("PadMixScreen") ? 2 : 0};
  stock_sample_led_job(&job);
  // Set before the choice below, and read later by stock_set_pad_bank and lights_stepedit_pads to
  // decide whether they repaint Step Edit.
  stepedit->active = shown("StepEditScreen");
  if (shown("SampleScreen"))
    stock_ppl_repaint_all(painter);
  else if (stepedit->active)
    stepedit->repaint();
  else
    stock_padbank_paint(controller);
}

// The classes must match the layout the library was built for.
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
namespace L = stock_layout;
static_assert(offsetof(PadLedController, bank_mode) == L::ledctl_bank_mode && offsetof(PadLedController, lit) == L::ledctl_lit &&
              offsetof(PadLedController, lights) == L::ledctl_lights &&
              offsetof(PadLedController, entries) == L::ledctl_entries && sizeof(PadEntry) == L::pad_stride &&
              sizeof(PadLight) == L::pad_stride && offsetof(PadLightArray, lights) == L::lights_first);
#ifdef VAZ_STOCK_130
static_assert(offsetof(PadLight, pad) == L::stand_in.padlight_pad);
#else
// In this build PadLight has no pad field, so the layout must give 0 for it.
static_assert(L::stand_in.padlight_pad == 0);
#endif
static_assert(offsetof(StepEditLights, active) == L::pvlights_active && offsetof(StepEditLights, events) == L::pvlights_events);
static_assert(offsetof(SurfaceLights, bits) == L::surface_bits && offsetof(SurfaceLights, pad_bank) == L::surface_pad_bank &&
              offsetof(SurfaceMode, pad_bank) == L::surface_mode_pad_bank);
static_assert(offsetof(LedJob, state) == L::ledjob_state && offsetof(LightRefresh, screen) == L::refresh_screen &&
              offsetof(LightRefresh, track) == L::refresh_track);
