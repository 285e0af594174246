// The stock pad-mute screen: MUTE + pad opens it and toggles the pad's mute through the
// pad-parameter setter, on the control parser's thread; SEQ or SAMPLE leaves it.
#include "sim/stock/tracks/pad_mute.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "sim/stock/commands.h"
#include "sim/stock/project/undo.h"
#include "sim/stock/screens/lights.h"

namespace {
constexpr int kMidiModeParam = 1018, kMidiChannelParam = 1019;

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

void pad_mute_flag_follow(StockPadInstrument* instrument) {
  bool on = instrument->params->value[kPadMuteParam] > 0.5f;
  instrument->mute = uint8_t((instrument->mute & ~1) | (on ? 1 : 0));
}

STOCK void stock_pad_param_set(StockPadInstrument* instrument, int id, float value) {
  if (!instrument || id < 0 || id >= kPadParams) return;
  __atomic_store(&instrument->params->value[id], &value, __ATOMIC_RELEASE);
  if (id == kPadMuteParam) pad_mute_flag_follow(instrument);
  if (id == kPadLevelParam) owner_set_volume(&instrument->gain, &instrument->volume, value);
  if (id == 517) instrument->chan.pan = value;
  if (id == 527) instrument->chan.solo = value > 0.5f ? 1 : 0;
  if (id == kTailLengthParam || id == kTailStartParam) pad_tail_follow(instrument, id, value);
  // the pad's MIDI mode (0-2) and channel (0-16) follow their parameters
  if (value < 0 || value > 1) return;
  if (id == kMidiModeParam) instrument->midi_mode = int32_t(value * 2 + 0.5f);
  if (id == kMidiChannelParam) instrument->midi_channel = int32_t(value * 16 + 0.5f);
}

namespace {

// A pad's mute as it was before a press on the screen: Undo sets it back, Redo toggles again.
struct PadMuteCommand : StockCommand {
  StockPadInstrument* instrument;
  float before;
  bool performed;
};

bool has_pad(const PadMuteHandler* h, int64_t pad) {
  return h && h->program && pad >= 0 && pad < h->program->pads_end - h->program->pads_begin;
}

void toggle(PadMuteTarget t) {
  if (!has_pad(t.handler, t.pad)) return;
  StockPadInstrument* instrument = t.handler->program->pads_begin[t.pad];
  stock_pad_param_set(instrument, kPadMuteParam, instrument->params->value[kPadMuteParam] > 0.5f ? 0.0f : 1.0f);
}

}  // namespace

STOCK uint64_t stock_padmute_perform(PadMuteCommand* c) {
  if (c->performed) stock_pad_param_set(c->instrument, kPadMuteParam, c->before > 0.5f ? 0.0f : 1.0f);
  c->performed = true;
  return 0;
}
STOCK uint64_t stock_padmute_undo(PadMuteCommand* c) { return stock_pad_param_set(c->instrument, kPadMuteParam, c->before), 0; }
STOCK uint64_t stock_padmute_dtord(PadMuteCommand* c) { return delete c, 0; }

STOCK PadMuteTarget stock_pad_mute_undo(PadMuteHandler* h, int64_t pad) {
  static const void* const vtable[] = {reinterpret_cast<const void*>(stock_padmute_perform),
                                       reinterpret_cast<const void*>(stock_padmute_undo), nullptr,
                                       reinterpret_cast<const void*>(stock_padmute_dtord), nullptr};
  if (has_pad(h, pad)) {
    auto* c = new PadMuteCommand{};
    c->vtable = vtable;
    c->refs = 1;
    c->instrument = h->program->pads_begin[pad];
    c->before = c->instrument->params->value[kPadMuteParam];
    stock_submit_command(command_manager(), c, nullptr);
    command_release(c);
  }
  return {h, pad};
}

// Both handlers toggle the pad the undo step answers for.
STOCK void stock_mute_pad_press(PadMuteHandler* h, int pad, float velocity) {
  if (velocity > 0) toggle(stock_pad_mute_undo(h, pad));
}

STOCK void stock_mute_pad_press_spb(PadMuteHandler* h, int pad, float velocity) {
  if (velocity > 0) toggle(stock_pad_mute_undo(h, pad));
  asm volatile("" ::: "memory");  // its own body, not a jump into the first handler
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
  int absolute = handler.bank * 16 + pad;
  if (pad < 8)
    stock_mute_pad_press(&handler, absolute, float(velocity) / 127.0f);
  else
    stock_mute_pad_press_spb(&handler, absolute, float(velocity) / 127.0f);
  return true;
}

const sim_command pad_mute_commands[] = {{"pad-mutes", pad_mutes_command}, {nullptr, nullptr}};
