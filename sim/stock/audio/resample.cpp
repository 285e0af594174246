// The stock Resample screen's render. A pad pressed on the screen starts a render thread and
// waits until it has entered its render entry: kind 2 renders the current sequence's notes, kind
// 3 one hit of the current pad and then a tail of silence. Each hit goes through
// `stock_render_pad_event`, which mixes the pad's sample (its level, its mute, its Out, its
// inserts) into the render. The WAV (16-bit stereo, 44.1 kHz) is loaded onto the destination pad
// by `stock_resample_done` on the UI thread, as one undo step named by the read-only label.
// SIM_RENDER_ABORT=1: the entries return at once (-1) and no render starts, so no done follows.
#include "sim/stock/audio/resample.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/builds/layout.h"
#include "sim/stock/commands.h"
#include "sim/stock/mixer/mixer.h"
#include "sim/stock/objects.h"
#include "sim/stock/project/loading.h"
#include "sim/stock/project/undo.h"
#include "sim/stock/screens/resample_screen.h"
#include "sim/stock/sequences/sequences.h"
#include "sim/stock/screens/lights.h"
#include "sim/stock/tracks/copy_pad.h"
#include "sim/stock/tracks/pads.h"

extern "C" {
__attribute__((used)) StockMasterBus stock_master_bus = {"Master", 0};
}

namespace {

constexpr int kRate = 44100;
constexpr int64_t kNoteOnFrames = kRate / 10;  // a Note On pad's hit is let go after 0.1 s
constexpr int64_t kTicksBar = 4 * 960;
constexpr uint8_t kNoteKind = 3;

// What the render entry of the thread it runs on mixes into, and whether the master's inserts
// are printed.
struct Target {
  std::vector<float> mix;  // stereo
  bool master_fx = false;
  int64_t at = 0;  // where the hit being handed on starts
};
thread_local Target* target;

std::mutex mu;
std::condition_variable cv;
bool entered;
std::atomic<int> presses{0}, aborted{0}, kind2s{0}, kind3s{0}, events{0}, dones{0}, dest_calls{0};
std::atomic<int> last_a{-1}, last_tail{-1}, last_scope{-1}, last_bus{-1};
std::string last_path;
int64_t last_frames;

bool abort_set() {
  const char* v = getenv("SIM_RENDER_ABORT");
  return v && !strcmp(v, "1");
}

// The render thread has reached its entry: the pad handler waiting on it returns.
void tell_entered() {
  std::lock_guard g(mu);
  entered = true;
  cv.notify_all();
}

StockTrack* current_track(StockProject* p) { return p ? p->current : nullptr; }

StockPadInstrument* pad_of(StockProgram* g, int pad) {
  return g && g->pads_begin && pad >= 0 && pad < int(g->pads_end - g->pads_begin) ? g->pads_begin[pad] : nullptr;
}

const std::vector<float>* wave_of(const StockPadInstrument* p) {
  return static_cast<const std::vector<float>*>(__atomic_load_n(&p->sample_ref, __ATOMIC_ACQUIRE));
}

int64_t hit_frames(const StockPadInstrument* p) {
  const std::vector<float>* w = wave_of(p);
  int64_t n = w ? int64_t(w->size() / 2) : 0;
  return p->trigger.value == 0 ? n : std::min(n, kNoteOnFrames);
}

void put16(uint8_t* at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; i++) at[i] = uint8_t(v >> (8 * i));
}

bool write_wav(const std::string& path, const std::vector<float>& mix) {
  uint32_t data = uint32_t(mix.size() * 2);
  std::vector<uint8_t> out(44 + data);
  memcpy(&out[0], "RIFF", 4), put16(&out[4], data + 36, 4), memcpy(&out[8], "WAVEfmt ", 8);
  put16(&out[16], 16, 4), put16(&out[20], 1 | 2 << 16, 4), put16(&out[24], kRate, 4), put16(&out[28], kRate * 4, 4);
  put16(&out[32], 4 | 16 << 16, 4), memcpy(&out[36], "data", 4), put16(&out[40], data, 4);
  for (size_t i = 0; i < mix.size(); i++)
    put16(&out[44 + 2 * i], uint32_t(int32_t(std::lrint(std::clamp(mix[i], -1.0f, 1.0f) * 32767.0f))), 2);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = fd >= 0 && write(fd, out.data(), out.size()) == ssize_t(out.size());
  if (fd >= 0) close(fd);
  return ok;
}

// One hit of the pad at `at` (frames), through the render's pad events.
void hand_on(StockProgram* g, int pad, int64_t at) {
  StockPadInstrument* p = pad_of(g, pad);
  if (!p) return;
  RenderPadEvent e{4, pad, 0, 0, p, g, hit_frames(p)};
  StockHandle h{};
  target->at = at;
  stock_render_pad_event(&e, at, e.frames, 0, &h);
}

void render_thread(ResampleController* c, std::string path, int64_t bars, int64_t sequence) {
  stock_render_kind2(c, c->project, path.c_str(), bars, sequence, kRate, 0);
}

}  // namespace

ResampleController* resample_controller() {
  static ResampleController c{nullptr, -1, 0, 0, 0};
  c.project = stock_app().project;
  return &c;
}

int resample_on_pad(int pad, int velocity) {
  if (!screen_shown("ResampleScreen") || screen_shown("QuestionScreen")) return 0;
  if (!velocity) return 1;
  static int picked;
  picked = lights_bank() * 16 + pad;
  ui_post([](void*) { stock_resample_pad(resample_controller(), picked); }, nullptr);
  return 1;
}

STOCK int stock_resample_pad(ResampleController* c, int pad) {
  presses.fetch_add(1);
  if (c->rendering || pad < 0 || pad > 127 || !c->project) return -1;
  c->dest_pad = pad;
  c->rendering = 1;
  StockSequence* q = c->project->current_sequence;
  int64_t bars = q && q->length > 0 ? std::max<int64_t>(1, q->length / kTicksBar) : 1;
  char path[64];
  snprintf(path, sizeof path, "/tmp/Resample %02d.wav", ++c->renders);
  {
    std::lock_guard g(mu);
    entered = false;
  }
  std::thread(render_thread, c, std::string(path), bars, q ? q->index : 0).detach();
  std::unique_lock lock(mu);
  cv.wait(lock, [] { return entered; });
  return 0;
}

namespace {

// The render of kind 2 or 3 on this thread: the hits, then the file and the done step.
int64_t render(ResampleController* c, const char* path, int kind, int64_t tail_seconds, int64_t bars,
               bool master_fx) {
  if (abort_set()) {
    aborted.fetch_add(1);
    c->rendering = 0;
    tell_entered();
    return -1;
  }
  tell_entered();
  Target t;
  t.master_fx = master_fx;
  target = &t;
  StockProject* p = c->project;
  StockTrack* track = current_track(p);
  StockProgram* g = track ? track->program : nullptr;
  int64_t frames = 0;
  if (kind == 3) {
    StockPadInstrument* pad = pad_of(g, p->current_pad);
    frames = (pad ? hit_frames(pad) : 0) + tail_seconds * kRate;
    t.mix.assign(size_t(frames) * 2, 0.0f);
    hand_on(g, p->current_pad, 0);
  } else {
    float tempo = p->global_tempo >= 20 && p->global_tempo <= 999 ? p->global_tempo : 120;
    double frames_per_tick = kRate * 60.0 / (960.0 * tempo);
    frames = int64_t(double(bars * kTicksBar) * frames_per_tick);
    t.mix.assign(size_t(frames) * 2, 0.0f);
    StockSequence* q = p->current_sequence;
    for (StockTrack* tr : p->nonbus)
      if (q && tr->program && !(tr->mute & 1)) {
        auto it = q->clips.find(tr);
        if (it == q->clips.end() || !it->second.clip) continue;
        for (const StockEvent& e : it->second.clip->events)
          if (e.kind == kNoteKind && e.tick < bars * kTicksBar) {
            int pad = -1;
            for (int i = 0; i < 128; i++)
              if (tr->program->pad_notes[i] == e.note) pad = i;
            hand_on(tr->program, pad, int64_t(double(e.tick) * frames_per_tick));
          }
      }
  }
  target = nullptr;
  bool ok = write_wav(path, t.mix);
  {
    std::lock_guard lock(mu);
    last_path = path;
    last_frames = frames;
  }
  static ResampleController* done_for;
  done_for = c;
  ui_post([](void*) {
    StockSample* fresh = nullptr;
    stock_resample_done(&done_for, &fresh);
  }, nullptr);
  return ok ? 0 : -1;
}

}  // namespace

STOCK int64_t stock_render_kind2(ResampleController* c, StockProject*, const char* path, int64_t bars, int64_t,
                                 int64_t, int64_t) {
  kind2s.fetch_add(1);
  return render(c, path, 2, 0, bars, false);
}

#ifdef VAZ_STOCK_130
STOCK int64_t stock_render_kind3(ResampleController* c, StockProject*, const char* path, int64_t tail, int64_t,
                                 int64_t, int64_t, int64_t a, int64_t) {
#else
STOCK int64_t stock_render_kind3(ResampleController* c, StockProject*, const char* path, int64_t tail, int64_t,
                                 int64_t, int64_t, int64_t a, int64_t, int64_t) {
#endif
  kind3s.fetch_add(1);
  last_a.store(int(a));
  last_tail.store(int(tail));
  return render(c, path, 3, std::clamp<int64_t>(tail, 0, 60), 0, a == 1);
}

STOCK void stock_handle_init(StockHandle* h) { h->object = nullptr, h->control = nullptr; }

// A hit: the pad's sample at its level and through its inserts; scope 4 follows the pad's Out
// (the master bus or the Master output straight, its program's output (type 0) through the
// program's chain, any other output not at all), scope 0 with bus 2 goes to the master. The master's chain is printed when asked.
STOCK void stock_render_pad_event(RenderPadEvent* e, int64_t from, int64_t frames, int64_t, StockHandle* handle) {
  events.fetch_add(1);
  last_scope.store(e->scope);
  last_bus.store(e->bus);
  StockPadInstrument* p = e->instr;
  if (!target || !p || !handle) return;
  bool pad_muted = (p->mute & 1) && p->mute_override.value != 1;
  if (pad_muted || (e->program && (e->program->mute & 1))) return;
  float gain = p->gain * chain_gain(p->inserts);
  if (e->scope == 4) {
    const RouteRecord& r = p->out;
    bool master = reinterpret_cast<const StockMasterBus*>(uintptr_t(uint32_t(r.source_left)) |
                                                          uintptr_t(uint32_t(r.source_right)) << 32) == &stock_master_bus;
    if (!master && r.type == 0 && e->program) gain *= chain_gain(e->program->inserts);
    else if (!master && !(r.type == 2 && r.index == 0)) return;
  } else if (!(e->scope == 0 && e->bus == 2)) {
    return;
  }
  if (target->master_fx && master_program()) gain *= chain_gain(master_program()->inserts);
  const std::vector<float>* w = wave_of(p);
  if (!w) return;
  int64_t total = int64_t(target->mix.size() / 2);
  for (int64_t i = 0; i < frames && from + i < total && size_t(2 * i + 1) < w->size(); i++)
    for (int ch = 0; ch < 2; ch++) target->mix[size_t(2 * (from + i) + ch)] += (*w)[size_t(2 * i + ch)] * gain;
}

STOCK StockTrack* stock_resample_dest_track(StockProject* project) {
  dest_calls.fetch_add(1);
  return current_track(project);
}

// The new sample onto the destination pad of the destination track, one undo step.
STOCK void stock_resample_done(ResampleController** ref, StockSample** sample) {
  ResampleController* c = *ref;
  dones.fetch_add(1);
  StockTrack* track = stock_resample_dest_track(c->project);
  StockProgram* g = track ? track->program : nullptr;
  std::string path;
  {
    std::lock_guard lock(mu);
    path = last_path;
  }
  if (g && pad_of(g, c->dest_pad) && access(path.c_str(), R_OK) == 0) {
    StockString name{}, second{};
    stock_string_make(&name, stock_resample_undo_label);
    stock_string_make(&second, "");
    UndoGroupRecord group = stock_undo_group_begin(command_manager(), &name, &second);
    pad_edit_load(g, c->dest_pad, path.c_str());
    stock_undo_group_end(&group);
    stock_string_free(&name);
    stock_string_free(&second);
    *sample = static_cast<StockSample*>(const_cast<void*>(g->pads_begin[c->dest_pad]->layer_samples[0]));
  }
  c->rendering = 0;
}

STOCK void stock_set_pad_trigger(StockPadInstrument* pad, int32_t mode) { pad->trigger.value = mode; }
STOCK void stock_set_pad_slot_int(StockPadInstrument* pad, int32_t k, int32_t value) {
  if (k >= 0 && k < 4) pad->slot_int[k].value = value;
}
STOCK void stock_set_pad_slot_float(StockPadInstrument* pad, int32_t k, float value) {
  if (k >= 0 && k < 4) memcpy(&pad->slot_float[k].value, &value, 4);
}
STOCK void stock_set_pad_level(StockPadInstrument* pad, float gain) {
  float position = 0.70794576f * std::sqrt(std::max(gain, 0.0f));
  pad->params->value[kPadLevelParam] = position;
  owner_set_volume(&pad->gain, &pad->volume, position);
}
STOCK void stock_set_inserts_on(StockInserts* chain, int on) { chain->on = uint8_t(on ? chain->on | 1 : chain->on & ~1); }

namespace {

void print_pad(const char* what, StockProgram* g, int pad) {
  StockPadInstrument* p = pad_of(g, pad);
  if (!p) return void(printf("resample-pad %s none\n", what));
  uint32_t bits[4];
  for (int k = 0; k < 4; k++) memcpy(&bits[k], &p->slot_float[k].value, 4);
  const RouteRecord& r = p->out;
  printf("resample-pad %s pad=%d trigger=%d route=%d,%d,%lld,%d,%d gain=%.6f ints=%d,%d,%d,%d floats=%x,%x,%x,%x "
         "param=%x int=%d poly=%d mute=%d override=%d program-mute=%d sample=%d\n",
         what, pad, p->trigger.value, r.type, r.index, (long long)r.mode, r.source_left, r.source_right, double(p->gain),
         p->slot_int[0].value, p->slot_int[1].value, p->slot_int[2].value, p->slot_int[3].value, bits[0], bits[1], bits[2],
         bits[3], uint32_t(p->param_cell.value), p->int_cell.value, p->poly_mono.value, p->mute & 1, p->mute_override.value,
         g->mute & 1, p->sample ? 1 : 0);
}

// "resample-state [PAD...]": the renders and, for each pad named, its cells.
int resample_state(const char* args) {
  std::string path;
  int64_t frames;
  {
    std::lock_guard lock(mu);
    path = last_path, frames = last_frames;
  }
  ResampleController* c = resample_controller();
  printf("resample-state presses=%d kind2=%d kind3=%d aborted=%d events=%d done=%d dest-calls=%d rendering=%d "
         "A=%d tail=%d scope=%d bus=%d frames=%lld path=\"%s\"\n",
         presses.load(), kind2s.load(), kind3s.load(), aborted.load(), events.load(), dones.load(), dest_calls.load(),
         c->rendering, last_a.load(), last_tail.load(), last_scope.load(), last_bus.load(), (long long)frames,
         path.c_str());
  StockTrack* t = current_track(c->project);
  int pad, used;
  for (const char* at = args; sscanf(at, "%d%n", &pad, &used) == 1; at += used)
    if (t && t->program) print_pad("of", t->program, pad);
  return 1;
}

// "pad-cells PAD trigger|poly|int|param|slot K V|mute-override V VALUE": the user changes a
// cell of the current track's pad.
int pad_cells(const char* args) {
  static int pad, v, k;
  static char what[16];
  static float f;
  if (sscanf(args, "%d %15s", &pad, what) != 2) return 0;
  const char* rest = strstr(args, what) + strlen(what);
  k = 0, f = 0;
  if (!strcmp(what, "slot") ? sscanf(rest, "%d %d %f", &k, &v, &f) < 2 : sscanf(rest, "%f", &f) != 1) return 0;
  v = !strcmp(what, "slot") ? v : int(f);
  ui_run([](void*) {
    StockTrack* t = current_track(resample_controller()->project);
    StockPadInstrument* p = pad_of(t ? t->program : nullptr, pad);
    if (!p) return;
    if (!strcmp(what, "trigger")) p->trigger.value = v;
    if (!strcmp(what, "poly")) p->poly_mono.value = v;
    if (!strcmp(what, "int")) p->int_cell.value = v;
    if (!strcmp(what, "param")) memcpy(&p->param_cell.value, &f, 4);
    if (!strcmp(what, "slot") && k >= 0 && k < 4) p->slot_int[k].value = v, memcpy(&p->slot_float[k].value, &f, 4);
    if (!strcmp(what, "gain")) stock_set_pad_level(p, f);
  }, nullptr);
  printf("pad-cells %d %s\n", pad, what);
  return 1;
}

// "resample-tail S": the Resample screen's own tail, in seconds.
int resample_tail(const char* args) {
  int t;
  if (sscanf(args, "%d", &t) != 1 || t < 0) return 0;
  resample_controller()->tail = uint32_t(t);
  printf("resample-tail %d\n", t);
  return 1;
}

}  // namespace

const sim_command resample_commands[] = {{"resample-state", resample_state}, {"pad-cells", pad_cells},
                                         {"resample-tail", resample_tail}, {nullptr, nullptr}};

#pragma GCC diagnostic ignored "-Winvalid-offsetof"
namespace L = stock_layout;
static_assert(offsetof(StockPadInstrument, trigger) == L::instr_trigger &&
              offsetof(StockPadInstrument, slot_int) == L::instr_slot_ints &&
              offsetof(StockPadInstrument, slot_float) == L::instr_slot_floats &&
              offsetof(StockPadInstrument, param_cell) == L::instr_param_cell &&
              offsetof(StockPadInstrument, int_cell) == L::instr_int_cell &&
              offsetof(StockPadInstrument, mute_override) == L::instr_mute_override &&
              sizeof(StockValue) == L::cell_stride && offsetof(StockPadInstrument, gain) == L::instr_gain &&
              offsetof(StockPadInstrument, mute) == L::mix_mute && offsetof(StockProgram, mute) == L::program_mute &&
              offsetof(StockPadInstrument, out) == L::instr_out && offsetof(StockPadInstrument, inserts) == L::instr_inserts);
static_assert(offsetof(ResampleController, project) == L::rsctl_project &&
              offsetof(ResampleController, dest_pad) == L::rsctl_dest_pad &&
              offsetof(ResampleController, tail) == L::rsctl_tail && offsetof(RenderPadEvent, scope) == L::rsev_scope &&
              offsetof(RenderPadEvent, pad) == L::rsev_pad && offsetof(RenderPadEvent, bus) == L::rsev_bus &&
              offsetof(RouteRecord, source_left) == L::route_bus_object && sizeof(RouteRecord) == L::route_size);
