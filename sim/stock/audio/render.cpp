// The stock render engine: its option record and setters, the render generator and the render
// screen. A render runs on a thread of its own: the bar range of a sequence at the tempo it
// plays, its parameter events through the event dispatch (a track's own mute events set its mute
// in this render only), the notes of every track not muted (read as each block renders), then
// the tail, into a 24-bit stereo 44.1 kHz WAV whose sizes are written last. Progress goes through `stock_render_report` (engine, status, frames written,
// fraction done; low byte of status 2: a write error); a failed write still completes, and a
// render that is silent throughout leaves no file. Live output is not touched by a render.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/builds/layout.h"
#include "sim/stock/commands.h"
#include "sim/stock/mixer/mixer.h"
#include "sim/stock/objects.h"
#include "sim/stock/project/project.h"
#include "sim/stock/screens/modes.h"
#include "sim/stock/sequences/event_dispatch.h"
#include "sim/stock/sequences/sequences.h"
#include "sim/stock/stock.h"

namespace L = stock_layout;

struct RenderEngine;

// A bar position cell: the bar (0-based) and a tick in it.
struct BarPosCell {
  int32_t bar, tick;
  uint64_t reserved;
};
struct RenderOptions {
  uint64_t head[2];
  StockBoolCell flag1;
  uint64_t reserved0;
  BarPosCell start, end;
  StockValue tail;
  uint64_t reserved1;
  StockBoolCell mfx, mix, flag7;
  uint64_t reserved2;
  StockString path;
  uint64_t reserved3[2];
  uint32_t value32, reserved4;
  uint64_t value64a, value64b;
  uint8_t rest[L::renderopt_size - 184];
};
static_assert(sizeof(RenderOptions) == L::renderopt_size && offsetof(RenderOptions, flag1) == L::renderopt_flag1 &&
              offsetof(RenderOptions, start) == L::renderopt_start && offsetof(RenderOptions, end) == L::renderopt_end &&
              offsetof(RenderOptions, tail) == L::renderopt_tail && offsetof(RenderOptions, mfx) == L::renderopt_mfx &&
              offsetof(RenderOptions, mix) == L::renderopt_mix && offsetof(RenderOptions, flag7) == L::renderopt_flag7 &&
              offsetof(RenderOptions, path) == L::renderopt_path &&
              offsetof(RenderOptions, value32) == L::renderopt_value32 &&
              offsetof(RenderOptions, value64a) == L::renderopt_value64a &&
              offsetof(RenderOptions, value64b) == L::renderopt_value64b);

struct RenderGenerator {
  const void* reserved;
  std::atomic<int> busy{0};
};

// The tempo a sequence plays at when the project's global tempo is off (song_steps.cpp).
float song_sequence_tempo(int index);
STOCK int stock_render_report(RenderEngine* engine, int status, int value, float fraction);

namespace {

constexpr int kRate = 44100, kBlock = 4096, kFrameBytes = 6;
constexpr int64_t kTicksBar = 4 * 960;
constexpr uint8_t kNoteKind = 3;
constexpr float kLevel = 0.25f;
constexpr double kPi = 3.14159265358979323846;

std::atomic<int> reports{0}, starts{0}, completions{0};
std::atomic<int> shown_screen{0};
// the hold: the render `hold_render` renders from now waits before block `hold_block`
std::mutex hold_mu;
int hold_block = -1, hold_render = 0;
std::atomic<int> held{0};
std::string held_path;
// "render-busy": every start is refused as while the generator renders
std::atomic<int> refuse_starts{0};
// "render-cut": the render `cut_render` renders from now ends after `cut_frames` frames
int cut_render = 0;
int64_t cut_frames = 0;

struct Span {
  int64_t from, to;  // frames
};
struct TrackPart {
  StockTrack* track;
  DispatchPlayer player;
  int32_t mute;  // as the render's mute events left it, -1 none yet
  float freq;
  std::vector<Span> notes;
  std::vector<StockEvent> params;  // dispatched as the render passes them
};
struct Job {
  RenderGenerator* gen;
  StockClosure done;
  std::string path;
  int64_t frames, start_tick;
  double ticks_per_frame;
  Sequencer* sequencer;
  std::vector<TrackPart> parts;
  double gain;  // the master inserts' (a mixdown with master effects on), else 1
  int hold;  // block to wait before, -1 none
};

Sequencer* the_sequencer() { return static_cast<Sequencer*>(stock_object("Sequencer")); }

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}

void header(uint8_t* h, uint32_t data) {
  memcpy(h, "RIFF", 4), put32(h + 4, data ? data + 36 : 0), memcpy(h + 8, "WAVEfmt ", 8);
  put32(h + 16, 16), put32(h + 20, 1 | 2 << 16), put32(h + 24, kRate), put32(h + 28, kRate * kFrameBytes);
  put32(h + 32, kFrameBytes | 24 << 16), memcpy(h + 36, "data", 4), put32(h + 40, data);
}

// A track's mute events in the range rule it from where they play; before them its mute bytes do.
bool muted(const TrackPart& part) {
  const StockTrack* t = part.track;
  if (part.mute >= 0) return part.mute;
  return (__atomic_load_n(&t->mute, __ATOMIC_ACQUIRE) & 1) || (t->program && (t->program->mute & 1));
}

void wait_hold(const Job& j, int block) {
  if (j.hold != block) return;
  {
    std::lock_guard g(hold_mu);
    held_path = j.path;
  }
  held.store(1);
  while (held.load()) usleep(5000);
}

void report(RenderGenerator* g, int status, int64_t frames, float fraction) {
  stock_render_report(reinterpret_cast<RenderEngine*>(g), status, int(frames), fraction);
}

void run(Job* j) {
  uint8_t head[44];
  header(head, 0);
  int fd = open(j->path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool failed = fd < 0 || write(fd, head, sizeof head) != ssize_t(sizeof head);
  bool sound = false, reported = false;
  std::vector<uint8_t> out(size_t(kBlock) * kFrameBytes);
  std::vector<size_t> next(j->parts.size(), 0);
  int64_t done = 0;
  for (int block = 0; !failed && done < j->frames; block++) {
    wait_hold(*j, block);
    int n = int(std::min<int64_t>(kBlock, j->frames - done));
    int64_t tick_end = j->start_tick + int64_t(double(done + n) * j->ticks_per_frame);
    for (size_t k = 0; k < j->parts.size(); k++) {
      TrackPart& part = j->parts[k];
      for (; next[k] < part.params.size() && part.params[next[k]].tick < tick_end; next[k]++) {
        const StockEvent& e = part.params[next[k]];
        stock_event_dispatch(j->sequencer, 0, &part.player, e.tick, &e, 0, 0);
      }
    }
    for (int i = 0; i < n; i++) {
      int64_t f = done + i;
      double v = 0;
      for (const TrackPart& part : j->parts) {
        if (muted(part)) continue;
        bool on = false;
        for (const Span& s : part.notes) on = on || (f >= s.from && f < s.to);
        if (on) v += kLevel * std::sin(2 * kPi * part.freq * double(f) / kRate);
      }
      int32_t s = int32_t(std::lrint(std::clamp(v * j->gain, -1.0, 1.0) * 8388607.0));
      sound = sound || s != 0;
      for (int c = 0; c < 2; c++)
        for (int b = 0; b < 3; b++) out[size_t(i) * kFrameBytes + size_t(c) * 3 + size_t(b)] = uint8_t(s >> (8 * b));
    }
    size_t bytes = size_t(n) * kFrameBytes;
    failed = write(fd, out.data(), bytes) != ssize_t(bytes);
    done += failed ? 0 : n;
    report(j->gen, failed ? 2 : 1, done, float(done) / float(j->frames));
    reported = failed;
  }
  if (!failed) {
    header(head, uint32_t(done * kFrameBytes));
    failed = pwrite(fd, head, sizeof head, 0) != ssize_t(sizeof head);
  }
  if (failed && !reported) report(j->gen, 2, done, float(done) / float(std::max<int64_t>(1, j->frames)));
  if (fd >= 0) close(fd);
  if (!failed && !sound) unlink(j->path.c_str());
  completions.fetch_add(1);
  j->gen->busy.store(0);
  j->done.invoker(j->done.captured);
  j->done.manager(j->done.captured, nullptr, 3);
  delete j;
}

}  // namespace

STOCK int stock_render_report(RenderEngine* engine, int status, int value, float fraction) {
  (void)engine, (void)value, (void)fraction;
  reports.fetch_add(1);
  return status & 0xff;
}

STOCK void stock_render_options_init(RenderOptions* o) {
  memset(static_cast<void*>(o), 0, sizeof *o);
  stock_string_make(&o->path, "");
  o->mix.value = 1;
}
STOCK void stock_render_options_free(RenderOptions* o) { stock_string_free(&o->path); }
STOCK void stock_set_bar_pos(BarPosCell* cell, int32_t bar, int32_t tick) { cell->bar = bar, cell->tick = tick; }
STOCK void stock_set_value32(uint32_t* cell, uint32_t value) { *cell = value; }
STOCK void stock_set_value64a(uint64_t* cell, uint64_t value) { *cell = value; }
STOCK void stock_set_value64b(uint64_t* cell, uint64_t value) { *cell = value; }
STOCK void stock_path_from_string(StockString* out, const StockString* text) { stock_string_make(out, text->data); }

// The stock render screen (and others) shown through the screen manager.
STOCK void stock_show_screen(ModeManager* manager, int zero, int id) {
  (void)manager, (void)zero;
  shown_screen.store(id);
}

// On the UI thread: the job is read off the project now; the render thread writes the file.
STOCK int stock_render_start(RenderGenerator* g, const RenderOptions* o, int sequence, const StockClosure* done) {
  int busy = 0;
  StockProject* p = stock_app().project;
  StockSequence* q = sequence_of(sequence);
  if (!p || !q || refuse_starts.load() || !g->busy.compare_exchange_strong(busy, 1)) return -1;
  auto* j = new Job{};
  j->gen = g;
  done->manager(j->done.captured, done->captured, 2);
  j->done.manager = done->manager, j->done.invoker = done->invoker;
  j->path = o->path.data ? o->path.data : "";
  j->sequencer = the_sequencer();
  float tempo = (p->tempo_flags & 1) ? p->global_tempo : song_sequence_tempo(q->index);
  if (!(tempo >= 20 && tempo <= 999)) tempo = 120;
  j->ticks_per_frame = 960.0 * tempo / 60.0 / kRate;
  j->start_tick = int64_t(o->start.bar) * kTicksBar + o->start.tick;
  // a song position left set where no song plays moves the range, as the stock's does
  if (j->sequencer && !j->sequencer->song_play && (j->sequencer->song_step || j->sequencer->song_offset))
    j->start_tick += j->sequencer->song_offset;
  int64_t end_tick = int64_t(o->end.bar) * kTicksBar + o->end.tick;
  double seconds = double(std::max<int64_t>(0, end_tick - j->start_tick)) / 960.0 * 60.0 / tempo + o->tail.value;
  j->frames = int64_t(std::llround(seconds * kRate));
  j->gain = o->mix.value && o->mfx.value && master_program() ? chain_gain(master_program()->inserts) : 1.0;
  int k = 0;
  for (StockTrack* t : p->nonbus) {
    TrackPart part{t, DispatchPlayer{nullptr, t}, -1, 440.0f * (1.0f + 0.5f * float(k++)), {}, {}};
    auto it = q->clips.find(t);
    if (it != q->clips.end() && it->second.clip)
      for (const StockEvent& e : it->second.clip->events) {
        if (e.tick < j->start_tick || e.tick >= end_tick) continue;
        if (e.kind != kNoteKind) {
          part.params.push_back(e);
          continue;
        }
        int64_t length = e.length > 0 ? e.length : 240;
        part.notes.push_back({int64_t(double(e.tick - j->start_tick) / j->ticks_per_frame),
                              int64_t(double(e.tick + length - j->start_tick) / j->ticks_per_frame)});
      }
    j->parts.push_back(std::move(part));
  }
  for (TrackPart& part : j->parts) part.player.render_mute = &part.mute;
  {
    std::lock_guard lock(hold_mu);
    j->hold = hold_render == 1 ? hold_block : -1;
    if (hold_render > 0) hold_render--;
    if (cut_render == 1) j->frames = std::min(j->frames, cut_frames);
    if (cut_render > 0) cut_render--;
  }
  starts.fetch_add(1);
  std::thread(run, j).detach();
  return 0;
}

RenderGenerator* render_generator() {
  static RenderGenerator g;
  return &g;
}

namespace {

// "render-hold BLOCK [RENDER]": the next render (or the RENDER-th from now) waits before block
// BLOCK (from 0) until "render-hold off"; "renders" shows where it waits.
int render_hold(const char* args) {
  char word[8];
  int block = 0, nth = 1;
  if (sscanf(args, "%7s", word) == 1 && !strcmp(word, "off")) {
    std::lock_guard g(hold_mu);
    hold_render = 0;
    held.store(0);
    printf("render-hold off\n");
    return 1;
  }
  if (sscanf(args, "%d %d", &block, &nth) < 1 || block < 0 || nth < 1) return 0;
  std::lock_guard g(hold_mu);
  hold_block = block, hold_render = nth;
  printf("render-hold %d %d\n", block, nth);
  return 1;
}

// "render-busy on|off": the generator refuses every start (-1), as while it renders.
int render_busy(const char* args) {
  char word[8] = "";
  if (sscanf(args, "%7s", word) != 1 || (strcmp(word, "on") && strcmp(word, "off"))) return 0;
  refuse_starts.store(!strcmp(word, "on"));
  printf("render-busy %s\n", word);
  return 1;
}

// "render-cut FRAMES [RENDER]": the next render (or the RENDER-th from now) ends after FRAMES
// frames, a whole file that is short, with no failure reported.
int render_cut(const char* args) {
  long long frames = 0;
  int nth = 1;
  if (sscanf(args, "%lld %d", &frames, &nth) < 1 || frames < 0 || nth < 1) return 0;
  std::lock_guard g(hold_mu);
  cut_frames = frames, cut_render = nth;
  printf("render-cut %lld %d\n", frames, nth);
  return 1;
}

int renders(const char*) {
  printf("renders %d reports=%d completions=%d screen=%d\n", starts.load(), reports.load(), completions.load(),
         shown_screen.load());
  std::lock_guard g(hold_mu);
  if (held.load()) printf("render-hold at %s\n", held_path.c_str());
  return 1;
}

// "song-position STEP OFFSET": the Song screen was left with its song step and offset set.
int song_position(const char* args) {
  int step;
  long long offset;
  if (sscanf(args, "%d %lld", &step, &offset) != 2) return 0;
  Sequencer* s = the_sequencer();
  if (!s) {
    printf("error: no Sequencer\n");
    return 1;
  }
  s->song_step = step;
  s->song_offset = offset;
  printf("song-position step=%d offset=%lld\n", step, offset);
  return 1;
}

}  // namespace

const sim_command render_commands[] = {
    {"render-hold", render_hold}, {"renders", renders}, {"song-position", song_position},
    {"render-busy", render_busy}, {"render-cut", render_cut}, {nullptr, nullptr}};
