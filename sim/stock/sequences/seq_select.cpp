// The stock's sequence selection as a request and a job: a pick posts a job {selection, its
// generation, index} to the UI thread, and the job applies the index while the generation holds.
// After a job changed the selection the stock re-asserts it once: it requests the index it last
// applied again. That request lands behind any pick still queued, so quick picks can end on an
// older one (the stock's race).
#include <cstdio>
#include <cstring>

#include "core/builds/layout.h"
#include "sim/stock/commands.h"
#include "sim/stock/objects.h"
#include "sim/stock/sequences/sequences.h"

struct SeqSelection {
  Sequencer* sequencer = nullptr;
  uint32_t generation = 0;
  int32_t applied = -1;
  int32_t reasserted = 0;  // the last change was re-asserted already
};
struct SeqSelectJob {
  SeqSelection* selection;
  uint32_t generation;
  int32_t index;
};

STOCK void stock_select_seq_request(SeqSelection* s, int index);
STOCK void stock_select_seq_job(SeqSelectJob* job);
STOCK void stock_select_seq_reassert(SeqSelection* s);

namespace {

SeqSelection* selection() {
  static SeqSelection s;
  if (!s.sequencer) s.sequencer = static_cast<Sequencer*>(stock_object("Sequencer"));
  return &s;
}

// "seq-request N [N...]": the picks, made one after another on the UI thread.
int seq_request_command(const char* args) {
  static int picks[16], count;
  count = 0;
  int used = 0;
  while (count < 16 && sscanf(args, "%d%n", &picks[count], &used) == 1) {
    if (picks[count] < 0 || picks[count] > 127) return 0;
    count++;
    args += used;
  }
  if (!count) return 0;
  ui_run([](void*) {
    for (int i = 0; i < count; i++) stock_select_seq_request(selection(), picks[i]);
  }, nullptr);
  return 1;
}

}  // namespace

void seq_select_pick(int index) { stock_select_seq_request(selection(), index); }

STOCK void stock_select_seq_request(SeqSelection* s, int index) {
  StockClosure c{};
  SeqSelectJob job{s, s->generation, index};
  static_assert(sizeof job == 16);
  memcpy(c.captured, &job, sizeof job);
  c.manager = [](void* dst, const void* src, int op) {
    if (op == 2) memcpy(dst, src, 16);
    return 0;
  };
  c.invoker = [](void* captured) { stock_select_seq_job(static_cast<SeqSelectJob*>(captured)); };
  stock_post_to_ui(&c);
}

STOCK void stock_select_seq_job(SeqSelectJob* job) {
  SeqSelection* s = job->selection;
  if (job->generation != s->generation || !s->sequencer) return;
  char line[40];
  snprintf(line, sizeof line, "seq-select %d\n", job->index);
  trace_line(line);
  stock_select_sequence(s->sequencer, job->index, 0, 0, 0);
  bool changed = job->index != s->applied;
  s->applied = job->index;
  if (changed && !s->reasserted) {
    s->reasserted = 1;
    stock_select_seq_reassert(s);
  } else {
    s->reasserted = 0;
  }
}

STOCK void stock_select_seq_reassert(SeqSelection* s) {
  stock_select_seq_request(s, s->applied);
  asm volatile("" ::: "memory");  // a call, not a tail jump: the site stays a BL
}

const sim_command seq_select_commands[] = {{"seq-request", seq_request_command}, {nullptr, nullptr}};

#pragma GCC diagnostic ignored "-Winvalid-offsetof"
namespace L = stock_layout;
static_assert(offsetof(SeqSelectJob, selection) == L::seljob_object &&
              offsetof(SeqSelectJob, generation) == L::seljob_generation &&
              offsetof(SeqSelectJob, index) == L::seljob_index &&
              offsetof(SeqSelection, generation) == L::selobj_generation);
