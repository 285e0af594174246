/*
 * Holding the Erase note turns pad hits into undoable erasures of a pad's sample flag. Note events
 * set or clear a bit in one shared handler. While it is set, a pad hit refreshes that handler's
 * transport and screen mode, then posts the work to the UI thread, where the pad is checked and a
 * command is submitted to the command manager.
 */
#include "erase_pad.h"

#include <cstring>

#include "core/builds/layout.h"
#include "lights.h"
#include "mutes.h"
#include "pad_mute.h"
#include "project.h"
#include "undo.h"

namespace {

constexpr int kErase = 9;
ErasePadHandler handler{kSampleMode, 0, 0, 0, nullptr, command_manager()};

// A pad's sample erased, as a stock command: Undo gives it back.
struct ErasePadCommand : StockCommand {
  StockProgram* program;
  int32_t pad;
  // The flag as it stood before the erase; undo restores this, so a pad that was already empty
  // stays empty.
  bool had;
};

// Pad mute is tested first, so it wins even when the Sample screen is in front.
int mode_now() {
  if (pad_mute_shown()) return kPadMuteScreen;
  const char* front = screen_in_front();
  if (front && !strcmp(front, "SampleScreen")) return kSampleMode;
  if (front && !strcmp(front, "SampleRecordScreen")) return kSampleRecordMode;
  return 0;
}

}  // namespace

STOCK uint64_t stock_erasepad_perform(ErasePadCommand* c) { return c->program->pads_begin[c->pad]->sample = false, 0; }
STOCK uint64_t stock_erasepad_undo(ErasePadCommand* c) { return c->program->pads_begin[c->pad]->sample = c->had, 0; }
STOCK uint64_t stock_erasepad_dtord(ErasePadCommand* c) { return delete c, 0; }

// Erases the pad of the current track's program; only for the Sample screen's mode.
STOCK void stock_erase_pad(const ErasePadArgs* a) {
  static const void* const vtable[] = {reinterpret_cast<const void*>(stock_erasepad_perform),
                                       reinterpret_cast<const void*>(stock_erasepad_undo), nullptr,
                                       reinterpret_cast<const void*>(stock_erasepad_dtord), nullptr};
  StockTrack* t = stock_app().project->current;
  // Screen id 12416 defers to main_mode; any other id is itself the mode.
  int mode = a->handler->screen_id == 12416 ? a->handler->main_mode : a->handler->screen_id;
  if (!t || !t->program || mode != kSampleMode || a->pad < 0 || a->pad >= int(t->program->pads_end - t->program->pads_begin))
    return;
  auto* c = new ErasePadCommand{};
  c->vtable = vtable;
  // This function's own reference, given up by command_release once the command has been
  // submitted.
  c->refs = 1;
  c->program = t->program;
  c->pad = a->pad;
  c->had = t->program->pads_begin[a->pad]->sample;
  stock_submit_command(a->handler->manager, c, nullptr);
  command_release(c);
}

// The stock erases at once, on the UI thread.
STOCK void stock_erase_pad_press(ErasePadHandler* h, int pad, float velocity) {
  if (velocity <= 0 || !(h->erase & 1)) return;
  // Static because the invoker captures nothing and may run after this function has returned.
  static ErasePadArgs args;
  args = {h, pad, 0};
  StockClosure c{};
  c.manager = [](void*, const void*, int) { return 0; };
  c.invoker = [](void*) { stock_erase_pad(&args); };
  stock_post_to_ui(&c);
}

void erase_on_note(int note, int velocity) {
  if (note == kErase) handler.erase = velocity ? 1 : 0;
}

// True means Erase took the hit, even a velocity 0 release that erases nothing. In bank 2, pad 5
// becomes program pad 2 * 16 + 5 = 37.
bool erase_on_pad(int pad, int velocity) {
  if (!(handler.erase & 1)) return false;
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
