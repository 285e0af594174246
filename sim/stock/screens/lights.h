// The stock pad and button lights: the pad LED controller of PadBankControls with its 16 pad
// entries and lights, the PAD BANK painter and bank-select mode, the SAMPLE-mode pad painter,
// the Step Edit (Pad View) pad lighting, the SAMPLE LED job and the light refresh. Every light
// leaves as MIDI on the control port.
#pragma once
#include <cstdint>

#include "sim/stock/objects.h"
#include "sim/stock/stock.h"

// {u32 0xRRGGBB, f32 level}, as the stock passes a light colour in one register.
struct LedColour {
  uint32_t rgb;
  float level;
};

struct PadLight {
  int32_t index;  // the light number on the control port, 0..15
  uint32_t rgb;
  float level;
#ifdef VAZ_STOCK_130
  int32_t pad;  // the pad the light shows, noted by the paint before the colour call
  uint8_t rest[280];
#else
  uint8_t rest[284];
#endif
};
static_assert(sizeof(PadLight) == 296);
struct PadLightArray {
  uint8_t head[32];
  PadLight lights[16];
};
struct PadEntry {
  float value;
  uint8_t rest[292];
};
static_assert(sizeof(PadEntry) == 296);
struct PadLedController {
  uint8_t bank_mode = 0;  // bit 0: the bank selection is on the pads
  uint8_t lit = 0;        // bit 0: the bank selection or the library's colours are on the pads
  uint8_t pad[6] = {};
  PadLightArray* lights = nullptr;
  PadEntry entries[16] = {};
};

// The SAMPLE-mode pad painter and the Step Edit pad lighting: repaint is their virtual method
// at +32.
struct PadLightPainter : StockObject {
  virtual void paint_one(int) {}
  virtual void repaint();
  int32_t focus = 0;  // the Sample screen's pad
};
struct StepEditLights : StockObject {
  virtual void paint_one(int) {}
  virtual void repaint();
  uint32_t active = 0;      // bit 0: lights the pads (Step Edit shown)
  uint32_t reserved = 0;
  uint64_t events[2] = {};  // pads with events
};
struct LedJob {
  int32_t state;  // the SAMPLE light: 0 off, 1 dim, 2 lit
};
struct LightRefresh {
  StockScreen* screen;  // the screen whose lights are refreshed
  uint8_t* track;       // the current track's state byte
};

// The surface's button lights: a light cell per button, the light state (bit 0 SHIFT held, bit 1
// a pad pressed during a PAD BANK hold) and the mode object (PAD BANK held).
struct LightCell {
  int32_t number;  // the button's light
  int32_t value;
};
struct SurfaceLights {
  uint8_t bits = 0;
  uint8_t pad[7] = {};
  LightCell pad_bank{35, 0};
  LightCell shift{49, 0};
  LightCell mute{43, 0};
};
struct SurfaceMode {
  uint8_t pad_bank = 0;  // bit 0
};
// A button light in a state (0 off .. 3), blinking at `rate` Hz when above 0.
STOCK void stock_set_button_light(SurfaceLights* lights, LightCell* cell, int state, float rate);
SurfaceLights* lights_surface();
STOCK void stock_padbank_light(SurfaceLights* lights, SurfaceMode* mode);
STOCK void stock_shift_light(SurfaceLights* lights, SurfaceMode* mode);

STOCK void stock_padlight_set(PadLight* light, LedColour colour);
STOCK void stock_padbank_paint(PadLedController* c);
STOCK void stock_padbank_hold(PadBankControls* controls, int down);
STOCK void stock_padbank_select_mode(PadLedController* c, int on);
STOCK void stock_padentry_set(PadEntry* e, float value);
STOCK void stock_pad_led_colour(PadLight* light, uint64_t colour);
STOCK uint64_t stock_make_led_colour(uint32_t from, int pad, uint64_t colour, float amount);
STOCK void stock_ppl_repaint_all(PadLightPainter* p);
STOCK void stock_sample_led_job(LedJob* job);
STOCK void stock_light_refresh(LightRefresh* r);
STOCK void stock_padfx_led_set(LightRefresh* r, int value);
// Per-pad paints (pad_paint.S): the pad stays in x20 across the colour call. Stock 1.3.0's
// note it in the light instead.
extern "C" void stock_ppl_paint_pad(PadLightPainter* p, int pad);
extern "C" void stock_ppl_paint_focus(PadLightPainter* p, int pad);
extern "C" void stock_stepedit_pad_light(StepEditLights* l, int pad);

// The stock side: built with PadBankControls; told of buttons, pads and screen changes.
void lights_attach(PadBankControls* controls);
void lights_on_note(int note, int velocity);
void lights_on_pad(int pad, int velocity);
void lights_screen_changed(StockScreen* screen);
int lights_bank();       // the current pad bank, 0..7
PadLedController* lights_controller();
extern "C" PadLight* sim_pad_light(void*, int pad);
// A colour as the stock passes it in one register: the level's bits over the RGB word.
uint64_t led_word(uint32_t rgb, float level);
bool lights_bank_held();  // PAD BANK is held
int lights_focus_pad();  // the Sample screen's pad, 0..127 (bank x 16 + pad)
// The shown pad bank 0..7 (the bank object of PadBankControls); the pads show it.
STOCK void stock_set_pad_bank(PadBank* bank, int index);
// The pads with steps, which the Step Edit pad lighting marks (repainted when it shows).
void lights_stepedit_pads(const uint64_t pads[2]);
