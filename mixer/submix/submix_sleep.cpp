// Bus sleep's decisions over one owner thread's frame count: pure, no locks, no allocation.
#include <cmath>

#include "core/builds/layout.h"
#include "core/fields.h"
#include "mixer/submix/submix.h"

namespace L = stock_layout;

// Adds the block to the frame count, then picks the buses to run: a bus is live within kSubmixHold
// frames of its last activity, at a checkpoint, or when quiet answers 0. Activity at count 1000
// keeps it live until the count reaches 1000 + kSubmixHold. Returns the highest live bus, 0 for
// none; a sleeping bus below it has its bit clear in awake.
int submix_sleep_decide(submix_sleep_clock* c, int frames, uint32_t used, const uint8_t touched[kSubmixBuses],
                        int (*quiet)(int bus, void* ctx), void* ctx, uint32_t* awake) {
  int64_t previous = c->checkpoint;
  c->count += frames > 0 ? frames : 0;
  bool checkpoint = c->count - previous >= kSubmixCheckpoint;
  if (checkpoint) c->checkpoint = c->count;
  int v = 0;
  uint32_t live_mask = 0;
  for (int i = 1; i < kSubmixBuses; i++) {
    if ((used >> i & 1) || touched[i]) c->last_active[i] = c->count;
    // quiet is asked last, so not during the hold or at a checkpoint. Being live through a
    // checkpoint or quiet's answer does not move last_active.
    bool live = c->count - c->last_active[i] < kSubmixHold || checkpoint || !quiet(i, ctx);
    if (!live) continue;
    v = i;
    live_mask |= 1u << i;
  }
  if (awake) *awake = live_mask;
  return v;
}

// Takes the v of submix_sleep_decide at the same count: a loud bus restarts its hold, and one
// already stamped at this count is not asked.
void submix_sleep_after(submix_sleep_clock* c, int v, int (*loud)(int bus, void* ctx), void* ctx) {
  for (int i = 1; i <= v && i < kSubmixBuses; i++)
    if (c->last_active[i] != c->count && loud(i, ctx)) c->last_active[i] = c->count;
}

int submix_program_quiet(const void* program, size_t bus_fields) {
  if (!program) return 1;
  const char* bus = static_cast<const char*>(program) + bus_fields;
  if (field_get<uint32_t>(bus, L::bus_level)) return 0;
  for (int m = 0; m < L::bus_meter_count; m++) {
    const char* meter = bus + L::bus_meters + size_t(m) * L::meter_size;
    if (!field_get<uint8_t>(meter, L::meter_enabled)) continue;
    if (std::fabs(field_get<float>(meter, L::meter_left)) > kSubmixSilence ||
        std::fabs(field_get<float>(meter, L::meter_right)) > kSubmixSilence)
      return 0;
  }
  return 1;
}

int submix_record_loud(const char* record, int frames) {
  if (field_get<uint8_t>(record, L::outbuf_empty)) return 0;
  auto** ch = field_get<float**>(record, L::outbuf_pointers);
  uint32_t channels = field_get<uint32_t>(record, L::outbuf_channels);
  // The smaller of the two counts keeps the read within the record's own frames.
  int n = std::min(frames, int(field_get<uint32_t>(record, L::outbuf_frames)));
  for (uint32_t k = 0; ch && k < channels; k++)
    for (int i = 0; ch[k] && i < n; i++)
      if (std::fabs(ch[k][i]) > kSubmixSilence) return 1;
  return 0;
}
