// Automation lanes as the stock plays them back. The UI thread copies the lanes of the current
// sequence after each job (the audio thread never walks an event list the UI thread edits); each
// audio period, while the transport runs, every lane takes its value at the playhead and the
// playhead moves on by the period (at 120 bpm), round the sequence's playback loop. A lane holds
// the value of its last point at or before the playhead; before its first point, the value of
// its last one (the loop came round from it). Parameters a lane plays: 7 the program's volume
// (target 257), 518 a pad's level (target the pad's note) and an insert effect's parameter
// (0x6000 + slot x 0x1000 + n, target 257). A sequence without a lane of a parameter leaves it
// as it is.
// The audio thread writes nothing of the project (the UI thread writes the same values, and
// replaces effects): the voices mix at the gains the lanes play in that period, and the UI
// thread sets the values played, in a job the period posts.
#include "sim/stock/sequences/lanes.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#include "sim/stock/commands.h"
#include "sim/stock/objects.h"
#include "sim/stock/project/project.h"
#include "sim/stock/sequences/countin.h"
#include "sim/stock/sequences/event_edits.h"
#include "sim/stock/tracks/mutes.h"

namespace {

constexpr int kPointKind = 2, kProgramTarget = 257, kVolumeParam = 7;
constexpr int kInsertFirst = 0x6000, kInsertLast = 0x9FFF;
constexpr double kTicksPerFrame = 120.0 * 960.0 / (60.0 * 44100.0);

struct Lane {
  StockProgram* program;
  int32_t target;  // 257, or the pad (not its note)
  int32_t param;
  std::vector<std::pair<int64_t, float>> points;  // in tick order
  float played = 0;    // the value at the playhead of the last period
  bool fresh = false;  // played, not yet set in the project
};

// A gain a level lane plays in this period (audio thread only).
struct PlayedGain {
  const StockProgram* program;
  const StockPadInstrument* pad;  // none: the program's volume
  float gain;
};

bool played(int param, int target) {
  if (param == kPadLevelParam) return target >= 0 && target < 128;
  return target == kProgramTarget && (param == kVolumeParam || (param >= kInsertFirst && param <= kInsertLast));
}

// What the audio thread plays, copied on the UI thread: the Sequencer, the current sequence's
// playback loop and its lanes; and the audio thread's playhead.
std::mutex mu;
Sequencer* sequencer;
int64_t loop_start, loop_end;
std::vector<Lane> lanes;
double exact = 0;       // the playhead with its fraction
int64_t written = -1;   // the position the audio thread wrote last
std::vector<PlayedGain> gains;  // audio thread only; cleared each period, its room kept
std::atomic<bool> posted;       // a job that sets the played values is queued

bool in_project(const StockProject* p, StockTrack* t) {
  for (StockTrack* x : p->tracks)
    if (x == t) return true;
  for (StockTrack* x : p->bus_tracks)
    if (x == t) return true;
  return false;
}

// The lanes of one clip; a pad's lane is kept by its pad.
void lanes_of(StockProgram* program, const StockClip* clip, std::vector<Lane>* out) {
  for (const StockEvent& e : clip->events) {
    if (e.kind != kPointKind || !played(e.param, e.target)) continue;
    int target = e.target;
    if (e.param == kPadLevelParam) target = note_table_pad(&program->notes, e.target);
    if (target < 0) continue;
    Lane* lane = nullptr;
    for (Lane& l : *out)
      if (l.program == program && l.target == target && l.param == e.param) lane = &l;
    if (!lane) lane = &out->emplace_back(Lane{program, target, e.param, {}});
    lane->points.emplace_back(e.tick, e.value);
  }
}

float value_at(const Lane& l, int64_t tick) {
  float v = l.points.back().second;
  for (const auto& [at, value] : l.points) {
    if (at > tick) break;
    v = value;
  }
  return v;
}

float gain_of(float position) {
  float gain, volume;
  owner_set_volume(&gain, &volume, position);
  return gain;
}

// The UI thread's job after a period: the values the lanes played go into the project. Its lanes
// are those of the last job's end, so their programs are the project's.
void set_played(void*) {
  posted = false;
  struct Value {
    StockProgram* program;
    int32_t target, param;
    float value;
  };
  std::vector<Value> now;
  {
    std::lock_guard lock(mu);
    for (Lane& l : lanes)
      if (l.fresh) now.push_back({l.program, l.target, l.param, l.played}), l.fresh = false;
  }
  for (const Value& v : now) stock_apply_param(v.program, v.target, v.param, v.value);
}

void post_set_played() {
  if (posted.exchange(true)) return;
  ui_post(set_played, nullptr);
}

// "level T [PAD]": track T's program volume (parameter 7), or its pad PAD's level (518), as the
// mixer reads it: "level T[ PAD] position=P gain=G".
int level_command(const char* args) {
  static int t, pad;
  static float position, gain;
  pad = 0;
  if (sscanf(args, "%d %d", &t, &pad) < 1 || pad < 0 || pad > 128) return 0;
  static bool found;
  ui_run([](void*) {
    StockProject* project = stock_app().project;
    found = project && t >= 1 && t <= int(project->tracks.size());
    if (!found) return;
    StockProgram* p = project->tracks[size_t(t - 1)]->program;
    StockPadInstrument* instrument = pad && p->pads_begin ? p->pads_begin[pad - 1] : nullptr;
    position = pad ? (instrument ? instrument->volume : 0) : p->owner.volume;
    gain = pad ? (instrument ? instrument->gain : 0) : p->owner.gain;
  }, nullptr);
  if (!found) {
    printf("error: level: no track %d\n", t);
    return 1;
  }
  if (pad)
    printf("level %d %d position=%.4f gain=%.4f\n", t, pad, double(position), double(gain));
  else
    printf("level %d position=%.4f gain=%.4f\n", t, double(position), double(gain));
  return 1;
}

}  // namespace

STOCK StockEvent stock_make_automation_event(int64_t tick, int param, int target, float value) {
  StockEvent e{};
  e.tick = tick;
  e.kind = kPointKind;
  e.target = target;
  e.param = param;
  e.value = value;
  return e;
}

void lanes_follow() {
  std::vector<Lane> now;
  StockProject* p = stock_app().project;
  StockSequence* q = p ? sequence_of(sequence_current()) : nullptr;
  // the clips as the lanes were made of them (a pad's lane follows its program's note table): they
  // stay
  static ClipsSeen seen;
  bool same = clips_as_seen(&seen, p, q);
  if (!same && q)
    for (const auto& [track, ref] : q->clips)
      if (ref.clip && in_project(p, track) && track->program) lanes_of(track->program, ref.clip, &now);
  std::lock_guard lock(mu);
  // a value played but not yet set stays with its lane
  for (Lane& l : now)
    for (const Lane& was : lanes)
      if (was.fresh && was.program == l.program && was.target == l.target && was.param == l.param)
        l.played = was.played, l.fresh = true;
  sequencer = static_cast<Sequencer*>(stock_object("Sequencer"));
  loop_start = q ? q->loop_start : 0;
  loop_end = q ? q->loop_end : 0;
  if (!same) lanes.swap(now);
}

void lanes_forget() {
  std::lock_guard lock(mu);
  lanes.clear();
}

void lanes_period(int frames) {
  gains.clear();
  std::lock_guard lock(mu);
  if (!sequencer || !(sequencer->transport->running & 1)) return;
  if (countin_period(sequencer, int64_t(frames * kTicksPerFrame))) return;
  int64_t position = sequencer->transport->position;
  if (position != written) exact = double(position);  // moved by someone else: start from there
  for (Lane& l : lanes) {
    l.played = value_at(l, position);
    l.fresh = true;
    if (l.param == kVolumeParam)
      gains.push_back({l.program, nullptr, gain_of(l.played)});
    else if (l.param == kPadLevelParam && l.target < int(l.program->pads_end - l.program->pads_begin))
      gains.push_back({l.program, l.program->pads_begin[l.target], gain_of(l.played)});
  }
  if (!lanes.empty()) post_set_played();
  exact += frames * kTicksPerFrame;
  if (loop_end > loop_start && exact >= double(loop_end)) exact = double(loop_start) + (exact - double(loop_end));
  written = int64_t(exact);
  sequencer->transport->position = written;
}

float lanes_gain(const StockProgram* program, const StockPadInstrument* pad, float gain) {
  for (const PlayedGain& g : gains)
    if (g.program == program && g.pad == pad) gain = g.gain;
  return gain;
}

const sim_command lane_commands[] = {{"level", level_command}, {nullptr, nullptr}};
