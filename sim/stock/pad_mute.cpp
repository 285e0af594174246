// The stock pad-mute screen: MUTE + pad opens it and toggles the pad's mute through the
// pad-parameter setter, on the control parser's thread; SEQ or SAMPLE leaves it.
#include "pad_mute.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "commands.h"
#include "lights.h"

namespace {

constexpr int kMute = 43, kSample = 6, kSeq = 7;

std::atomic<bool> mute_held, shown;
PadMuteHandler handler;

StockProgram* current_drum_program() {
  StockProject* p = stock_app().project;
  StockProgram* g = p && p->current ? p->current->program : nullptr;
  return g && g->pads_begin ? g : nullptr;
}

// "pad-mutes [N]": whether the pad-mute screen shows, and the muted pads (from 1) of track N's
// drum program (default the current track's).
int pad_mutes_command(const char* args) {
  static int n;
  static std::string muted;
  n = 0;
  if (*args && sscanf(args, "%d", &n) != 1) return 0;
  ui_run([](void*) {
    StockProject* p = stock_app().project;
    StockProgram* g = n >= 1 && n <= int(p->tracks.size()) ? p->tracks[size_t(n - 1)]->program : current_drum_program();
    muted.clear();
    for (int pad = 0; g && g->pads_begin && pad < int(g->pads_end - g->pads_begin); pad++)
      if (g->pads_begin[pad]->params->value[kPadMuteParam] > 0.5f) muted += (muted.empty() ? "" : ",") + std::to_string(pad + 1);
  }, nullptr);
  printf("pad-mutes screen=%d muted=%s\n", shown.load() ? 1 : 0, muted.empty() ? "-" : muted.c_str());
  return 1;
}

}  // namespace

STOCK void stock_pad_param_set(StockPadInstrument* instrument, int id, float value) {
  if (instrument && id >= 0 && id < kPadParams)
    __atomic_store(&instrument->params->value[id], &value, __ATOMIC_RELEASE);
}

STOCK void stock_mute_pad_press(PadMuteHandler* h, int pad, float velocity) {
  StockProgram* g = h->program;
  if (velocity <= 0 || !g || pad < 0 || pad >= int(g->pads_end - g->pads_begin)) return;
  StockPadInstrument* instrument = g->pads_begin[pad];
  stock_pad_param_set(instrument, kPadMuteParam, instrument->params->value[kPadMuteParam] > 0.5f ? 0.0f : 1.0f);
}

bool pad_mute_shown() { return shown.load(); }

void pad_mute_on_note(int note, int velocity) {
  if (note == kMute) mute_held = velocity != 0;
  if ((note == kSample || note == kSeq) && velocity) shown = false;
}

bool pad_mute_on_pad(int pad, int velocity) {
  if (!mute_held.load() && !shown.load()) return false;
  shown = true;
  handler.program = current_drum_program();
  handler.bank = lights_bank();
  stock_mute_pad_press(&handler, handler.bank * 16 + pad, float(velocity) / 127.0f);
  return true;
}

const sim_command pad_mute_commands[] = {{"pad-mutes", pad_mutes_command}, {nullptr, nullptr}};
