// The sequencer's other starts and stops as the stock's own code makes them: a plain start, a
// stop, and a start at a tick that carries the stock's locate routine pair as a function object.
// Beside them the sequences' loop setters and bar function, and the record a project save writes
// for each sequence's loop ("seq-loop" lines in the project file).
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/builds/layout.h"
#include "sim/stock/commands.h"
#include "sim/stock/objects.h"
#include "sim/stock/project/project.h"
#include "sim/stock/sequences/sequences.h"
#include "sim/stock/stock.h"

namespace L = stock_layout;

void transport_set(Sequencer* s, uint8_t running) {
  bool stopped = (s->transport->running & 1) && !(running & 1);
  s->transport->running = running;
  StockPlayState* play = s->playstates->play;
  play->state = uint8_t((play->state & ~1) | (running & 1));
  if (stopped) midi_transport_stopped();
}

void transport_run(Sequencer* s, bool run) {
  uint8_t word = s->transport->running;
  transport_set(s, run ? uint8_t(word | 1) : uint8_t(word & ~1));
}

// The locate pair's payload.
struct LocatePayload {
  Sequencer* sequencer;
  int64_t tick;
};
static_assert(sizeof(LocatePayload) == sizeof StockClosure::captured);

STOCK void stock_play(Sequencer* s, int, int) {
  trace_line("play\n");
  transport_run(s, true);
}

STOCK void stock_stop(Sequencer* s, int, int, int) {
  trace_line("stop\n");
  transport_run(s, false);
}

STOCK void stock_locate_invoker(void* captured) {
  LocatePayload p;
  memcpy(&p, captured, sizeof p);
  if (p.sequencer) p.sequencer->transport->position = p.tick;
}

// 2 copies the payload; 1 releases it.
STOCK int stock_locate_manager(void* dst, const void* src, int op) {
  if (op == 2) memcpy(dst, src, sizeof(LocatePayload));
  if (op == 1) memset(dst, 0, sizeof(LocatePayload));
  return 0;
}

// The stock keeps its own copy of the function object, runs it, lets it go and plays.
STOCK void stock_play_with(Sequencer* s, int, const StockClosure* fn) {
  StockClosure copy{};
  copy.manager = fn->manager;
  copy.invoker = fn->invoker;
  fn->manager(copy.captured, fn->captured, 2);
  copy.invoker(copy.captured);
  copy.manager(copy.captured, copy.captured, 1);
  char line[48];
  snprintf(line, sizeof line, "play at %" PRId64 "\n", int64_t(s->transport->position));
  trace_line(line);
  transport_run(s, true);
}

// The loop's bars alone; its tick cells are the caller's to set.
STOCK void stock_set_loop_bars(StockSequence* q, int start, int end) {
  q->loop_bar_start = start;
  q->loop_bar_end = end;
}

STOCK void stock_set_i64(int64_t* cell, int64_t value) { *cell = value; }

// The body of stock_bar_tick (bar_tick.S): the first tick of bar `bar` (from 0) over the list's
// time signatures, each running from its start tick to the next one's.
extern "C" int64_t timesig_bar_tick(const TimeSigList* list, int bar) {
  if (!list || list->empty() || bar <= 0) return 0;
  int first = 0;
  for (size_t i = 0; i < list->size(); i++) {
    const TimeSigEntry& e = (*list)[i];
    int64_t span = int64_t(e.numerator) * e.beat;
    if (span <= 0) return e.start;
    if (i + 1 == list->size()) return e.start + (bar - first) * span;
    int64_t bars = ((*list)[i + 1].start - e.start + span - 1) / span;
    if (bar < first + bars) return e.start + (bar - first) * span;
    first += int(bars);
  }
  return 0;
}

// The save's record for one sequence, filled from it, is written by stock_save_snapshot.
struct SaveSnapshot {
  int32_t bars, loop_bar_start, loop_bar_end, reserved;
  int64_t loop_start, loop_end;
};
static_assert(offsetof(SaveSnapshot, bars) == L::snapshot_bars &&
              offsetof(SaveSnapshot, loop_bar_start) == L::snapshot_loop_bar_start &&
              offsetof(SaveSnapshot, loop_bar_end) == L::snapshot_loop_bar_end &&
              offsetof(SaveSnapshot, loop_start) == L::snapshot_loop_start &&
              offsetof(SaveSnapshot, loop_end) == L::snapshot_loop_end && sizeof(SaveSnapshot) == L::snapshot_size);

// A loop other than the whole sequence goes into the file: "seq-loop N BARS START END FROM TO".
STOCK void stock_save_snapshot(const SaveSnapshot* r, const StockSequence* q, std::string* text) {
  if (r->loop_bar_start == 0 && r->loop_bar_end == r->bars && r->loop_start == 0 && r->loop_end == q->length) return;
  char line[128];
  snprintf(line, sizeof line, "seq-loop %d %d %d %d %" PRId64 " %" PRId64 "\n", q->index + 1, r->bars, r->loop_bar_start,
           r->loop_bar_end, r->loop_start, r->loop_end);
  *text += line;
}

std::string sequence_loops_text() {
  std::string text;
  auto* s = static_cast<Sequencer*>(stock_object("Sequencer"));
  for (const StockSequence* q : s ? s->sequences : std::vector<StockSequence*>{}) {
    SaveSnapshot r{q->bars, q->loop_bar_start, q->loop_bar_end, 0, q->loop_start, q->loop_end};
    stock_save_snapshot(&r, q, &text);
  }
  return text;
}

bool sequence_loop_parse(const std::string& line, std::map<int, SequenceLoop>* loops) {
  SequenceLoop l;
  int n, used = 0;
  long long from, to;
  if (sscanf(line.c_str(), "seq-loop %d %d %d %d %lld %lld%n", &n, &l.bars, &l.start_bar, &l.end_bar, &from, &to, &used) != 6 ||
      size_t(used) != line.size() || n < 1 || l.bars < 1 || l.start_bar < 0 || l.end_bar <= l.start_bar || from < 0 ||
      to <= from)
    return false;
  l.from = from, l.to = to;
  (*loops)[n - 1] = l;
  return true;
}

void sequence_loops_load(const std::map<int, SequenceLoop>& loops) {
  for (const auto& [index, l] : loops)
    if (StockSequence* q = sequence_of(index)) {
      q->bars = l.bars, q->loop_bar_start = l.start_bar, q->loop_bar_end = l.end_bar;
      q->loop_start = l.from, q->loop_end = l.to;
    }
}

namespace {

// "playhead-word N": the Sequencer's playhead word (set, every start is a plain start).
int playhead_word_command(const char* args) {
  int word;
  auto* s = static_cast<Sequencer*>(stock_object("Sequencer"));
  if (sscanf(args, "%d", &word) != 1) return 0;
  if (s) s->playhead_word = word;
  printf("playhead-word %d\n", s ? s->playhead_word : -1);
  return 1;
}

// "playhead-source on|off": a second source drives the Sequencer's playhead (the Sequencer
// itself stands for it), or none.
int playhead_source_command(const char* args) {
  int on;
  auto* s = static_cast<Sequencer*>(stock_object("Sequencer"));
  if (!parse_on_off(args, &on)) return 0;
  if (s) s->secondary_source = on ? s : nullptr;
  printf("playhead-source %s\n", s && s->secondary_source ? "on" : "off");
  return 1;
}

}  // namespace

const sim_command play_commands[] = {
    {"playhead-word", playhead_word_command}, {"playhead-source", playhead_source_command},
    {nullptr, nullptr},
};
