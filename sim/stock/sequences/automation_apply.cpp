// Automation applied during playback, one event at a time, and the automation states a program
// and its pad instruments keep per parameter. The stand-in keeps a state and does nothing else
// with it: what the stock does with each value is not known.
#include "sim/stock/sequences/automation_apply.h"

#include <cstdio>
#include <cstring>

#include "core/builds/layout.h"
#include "sim/stock/commands.h"
#include "sim/stock/tracks/mutes.h"

namespace {

constexpr int kNoteKind = 3, kPointKind = 2, kProgramTarget = 257;
constexpr int kStateMost = 2, kParamMost = 1199;

}  // namespace

STOCK void stock_apply_automation_event(StockProgram* program, StockClip*, const StockEvent* event) {
  if (!program || !event || event->kind != kPointKind) return;
  if (event->target == kProgramTarget) {
    stock_apply_param(program, kProgramTarget, event->param, event->value);
    return;
  }
  for (int pad = 0; pad < 128; pad++)
    if (program->pad_notes[pad] == event->target) stock_apply_param(program, pad, event->param, event->value);
}

STOCK void stock_set_automation_state(StockProgram* program, int which, int param, int state) {
  if (!program || param < 0 || param > kParamMost || state < 0 || state > kStateMost) return;
  StockAutomationStates* states = &program->automation;
  if (which > 0) {
    if (!program->pads_begin || which > program->pads_end - program->pads_begin) return;
    states = &program->pads_begin[which - 1]->automation;
  }
  if (states->size() <= size_t(param)) states->resize(size_t(param) + 1);
  (*states)[size_t(param)] = uint8_t(state);
}

namespace {

// "apply-automation S T": test hook until the running transport applies its lanes: each
// parameter event of track T's list in sequence S (from 1), in tick order, through the stock
// apply on the UI thread: "apply-automation applied=N".
int apply_command(const char* args) {
  static int s, t, applied;
  if (sscanf(args, "%d %d", &s, &t) != 2) return 0;
  ui_run([](void*) {
    applied = 0;
    StockClip* list = list_of(s, t);
    StockProject* p = stock_app().project;
    if (!list || !p) return;
    for (const StockEvent& e : list->events)
      if (e.kind != kNoteKind) {
        stock_apply_automation_event(p->tracks[size_t(t - 1)]->program, list, &e);
        applied++;
      }
  }, nullptr);
  printf("apply-automation applied=%d\n", applied);
  return 1;
}

// "automation-state T": track T's program's states of parameter 7 and its pad 0's of 518:
// "automation-state T program=N state7=S pad0=N state518=S" (-1: none set).
int state_command(const char* args) {
  static int t;
  static char line[160];
  if (sscanf(args, "%d", &t) != 1) return 0;
  ui_run([](void*) {
    StockProject* p = stock_app().project;
    StockProgram* program = p && t >= 1 && t <= int(p->tracks.size()) ? p->tracks[size_t(t - 1)]->program : nullptr;
    if (!program) {
      snprintf(line, sizeof line, "error: automation-state: no program");
      return;
    }
    const StockAutomationStates& a = program->automation;
    const StockAutomationStates* pad = program->pads_begin ? &program->pads_begin[0]->automation : nullptr;
    snprintf(line, sizeof line, "automation-state %d program=%zu state7=%d pad0=%zu state518=%d", t, a.size(),
             a.size() > 7 ? a[7] : -1, pad ? pad->size() : 0, pad && pad->size() > 518 ? (*pad)[518] : -1);
  }, nullptr);
  printf("%s\n", line);
  return 1;
}

}  // namespace

const sim_command automation_apply_commands[] = {
    {"apply-automation", apply_command}, {"automation-state", state_command}, {nullptr, nullptr}};

#pragma GCC diagnostic ignored "-Winvalid-offsetof"
namespace L = stock_layout;
static_assert(offsetof(StockProgram, automation) == L::stand_in.program_bus + L::bus_fields_size &&
              offsetof(StockPadInstrument, automation) == L::instr_autostates && sizeof(StockAutomationStates) == 24);
