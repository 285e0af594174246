// The command file's module words: each calls a module's debug entry point, or is not taken
// while its module is not in the build.
#include <stdio.h>
#include <string.h>

#include <iterator>

#include "audio/inmon.h"
#include "audio/tuner/tuner_tap.h"
#include "audio/usb16.h"
#include "core/bklog.h"
#include "core/synth.h"
#include "files/undotrim.h"
#include "mixer/colorcomp.h"
#include "mixer/fxdump.h"
#include "mixer/killeq.h"
#include "mixer/knobfx/knobfx.h"
#include "mixer/mixmeter/mixmeter.h"
#include "mixer/mselmix.h"
#include "mixer/padmix/padmix_words.h"
#include "mixer/submix/submix.h"
#include "sample/eq/eq.h"
#include "sample/keydet.h"
#include "sample/keys.h"
#include "sample/keyset.h"
#include "sample/rs.h"
#include "sample/split/split.h"
#include "sample/splitui.h"
#include "sequencer/automate.h"
#include "sequencer/autoseq/autoseq.h"
#include "sequencer/recq.h"
#include "sequencer/seqpads.h"
#include "sequencer/stepscr/stepscr.h"
#include "sequencer/tseq/tseq.h"
#include "sequencer/tvprobe.h"
#include "tracks/fadercc.h"
#include "tracks/multisel.h"
#include "tracks/newtrack/newtrack.h"
#include "tracks/newtrack/newtrack_load.h"
#include "tracks/trkcolour.h"
#include "tracks/trkmute/trkmute.h"
#include "tracks/trkname/trkname.h"
#include "ui/padled.h"
#include "wiring/wiring.h"

namespace {

constexpr int kWholeTrack = 255;  // "subtrack": the track's program, not a pad

int tuner(const synth_line& l) {
  if (!tuner_tap_set) return 0;
  if (!synth_in(l.v[0], 0, 3)) return -1;  // off, main capture, main playback, USB capture
  tuner_tap_set(l.v[0]);
  return 1;
}

int split(const synth_line& l) {
  if (!split_dev_post) return 0;
  split_dev_post(l.v[0], l.v[1], l.v[2], l.v[3]);
  return 1;
}
int splitx(const synth_line&) {
  if (!split_dev_post) return 0;
  split_dev_post(0, 0, -1, 0);
  return 1;
}

int splitui(const synth_line&) {
  if (!splitui_open) return 0;
  splitui_open();
  return 1;
}

int ldwav(const synth_line& l) {
  if (!newtrack_ldwav_post) return 0;
  char path[512];
  if (sscanf(l.text, "%*s %*i %511s", path) != 1) return 0;
  // any of the program's 128 pads, A01 included
  if (!synth_in(l.v[0], 0, 127) || !synth_wav_path_ok(path)) return -1;
  newtrack_ldwav_post(l.v[0], path);
  return 1;
}

// Track N (from 1) made, deleted or duplicated (with clips and events 0 or 1) on the UI thread.
int ntrk(const synth_line& l) {
  if (!newtrack_post) return 0;
  if (!synth_in(l.v[0], 1, 16)) return -1;
  newtrack_post(l.v[0] - 1);
  return 1;
}

int dtrk(const synth_line& l) {
  if (!newtrack_delete_post) return 0;
  if (!synth_in(l.v[0], 1, 16)) return -1;
  newtrack_delete_post(l.v[0] - 1);
  return 1;
}

int dupt(const synth_line& l) {
  if (!newtrack_dup_post) return 0;
  if (!synth_in(l.v[0], 1, 16) || !synth_in(l.v[1], 0, 1) || !synth_in(l.v[2], 0, 1)) return -1;
  newtrack_dup_post(l.v[0] - 1, l.v[1], l.v[2]);
  return 1;
}

int pmclips(const synth_line&) {
  if (!trkmute_dev_pmclips) return 0;
  trkmute_dev_pmclips();
  return 1;
}

int tmpsq(const synth_line& l) {
  if (!trkmute_dev_psq) return 0;
  trkmute_dev_psq(l.n > 1 ? l.v[0] : 2);
  return 1;
}

// One controller change from the fader's sender, on the current project's output port.
int fcc(const synth_line& l) {
  if (!fadercc_send || !fadercc_current_port) return 0;
  int32_t port = fadercc_current_port();
  bkn_log("fcc: port 0x%x ch %d cc %d val %d\n", unsigned(port), l.v[0], l.v[1], l.v[2]);
  fadercc_send(port, l.v[0], l.v[1], l.v[2]);
  return 1;
}

int tmtrk(const synth_line& l) {
  if (!trkmute_dev_track) return 0;
  if (!synth_in(l.v[0], 1, 16)) return -1;
  trkmute_dev_track(l.v[0], l.v[1]);
  return 1;
}

int msel(const synth_line& l) {
  if (!multisel_set) return 0;
  multisel_set(l.v[0]);
  return 1;
}

int mselget(const synth_line& l) {
  if (!multisel_get) return 0;
  return multisel_get(l.v[0], l.v[1], l.v[2]) ? 1 : -1;
}

int seqcol(const synth_line& l) {
  if (!seqpads_set_colours) return 0;
  seqpads_set_colours(uint32_t(l.v[0]), uint32_t(l.v[1]));
  return 1;
}

// Eight colours of the track palette on the pads, bright on pads 1-8 and dim on 9-16; 3 or more
// gives the pads back to the stock.
int ledpal(const synth_line& l) {
  if (!padled_override || !track_colour_rgb || !colour_scale || !track_colour_name) return 0;
  if (l.v[0] >= 3) {
    padled_override(nullptr);
    bkn_log("ledpal: off\n");
    return 1;
  }
  int bright = l.n > 2 ? l.v[1] : 100, dim = l.n > 3 ? l.v[2] : 10;
  uint32_t colours[16];
  for (int k = 0; k < 8; k++) {
    long long at = l.v[0] * 8LL + k;
    int index = at < 0 ? -1 : int(at);  // outside the palette: black
    uint32_t rgb = track_colour_rgb(index);
    colours[k] = colour_scale(rgb, float(bright) / 100.0f);
    colours[k + 8] = colour_scale(rgb, float(dim) / 100.0f);
    bkn_log("ledpal: pad %d/%d %s %06x -> %06x / %06x\n", k + 1, k + 9, track_colour_name(index), rgb, colours[k],
            colours[k + 8]);
  }
  padled_override(colours);
  return 1;
}

int pcopen(const synth_line&) {
  if (!trkname_pad_post) return 0;
  trkname_pad_post();
  return 1;
}

int pmchain(const synth_line& l) {
  if (!inmon_input_fx) return 0;
  inmon_input_fx(l.v[0]);
  return 1;
}

// Pad Mix's words check their own numbers: one out of range does nothing.
int pmload(const synth_line& l) {
  if (!padmix_load) return 0;
  padmix_load(l.v[0], l.v[1]);
  return 1;
}

int pminput(const synth_line& l) {
  if (!padmix_dev_input) return 0;
  padmix_dev_input(l.v[0]);
  return 1;
}

int pmhide(const synth_line& l) {
  if (!padmix_hide) return 0;
  padmix_hide(l.v[0]);
  return 1;
}

int pmparams(const synth_line& l) {
  if (!padmix_params) return 0;
  padmix_params(l.v[0]);
  return 1;
}

int pmset(const synth_line& l) {
  if (!padmix_set) return 0;
  padmix_set(l.v[0], l.v[1], l.v[2]);
  return 1;
}

int pmkilleq(const synth_line& l) {
  if (!padmix_load_killeq) return 0;
  padmix_load_killeq(l.v[0]);
  return 1;
}

int pmmode(const synth_line&) {
  if (!padmix_mode_log) return 0;
  padmix_mode_log();
  return 1;
}

int mmxget(const synth_line&) {
  if (!mselmix_log) return 0;
  mselmix_log();
  return 1;
}

int rsflaga(const synth_line& l) {
  if (!rs_flag_a) return 0;
  rs_flag_a(l.v[0]);
  return 1;
}

int fxdump(const synth_line&) {
  if (!fxdump_word) return 0;
  fxdump_word(0);
  return 1;
}

int keqdump(const synth_line&) {
  if (!killeq_dump) return 0;
  killeq_dump();
  return 1;
}

int mslots(const synth_line&) {
  if (!knobfx_mslots) return 0;
  knobfx_mslots();
  return 1;
}

int kfxdump(const synth_line&) {
  if (!fxdump_word) return 0;
  fxdump_word(1);
  return 1;
}

// Submix A's mute toggled, as a mixer view's B3 does.
int submute(const synth_line& l) {
  if (!mixmeter_action) return 0;
  mixmeter_action(1, l.v[0], 1, 0);
  return 1;
}

int usbout(const synth_line& l) {
  if (!usb16_debug_route) return 0;
  usb16_debug_route(0, l.v[0], 0, l.v[1], l.v[2]);
  return 1;
}

int usbsub(const synth_line& l) {
  if (!usb16_debug_route) return 0;
  usb16_debug_route(1, l.v[0], 0, l.v[1], l.v[2]);
  return 1;
}

int usbpad(const synth_line& l) {
  if (!usb16_debug_route) return 0;
  usb16_debug_route(2, l.v[0], l.v[1], l.v[2], l.v[3]);
  return 1;
}

int subroute(const synth_line& l) {
  if (!submix_debug_route) return 0;
  submix_debug_route(l.v[0], l.v[1], l.v[2]);
  return 1;
}

int subtrack(const synth_line& l) {
  if (!submix_debug_route) return 0;
  submix_debug_route(l.v[0], kWholeTrack, l.v[1]);
  return 1;
}

int padout(const synth_line& l) {
  if (!submix_debug_out) return 0;
  submix_debug_out(l.v[0], l.v[1], l.v[2]);
  return 1;
}

// The selected pad's parameter A set to B millionths.
int eqset(const synth_line& l) {
  if (!eq_set_post) return 0;
  eq_set_post(l.v[0], float(l.v[1]) / 1e6f);
  return 1;
}

// Key detection of the selected pad's sample, or of pads A and B.
int keydet(const synth_line& l) {
  if (!keydet_request_selected || !keydet_request_pad) return 0;
  int pads = l.n - 1 < 2 ? l.n - 1 : 2;
  for (int i = 0; i < pads; i++)
    if (!synth_in(l.v[i], 0, 127)) return -1;
  if (pads <= 0) keydet_request_selected();
  for (int i = 0; i < pads; i++) keydet_request_pad(l.v[i]);
  return 1;
}

// The undo trim's free-space limit (MiB) and RAM level (percent), for tests.
int trimlimit(const synth_line& l) {
  if (!undotrim_limit_set) return 0;
  return undotrim_limit_set(l.v[0]) == 0 ? 1 : -1;
}
int ramlevel(const synth_line& l) {
  if (!undotrim_ramlevel_set) return 0;
  return undotrim_ramlevel_set(l.v[0]) == 0 ? 1 : -1;
}

// The stored roots of pads A to B.
int rootget(const synth_line& l) {
  if (!keys_log_roots) return 0;
  keys_log_roots(l.v[0], l.v[1]);
  return 1;
}

// A key (pitch, mode, has-key) for the sample of pad D, else of the selected pad.
int keyset(const synth_line& l) {
  if (!keyset_post || !keyset_pad_sample) return 0;
  if (l.n > 4 && !synth_in(l.v[3], 0, 127)) return -1;  // a negative pad would mean the selected one
  keyset_post(keyset_pad_sample(l.n > 4 ? l.v[3] : -1), l.v[0], l.v[1], l.v[2]);
  return 1;
}

// The key of pad A's sample in the log, else of the selected pad's.
int keyget(const synth_line& l) {
  if (!keyset_log || !keyset_pad_sample) return 0;
  if (l.n > 1 && !synth_in(l.v[0], 0, 127)) return -1;
  keyset_log(keyset_pad_sample(l.n > 1 ? l.v[0] : -1), "get");
  return 1;
}

// The selected pad's EQ values in the log.
int polyget(const synth_line& l) {
  if (!eq_pad_mono) return 0;
  if (!synth_in(l.v[0], 0, 127)) return -1;
  bkn_log("polyget: pad %d mono %d\n", l.v[0], eq_pad_mono(l.v[0]));
  return 1;
}

int eqget(const synth_line&) {
  if (!eq_dump) return 0;
  eq_dump();
  return 1;
}

// A timed hit of pad A held B ms on the next audio tick.
int trig(const synth_line& l) {
  if (!tseq_trigger_post) return 0;
  if (!synth_in(l.v[0], 0, 127) || l.v[1] < 0) return -1;
  tseq_trigger_post(l.v[0], l.v[1]);
  bkn_log("tseq: trigger posted pad=%d off=%dms\n", l.v[0], l.v[1]);
  return 1;
}

int autoseq_line(const synth_line& l) { return autoseq_cmd ? autoseq_cmd(l.text) : 0; }

int automate_line(const synth_line& l) { return automate_cmd ? automate_cmd(l.text) : 0; }

int colorcomp_line(const synth_line& l) { return colorcomp_cmd ? colorcomp_cmd(l.word, l.v[0], l.v[1], l.n) : 0; }

int tvprobe_line(const synth_line& l) { return tvprobe_cmd ? tvprobe_cmd(l.word, l.v[0], l.v[1], l.v[2], l.n) : 0; }

// Rec Quantize's words with their first number; "qset" and "rqswing" need it.
int recq_line(const synth_line& l) {
  if (!recq_cmd) return 0;
  const bool needs = !strcmp(l.word, "qset") || !strcmp(l.word, "rqswing");
  if (needs && l.n < 2) return 0;
  return recq_cmd(l.word, l.n > 1 ? l.v[0] : 0);
}

// Delegates offered the whole line before the words.
const synth_word kDelegatesFirst[] = {{"recq_cmd", 0, recq_line}};
const synth_word kDelegatesLast[] = {
    {"automate_cmd", 0, automate_line}, {"autoseq_cmd", 0, autoseq_line}, {"tvprobe_cmd", 0, tvprobe_line},
    {"colorcomp_cmd", 0, colorcomp_line},
};

const synth_word kWords[] = {
    {"rsflaga", 1, rsflaga}, {"keydet", 0, keydet}, {"trig", 2, trig},
    {"pmload", 2, pmload}, {"pminput", 1, pminput}, {"pmhide", 1, pmhide},
    {"pmparams", 1, pmparams}, {"pmset", 3, pmset}, {"pmkilleq", 1, pmkilleq},
    {"pmmode", 0, pmmode}, {"pmchain", 1, pmchain}, {"mslots", 0, mslots},
    {"fxdump", 0, fxdump}, {"kfxdump", 0, kfxdump}, {"keqdump", 0, keqdump},
    {"polyget", 1, polyget}, {"eqget", 0, eqget}, {"eqset", 2, eqset},
    {"subroute", 3, subroute}, {"subtrack", 2, subtrack}, {"padout", 3, padout},
    {"submute", 1, submute}, {"usbout", 3, usbout}, {"usbsub", 3, usbsub},
    {"usbpad", 4, usbpad}, {"pmclips", 0, pmclips}, {"tmpsq", 0, tmpsq},
    {"tmtrk", 2, tmtrk}, {"ntrk", 1, ntrk}, {"dtrk", 1, dtrk},
    {"dupt", 3, dupt}, {"ldwav", 1, ldwav}, {"pcopen", 0, pcopen},
    {"split", 4, split}, {"splitx", 0, splitx}, {"splitui", 0, splitui},
    {"fcc", 3, fcc}, {"ledpal", 1, ledpal}, {"seqcol", 2, seqcol},
    {"trimlimit", 1, trimlimit}, {"ramlevel", 1, ramlevel}, {"keyset", 3, keyset},
    {"keyget", 0, keyget}, {"rootget", 2, rootget}, {"msel", 1, msel},
    {"mselget", 3, mselget}, {"mmxget", 0, mmxget}, {"tuner", 1, tuner},
};

constexpr synth_table kTable = {kDelegatesFirst, std::size(kDelegatesFirst), kWords, std::size(kWords),
                                kDelegatesLast,  std::size(kDelegatesLast)};

}  // namespace

const synth_table* wiring_words() { return &kTable; }
