// The stock mixer. At start the stock builds its main mixer (`stock_mixer_create`): the global
// output-buffer set from its own site (two output buffers, Out 1/2 and Out 3/4, and eight inline
// bus records of which the stock uses the first, Submix 1), a bus list holding Submix 1 alone
// and the bus recorder. Every program that mixes gets an output stage with a set of its own (two
// buffers: its mix and its Submix 1 send), built from one of two sites: track programs and bus
// programs. Each period:
//   clear (`stock_mixer_clear`), the voices into their programs' sets (a pad routed to a submix
//   resolves its buffer through `stock_bus_resolve`), program sums into the global set
//   (`stock_program_sum`), the bus pass (`stock_mix_buses`: each bus's inserts, volume, pan and
//   route into an output), the Out 1/2 master's chain, the recorder and stem readings, end clear
//   (`stock_end_clear`).
// With SIM_MIXER_THREADS=2 a second audio thread renders the voices of every other program.
#include "sim/stock/mixer/mixer.h"

#include <atomic>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "sim/stock/audio/audio_block.h"
#include "sim/stock/audio/voices.h"
#include "sim/stock/mixer/effects.h"
#include "sim/stock/mixer/meters.h"
#include "sim/stock/mixer/padfx.h"
#include "sim/stock/commands.h"

namespace L = stock_layout;

// The nine class-table words of the stock submix program class, filled when the mixer starts.
// The stand-in's program classes carry the first alone (single inheritance); the rest are the
// secondary tables a real program object would hold, left 0 here.
extern "C" {
__attribute__((used, aligned(8))) const void* stock_submix_vtables[9] = {nullptr};
}

namespace {

constexpr uint32_t kStageBuffers = 2;      // a program's mix and its Submix 1 send
constexpr uint32_t kSetSized = 1, kSetGlobal = 2;  // set flags: mixed; the global set (inline buses)
constexpr int kMaxBuses = 8;
constexpr int kFrames = 128;
constexpr uint32_t kStartRate = 44100;

struct BusRecorder {
  StockOutBuffer* buses;  // the eight bus records it reads
  float peak[kMaxBuses];
};
struct StemWriter {
  float peak;
};

void size_buffer(StockOutBuffer& b, int frames) {
  delete[] b.storage;
  delete[] b.pointers;
  b.storage = new float[size_t(b.channels) * size_t(frames)]();
  b.pointers = new float*[b.channels];
  for (uint32_t c = 0; c < b.channels; c++) b.pointers[c] = b.storage + size_t(c) * size_t(frames);
  b.frames = uint32_t(frames);
}

float buffer_peak(const StockOutBuffer& b) {
  float p = 0;
  if (b.empty || !b.pointers) return 0;
  for (uint32_t c = 0; c < b.channels; c++)
    for (uint32_t i = 0; i < b.frames; i++) p = std::max(p, std::fabs(b.pointers[c][i]));
  return p;
}

struct mixer_state {
  std::mutex mu;  // the stages and the bus list against the period
  StockMixer* main = nullptr;
  StockGlobalSet* global = nullptr;
  std::map<StockProgram*, ProgramStage*> stages;
  std::vector<ProgramStage*> order;  // the stages in the order they sum
  std::vector<StockProgram*> spares;
  BusRecorder recorder{};
  StemWriter stem{};
  int stem_bus = -1;
  bool two_threads = false;
  // the second audio thread and its handshake
  std::thread worker;
  std::mutex hs;
  std::condition_variable cv;
  int work = 0;  // 1: a period's second lane waits, 2: done
  long periods = 0;
};
mixer_state& M() {
  static auto* m = new mixer_state();
  return *m;
}
std::atomic<size_t> buses_passed{0};  // the buses the last bus pass was given

}  // namespace

StockMixer::~StockMixer() = default;

STOCK void stock_clear_channel(float* samples, int frames) { memset(samples, 0, sizeof(float) * size_t(frames)); }

// A set of `outs` stereo buffers, sized for the configuration's frames.
STOCK void stock_out_buffers_ctor(StockOutBufferSet* set, const StockAudioConfig* config, uint32_t outs) {
  set->array = new StockOutBuffer[outs]();
  set->count = outs;
  set->flag = kSetSized;
  for (uint32_t i = 0; i < outs; i++) {
    set->array[i].channels = 2;
    set->array[i].empty = 1;
    size_buffer(set->array[i], int(config->frames));
  }
}

// Storage for every buffer of the set (and the global set's bus records).
STOCK void stock_resize_out_buffers(StockOutBufferSet* set, int frames) {
  for (uint32_t i = 0; i < set->count; i++) size_buffer(set->array[i], frames);
  if (set->flag & kSetGlobal)
    for (StockOutBuffer& b : reinterpret_cast<StockGlobalSet*>(set)->buses) size_buffer(b, frames);
}

namespace {
void clear_buffer(StockOutBuffer& b) {
  if (b.empty) return;
  for (uint32_t c = 0; c < b.channels; c++) stock_clear_channel(b.pointers[c], int(b.frames));
  b.empty = 1;
}
// A buffer's inserts: the chain runs on the buffer as a stock audio block, which may fill it.
void run_chain(const StockInserts& chain, StockOutBuffer& b, int frames, int group) {
  if (!(chain.on & 1) || !b.pointers) return;
  StockAudioBlock block{b.channels, frames, b.empty, b.pointers};
  chain_process(chain, &block, frames, group);
  b.empty = block.flags & 1;
}
void add_buffer(StockOutBuffer& to, const StockOutBuffer& from, float left, float right, int frames) {
  if (from.empty) return;
  for (int i = 0; i < frames; i++) {
    to.pointers[0][i] += from.pointers[0][i] * left;
    to.pointers[1][i] += from.pointers[1][i] * right;
  }
  to.empty = 0;
}
}  // namespace

// Clears the main mixer's outputs and buses that hold audio.
STOCK void stock_mixer_clear(StockMixer* mixer) {
  StockOutBufferSet* set = mixer->outset;
  for (uint32_t i = 0; i < set->count; i++) clear_buffer(set->array[i]);
  if (set->flag & kSetGlobal)
    for (StockOutBuffer& b : reinterpret_cast<StockGlobalSet*>(set)->buses) clear_buffer(b);
}

// Where a route writes in a set: on the global set an output (type 2) or Submix 1 (type 1,
// index 0: the stock knows no other); on a program's set its Submix 1 send. Null: none here.
STOCK StockOutBuffer* stock_bus_resolve(StockOutBufferSet* set, const RouteRecord* route, int) {
  if (!set || !route) return nullptr;
  bool global = set->flag & kSetGlobal;
  if (route->type == 1 && route->index == 0)
    return global ? &reinterpret_cast<StockGlobalSet*>(set)->buses[0] : set->count > 1 ? &set->array[1] : nullptr;
  if (route->type == 2 && global && route->index >= 0 && uint32_t(route->index) < set->count)
    return &set->array[route->index];
  return nullptr;
}

// A source set's Submix 1 send into a bus record.
STOCK void stock_mix_into_bus(const StockOutBufferSet* source, StockOutBuffer* bus, int frames) {
  if (source->count > 1) add_buffer(*bus, source->array[1], 1, 1, frames);
}

// A program's sum: its mix into what its route resolves to on the global set (Out 1/2 when
// nothing), its Submix 1 send into the global set's first bus record; then its set is clear.
// Nonzero when it added audio.
STOCK int stock_program_sum(ProgramStage* stage, StockOutBufferSet* set, int frames) {
  StockOutBufferSet* own = stage->set;
  const RouteRecord& route = stage->program->strip.route;
  set->route_type = route.type;
  set->route_index = route.index;
  int added = 0;
  if (stage->program->type != 8) run_chain(stage->program->inserts, own->array[0], frames, 0);  // a bus's runs in the bus pass
  if (!own->array[0].empty) {
    StockOutBuffer* to = stock_bus_resolve(set, &route, 0);
    add_buffer(to ? *to : set->array[0], own->array[0], 1, 1, frames);
    added = 1;
  }
  if (own->count > 1 && !own->array[1].empty) {
    stock_mix_into_bus(own, &reinterpret_cast<StockGlobalSet*>(set)->buses[0], frames);
    added = 1;
  }
  for (uint32_t i = 0; i < own->count; i++) clear_buffer(own->array[i]);
  return added;
}

namespace {
constexpr float kMeterFall = 0.5f, kMeterFloor = 1e-9f, kLevelSilent = 1e-5f;
constexpr uint32_t kLevelHold = 4;  // blocks the level word holds after the last loud one

void channel_peaks(const StockOutBuffer& b, float left_gain, float right_gain, float* left, float* right) {
  *left = *right = 0;
  if (b.empty || !b.pointers || b.channels < 2) return;
  for (uint32_t i = 0; i < b.frames; i++) {
    *left = std::max(*left, std::fabs(b.pointers[0][i] * left_gain));
    *right = std::max(*right, std::fabs(b.pointers[1][i] * right_gain));
  }
}
void meter_feed(StockMeter& m, float left, float right) {
  if (!m.enabled) return;
  m.left = std::max(left, m.left * kMeterFall);
  m.right = std::max(right, m.right * kMeterFall);
  if (m.left < kMeterFloor) m.left = 0;
  if (m.right < kMeterFloor) m.right = 0;
}
}  // namespace

// The bus pass: bus k of the list (as far as its end) plays the bus record k found a fixed
// distance after `set`, through its program's inserts (enabled ones, chain on), volume and pan,
// into the output its route names (Out 1/2 when none); muted, or not soloed while another bus
// is, it plays nothing. Each bus passed feeds its meters and level word; a bus not prepared for
// the mixer's rate is skipped.
STOCK void stock_mix_buses(int frames, std::vector<StockProgram*>* list, StockOutBufferSet* set, StockMixer* mixer) {
  auto* records = reinterpret_cast<StockOutBuffer*>(reinterpret_cast<char*>(set) + L::outset_buses);
  StockOutBufferSet* outs = mixer->outset;
  size_t n = std::min(list->size(), size_t(kMaxBuses));
  buses_passed.store(n, std::memory_order_relaxed);
  bool soloed = false;
  for (size_t k = 0; k < n; k++) soloed = soloed || ((*list)[k] && ((*list)[k]->bus.solo & 1));
  for (size_t k = 0; k < n; k++) {
    StockProgram* bus = (*list)[k];
    StockOutBuffer& b = records[k];
    if (!bus || bus->bus.rate != float(mixer->config.rate)) continue;
    float l = 0, r = 0;
    channel_peaks(b, 1, 1, &l, &r);
    meter_feed(bus->bus.meter[0], l, r);
    run_chain(bus->inserts, b, frames, int(k));
    channel_peaks(b, 1, 1, &l, &r);
    meter_feed(bus->bus.meter[1], l, r);
    float pan = bus->bus.pan, gain = (bus->mute & 1) || (soloed && !(bus->bus.solo & 1)) ? 0.0f : bus->owner.gain;
    float gl = gain * std::min(1.0f, 2 * (1 - pan)), gr = gain * std::min(1.0f, 2 * pan);
    channel_peaks(b, gl, gr, &l, &r);
    meter_feed(bus->bus.meter[2], l, r);
    meter_block(bus->chan, l, r);
    bus->bus.level = std::max(l, r) > kLevelSilent ? kLevelHold : bus->bus.level ? bus->bus.level - 1 : 0;
    if (b.empty || gain == 0) continue;
    const RouteRecord& route = bus->strip.route;
    StockOutBuffer& to = route.type == 2 && route.index >= 0 && uint32_t(route.index) < outs->count ? outs->array[route.index]
                                                                                                  : outs->array[0];
    add_buffer(to, b, gl, gr, frames);
  }
}

// A mixer reset (before a project loads): every bus of the list back to unit volume, centre,
// not muted or soloed, meters and level at rest.
STOCK void stock_mixer_reset(StockMixer* mixer) {
  std::lock_guard g(M().mu);  // the bus pass reads these fields
  for (StockProgram* bus : mixer->buses) {
    if (!bus) continue;
    owner_set_volume(&bus->owner.gain, &bus->owner.volume, L::volume_unity);
    bus->mute = 0;
    StockBusFields fresh;
    fresh.rate = bus->bus.rate;
    bus->bus = fresh;
  }
}

// The mixer's rate: its configuration and every bus of the list are prepared for it.
STOCK void stock_mixer_rate(StockMixer* mixer, float rate) {
  mixer->config.rate = uint32_t(rate);
  for (StockProgram* bus : mixer->buses)
    if (bus) bus->bus.rate = rate;
}

// At the end of a period the global set's bus records are cleared.
STOCK void stock_end_clear(StockOutBufferSet* set) {
  if (set->flag & kSetGlobal)
    for (StockOutBuffer& b : reinterpret_cast<StockGlobalSet*>(set)->buses) clear_buffer(b);
}

// The bus recorder reads the bus records from the array it is given.
STOCK void stock_recorder_ctor(BusRecorder* rec, StockOutBuffer* buses) {
  rec->buses = buses;
  std::fill(rec->peak, rec->peak + kMaxBuses, 0.0f);
}

// The stem writer of a bus export: bus idx of the array, each period.
STOCK void stock_stem_writer(StemWriter* w, StockOutBuffer* buses, unsigned long idx, int) {
  w->peak = std::max(w->peak, buffer_peak(buses[idx]));
}

// A program joins the mixer's bus list.
STOCK void stock_mixer_attach_bus(StockMixer* mixer, StockProgram* bus);

namespace {
ProgramStage* stage_new(StockProgram* program) {
  auto* st = new ProgramStage{program, new StockOutBufferSet{}};
  return st;
}
void stage_add(ProgramStage* st) {
  M().stages[st->program] = st;
  M().order.push_back(st);
}
}  // namespace

// The two sites that build a program's set: a track's program, and a bus program.
STOCK ProgramStage* stock_track_stage_make(StockProgram* program, const StockAudioConfig* config) {
  ProgramStage* st = stage_new(program);
  stock_out_buffers_ctor(st->set, config, kStageBuffers);
  return st;
}
STOCK ProgramStage* stock_bus_stage_make(StockProgram* program, const StockAudioConfig* config) {
  ProgramStage* st = stage_new(program);
  stock_out_buffers_ctor(st->set, config, kStageBuffers);
  return st;
}

// A program's output stage goes with its set.
STOCK void stock_program_dtor(ProgramStage* stage) {
  delete[] stage->set->array;
  delete stage->set;
  delete stage;
}

STOCK void stock_mixer_attach_bus(StockMixer* mixer, StockProgram* bus) {
  bus->bus.rate = float(mixer->config.rate);
  if (M().stages.count(bus)) return;
  stage_add(stock_bus_stage_make(bus, &mixer->config));
}

// The main mixer: the global set from its own site, its bus list (Submix 1), the recorder.
STOCK void stock_mixer_create(StockMixer* mixer, const StockAudioConfig* config) {
  auto* g = new StockGlobalSet{};
  for (StockOutBuffer& b : g->buses) {
    b.channels = 2;
    b.empty = 1;
  }
  stock_out_buffers_ctor(&g->head, config, kStockOutputs);
  g->head.flag |= kSetGlobal;
  mixer->outset = &g->head;
  mixer->config = *config;
  StockProject* p = stock_app().project;
  mixer->buses = {p && !p->submixes.empty() ? p->submixes[0] : nullptr};
  stock_resize_out_buffers(&g->head, int(config->frames));
  stock_recorder_ctor(&M().recorder, &g->buses[0]);
}

namespace {

struct lane_arg {
  int lane, lanes;
};
// A voice's channels: its pad's submix send, or a direct output, or its program's mix; only the
// programs of this lane (voices on a direct output, which programs share, on the first lane).
float* const* voice_dest(StockPadInstrument* pad, StockProgram* program, void* arg) {
  auto* a = static_cast<lane_arg*>(arg);
  auto it = M().stages.find(program);
  if (it == M().stages.end()) return nullptr;
  bool direct = pad && pad->out.type == 2 && pad->out.index > 0;
  size_t index = size_t(std::find(M().order.begin(), M().order.end(), it->second) - M().order.begin());
  if ((direct ? 0 : int(index % size_t(a->lanes))) != a->lane) return nullptr;
  StockOutBufferSet* set = it->second->set;
  StockOutBuffer* to = nullptr;
  if (pad && pad->out.type == 1) to = stock_bus_resolve(set, &pad->out, 0);
  else if (direct) to = stock_bus_resolve(M().main->outset, &pad->out, 0);
  if (!to) to = &set->array[0];
  to->empty = 0;
  return to->pointers;
}

}  // namespace

// The stock's render of one lane's voices into their programs' sets.
STOCK void stock_render_probe(void* lane, int frames) { voices_mix(voice_dest, lane, frames); }

namespace {

// The second lane runs while the first does; the period (which holds the mixer) waits for it.
void worker_loop() {
  mixer_state& m = M();
  for (;;) {
    {
      std::unique_lock lock(m.hs);
      m.cv.wait(lock, [&] { return m.work == 1; });
    }
    lane_arg a{1, 2};
    stock_render_probe(&a, kFrames);
    std::lock_guard lock(m.hs);
    m.work = 2;
    m.cv.notify_all();
  }
}

}  // namespace

void mixer_start() {
  mixer_state& m = M();
  {
    SubmixProgram probe;
    const void* vt;
    memcpy(&vt, static_cast<const void*>(&probe), sizeof vt);
    stock_submix_vtables[0] = vt;
  }
  const char* threads = getenv("SIM_MIXER_THREADS");
  m.two_threads = threads && !strcmp(threads, "2");
  m.main = new StockMixer();
  StockAudioConfig config{kStartRate, kFrames};
  stock_mixer_create(m.main, &config);
  stock_mixer_rate(m.main, float(kStartRate));
  m.global = reinterpret_cast<StockGlobalSet*>(m.main->outset);
  if (m.two_threads) {
    m.worker = std::thread(worker_loop);
    m.worker.detach();
  }
}

void mixer_follow(StockProject* p) {
  mixer_state& m = M();
  if (!m.main) return;
  std::lock_guard g(m.mu);
  StockProgram* submix1 = p && !p->submixes.empty() ? p->submixes[0] : nullptr;
  if (m.main->buses.empty()) m.main->buses.push_back(nullptr);
  m.main->buses[0] = submix1;
  if (submix1) stock_mixer_attach_bus(m.main, submix1);
  for (StockTrack* t : p ? p->tracks : std::vector<StockTrack*>{})
    if (t->program && !m.stages.count(t->program)) stage_add(stock_track_stage_make(t->program, &m.main->config));
}

void mixer_drop_program(StockProgram* program) {
  mixer_state& m = M();
  std::lock_guard g(m.mu);
  if (m.main) std::replace(m.main->buses.begin(), m.main->buses.end(), program, static_cast<StockProgram*>(nullptr));
  auto it = m.stages.find(program);
  if (it == m.stages.end()) return;
  ProgramStage* st = it->second;
  m.stages.erase(it);
  m.order.erase(std::find(m.order.begin(), m.order.end(), st));
  stock_program_dtor(st);
}

// One period of the mixer: the master chain's result added into left/right; 1 when it holds
// sound.
STOCK int stock_mixer_pass(StockMixer* mixer, float* left, float* right, int frames) {
  mixer_state& m = M();
  StockOutBufferSet* set = mixer->outset;
  stock_mixer_clear(mixer);
  meters_solos(m.order);
  voices_begin();
  if (m.two_threads) {
    std::lock_guard h(m.hs);
    m.work = 1;
    m.cv.notify_all();
  }
  lane_arg a{0, m.two_threads ? 2 : 1};
  stock_render_probe(&a, frames);
  if (m.two_threads) {
    std::unique_lock h(m.hs);
    m.cv.wait(h, [&] { return m.work == 2; });
    m.work = 0;
  }
  for (ProgramStage* st : m.order) stock_program_sum(st, set, frames);
  stock_mix_buses(frames, &mixer->buses, set, mixer);
  for (int k = 0; k < kMaxBuses; k++) m.recorder.peak[k] = std::max(m.recorder.peak[k], buffer_peak(m.recorder.buses[k]));
  if (m.stem_bus >= 0) stock_stem_writer(&m.stem, &m.global->buses[0], (unsigned long)m.stem_bus, frames);
  StockOutBuffer& out = set->array[0];
  MasterProgram* master = master_program();
  run_chain(master->inserts, out, frames, 0);
  float peak = buffer_peak(out);
  {
    float ml = 0, mr = 0;
    channel_peaks(out, 1, 1, &ml, &mr);
    meters_publish(m.order, ml, mr);
  }
  if (!out.empty)
    for (int i = 0; i < frames; i++) {
      left[i] += out.pointers[0][i];
      right[i] += out.pointers[1][i];
    }
  stock_end_clear(set);
  voices_end(peak);
  m.periods++;
  return !out.empty;
}

bool mixer_period(float* left, float* right, int frames) {
  std::unique_lock lock(M().mu);
  return stock_mixer_pass(M().main, left, right, frames) != 0;
}

const StockOutBufferSet* mixer_outputs() { return M().main ? M().main->outset : nullptr; }

StockProgram* mixer_bus(int n) {
  mixer_state& m = M();
  if (!m.main || n < 1 || n > kMaxBuses) return nullptr;
  std::lock_guard g(m.mu);
  return size_t(n) <= m.main->buses.size() ? m.main->buses[size_t(n - 1)] : nullptr;
}

StockProgram* mixer_bus_any(int n) {
  mixer_state& m = M();
  if (!m.main || n < 1 || n > kMaxBuses) return nullptr;
  std::lock_guard g(m.mu);
  return size_t(n) <= m.main->buses.capacity() ? m.main->buses.data()[n - 1] : nullptr;
}

StockMixer* mixer_main() { return M().main; }

namespace {
float gain_of(const StockEffect* fx) { return !fx || effect_dead(fx) ? 1.0f : 8 * fx->value[1]; }
}  // namespace

float chain_gain(const StockInserts& chain) {
  float gain = 1;
  if (!(chain.on & 1)) return gain;
  for (int s = 0; s < chain.count && s < 8; s++)
    if (stock_insert_enabled(&chain, s)) gain *= gain_of(chain.slot[s]);
  return gain;
}


namespace {

// "mixer": the bus list ("bus N \"NAME\" type=T vol=V pan=P out=TYPE,INDEX"), the recorder's
// peaks per bus since the last reading, the stem writer's, the outputs and the stages.
int mixer_command(const char* args) {
  mixer_state& m = M();
  int n = 0, k = 0;
  float a = 0, b = 0;
  char word[16] = "";
  if (sscanf(args, "bus %d %f %f", &n, &a, &b) == 3) {  // bus N VOLUME PAN: the bus's level and pan
    StockProgram* bus = mixer_bus_any(n);
    if (!bus) return 0;
    std::lock_guard g(m.mu);
    owner_set_volume(&bus->owner.gain, &bus->owner.volume, a);
    bus->bus.pan = b;
  } else if (float rate; sscanf(args, "rate %f", &rate) == 1) {  // rate R: the stock sets the mixer's rate
    if (rate < 8000 || rate > 192000) return 0;
    std::lock_guard g(m.mu);
    stock_mixer_rate(m.main, rate);
  } else if (sscanf(args, "stem %d", &n) == 1) {  // stem N: the stem writer follows bus N (0 none)
    if (n < 0 || n > kMaxBuses) return 0;
    std::lock_guard g(m.mu);
    m.stem_bus = n - 1;
    m.stem.peak = 0;
  } else if (sscanf(args, "spare %d", &n) == 1) {  // spare N: the stock holds N spare programs
    if (n < 0 || n > 1024) return 0;
    static int want;
    want = n;
    ui_run([](void*) {
      mixer_state& s = M();
      while (int(s.spares.size()) > want) {
        StockProgram* p = s.spares.back();
        s.spares.pop_back();
        mixer_drop_program(p);
        delete p;
      }
      while (int(s.spares.size()) < want) {
        auto* p = new KeygroupProgram();
        s.spares.push_back(p);
        std::lock_guard g(s.mu);
        stage_add(stock_track_stage_make(p, &s.main->config));
      }
    }, nullptr);
  } else if (args[0] && sscanf(args, "%15s", word) == 1) {
    return 0;
  }
  std::lock_guard g(m.mu);
  printf("mixer buses=%zu stages=%zu periods=%ld passed=%zu\n", m.main->buses.size(), m.order.size(), m.periods,
         buses_passed.load(std::memory_order_relaxed));
  for (StockProgram* bus : m.main->buses) {
    k++;
    if (!bus) continue;
    const RouteRecord& r = bus->strip.route;
    printf("bus %d \"%s\" type=%d vol=%.4f pan=%.2f out=%d,%d peak=%.4f level=%u meter=%.5f\n", k,
           bus->name.data ? bus->name.data : "", bus->type, double(bus->owner.gain), double(bus->bus.pan), r.type, r.index,
           double(m.recorder.peak[k - 1]), bus->bus.level, double(bus->bus.meter[2].left));
  }
  for (int i = 0; i < kMaxBuses; i++) m.recorder.peak[i] = 0;
  if (m.stem_bus >= 0) printf("stem %d peak=%.4f\n", m.stem_bus + 1, double(m.stem.peak));
  m.stem.peak = 0;
  printf("outputs %u\nmixer end\n", m.main->outset->count);
  return 1;
}

}  // namespace

const sim_command mixer_commands[] = {{"mixer", mixer_command}, {nullptr, nullptr}};

#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(StockOutBuffer) == L::outbuf_size && offsetof(StockOutBuffer, empty) == L::outbuf_empty &&
              offsetof(StockOutBuffer, pointers) == L::outbuf_pointers && offsetof(StockOutBuffer, frames) == L::outbuf_frames);
static_assert(offsetof(StockOutBufferSet, count) == L::outset_count && offsetof(StockOutBufferSet, flag) == L::outset_flag &&
              offsetof(StockOutBufferSet, route_type) == L::outset_route && offsetof(StockGlobalSet, buses) == L::outset_buses &&
              sizeof(StockOutBufferSet) == L::outset_header);
static_assert(offsetof(StockMixer, outset) == L::mixer_outset && offsetof(StockMixer, buses) == L::mixer_buses &&
              offsetof(StockAudioConfig, frames) == L::audiocfg_frames);
static_assert(offsetof(ProgramStage, program) == L::stage_program && offsetof(ProgramStage, set) == L::stage_outset);
static_assert(sizeof(MasterProgram) == L::stand_in.master_program_size);
