// Pad Mix's effect-page readers of an effect's stock DSP object (the ducker's level, the
// compressor's gain reduction, the dynamics meter's levels) and the Mother Ducker partner text.
// Every read of stock memory is a safe one: a stale effect reads as none.
#include "mixer/padmix/padmix_dsp.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/builds/layout.h"
#include "core/padroute.h"
#include "core/peek.h"
#include "core/teardown.h"
#include "core/utf8.h"
#include "mixer/knobfx/knobfx.h"
#include "mixer/padmix/padmix.h"

namespace {

namespace L = stock_layout;
constexpr uint32_t kDucker = 0x41437654u;       // 'ACvT'
constexpr uint32_t kDuckerInput = 0x41435654u;  // 'ACVT'
constexpr double kBusStep = 0.13571428;         // parameter 0 per bus
constexpr int kLastBus = 7, kScanSlots = 4, kMaxTracks = 16, kPads = 128, kPadsPerBank = 16;
constexpr float kFloorDb = -200.0f;
constexpr size_t kPlace = 64;

const padmix_dsp_ids* ids;

bool stopping() { return teardown_stopping && teardown_stopping(); }

// The effect's DSP object when its class entry is `process`.
uintptr_t dsp_of(uintptr_t fx, uintptr_t process) {
  if (!fx || !process || stopping()) return 0;
  uintptr_t dsp = peek_ptr(fx + L::effect_dsp);
  uintptr_t cls = dsp ? peek_ptr(dsp) : 0;
  return cls && peek_ptr(cls + 8 * L::dsp_class_slot) == process ? dsp : 0;
}

bool read_float(uintptr_t at, float* v) { return peek_bytes(v, at, sizeof *v) == 0; }

// 20 (t - log10 L)(1 - r) while the level is over the threshold; 0 for anything that is not a
// plain reduction a meter can show.
float comp_reduction(uintptr_t detector) {
  float level, threshold, ratio;
  if (!read_float(detector + L::detector_level, &level) || !read_float(detector + L::detector_threshold, &threshold) ||
      !read_float(detector + L::detector_ratio, &ratio))
    return 0;
  if (!(level > 0)) return 0;
  float over = log10f(level);
  if (!(threshold < over)) return 0;
  float gr = 20.0f * (threshold - over) * (1.0f - ratio);
  bool shown = gr >= kFloorDb && (gr == 0 || (gr < 0 && std::isnormal(gr)));
  return shown ? gr : 0;
}

// What a scan of every chain found: the enabled partners, the places of the first enabled and
// the first bypassed one.
struct tally {
  uintptr_t self;
  uint32_t partner;
  int bus, enabled;
  bool bypassed_seen;
  char first[kPlace], bypassed[kPlace];

  // The place text is made only when it is the first of its kind.
  template <typename Place>
  void visit(uintptr_t chain, Place place) {
    int bypass = 0, was = enabled;
    enabled += padmix_ducker_scan(chain, self, partner, bus, &bypass);
    if (!was && enabled) place(first);
    if (bypass && !bypassed_seen) bypassed_seen = true, place(bypassed);
  }
};

void drum_chains(tally& t) {
  const padmix_neighbours* N = padmix_neighbours_used();
  uintptr_t tracks[kMaxTracks], project = padroute_project();
  uintptr_t current = project ? peek_ptr(project + L::project_current_track) : 0;
  int count = padroute_drum_tracks(tracks);
  for (int i = 0; i < count && i < kMaxTracks; i++) {
    uintptr_t program = peek_ptr(tracks[i] + L::track_program);
    if (!program) continue;
    t.visit(padmix_program_chain(program), [&](char* out) { padmix_track_title(i + 1, tracks[i], out, kPlace); });
    // The pad list in one read: a scan crosses up to 2048 pads every refresh.
    uintptr_t begin = peek_ptr(program + L::program_pads_begin), end = peek_ptr(program + L::program_pads_end);
    uintptr_t pads[kPads];
    size_t listed = begin && end > begin ? (end - begin) / sizeof pads[0] : 0;
    int pad_count = int(listed < size_t(kPads) ? listed : size_t(kPads));
    if (pad_count && peek_bytes(pads, begin, size_t(pad_count) * sizeof pads[0]) != 0) pad_count = 0;
    for (int p = 0; p < pad_count; p++) {
      uintptr_t instr = pads[p];
      if (!instr) continue;
      t.visit(instr + L::instr_inserts, [&](char* out) {
        char track[16] = "", name[40] = "";
        if (tracks[i] != current && N && N->track_short) {
          N->track_short(i + 1, track, sizeof track - 1);
          strcat(track, " ");
        }
        if (N && N->pad_name) N->pad_name(program, p, name, sizeof name);
        char text[kPlace + 64];
        snprintf(text, sizeof text, "%s%c%02d %s", track, 'A' + p / kPadsPerBank, p % kPadsPerBank + 1, name);
        utf8_copy(out, kPlace, text);
      });
    }
  }
}

}  // namespace

void padmix_dsp_use(const padmix_dsp_ids* i) { ids = i; }

uintptr_t padmix_ducker_dsp(uintptr_t fx) { return ids ? dsp_of(fx, ids->ducker_process) : 0; }

uintptr_t padmix_comp_detector(uintptr_t fx) {
  uintptr_t dsp = ids ? dsp_of(fx, ids->comp_process) : 0;
  uintptr_t detector = dsp ? peek_ptr(dsp + L::comp_detector) : 0;
  return detector && ids->comp_detector_class && peek_ptr(detector) == ids->comp_detector_class ? detector : 0;
}

uintptr_t padmix_dyn_meter(uintptr_t fx) {
  uintptr_t dsp = ids ? dsp_of(fx, ids->dynmeter_method) : 0;
  uintptr_t begin = dsp ? peek_ptr(dsp + L::dynmeter_begin) : 0;
  uintptr_t end = begin ? peek_ptr(dsp + L::dynmeter_end) : 0;
  return begin && end > begin && end - begin >= L::dynblock_size ? begin : 0;
}

padmix_meter_read padmix_meters_of(uintptr_t fx) {
  padmix_meter_read r{};
  if (uintptr_t dsp = padmix_ducker_dsp(fx)) {
    float level;
    if (read_float(dsp + L::ducker_level, &level) && level >= kFloorDb && level <= 0) r.gr = level;
  } else if (uintptr_t detector = padmix_comp_detector(fx)) {
    r.gr = comp_reduction(detector);
  } else if (uintptr_t block = padmix_dyn_meter(fx)) {
    float levels[4], gr;
    if (peek_bytes(levels, block + L::dynblock_levels, sizeof levels) == 0 && read_float(block + L::dynblock_gr, &gr)) {
      r.levels[0] = fmaxf(levels[0], levels[1]);
      r.levels[1] = fmaxf(levels[2], levels[3]);
      r.gr = gr;
    }
  }
  return r;
}

int padmix_ducker_bus(uintptr_t fx) {
  float v = 0;
  if (!fx || knobfx_fx_value(fx, 0, &v) != 0) return 0;
  double q = double(v) / kBusStep;
  if (!(q > 0)) return 0;
  return q >= kLastBus ? kLastBus : int(q);
}

int padmix_ducker_scan(uintptr_t chain, uintptr_t self, uint32_t partner, int bus, int* bypassed) {
  const padmix_stock* S = padmix_stock_used();
  if (!chain || !S || !S->count_inserts || !S->get_insert || stopping()) return 0;
  int count = S->count_inserts(chain), enabled = 0;
  for (int slot = 0; slot < count && slot < kScanSlots; slot++) {
    uintptr_t fx = S->get_insert(chain, slot);
    if (!fx || fx == self || knobfx_uid(fx) != partner || padmix_ducker_bus(fx) != bus) continue;
    if (padmix_slot_active(chain, slot, fx)) enabled++;
    else if (bypassed) *bypassed = 1;
  }
  return enabled;
}

int padmix_ducker_text(uintptr_t fx, uint32_t uid, char* out, size_t n) {
  if (out && n) out[0] = 0;
  if (!out || !n || !fx || (uid != kDucker && uid != kDuckerInput) || stopping()) return 0;
  tally t{};
  t.self = fx;
  t.partner = uid == kDucker ? kDuckerInput : kDucker;
  t.bus = padmix_ducker_bus(fx);
  drum_chains(t);
  for (int s = 0; s < knobfx_submix_count(); s++)
    t.visit(padmix_program_chain(knobfx_submix(s)), [&](char* place) { snprintf(place, kPlace, "Submix %d", s + 1); });
  t.visit(padmix_program_chain(knobfx_master()), [](char* place) { snprintf(place, kPlace, "Master"); });

  const char* label = uid == kDucker ? "Input" : "Ducker";
  char text[2 * kPlace];
  if (t.enabled >= 2) snprintf(text, sizeof text, "%s: %s +%d", label, t.first, t.enabled - 1);
  else if (t.enabled == 1) snprintf(text, sizeof text, "%s: %s", label, t.first);
  else if (t.bypassed_seen) snprintf(text, sizeof text, "%s: %s (Bypass)", label, t.bypassed);
  else snprintf(text, sizeof text, "No %s on Bus %d", label, t.bus + 1);
  utf8_copy(out, n, text);
  return t.enabled > 0;
}
