#include "core/synth.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>

#include "audio/inmon.h"
#include "audio/tuner/tuner_tap.h"
#include "core/bklog.h"
#include "core/context.h"
#include "core/dispatch.h"
#include "core/setscreen/fpick.h"
#include "core/safefile.h"
#include "core/settings.h"
#include "core/thread.h"
#include "mixer/fxdump.h"
#include "mixer/knobfx/knobfx.h"
#include "mixer/padmix/padmix_words.h"
#include "mixer/submix/submix.h"
#include "sample/eq.h"
#include "sequencer/automate.h"
#include "sequencer/autoseq/autoseq.h"
#include "sequencer/recq.h"
#include "sequencer/seqpads.h"
#include "sequencer/stepscr/stepscr.h"
#include "sequencer/tseq/tseq.h"
#include "sequencer/tvprobe.h"
#include "ui/padled.h"
#include "tracks/fadercc.h"
#include "tracks/multisel.h"
#include "tracks/newtrack/newtrack.h"
#include "tracks/newtrack/newtrack_load.h"
#include "tracks/trkcolour.h"
#include "tracks/trkname/trkname.h"
#include "tracks/trkmute/trkmute.h"

namespace {

constexpr const char* kCommandFile = "/tmp/brakmod.cmd";
constexpr const char* kMidiDevice = "/dev/snd/midiC0D0";
constexpr size_t kMaxRead = 255;
constexpr int kWholeTrack = 255;  // "subtrack": the track's program, not a pad

std::atomic<void* (*)()> parser_fn{bkn_parser};
std::atomic<void (*)(void*, const void*)> dispatch_fn{nullptr};

void pause_ms(int ms) { usleep(useconds_t(ms) * 1000); }

// ---- parsing ----

bool is_space(char c) { return c == ' ' || c == '\t'; }

// One integer token as %i reads it. 1 read, 0 not a number (parsing stops), -1 out of range.
int parse_int(const char*& at, int* out) {
  while (is_space(*at)) at++;
  if (!*at) return 0;
  errno = 0;
  char* end;
  long long v = strtoll(at, &end, 0);
  if (end == at || (*end && !is_space(*end))) return 0;
  if (errno == ERANGE || v < INT_MIN || v > INT_MAX) return -1;
  *out = int(v);
  at = end;
  return 1;
}

// ---- the words ----

// 1 taken, 0 not taken (later words and the error follow), -1 refused: a value out of range.
using word_fn = int (*)(const synth_line& l);
struct word_row {
  const char* word;
  int needs;    // the least number of integers
  word_fn run;  // null: the module is not in this build, so the word is not taken
};

bool in(int v, int lo, int hi) { return v >= lo && v <= hi; }
bool data(int v) { return in(v, 0, 127); }

int play(int status, int d1, int d2) {
  if (!data(d1) || !data(d2)) return -1;
  synth_event(status, d1, d2);
  return 1;
}

int note_on(const synth_line& l) { return play(0x90, l.v[0], l.v[1]); }
int note_off(const synth_line& l) { return play(0x80, l.v[0], 0); }
int controller(const synth_line& l) { return play(0xB0, l.v[0], l.v[1]); }
int pad(const synth_line& l) { return play(0x99, l.v[0], l.v[1]); }
int midi(const synth_line& l) { return in(l.v[0], 0x80, 0xEF) ? play(l.v[0], l.v[1], l.v[2]) : -1; }

int tap(const synth_line& l) {
  if (!data(l.v[0])) return -1;
  synth_event(0x90, l.v[0], 100);
  pause_ms(60);
  synth_event(0x80, l.v[0], 0);
  return 1;
}

int out(const synth_line& l) {
  const char* rest = strstr(l.text, l.word) + strlen(l.word);
  synth_out_to(rest, kMidiDevice);
  return 1;
}

int rsmode(const synth_line& l) {
  settings_set_resample_pad(strstr(l.text, "pad") != nullptr);
  bkn_log("rs: mode=%s\n", settings_resample_pad() ? "Pad" : "Seq");
  return 1;
}

int rskfx(const synth_line& l) {
  if (!in(l.v[0], 0, 1)) return -1;
  settings_set_resample_kfx(l.v[0]);
  bkn_log("rs: knob FX print setting=%d\n", settings_resample_kfx());
  return 1;
}

int ktmode(const synth_line& l) {
  if (!context_takeover_set) return 0;
  if (!in(l.v[0], 0, 2) || !in(l.v[1], 0, 2)) return -1;
  context_takeover_set(l.v[0], l.v[1]);
  return 1;
}

int tuner(const synth_line& l) {
  if (!tuner_tap_set) return 0;
  if (!in(l.v[0], 0, 3)) return -1;  // off, main capture, main playback, USB capture
  tuner_tap_set(l.v[0]);
  return 1;
}

int ldwav(const synth_line& l) {
  if (!newtrack_ldwav_post) return 0;
  char path[512];
  if (sscanf(l.text, "%*s %*i %511s", path) != 1) return 0;
  if (!in(l.v[0], 1, 16) || !synth_wav_path_ok(path)) return -1;
  newtrack_ldwav_post(l.v[0], path);
  return 1;
}

// Track N (from 1) made, deleted or duplicated (with clips and events 0 or 1) on the UI thread.
int ntrk(const synth_line& l) {
  if (!newtrack_post) return 0;
  if (!in(l.v[0], 1, 16)) return -1;
  newtrack_post(l.v[0] - 1);
  return 1;
}

int dtrk(const synth_line& l) {
  if (!newtrack_delete_post) return 0;
  if (!in(l.v[0], 1, 16)) return -1;
  newtrack_delete_post(l.v[0] - 1);
  return 1;
}

int dupt(const synth_line& l) {
  if (!newtrack_dup_post) return 0;
  if (!in(l.v[0], 1, 16) || !in(l.v[1], 0, 1) || !in(l.v[2], 0, 1)) return -1;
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
  if (!in(l.v[0], 1, 16)) return -1;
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
  if (!padmix_msel_dump) return 0;
  padmix_msel_dump();
  return 1;
}

int fxdump(const synth_line&) {
  if (!fxdump_word) return 0;
  fxdump_word(0);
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

// A timed hit of pad A held B ms on the next audio tick.
int trig(const synth_line& l) {
  if (!tseq_trigger_post) return 0;
  if (!in(l.v[0], 0, 127) || l.v[1] < 0) return -1;
  tseq_trigger_post(l.v[0], l.v[1]);
  bkn_log("tseq: trigger posted pad=%d off=%dms\n", l.v[0], l.v[1]);
  return 1;
}

int autoseq_line(const synth_line& l) { return autoseq_cmd ? autoseq_cmd(l.text) : 0; }

int automate_line(const synth_line& l) { return automate_cmd ? automate_cmd(l.text) : 0; }

int tvprobe_line(const synth_line& l) { return tvprobe_cmd ? tvprobe_cmd(l.word, l.v[0], l.v[1], l.v[2], l.n) : 0; }

// Rec Quantize's words with their first number; "qset" and "rqswing" need it.
int recq_line(const synth_line& l) {
  if (!recq_cmd) return 0;
  const bool needs = !strcmp(l.word, "qset") || !strcmp(l.word, "rqswing");
  if (needs && l.n < 2) return 0;
  return recq_cmd(l.word, l.n > 1 ? l.v[0] : 0);
}

// Delegates offered the whole line before the words.
const word_row kDelegatesFirst[] = {{"recq_cmd", 0, recq_line}};
const word_row kDelegatesLast[] = {
    {"automate_cmd", 0, automate_line}, {"autoseq_cmd", 0, autoseq_line}, {"tvprobe_cmd", 0, tvprobe_line},
    {"colorcomp_cmd", 0, nullptr},
};

const word_row kWords[] = {
    {"rsmode", 0, rsmode},   {"rskfx", 1, rskfx},      {"rsflaga", 1, nullptr},
    {"keydet", 0, nullptr},  {"trig", 2, trig},        {"pmload", 2, pmload},
    {"pminput", 1, pminput}, {"pmhide", 1, pmhide},    {"pmparams", 1, pmparams},
    {"pmset", 3, pmset},     {"pmkilleq", 1, pmkilleq}, {"pmmode", 0, pmmode},
    {"pmchain", 1, pmchain}, {"mslots", 0, mslots},      {"fxdump", 0, fxdump},
    {"kfxdump", 0, kfxdump}, {"keqdump", 0, nullptr},  {"polyget", 1, nullptr},
    {"eqget", 0, nullptr},   {"eqset", 2, eqset},      {"subroute", 3, subroute},
    {"subtrack", 2, subtrack}, {"padout", 3, padout},  {"submute", 1, nullptr},
    {"usbout", 3, nullptr},  {"usbsub", 3, nullptr},   {"usbpad", 4, nullptr},
    {"pmclips", 0, pmclips}, {"tmpsq", 0, tmpsq},    {"tmtrk", 2, tmtrk},  
    {"ntrk", 1, ntrk},       {"dtrk", 1, dtrk},        {"dupt", 3, dupt},
    {"ldwav", 1, ldwav},     {"pcopen", 0, pcopen},     {"split", 4, nullptr},
    {"splitx", 0, nullptr},  {"splitui", 0, nullptr},  {"fcc", 3, fcc},
    {"ktmode", 2, ktmode},   {"ledpal", 1, ledpal},     {"seqcol", 2, seqcol},
    {"trimlimit", 1, nullptr}, {"ramlevel", 1, nullptr}, {"keyset", 3, nullptr},
    {"keyget", 0, nullptr},  {"rootget", 2, nullptr},  {"msel", 1, msel},
    {"mselget", 3, mselget}, {"mmxget", 0, mmxget},   {"tuner", 1, tuner},
    {"note", 2, note_on},    {"noteoff", 1, note_off}, {"cc", 2, controller},
    {"pad", 2, pad},         {"tap", 1, tap},          {"midi", 3, midi},
    {"out", 0, out},
};

// The first row that takes the line: 1 taken, -1 refused, 0 nobody.
template <size_t N>
int offer(const word_row (&rows)[N], const synth_line& l, bool by_word) {
  for (const word_row& row : rows) {
    if (!row.run || (by_word && strcmp(row.word, l.word) != 0) || l.n - 1 < row.needs) continue;
    if (int r = row.run(l)) return r;
  }
  return 0;
}

void* watcher(void*) {
  for (;;) {
    pause_ms(100);
    char text[kMaxRead + 1];
    size_t n = synth_take(kCommandFile, text, kMaxRead);
    if (!n) continue;
    text[n] = 0;
    synth_run_text(text);
  }
  return nullptr;
}

}  // namespace

int synth_parse(const char* text, synth_line* out) {
  *out = synth_line{text, {}, {0, 0, 0, 0}, 0};
  const char* at = text;
  while (is_space(*at)) at++;
  size_t len = 0;
  while (at[len] && !is_space(at[len])) len++;
  if (!len) return 1;
  if (len >= sizeof out->word) return 0;
  memcpy(out->word, at, len);
  out->n = 1;
  at += len;
  for (int i = 0; i < 4; i++) {
    int r = parse_int(at, &out->v[i]);
    if (r < 0) return 0;
    if (r == 0) break;
    out->n++;
  }
  return 1;
}

void synth_run_line(const char* text) {
  synth_line l;
  if (!synth_parse(text, &l)) {
    bkn_log("synth: bad line '%s'\n", text);
    return;
  }
  if (l.n < 1) return;
  int r = offer(kDelegatesFirst, l, false);
  if (!r) r = offer(kWords, l, true);
  if (!r) r = offer(kDelegatesLast, l, false);
  if (r < 0) bkn_log("synth: value out of range in '%s'\n", text);
  if (r == 0) bkn_log("synth: bad cmd '%s'\n", text);
}

void synth_run_text(const char* text) {
  char line[kMaxRead + 1];
  while (*text) {
    size_t len = strcspn(text, "\r\n");
    if (len < sizeof line) {
      memcpy(line, text, len);
      line[len] = 0;
      synth_run_line(line);
    }
    text += len;
    text += strspn(text, "\r\n");
  }
}

size_t synth_take(const char* path, char* buf, size_t cap) {
  char work[256];
  if (snprintf(work, sizeof work, "%s.work", path) >= int(sizeof work)) return 0;
  if (rename(path, work) != 0) return 0;
  int fd = safefile_open(work, O_RDONLY, 0, kSafefileControl);
  if (fd < 0) {
    bkn_log("synth: %s refused (%s) -- deleted\n", path, strerror(errno));
    unlink(work);
    return 0;
  }
  // Only a file read to its end runs: a cut last line could be another command.
  size_t n = 0;
  bool whole = false, failed = false, retried = false;
  for (;;) {
    char extra;
    ssize_t got = n < cap ? read(fd, buf + n, cap - n) : read(fd, &extra, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      failed = true;
      break;
    }
    if (got == 0 && n == 0 && !retried) {  // the writer may still be writing
      retried = true;
      pause_ms(20);
      continue;
    }
    if (got == 0) {
      whole = true;
      break;
    }
    if (n == cap) break;
    n += size_t(got);
  }
  close(fd);
  unlink(work);
  if (!whole && !failed) bkn_log("synth: %s refused (longer than %zu bytes) -- deleted\n", path, cap);
  return whole ? n : 0;
}

void synth_use_stock(void* (*parser)(), void (*dispatch)(void* parser, const void* event)) {
  parser_fn.store(parser);
  dispatch_fn.store(dispatch);
}

void synth_start(uintptr_t dispatch_midi) {
  static std::atomic<bool> started{false};
  if (started.exchange(true)) return;
  if (!dispatch_fn.load()) dispatch_fn.store(reinterpret_cast<void (*)(void*, const void*)>(dispatch_midi));
  if (thread_start_detached(watcher, nullptr, 256 * 1024) != 0) {
    bkn_log("synth: thread create failed\n");
    return;
  }
  bkn_log("synth: watcher on %s\n", kCommandFile);
}

void synth_event(int status, int data1, int data2) {
  auto find_parser = parser_fn.load();
  void* parser = find_parser ? find_parser() : nullptr;
  auto dispatch = dispatch_fn.load();
  if (!parser || !dispatch) {
    bkn_log("synth: not ready (parser=%p dispatch=%p)\n", parser, reinterpret_cast<void*>(dispatch));
    return;
  }
  if (status == 0x99 && data2 && stepscr_lat_mark) stepscr_lat_mark();
  // the stock event record: 3 bytes inline, the count at byte 16
  alignas(8) unsigned char event[32] = {};
  event[0] = uint8_t(status);
  event[1] = uint8_t(data1 & 0x7f);
  event[2] = uint8_t(data2 & 0x7f);
  const uint32_t count = 3;
  memcpy(event + 16, &count, sizeof count);
  dispatch(parser, event);
  // after the dispatch, so a reader of the log knows the event went through
  bkn_log("synth: dispatch %02x %02x %02x\n", status & 0xff, data1 & 0xff, data2 & 0xff);
}

void synth_out_to(const char* text, const char* device) {
  unsigned char bytes[64];
  size_t len = 0;
  const char* at = text;
  while (len < sizeof bytes) {
    char* end;
    unsigned long v = strtoul(at, &end, 16);
    if (end == at) break;
    if (v > 0xff) {
      bkn_log("synth: out byte > ff\n");
      return;
    }
    bytes[len++] = uint8_t(v);
    at = end;
  }
  int fd = -1;
  for (int i = 0; i < 256 && fd < 0; i++) {
    char link[32], target[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", i);
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n < 0) continue;
    target[n] = 0;
    int mode = fcntl(i, F_GETFL);
    if (!strcmp(target, device) && mode >= 0 && (mode & O_ACCMODE) != O_RDONLY) fd = i;
  }
  if (!len || fd < 0) {
    bkn_log("synth: out fd=%d len=%zu, nothing sent\n", fd, len);
    return;
  }
  ssize_t wrote = write(fd, bytes, len);
  bkn_log("synth: out fd=%d len=%zu wrote=%zd\n", fd, len, wrote);
}

int synth_wav_path_ok(const char* path) {
  size_t len = strlen(path);
  if (len < 5 || strcasecmp(path + len - 4, ".wav") != 0) return 0;
  // no link, "." or ".." anywhere: the path must already be its own resolved form
  char real[PATH_MAX];
  if (!realpath(path, real) || strcmp(real, path) != 0) return 0;
  char card[kFpickPathSize];
  const char* roots[2] = {"/data/UserContent", fpick_sd_mount(card, sizeof card) ? card : nullptr};
  bool under = false;
  for (const char* root : roots) {
    size_t n = root ? strlen(root) : 0;
    if (n && !strncmp(path, root, n) && path[n] == '/') under = true;
  }
  if (!under) return 0;
  int fd = safefile_open(path, O_RDONLY, 0);
  if (fd < 0) return 0;
  close(fd);
  return 1;
}
