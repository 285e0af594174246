// The fader and Note Repeat responders. Outside Step Edit the fader responder takes the fader and
// applies the FADER menu's mapping through the mapping's vtable slot (the plain routine; the
// recording one stays unused by the stock); when Step Edit opens the stock's switch hands the
// fader to the step-fader responder instead. Kit Volume writes the kit's level, not a track's.
#include "sim/stock/screens/responders.h"

#include <cstdio>
#include <cstring>

#include "core/builds/layout.h"
#include "sim/stock/commands.h"
#include "sim/stock/project/project.h"
#include "sim/stock/screens/fader_menu.h"
#include "sim/stock/screens/modes.h"

// Turns fader movement into level writes or trace lines, and keeps the fader's two possible
// receivers and the Note Repeat cell in step with the screen in front. A controller message is
// posted to the UI, where apply picks the receiver whose component is on. Changes of front screen
// flip that pair through stock_stepedit_switch. The "responders" command reads the same state
// through ui_run.
extern "C" __attribute__((used)) const void* const stock_fader_map_vtable[1] = {
    reinterpret_cast<const void*>(stock_fader_map_plain)};

namespace {

constexpr int kFader = 20, kKitVolume = 6, kTrackTarget = 0x100, kProgramTarget = 0x101;
const char* const kMappingNames[8] = {"Pitch",     "Filter",     "Resonance",  "Pan",
                                     "Pad Level", "Pad FX Mix", "Kit Volume", ""};

struct FaderMapping {
  const void* const* vtable = stock_fader_map_vtable;
};
FaderMapping mapping;
StockSwitchCell note_repeat;
float kit_volume = 1.0f;
int recorded;
bool top_was_front;

AC50FaderResponder* fader() { return static_cast<AC50FaderResponder*>(stock_object("AC50FaderResponder")); }

// Builds the switch and its step-fader responder once, on first use, and keeps them for the life
// of the process. The fader responder is looked up again on each call until it exists, so callers
// must accept a null fader, while step_fader is always set.
StepEditFaderSwitch* fader_switch() {
  static StepEditFaderSwitch* made = [] {
    auto* s = new StepEditFaderSwitch();
    auto* step = new StepFaderResponder();
    step->owner = fader_section();
    step->flags = stock_layout::fader_active_bit;
    s->step_fader = step;
    return s;
  }();
  if (!made->fader) made->fader = fader();
  return made;
}

// The argument is the controller value itself, not an address: 0 to 127 becomes 0.0 to 1.0, so 64
// gives about 0.504. The fader responder is tried first; with both receivers off the movement is
// dropped.
void apply(void* moved) {
  const float position = float(reinterpret_cast<intptr_t>(moved)) / 127.0f;
  StepEditFaderSwitch* s = fader_switch();
  if (s->fader && s->fader->component.value) {
#ifdef VAZ_STOCK_130
    stock_fader_map_plain(&mapping, s->fader->menu, position);
#else
    using apply_fn = void (*)(void*, FaderMenu*, float);
    // The slot is a byte offset, so dividing by 8 gives the index of a 64-bit pointer. The table
    // has one entry, so that index must come to 0.
    reinterpret_cast<apply_fn>(mapping.vtable[stock_layout::fmap_apply_slot / 8])(&mapping, s->fader->menu, position);
#endif
  } else if (s->step_fader->component.value) {
    char line[40];
    snprintf(line, sizeof line, "step-fader %.3f\n", double(position));
    trace_line(line);
  }
}

// "responders": which responders are on, the fader's label and the levels it writes.
int responders_command(const char*) {
  // Static because the lambda captures nothing, which leaves it no other way to hand its text
  // back.
  static char line[200];
  ui_run([](void*) {
    StepEditFaderSwitch* s = fader_switch();
    char text[32];
    const char* label = responders_fader_label(text, sizeof text);
    int n = snprintf(line, sizeof line, "responders fader=%d step-fader=%d note-repeat=%d label=%s kit=%.3f recorded=%d",
                     s->fader ? s->fader->component.value : -1, s->step_fader->component.value, note_repeat.value,
                     label ? label : "-", double(kit_volume), recorded);
#ifdef VAZ_STOCK_130
    snprintf(line + n, sizeof line - size_t(n), " level=%.3f", double(stock_fader_kit_level(stock_app().project)));
#else
    (void)n;
#endif
  }, nullptr);
  printf("%s\n", line);
  return 1;
}

}  // namespace

void responders_on_front(const char* screen) {
  static bool step_edit_front;
  bool step_edit = screen && !strcmp(screen, "StepEditScreen");
  // Switches only when Step Edit comes or goes; moving between two other screens leaves both
  // responders as they are.
  if (step_edit != step_edit_front) stock_stepedit_switch(fader_switch(), step_edit ? 1 : 0);
  step_edit_front = step_edit;
  ModeManager* m = mode_manager();
  bool top = m->top != kTopLayer;
  // Nothing is evaluated while a top mode is open. The first change after it closes takes the
  // top-mode routine, later ones the base-mode routine. The mode manager must already describe the
  // new screen when this runs.
  if (!top) top_was_front ? stock_nr_top_mode(&note_repeat, m->base) : stock_nr_base_mode(&note_repeat, m->base);
  top_was_front = top;
}

void responders_on_cc(int controller, int value) {
  if (controller != kFader) return;
  ui_post(apply, reinterpret_cast<void*>(intptr_t(value)));
}

const char* responders_fader_label(char* out, size_t size) {
  StepEditFaderSwitch* s = fader_switch();
  if (!s->fader || !s->fader->component.value || !s->fader->menu) return nullptr;
  StockString text;
  stock_fader_mapping_label(s->fader->menu, &text);
  snprintf(out, size, "%s", text.data ? text.data : "");
  stock_string_free(&text);
  return out;
}

// Only bit 0 of flags counts. The two responders get opposite states, so one movement is not meant
// for both.
STOCK void stock_stepedit_switch(StepEditFaderSwitch* s, int flags) {
  const int open = flags & 1;
  if (s->fader) stock_responder_enable(&s->fader->component, !open);
  stock_responder_enable(&s->step_fader->component, open);
  trace_line(open ? "stepedit-switch 1\n" : "stepedit-switch 0\n");
}

STOCK void stock_fader_map_plain(void*, FaderMenu* menu, float position) {
  if (menu && menu->mapping == kKitVolume) {
    stock_fader_kit_volume(stock_app().project, position);
    return;
  }
  char line[48];
  snprintf(line, sizeof line, "fader-map %d %.3f\n", menu ? menu->mapping : -1, double(position));
  trace_line(line);
}

STOCK void stock_fader_map_record(void* self, FaderMenu* menu, float position) {
  stock_fader_map_plain(self, menu, position);
  recorded++;
  trace_line("fader-record\n");
}

// Two pairs store a level: target 0x100 with scope 1, and 0x101 with scope 0 when a current
// program exists. Any other combination is only traced.
STOCK void stock_fader_volume_write(StockProject* project, void*, void*, int scope, int target, float position) {
  char line[64];
  snprintf(line, sizeof line, "fader-volume target=0x%x scope=%d %.3f\n", target, scope, double(position));
  trace_line(line);
  if (target == kTrackTarget && scope == 1) kit_volume = position;
  if (target == kProgramTarget && scope == 0 && project && project->current && project->current->program) {
    StockProgram* p = project->current->program;
    owner_set_volume(&p->owner.gain, &p->owner.volume, position);
  }
}

#ifdef VAZ_STOCK_130
STOCK float stock_fader_volume_read(StockProject* project, void*, void*, int, int target) {
  if (target == kProgramTarget)
    return project && project->current && project->current->program ? project->current->program->owner.volume : 0;
  return kit_volume;
}
#endif

// The mask keeps the index within the eight names, so a mapping of 9 reads entry 1, "Filter". The
// caller frees the string.
STOCK void stock_fader_mapping_label(FaderMenu* menu, StockString* out) {
  stock_string_make(out, kMappingNames[menu->mapping & 7]);
  asm volatile("" ::: "memory");  // a call, not a tail jump: the label's call site stays a BL
}

const sim_command responder_commands[] = {{"responders", responders_command}, {nullptr, nullptr}};

#pragma GCC diagnostic ignored "-Winvalid-offsetof"
namespace L = stock_layout;
// The cell's value must stay at offset 0, so that the cell's address is also the value's address.
static_assert(offsetof(StepEditFaderSwitch, fader) == L::fswitch_fader &&
              offsetof(StepEditFaderSwitch, step_fader) == L::fswitch_step_fader &&
              offsetof(StockSwitchCell, value) == 0);
