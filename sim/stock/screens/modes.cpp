// The stock PAD FX mode manager: one object for the base mode, the top mode and the sub-screens
// over the top layer. Switching or opening a mode shows its screen; a screen the stock shows by
// itself (SAMPLE, SEQ) moves the base mode with it.
#include "sim/stock/screens/modes.h"

#include <cstdio>
#include <cstring>

#include "core/builds/layout.h"
#include "sim/stock/commands.h"
#include "sim/stock/mixer/padfx.h"
#include "sim/stock/objects.h"
#include "sim/stock/sequences/seq_pads.h"
#include "sim/stock/tracks/names.h"

namespace {

constexpr int kModeSeq = 8362;  // the main SEQ screen
constexpr int kPadFxButton = 1, kShift = 49;

struct mode_screen {
  int mode;
  const char* screen;
  bool top;
};
constexpr mode_screen kScreens[] = {
    {kModeCompressor, "CompressorScreen", false}, {kModeFxSelect, "InsertEffectScreen", false},
    {kModePadFx, "PadFxScreen", false},           {kModeSample, "SampleScreen", false},
    {kModeSampleRecord, "SampleRecordScreen", false}, {kModeStepEdit, "StepEditScreen", false},
    {kModeSeq, "MainScreen", false},              {kTopFlexBeat, "FlexBeatScreen", true},
    {kTopInputConfig, "InputConfigScreen", true},
};

const mode_screen* by_mode(int mode) {
  for (const mode_screen& s : kScreens)
    if (s.mode == mode) return &s;
  return nullptr;
}
const mode_screen* by_screen(const char* name) {
  for (const mode_screen& s : kScreens)
    if (name && !strcmp(s.screen, name)) return &s;
  return nullptr;
}

ShiftHolder shift{};

void show(int mode) {
  if (const mode_screen* s = by_mode(mode)) screen_go(s->screen);
}

PadFxScreen* padfx_screen() { return static_cast<PadFxScreen*>(stock_object("PadFxScreen")); }

// "mode N": the stock switches to mode N (8363 and 8364 are REC on SEQ); without N, which is on:
// "mode BASE base BASE top TOP".
int mode_command(const char* args) {
  static int n;
  if (sscanf(args, "%d", &n) == 1) ui_run([](void*) { stock_switch_mode(mode_manager(), n); }, nullptr);
  ModeManager* m = mode_manager();
  printf("mode %d base %d top %d\n", m->base, m->base, m->top);
  return 1;
}

// "latch on|off": the stock Pad FX screen's latch flag; without an argument, what it is.
int latch_command(const char* args) {
  PadFxScreen* s = padfx_screen();
  if (!s) {
    printf("error: no Pad FX screen yet\n");
    return 1;
  }
  char how[8] = "";
  if (sscanf(args, "%7s", how) == 1) {
    if (strcmp(how, "on") && strcmp(how, "off")) return 0;
    s->latch = !strcmp(how, "on");
  }
  printf("latch %s\n", s->latch ? "on" : "off");
  return 1;
}

}  // namespace

ModeManager* mode_manager() {
  static ModeManager m{kModeSample, kTopLayer, 0, 0, {}, names_save_mode()};
  return &m;
}
ModeManager* screen_manager() { return mode_manager(); }
ShiftHolder* shift_holder() { return &shift; }

STOCK void stock_switch_mode(ModeManager* m, int mode) {
  if (m->base == kModePadFx && mode != kModePadFx) padfx_mode_left();
  m->base = mode;
  m->top = kTopLayer;
  show(mode);
  seq_pads_on_mode(mode);
}

// SAMPLE without SHIFT: the Sample screen, whose mode the base follows.
STOCK void stock_sample_button_plain(ModeManager*) { screen_go("SampleScreen"); }

// A top mode opens over the base; any other mode becomes the base. 12540 is the name entry.
STOCK void stock_open_subscreen(ModeManager* m, int id) {
  if (id == kNameEntryId) return names_entry_open(m);
  const mode_screen* s = by_mode(id);
  if (s && s->top) {
    m->top = id;
    show(id);
    return;
  }
  if (s) return stock_switch_mode(m, id);
  if (m->depth < 8) m->open[m->depth++] = id;
}

// The stock's PAD FX toggles its Pad FX screen.
STOCK void stock_padfx_button(AC50ControlSurfaceBehaviour* b, int state) {
  trace_line(state & 1 ? "padfx-button 1\n" : "padfx-button 0\n");
  if (!(state & 1) || !b || !b->modes) return;
  ModeManager* m = b->modes;
  bool shown = m->top == kModePadFx || (m->top == kTopLayer && m->base == kModePadFx);
  if (shown) stock_switch_mode(m, kModeSample);
  else stock_open_subscreen(m, kModePadFx);
}

void modes_front_changed(const char* name) {
  const mode_screen* s = by_screen(name);
  if (!s) return;
  ModeManager* m = mode_manager();
  if (s->top) {
    m->top = s->mode;
    return;
  }
  if (m->base == kModePadFx && s->mode != kModePadFx) padfx_mode_left();
  m->base = s->mode;
  m->top = kTopLayer;
}

void modes_on_note(int note, int velocity) {
  if (note == kShift) shift.bits = velocity ? 1 : 0;
  if (note != kPadFxButton) return;
  auto* b = static_cast<AC50ControlSurfaceBehaviour*>(stock_object("AC50ControlSurfaceBehaviour"));
  stock_padfx_button(b, velocity ? 1 : 0);
}

// The effective mode of the screen in front: the top mode, or the base under the top layer; 0
// when the screen in front is not that mode's.
int modes_front_mode() {
  ModeManager* m = mode_manager();
  int mode = m->top == kTopLayer ? m->base : m->top;
  const mode_screen* s = by_mode(mode);
  const char* front = screen_in_front();
  return s && front && !strcmp(front, s->screen) ? mode : 0;
}

const sim_command mode_commands[] = {{"mode", mode_command}, {"latch", latch_command}, {nullptr, nullptr}};

#pragma GCC diagnostic ignored "-Winvalid-offsetof"
namespace L = stock_layout;
static_assert(offsetof(ModeManager, base) == L::modes_current && offsetof(ModeManager, top) == L::modes_top &&
              offsetof(ModeManager, depth) == L::mgr_depth && offsetof(ModeManager, open) == L::mgr_open &&
              offsetof(ShiftHolder, bits) == L::shift_bits && offsetof(PadFxScreen, latch) == L::padfx_latch);
