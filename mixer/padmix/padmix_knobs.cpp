// Pad Mix's strip knobs on the stock UI thread: each job takes its knob input, passes it through
// the soft takeover and writes the volume, the output route or the MIDI channel.
#include "mixer/padmix/padmix_knobs.h"

#include <cmath>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/padroute.h"
#include "core/sidecar.h"
#include "mixer/mselmix.h"
#include "mixer/outroute.h"
#include "mixer/padmix/padmix.h"
#include "mixer/padmix/padmix_history.h"
#include "mixer/padmix/padmix_input.h"
#include "mixer/padmix/padmix_state.h"
#include "mixer/padmix/padmix_turns.h"
#include "tracks/midiout/midiout.h"
#include "ui/ktake.h"

namespace {

namespace L = stock_layout;
// Turns stored knob requests into strip changes through three jobs of one shape: mark the job
// done, take the request, resolve the strip or drum track, tie a takeover state to it, and write
// only if the takeover yields a change. The takeover states sit at file scope, so a turn carries
// over from one job to the next until the identity changes. Volume and MIDI channel patch the
// displayed view through padmix_view_edit, while the output job calls padmix_refresh. Where a
// group or batch path applies, it goes first, and the direct strip write runs only if that path
// did not take the change.
constexpr int kLevelIdentity = 256, kMidiIdentity = 256;
constexpr int kVolumeKnob = 0, kOutKnob = 2;
constexpr float kSameValue = 0.0001f;

// Keeps the caller's pointer, not a copy, so the table must outlive its use; padmix_knobs_init
// passes a static one.
const padmix_knob_stock* K;

// The takeover states of K1's volume, K3's output and SHIFT+K3's MIDI channel; no target yet.
ktake_state fresh() {
  ktake_state s{};
  s.target_id = -1;
  // A written of -1 means nothing written yet, which makes padmix_volume_write start from the
  // strip's own volume.
  s.last_knob = s.scaled = s.written = -1;
  return s;
}
ktake_state volume_take = fresh(), output_take = fresh(), midich_take = fresh();

int mode() { return padmix_takeover_mode(); }

// Every track shares one identity, every pad of a level its own, the submixes theirs by focus.
int identity(int level, const strip_target& t) {
  // The low byte keeps a pad inside its level's block of 256: target 5 gives level * 256 + 5,
  // which no pad of another level can share.
  return level * kLevelIdentity + (level == PM_SUBMIX ? padmix_submix_focus() : (t.target & 0xff));
}

void bind(ktake_state* s, int id) {
  if (s->target_id != id) ktake_reset(s, id);
}

// The strip's route holder as the route helpers read it (the route cell at L::strip_route).
uintptr_t route_strip(int level, const strip_target& t) {
  // Subtracting strip_route turns the cell's address into the holder's; padmix_output_write adds
  // it back for the stock call.
  return padmix_route_cell(level, level == PM_PAD ? t.owner : t.program + L::program_owner) - L::strip_route;
}

struct volume_shown {
  int level;
  uintptr_t program;
  int target;
  float volume;
};

void show_volume(padmix_view* v, const void* arg) {
  const auto* w = static_cast<const volume_shown*>(arg);
  // An edit for a strip the view no longer shows is dropped, so one strip's volume cannot appear
  // on another.
  if (v->level != w->level || v->program != w->program || v->target != w->target) return;
  v->gain = padmix_gain_of(w->volume);
  v->volume = w->volume;
}

struct midich_shown {
  int channel;
};

void show_midich(padmix_view* v, const void* arg) {
  if (v->level == PM_TRACK) v->midi_channel = static_cast<const midich_shown*>(arg)->channel;
}

// The current drum track (number -1) or drum track `number` (1..count); its 1-based position.
uintptr_t drum_track(int number, int* position) {
  uintptr_t tracks[16], track = 0;
  if (number == -1) {
    *position = padmix_current_track(&track);
    return *position ? track : 0;
  }
  int n = padroute_drum_tracks(tracks);
  *position = number;
  // Numbers are 1-based: with three tracks, 3 reads tracks[2], while 0 and 4 give no track. The
  // position is set even then, so the caller has to test the track.
  return number >= 1 && number <= n ? tracks[number - 1] : 0;
}

}  // namespace

void padmix_knobs_use(const padmix_knob_stock* stock) { K = stock; }
const padmix_knob_stock* padmix_knobs_used() { return K; }

float padmix_gain_of(float volume) {
  float g = volume / L::volume_unity;
  // The gain is the square of the volume relative to unity, so half the unity position gives 0.5 *
  // 0.5 = 0.25.
  return g * g;
}

int padmix_route_jump(int value, int count) {
  if (count <= 1) return 0;
  // With 5 routes, value 0 gives 0, 64 gives 2.02 rounded to 2, and 127 gives 4. The clamp below
  // catches values outside 0..127.
  int i = int(std::lround(double(value) / 127.0 * double(count - 1)));
  return i < 0 ? 0 : i >= count ? count - 1 : i;
}

// Off comes first on the knob although its stored number is the highest: 17 maps to 0, 0 to 1 and
// 16 to 17. The function below is the inverse, so the two must change together.
int padmix_midich_position(int channel) { return channel == kPadmixMidiOff ? 0 : channel + 1; }
int padmix_midich_of_position(int position) { return position == 0 ? kPadmixMidiOff : position - 1; }

void padmix_volume_write() {
  padmix_job_done(PMJ_VOLUME);
  padmix_outgrp_commit();
  padmix_pending& p = padmix_pending_st();
  padmix_request r = padmix_request_take(p.volume);
  int value = r.value, level = r.level;
  uintptr_t setter = padmix_setter(), cf = padmix_controller();
  const padmix_stock* s = padmix_stock_used();
  strip_target t;
  if (!setter || !cf || value < 0 || !s || !padmix_strip_resolve(level, &t) || !t.owner) return;
  float volume = padmix_owner_volume(t);
  // Written as a negated range so that a NaN volume is refused too.
  if (!(volume >= 0 && volume <= 1)) return;
  int id = identity(level, t);
  if (volume_take.target_id == id) ktake_outside(&volume_take, volume);
  else ktake_reset(&volume_take, id);
  // The last written value, if there is one, takes precedence over the volume read back as the
  // point the knob works from.
  float target = volume_take.written != -1 ? volume_take.written : volume, out;
  padmix_kshow(kVolumeKnob, &volume_take);
  int m = mode();
  // out has no initial value, so the comparison may only run after ktake_knob has reported
  // success.
  if (!ktake_knob(&volume_take, m, padmix_kphys(kVolumeKnob), value, 0, &out, target) ||
      std::fabs(out - target) < kSameValue)
    return;
  // On the pad level the set counts only while its focus is the strip resolved here; otherwise the
  // strip is written alone.
  bool msel = padmix_msel_active(level, cf) == 1 && (level != PM_PAD || padmix_msel_focus(PM_PAD) == t.target);
  if (!msel || !padmix_msel_volume_move(level, padmix_msel_focus(level), volume, out)) {
    padmix_msel_volume_commit();
    if (s->set_param) s->set_param(setter, t.program, t.target, t.volume_param, out);
  }
  ktake_wrote(&volume_take, out);
  volume_shown shown{level, t.program, t.target, out};
  padmix_view_edit(show_volume, &shown);
  padmix_thread_signal(0);
  if (padmix_st().verbose.load())
    bkn_log("padmix: %s volume %.3f -> %.3f gain %.4f (k %d, mode %d)\n", padmix_level_name(level), volume, out,
            padmix_gain_of(out), value, m);
}

void padmix_output_write() {
  padmix_job_done(PMJ_OUTPUT);
  padmix_msel_volume_commit();
  padmix_pending& p = padmix_pending_st();
  padmix_request r = padmix_request_take(p.output);
  int value = r.value, level = r.level;
  if (level < 0 || level > PM_SUBMIX) return;
  outroute_option options[kPadmixRouteOptions];
  int count = outroute_options(level, options, kPadmixRouteOptions);
  strip_target t;
  if (value < 0 || count <= 0 || !padmix_strip_resolve(level, &t) || !t.owner) return;
  uintptr_t strip = route_strip(level, t);
  int current = outroute_index(options, count, strip);
  bind(&output_take, identity(level, t));
  padmix_kshow(kOutKnob, &output_take);
  // A single route needs no takeover. A route not among the options has no index to take over
  // from, so the knob value picks one directly.
  int index = count == 1 ? 0
              : current < 0 ? padmix_route_jump(value, count)
                            : ktake_index(&output_take, mode(), padmix_kphys(kOutKnob), value, current, count);
  // With one option and an unlisted current route, index 0 differs from -1 and is still written.
  if (index < 0 || index == current) return;
  // Zeroed first, so bytes that outroute_write leaves alone are defined.
  alignas(8) unsigned char record[L::route_size] = {};
  outroute_write(uintptr_t(record), &options[index]);
  bool msel = padmix_msel_active(level, padmix_controller()) == 1;
  uint64_t mask[2] = {0, 0};
  if (msel && mselmix_mask) mselmix_mask(level, mask);
  int focus = padmix_msel_focus(level);
  bool staged = focus >= 0 && padmix_batch_stage(PMB_OUT, level, msel ? mask : nullptr, focus, record);
  const padmix_stock* s = padmix_stock_used();
  // Runs only when the batch did not stage the change, which includes having no focus.
  if (!staged && s && s->set_output_route) s->set_output_route(strip + L::strip_route, record);
  bkn_log("padmix: %s output := (%d,%d) bitmap %d%s\n", padmix_level_name(level), options[index].type,
          options[index].index, options[index].channels, msel ? " (Multi Select)" : "");
  padmix_refresh();
  padmix_thread_signal(0);
}

void padmix_midich_step() {
  padmix_job_done(PMJ_MIDICH);
  padmix_pending& p = padmix_pending_st();
  padmix_request r = padmix_request_take(p.midich);
  int number = r.number, value = r.value;
  // The request has already been taken here, so a turn made while a new track is pending is
  // dropped, not replayed.
  if (value < 0 || padmix_st().new_track_pending.load()) return;
  int position = 0;
  uintptr_t track = drum_track(number, &position);
  char name[64];
  if (!track || !padmix_name_of(track, name, sizeof name)) return;
  int c = sidecar_midich(name);
  bind(&midich_take, position + kMidiIdentity);
  padmix_kshow(kOutKnob, &midich_take);
  int index = ktake_index(&midich_take, mode(), padmix_kphys(kOutKnob), value, padmix_midich_position(c),
                          kPadmixMidiPositions);
  if (index < 0) return;
  int channel = padmix_midich_of_position(index);
  if (channel == c) return;
  int stored = sidecar_set_midich(name, channel);
  if (midiout_sync) midiout_sync();
  uintptr_t current = 0;
  // The view follows only a stored change to the current track; a numbered track elsewhere leaves
  // the screen as it is.
  if (stored && padmix_current_track(&current) && current == track) {
    midich_shown shown{channel};
    padmix_view_edit(show_midich, &shown);
    padmix_thread_signal(0);
  }
  bkn_log("padmix: MIDI channel of '%s' %d -> %d%s\n", name, c, channel, stored ? "" : " -- not stored");
}
