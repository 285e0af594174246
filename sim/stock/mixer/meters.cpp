// The stock channel meters: take, release and reset (their entries in meters.S), the readings
// the audio thread publishes each period while a meter has users, the silent flags of solos, and
// the `strip` command.
#include "sim/stock/mixer/meters.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "core/builds/layout.h"
#include "sim/stock/commands.h"
#include "sim/stock/mixer/mixer.h"
#include "sim/stock/stock.h"

namespace L = stock_layout;

namespace {

// Steps back from the address of a channel's user count to the channel holding it, so the pointer
// must be the meter_users field of a StockChannelTail; a pointer to any other integer would give a
// wrong channel.
StockChannelTail* tail_of(int32_t* meter) {
  return reinterpret_cast<StockChannelTail*>(reinterpret_cast<char*>(meter) - offsetof(StockChannelTail, meter_users));
}

// Turns the peaks gathered by meter_block into the readings shown. With block peaks of 0.5 and
// then 0.2 in two periods, the peak reads 0.5 and then 0.2, while the hold stays at 0.5.
void publish(StockChannelTail& c) {
  if (c.meter_users <= 0) return;
  c.peak_l = c.block_l, c.peak_r = c.block_r;
  c.hold_l = std::max(c.hold_l, c.peak_l), c.hold_r = std::max(c.hold_r, c.peak_r);
  // meter_block only ever raises these, so without this a loud period would keep showing in later
  // ones.
  c.block_l = c.block_r = 0;
}

bool is_bus(const StockProgram* p) { return p->type == L::program_type_submix; }

}  // namespace

// The caller has raised the user count; the meter starts from rest.
extern "C" __attribute__((used)) void meter_take_body(int32_t* meter) {
  StockChannelTail* c = tail_of(meter);
  // The last release leaves the block peaks as they were, so leftovers from earlier use are
  // dropped here.
  c->block_l = c->block_r = 0;
}
extern "C" __attribute__((used)) void meter_release_body(int32_t* meter) {
  StockChannelTail* c = tail_of(meter);
  // A release without a matching take leaves the count at zero instead of going negative.
  if (c->meter_users > 0) c->meter_users--;
  if (c->meter_users == 0) c->peak_l = c->peak_r = c->hold_l = c->hold_r = 0;
}
extern "C" __attribute__((used)) void meter_reset_body(int32_t* meter) {
  StockChannelTail* c = tail_of(meter);
  // The block peaks go too; otherwise the next publish would bring sound from before the reset
  // back into the holds. The user count stays.
  c->peak_l = c->peak_r = c->hold_l = c->hold_r = c->block_l = c->block_r = 0;
}

void meters_publish(const std::vector<ProgramStage*>& stages, float master_left, float master_right) {
  for (ProgramStage* st : stages) {
    StockProgram* p = st->program;
    if (!p) continue;
    publish(p->chan);
    for (StockPadInstrument** pad = p->pads_begin; pad && pad < p->pads_end; pad++)
      if (*pad) publish((*pad)->chan);
  }
  // The master's peaks arrive as arguments, so they are fed in and published in one go.
  StockChannelTail& m = master_program()->chan;
  meter_block(m, master_left, master_right);
  publish(m);
}

void meters_solos(const std::vector<ProgramStage*>& stages) {
  bool program_solo = false;
  // All programs are searched before any flag is set, since a solo on the last one silences the
  // first.
  for (ProgramStage* st : stages)
    if (st->program && !is_bus(st->program) && (st->program->bus.solo & 1)) program_solo = true;
  for (ProgramStage* st : stages) {
    StockProgram* p = st->program;
    if (!p || is_bus(p)) continue;
    // Written afresh on each call, so ending the last solo clears the flags. With tracks A and B
    // and only B soloed, A gets 1 and B gets 0.
    p->chan.silent = program_solo && !(p->bus.solo & 1);
    // Starts again for each program, so a soloed pad silences only its neighbours in the same
    // program.
    bool pad_solo = false;
    for (StockPadInstrument** pad = p->pads_begin; pad && pad < p->pads_end; pad++)
      if (*pad && ((*pad)->chan.solo & 1)) pad_solo = true;
    for (StockPadInstrument** pad = p->pads_begin; pad && pad < p->pads_end; pad++)
      if (*pad) (*pad)->chan.silent = pad_solo && !((*pad)->chan.solo & 1);
  }
}

namespace {

// Mute and solo are passed separately because pads and programs keep them in different fields;
// only their lowest bit counts.
void print(const char* what, const StockChannelTail& c, uint8_t mute, uint8_t solo, float pan, float gain, float level,
           const RouteRecord& route) {
  printf("strip %s mute=%d solo=%d silent=%d users=%d peak=%.4f,%.4f hold=%.4f,%.4f pan=%.3f gain=%.4f level=%.4f "
         "route=%d,%d\n",
         what, mute & 1, solo & 1, c.silent & 1, c.meter_users, double(c.peak_l), double(c.peak_r), double(c.hold_l),
         double(c.hold_r), double(pan), double(gain), double(level), route.type, route.index);
}

// "strip track N [PAD]", "strip submix N", "strip master", "strip input": the channel's fields
// and its meter's users (N and PAD from 1).
int strip_command(const char* args) {
  // Static because the capture-free lambda below can reach them only that way. Numbers missing
  // from args keep their earlier values, hence the checks on got.
  static char kind[16];
  static int n, pad, got;
  got = sscanf(args, "%15s %d %d", kind, &n, &pad);
  if (got < 1) return 0;
  static int ok;
  ok = 0;
  ui_run([](void*) {
    StockProject* project = stock_app().project;
    StockProgram* p = nullptr;
    if (!strcmp(kind, "track") && got >= 2 && n >= 1 && size_t(n) <= project->tracks.size())
      p = project->tracks[size_t(n - 1)]->program;
    else if (!strcmp(kind, "submix") && got >= 2 && n >= 1 && size_t(n) <= mixer_main()->buses.size())
      p = mixer_main()->buses[size_t(n - 1)];
    else if (!strcmp(kind, "master"))
      p = master_program();
    else if (!strcmp(kind, "input"))
      p = input_program();
    // Leaves ok at 0, so an unknown kind, a number out of range or an empty bus slot prints "strip
    // none".
    if (!p) return;
    if (got >= 3 && !strcmp(kind, "track")) {
      if (pad < 1 || !p->pads_begin || pad > p->pads_end - p->pads_begin) return;
      StockPadInstrument* i = p->pads_begin[pad - 1];
      print("pad", i->chan, i->mute, i->chan.solo, i->chan.pan, i->gain, i->volume, i->out);
    } else {
      print(kind, p->chan, p->mute, p->bus.solo, p->bus.pan, p->owner.gain, p->owner.volume, p->strip.route);
    }
    ok = 1;
  }, nullptr);
  if (!ok) printf("strip none\n");
  return 1;
}

}  // namespace

const sim_command meter_commands[] = {{"strip", strip_command}, {nullptr, nullptr}};

// tail_of and the code sharing these structures rely on exact offsets, so a moved field stops the
// build here.
static_assert(offsetof(StockPadInstrument, chan) == L::instr_chan &&
              offsetof(StockProgram, chan) == L::stand_in.program_bus + L::chan_after_bus &&
              offsetof(StockChannelTail, solo) == L::chan_solo && offsetof(StockChannelTail, silent) == L::chan_silent &&
              offsetof(StockChannelTail, meter_users) == L::chan_meter && offsetof(StockChannelTail, pan) == L::chan_pan &&
              sizeof(StockChannelTail) == L::chan_size && offsetof(StockPadInstrument, mute) == L::mix_mute &&
              offsetof(StockProgram, mute) == L::mix_mute);
