// The stock Looper's takes on the Sample Record screen: a pad tap arms the recorder (state 1),
// the recording begins at once or after a number of ticks (2, then 3), the finish ends it (0) and
// the UI thread completes the take: one undoable command puts the take into the pad as its
// sample and writes the stock's own note of the take (1.3.0: an edit of its own after it), and
// the stock then guesses the sample's tempo. The metronome asks its gate on every beat of the
// audio thread.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/builds/layout.h"
#include "sim/stock/audio/looper.h"
#include "sim/stock/audio/take_load.h"
#include "sim/stock/commands.h"
#include "sim/stock/objects.h"
#include "sim/stock/project/project.h"
#include "sim/stock/project/undo.h"
#include "sim/stock/sequences/event_edits.h"
#include "sim/stock/stock.h"

namespace L = stock_layout;

struct StockRecorder {
  StockLooper* looper;
  int32_t state;  // 0 idle, 1 and 2 before the recording begins, 3 recording
  int32_t pad;
  int64_t after;      // state 2: ticks still to wait
  int64_t last_tick;  // the transport's tick at the last period
  int64_t start_tick;  // where the recording began
  uint8_t stock_words[0x850];  // the stock's take alignment words lie within, kept 0
  std::vector<StockSlice> slices;  // the take's chops (the stand-in's takes have none)
};
static_assert(offsetof(StockRecorder, state) == L::recorder_state && sizeof(StockRecorder) >= L::recorder_align_end &&
              offsetof(StockRecorder, slices) == L::recorder_slices_begin);
struct StockTempo {
  float first, second;
  int32_t source;  // 1: the second counts
};
static_assert(offsetof(StockTempo, first) == L::tempo_first && offsetof(StockTempo, second) == L::tempo_second &&
              offsetof(StockTempo, source) == L::tempo_source);
// The pad-tap record the Looper hands its tap hooks: its Looper and a flag byte (1: the tap may
// chop the take).
struct PadTapRecord {
  StockLooper* looper;
  uint8_t flag;
};
static_assert(offsetof(PadTapRecord, looper) == L::padtap_looper && offsetof(PadTapRecord, flag) == L::padtap_flag);
// The take's completion: its pads (the stock's vector of ints), the Looper, the take's frames.
struct TakeCommand {
  StockCommand command;
  std::vector<int32_t> pads;
  StockLooper* looper;
  std::vector<float> frames;
  const std::vector<float>* take;  // what the pad's voices play
  int64_t start_tick, ticks;
  int done;  // performed once: the stock's own note is written then
  bool had_sample;
  const void* had_ref;
  int64_t region_end;  // the take's region: its frames 0 to this
  std::string path;    // the take's file
};
static_assert(offsetof(TakeCommand, pads) == L::takecmd_pads_begin);

extern "C" const void* const stock_take_vtable[];
STOCK void stock_take_finish(StockLooper* l);
STOCK void stock_take_commit(StockLooper* l);
STOCK void stock_rec_start_now(StockRecorder* r);

namespace {

constexpr double kTakeBpm = 120;  // the sequencer's
PadTapRecord tap_record;
long clicks, gated;               // the metronome's beats: clicked, and asked
std::string last_tempo = "none";

Sequencer* sequencer() { return static_cast<Sequencer*>(stock_object("Sequencer")); }

StockSequence* current_sequence() {
  Sequencer* s = sequencer();
  return s && s->current >= 0 && s->current < int(s->sequences.size()) ? s->sequences[size_t(s->current)] : nullptr;
}

// Built once, when the Looper first takes a pad.
void attach(StockLooper* l) {
  if (l->recorder) return;
  l->recorder = new StockRecorder{l, 0, -1, 0, 0, 0, {}, {}};
  l->tempo = new StockTempo{float(kTakeBpm), 0, 0};
  l->transport = sequencer() ? sequencer()->transport : nullptr;
}

void begin_recording(StockRecorder* r) {
  r->state = 3;
  r->start_tick = r->looper->transport ? int64_t(r->looper->transport->position) : 0;
  looper_record(true);
}

StockPadInstrument* current_pad(int pad) {
  StockProject* p = stock_app().project;
  StockProgram* program = p && p->current ? p->current->program : nullptr;
  if (!program || !program->pads_begin || pad < 0 || pad >= int(program->pads_end - program->pads_begin)) return nullptr;
  return program->pads_begin[pad];
}

void print_state() {
  StockLooper* l = stock_looper();
  StockRecorder* r = l->recorder;
  printf("take state=%d pad=%d seq=%d frames=%" PRId64 " start=%" PRId64 " clicks=%ld gated=%ld tempo=%s\n",
         r ? r->state : 0, r ? r->pad : -1, l->seq, l->record_position, r ? r->start_tick : 0, clicks, gated,
         last_tempo.c_str());
}

}  // namespace

// ---- the take's stock functions ----

STOCK void stock_take_pad_tap(PadTapRecord* record) { asm volatile("" ::"r"(record) : "memory"); }

STOCK int stock_take_chop(StockLooper* l, int pad) {
  char line[48];
  snprintf(line, sizeof line, "take chop pad=%d\n", pad);
  trace_line(line);
  return l->recorder ? l->recorder->state : 0;
}

STOCK void stock_take_stop(StockLooper* l) { stock_take_finish(l); }

// The tap arms the recorder; without the sequence bit, or with the sequencer stopped, the
// recording begins at once (the stock starts the sequence itself, the recorder still idle),
// else at the loop start.
STOCK void stock_take_start(StockLooper* l, int pad) {
  attach(l);
  StockRecorder* r = l->recorder;
  if (r->state != 0) return;
  r->pad = pad;
  if (!l->seq || !(l->transport && (l->transport->running & 1)))
    stock_rec_start_now(r);
  else
    r->state = 1;
}

STOCK void stock_play_start(Sequencer* s, int flag);  // transport.cpp

// The recording begins on the audio thread, with the block after the transport next moves: a
// tap at the loop's end records from its start.
STOCK void stock_rec_start_now(StockRecorder* r) {
  Sequencer* s = sequencer();
  if (s && !(s->transport->running & 1)) stock_play_start(s, 0);
  r->state = 2;
  r->after = 1;
  r->last_tick = r->looper->transport ? int64_t(r->looper->transport->position) : 0;
}

STOCK void stock_rec_start_after(StockRecorder* r, int64_t ticks) {
  r->state = 2;
  r->after = ticks;
  r->last_tick = r->looper->transport ? int64_t(r->looper->transport->position) : 0;
}

STOCK void stock_take_finish(StockLooper* l) {
  StockRecorder* r = l->recorder;
  if (!r || r->state == 0) return;
  bool recorded = r->state == 3;
  r->state = 0;
  looper_record(false);
  if (!recorded) return;
  StockClosure c{};
  c.manager = [](void*, const void*, int) { return 0; };
  c.invoker = [](void*) { stock_take_commit(stock_looper()); };
  stock_post_to_ui(&c);
}

// The stock's own note of the take: at the recording's start, the take's length long.
STOCK void stock_take_seqnote(StockLooper*, int pad, int64_t tick, int64_t length) {
  StockProject* p = stock_app().project;
  StockProgram* program = p && p->current ? p->current->program : nullptr;
  StockSequence* q = current_sequence();
  StockClip* list = q && p->current ? stock_event_list(q, p->current, 0) : nullptr;
  if (!list || !program || pad < 0 || pad >= 128) return;
  EventSet a{note_event(tick, program->pad_notes[pad], 1.0f, length)};
  edit_named(stock_app().controller, list, {}, a, "Add Event");
}

// The take becomes the pad's sample.
STOCK void stock_take_complete(TakeCommand* c) {
  StockPadInstrument* pad = c->pads.empty() ? nullptr : current_pad(c->pads[0]);
  if (!pad) return;
  c->had_sample = pad->sample;
  c->had_ref = pad->sample_ref;
  pad_sample_put(pad, true);
  static_cast<StockSample*>(const_cast<void*>(pad->layer_samples[0]))->frames = int64_t(c->frames.size() / 2);
  pad->play_start = 0;
  pad->play_end = int32_t(c->region_end);
  auto* sample = static_cast<StockSample*>(const_cast<void*>(pad->layer_samples[0]));
  stock_string_free(&sample->path);
  stock_string_make(&sample->path, c->path.c_str());
  if (!c->take) c->take = new std::vector<float>(c->frames);  // kept while the process runs, as pads share it
  __atomic_store_n(&pad->sample_ref, static_cast<const void*>(c->take), __ATOMIC_RELEASE);
}

// The first perform writes the stock's own note of the take, then every perform completes it.
// 1.3.0 writes that note after the completion instead (stock_take_commit).
STOCK uint64_t stock_take_perform(TakeCommand* c) {
#ifndef VAZ_STOCK_130
  if (!c->done++ && !c->pads.empty()) stock_take_seqnote(c->looper, c->pads[0], c->start_tick, c->ticks);
#endif
  stock_take_complete(c);
  return 0;
}
STOCK uint64_t stock_take_undo(TakeCommand* c) {
  if (StockPadInstrument* pad = c->pads.empty() ? nullptr : current_pad(c->pads[0])) {
    __atomic_store_n(&pad->sample_ref, c->had_ref, __ATOMIC_RELEASE);
    pad->sample = c->had_sample;
  }
  return 0;
}
STOCK uint64_t stock_take_dtor(TakeCommand* c) {
  delete c;
  return 0;
}
extern "C" __attribute__((used)) const void* const stock_take_vtable[] = {
    reinterpret_cast<const void*>(stock_take_perform), reinterpret_cast<const void*>(stock_take_undo), nullptr,
    reinterpret_cast<const void*>(stock_take_dtor), nullptr};

STOCK void stock_set_sample_tempo(StockSample* sample, float bpm) {
  char text[48];
  snprintf(text, sizeof text, "%.2f", double(bpm));
  last_tempo = sample ? text : "none";
}

// The stock's guess of a new sample's tempo: its frames at the sequencer's tempo, a bar long.
STOCK void stock_guess_tempo(StockSample* sample) {
  float guess = sample && sample->frames > 0 ? float(4 * 60 * 44100.0 / double(sample->frames)) : 0;
  stock_set_sample_tempo(sample, guess);
  asm volatile("" ::: "memory");  // a call, not a tail branch
}

// The UI thread completes the take: its command, submitted from here, then the tempo guess.
STOCK void stock_take_commit(StockLooper* l) {
  StockRecorder* r = l->recorder;
  auto* c = new TakeCommand{};
  c->command.vtable = stock_take_vtable;
  c->command.refs = 1;
  c->pads = {r->pad};
  c->looper = l;
  take_loaded take = take_stop(r, l->takes, l->take ? *l->take : std::vector<float>{});
  c->ticks = int64_t(double((l->take ? l->take->size() : 0) / 2) * kTakeBpm * 960.0 / (60.0 * 44100.0));
  c->frames = std::move(take.frames);
  c->region_end = take.region_end;
  c->path = take.path;
  c->start_tick = r->start_tick;
  stock_submit_command(command_manager(), &c->command, nullptr);
#ifdef VAZ_STOCK_130
  // its own edit, once the completion is in the history: a note added over the take stays
  stock_take_seqnote(l, r->pad, c->start_tick, c->ticks);
#endif
  command_release(&c->command);
  StockPadInstrument* pad = current_pad(r->pad);
  stock_guess_tempo(pad ? static_cast<StockSample*>(const_cast<void*>(pad->layer_samples[0])) : nullptr);
}

// ---- the metronome ----

STOCK int stock_metro_gate(StockMetronome* m, int64_t beat) {
  asm volatile("" ::"r"(m), "r"(beat) : "memory");
  return 1;
}

STOCK void stock_metro_tick(StockMetronome* m, int64_t beat) {
  gated++;
  if (stock_metro_gate(m, beat)) clicks++;
}

// ---- each period ----

void takes_period(StockLooper* l) {
  SequencerTransport* t = l->transport;
  if (t) t->view = current_sequence();
  StockRecorder* r = l->recorder;
  if (!r || !t) return;
  int64_t now = t->position;
  if (r->state == 2 && (t->running & 1)) {
    int64_t moved = now >= r->last_tick ? now - r->last_tick : now;
    r->after -= moved;
    if (r->after <= 0) begin_recording(r);
  }
  if (r->state > 0 && (t->running & 1) && now / 960 != r->last_tick / 960 && sequencer())
    stock_metro_tick(sequencer()->metronome, now / 960);
  r->last_tick = now;
}

namespace {

// "take PAD", "take rec", "take finish", "take cancel", "take seq 0|1", "take countin M", "take":
// see sim/README.md.
int take_command(const char* args) {
  static int pad;
  StockLooper* l = stock_looper();
  int value;
  if (!strncmp(args, "k2", 2)) {
    if (sscanf(args, "k2 %d", &value) == 1) __atomic_store_n(&take_k2()->value, value, __ATOMIC_RELEASE);
    printf("take k2=%d\n", __atomic_load_n(&take_k2()->value, __ATOMIC_ACQUIRE));
    return 1;
  }
  if (sscanf(args, "seq %d", &value) == 1) {
    l->seq = uint8_t(value & 1);
  } else if (sscanf(args, "countin %d", &value) == 1) {
    if (sequencer()) sequencer()->metronome->countin_mode = value;
  } else if (!strcmp(args, "cancel")) {
    std::lock_guard lock(looper_lock());
    if (l->recorder && l->recorder->state != 3) l->recorder->state = 0;
  } else if (!strcmp(args, "rec")) {
    std::lock_guard lock(looper_lock());
    if (l->recorder && l->recorder->state == 1) stock_rec_start_now(l->recorder);
  } else if (!strcmp(args, "finish")) {
    {
      std::lock_guard lock(looper_lock());
      stock_take_finish(l);
    }
    ui_run([](void*) {}, nullptr);  // the completion has run
  } else if (sscanf(args, "%d", &pad) == 1 && pad >= 0 && pad < 128) {
    ui_run([](void*) {
      StockLooper* l = stock_looper();
      std::lock_guard lock(looper_lock());
      attach(l);
      if (l->transport) l->transport->view = current_sequence();  // as each period keeps it
      tap_record = {l, 1};
      stock_take_pad_tap(&tap_record);
      // a chop ends the take and records on into the tapped pad; a cleared flag keeps the tap
      if (l->recorder->state == 3) {
        if (stock_take_chop(l, pad) && tap_record.flag) {
          stock_take_finish(l);
          stock_take_start(l, pad);
        }
      } else if (l->recorder->state == 0) {
        stock_take_start(l, pad);
      }
    }, nullptr);
  } else if (args[0]) {
    return 0;
  }
  print_state();
  return 1;
}

}  // namespace

const sim_command take_commands[] = {{"take", take_command}, {nullptr, nullptr}};
