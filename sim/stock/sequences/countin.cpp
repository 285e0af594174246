// The count-in words of the transport: set at a start the metronome counts in, counted down by
// the audio periods, cleared when the bar is over.
#include "sim/stock/sequences/countin.h"

#include "sim/stock/objects.h"

namespace {
constexpr int64_t kCountinTicks = 4 * 960;
constexpr int32_t kRecordOnly = 1, kAlways = 2;
}  // namespace

void countin_begin(Sequencer* s) {
  if (!s || !s->metronome) return;
  int32_t mode = s->metronome->countin_mode;
  bool armed = s->playstates && s->playstates->record && s->playstates->record->armed;
  if (mode != kAlways && !(mode == kRecordOnly && armed)) return;
  s->transport->countin_left = kCountinTicks;
  s->transport->counting = 1;
}

bool countin_period(Sequencer* s, int64_t ticks) {
  SequencerTransport* t = s->transport;
  if (!t->counting) return false;
  int64_t left = t->countin_left - ticks;
  t->countin_left = left > 0 ? left : 0;
  if (left <= 0) t->counting = 0;
  return true;
}
