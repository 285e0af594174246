// Pad Mix's effect page against its 200 ms refresh period on the stock UI thread: the page
// meters of each DSP kind and the Mother Ducker partner scan over 16 drum tracks of 128 pads, 8
// submixes and the master, with no partner anywhere (the scan reads every chain) and with one on
// the master (the last chain). Goal: below 5 % of the period; else the text would be cached and
// rescanned at most once a second.

#include <cstdio>
#include <deque>
#include <vector>

#include "bench/goal.h"
#include "bench/best_time.h"
#include "bench/safe_reads.h"
#include "core/builds/layout.h"
#include "mixer/padmix/padmix_dsp.h"
#include "tests/mixer/padmix/padmix_world.h"

namespace {

using namespace padmix_world;
constexpr double kPeriodNs = 200e6;
constexpr uint32_t kDucker = 0x41437654u, kInput = 0x41435654u;  // 'ACvT', 'ACVT'

alignas(8) const unsigned char identity_bytes[4][8] = {};
const padmix_dsp_ids kIds{uintptr_t(identity_bytes[0]), uintptr_t(identity_bytes[1]), uintptr_t(identity_bytes[2]),
                          uintptr_t(identity_bytes[3])};

// An effect of the world's class with a DSP object of the kind.
struct dsp_effect {
  alignas(8) unsigned char fx[512] = {}, dsp[64] = {}, detector[32] = {}, block[L::dynblock_size] = {};
  uintptr_t cls[8] = {};
  dsp_effect(uint32_t uid, uintptr_t kind) {
    auto* f = reinterpret_cast<fake_fx*>(fx);
    *f = {world::fx_entries, uid, 8, {}, "DSP", {}, 0, {}};
    cls[L::dsp_class_slot] = kind;
    put(uintptr_t(fx) + L::effect_dsp, uintptr_t(dsp));
    put(uintptr_t(dsp), uintptr_t(cls));
    put(uintptr_t(dsp) + L::ducker_level, -6.0f);
    put(uintptr_t(dsp) + L::comp_detector, uintptr_t(detector));
    put(uintptr_t(detector), kIds.comp_detector_class);
    put(uintptr_t(detector) + L::detector_level, 2.0f);
    put(uintptr_t(detector) + L::detector_threshold, -0.3f);
    put(uintptr_t(detector) + L::detector_ratio, 0.25f);
    put(uintptr_t(dsp) + L::dynmeter_begin, uintptr_t(block));
    put(uintptr_t(dsp) + L::dynmeter_end, uintptr_t(block) + L::dynblock_size);
  }
  uintptr_t at() { return uintptr_t(fx); }
};

}  // namespace

int main() {
  padmix_dsp_use(&kIds);
  world w;
  std::deque<std::vector<uintptr_t>> pad_lists;
  std::deque<big> instruments;
  for (int t = 0; t < 16; t++) {
    char name[16];
    snprintf(name, sizeof name, "Drums %d", t + 1);
    uintptr_t program = w.program_of(w.add_track(name, true));
    uintptr_t chain = w.chain_of(program);
    w.load(chain, 0, fx_kind::delay);
    w.load(chain, 1, fx_kind::long_name);
    std::vector<uintptr_t>& pads = pad_lists.emplace_back();
    for (int p = 0; p < 128; p++) {
      big& instr = instruments.emplace_back();
      uintptr_t pad_chain = instr.at() + L::instr_inserts;
      w.chain_count(pad_chain, 4);
      if (p % 16 == 0) w.load(pad_chain, 0, fx_kind::delay);  // a pad effect in every bank
      pads.push_back(instr.at());
    }
    world::set_list(program + L::program_pads_begin, pads);
  }
  w.add_submixes(8);
  for (uintptr_t submix : w.submix_list) w.load(w.chain_of(submix), 0, fx_kind::delay);

  dsp_effect ducker(kDucker, kIds.ducker_process), comp(0x41427573u, kIds.comp_process),
      meter(0x61464370u, kIds.dynmeter_method);
  double meters_ns = best_ns(20000, [&](int) {
    padmix_meters_of(ducker.at());
    padmix_meters_of(comp.at());
    padmix_meters_of(meter.at());
  });
  printf("padmix page meters (ducker, compressor, meter block): %.0f ns of 200 ms: %.5f %%\n", meters_ns,
         100.0 * meters_ns / kPeriodNs);

  char text[48];
  for (int with_partner = 0; with_partner < 2; with_partner++) {
    if (with_partner) {
      fake_fx& input = w.effects.emplace_back();
      input = {world::fx_entries, kInput, 8, {}, "Mother Ducker Input", {}, 0, {}};
      uintptr_t master = w.chain_of(w.master.at());
      put(master + L::inserts_slots + 8 * 3, uintptr_t(&input));
      w.enable(master, 3, true);
    }
    padmix_ducker_text(ducker.at(), kDucker, text, sizeof text);
    safe_reads = 0;
    constexpr int kReps = 20;
    double ns = best_ns(kReps, [&](int) { padmix_ducker_text(ducker.at(), kDucker, text, sizeof text); });
    printf("padmix partner scan (%s, \"%s\"): %.0f ns (%ld safe reads) of 200 ms: %.3f %% (goal 5 %%)\n",
           with_partner ? "partner on the master" : "no partner", text, ns, safe_reads / (7 * kReps),
           100.0 * (ns + meters_ns / 3) / kPeriodNs);
    bench_goal(with_partner ? "padmix page refresh, partner on the master" : "padmix page refresh, no partner",
               100.0 * (ns + meters_ns / 3) / kPeriodNs, "% of the period", 5, true);
  }
}
