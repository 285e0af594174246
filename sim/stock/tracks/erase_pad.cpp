#include "sim/stock/tracks/erase_pad.h"

#include <cstring>

#include "core/builds/layout.h"
#include "sim/stock/project/project.h"
#include "sim/stock/project/undo.h"
#include "sim/stock/screens/lights.h"
#include "sim/stock/screens/modes.h"
#include "sim/stock/sequences/step_edit.h"
#include "sim/stock/tracks/mutes.h"
#include "sim/stock/tracks/names.h"
#include "sim/stock/tracks/pad_mute.h"

namespace {

constexpr int kErase = 9;
ErasePadHandler handler{kSampleMode, 0, 0, 0, nullptr, command_manager()};
bool erase_down;  // ERASE held, on the parser thread

// A pad's sample erased, as a stock command: Undo gives it back.
struct ErasePadCommand : StockCommand {
  StockProgram* program;
  int32_t pad;
  bool had;
};

// The handler's screen: the pad-mute sub-screen, else the mode manager's mode when its screen is
// in front.
int mode_now() {
  if (pad_mute_shown()) return kPadMuteScreen;
  int mode = modes_front_mode();
  return mode == kSampleMode || mode == kSampleRecordMode ? mode : 0;
}

}  // namespace

STOCK uint64_t stock_erasepad_perform(ErasePadCommand* c) { return pad_sample_put(c->program->pads_begin[c->pad], false), 0; }
STOCK uint64_t stock_erasepad_undo(ErasePadCommand* c) { return pad_sample_put(c->program->pads_begin[c->pad], c->had), 0; }
STOCK uint64_t stock_erasepad_dtord(ErasePadCommand* c) { return delete c, 0; }

// The mode a handler serves: its screen, or the main mode under a top layer.
STOCK int stock_erase_handler_mode(const ErasePadHandler* h) {
  return h->screen_id == kTopLayer ? h->main_mode : h->screen_id;
}

// The body of `stock_erase_pad` (erase_pad.S): erases the pad of the current track's program
// when the handler's mode is the one that erases.
STOCK void stock_erase_pad_in_mode(const ErasePadArgs* a, int pad, int mode, int, int, int erasing_mode) {
  static const void* const vtable[] = {reinterpret_cast<const void*>(stock_erasepad_perform),
                                       reinterpret_cast<const void*>(stock_erasepad_undo), nullptr,
                                       reinterpret_cast<const void*>(stock_erasepad_dtord), nullptr};
  StockTrack* t = stock_app().project->current;
  if (!t || !t->program || mode != erasing_mode || pad < 0 || pad >= int(t->program->pads_end - t->program->pads_begin))
    return;
  auto* c = new ErasePadCommand{};
  c->vtable = vtable;
  c->refs = 1;
  c->program = t->program;
  c->pad = pad;
  c->had = t->program->pads_begin[pad]->sample;
  stock_submit_command(a->handler->manager, c, nullptr);
  command_release(c);
}

// The stock erases at once, on the UI thread.
STOCK void stock_erase_pad_press(ErasePadHandler* h, int pad, float velocity) {
  if (velocity <= 0 || !(h->erase & 1)) return;
  static ErasePadArgs args;
  args = {h, pad, 0};
  StockClosure c{};
  c.manager = [](void*, const void*, int) { return 0; };
  c.invoker = [](void*) { stock_erase_pad(&args); };
  stock_post_to_ui(&c);
}

// The handler's own ERASE flag belongs to the Sample screen: ERASE pressed elsewhere does not set
// it, though the handler still gets the pads pressed while ERASE is down.
void erase_on_note(int note, int velocity) {
  if (note != kErase) return;
  erase_down = velocity != 0;
  handler.erase = erase_down && mode_now() == kSampleMode ? 1 : 0;
}

bool erase_on_pad(int pad, int velocity) {
  if (!erase_down) return false;
  const char* front = screen_in_front();
  if (front && !strcmp(front, "StepEditScreen")) {
    stepedit_erase_pad(pad);
    return true;
  }
  auto* s = static_cast<Sequencer*>(stock_object("Sequencer"));
  handler.transport = s ? s->transport : nullptr;
  handler.screen_id = mode_now();
  stock_erase_pad_press(&handler, lights_bank() * 16 + pad, float(velocity) / 127.0f);
  return true;
}

#pragma GCC diagnostic ignored "-Winvalid-offsetof"
namespace L = stock_layout;
static_assert(offsetof(ErasePadHandler, screen_id) == L::erh_screen_id && offsetof(ErasePadHandler, main_mode) == L::erh_main_mode &&
              offsetof(ErasePadHandler, erase) == L::erh_erase && offsetof(ErasePadHandler, transport) == L::erh_transport &&
              offsetof(ErasePadHandler, manager) == L::erh_manager);
