// The stock recorder, on the thread that plays the pads: `recorder on` records the current
// track's pads (note 36 + pad). A press adds a pending node; its release goes through the
// release handler, which closes the note (one record-close call per release) and then runs the
// record jobs the closes queued; a job writes the first pending node that is its own.
#include "sim/stock/sequences/recorder.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/builds/layout.h"
#include "sim/stock/commands.h"
#include "sim/stock/project/project.h"

namespace {

struct Job {
  uint64_t id1, id2;
  int note;
  int64_t time;
};

std::mutex mu;  // the commands read what the pad thread writes
StockRecorder recorder;
bool recording;
std::vector<Job> queued;
std::vector<std::string> written;

// "recorder on|off" starts or stops recording; "recorder" prints the notes written, one line
// each ("recorded NOTE tuned T slice S").
int recorder_command(const char* args) {
  parser_wait_idle();
  std::lock_guard lock(mu);
  int on;
  if (*args) {
    if (!parse_on_off(args, &on)) return 0;
    recording = on;
    recorder.take++;
    return 1;
  }
  for (const std::string& line : written) printf("%s\n", line.c_str());
  int pending = 0;
  for (RecNode* n = recorder.nodes; n; n = n->next) pending++;
  printf("recorder end (%d pending)\n", pending);
  return 1;
}

}  // namespace

void recorder_on_pad(int pad, int status, int velocity) {
  std::lock_guard lock(mu);
  StockProject* p = stock_app().project;
  if (!recording || !p || !p->current || status == 0xa0) return;
  recorder.now += 24;
  const int note = 36 + pad;
  if (status == 0x90 && velocity) {
    RecNode* n = new RecNode{};
    n->id1 = uint64_t(uintptr_t(p->current));
    n->id2 = recorder.take;
    n->note = note;
    n->velocity = velocity;
    n->time = recorder.now;
    RecNode** end = &recorder.nodes;
    while (*end) end = &(*end)->next;
    *end = n;
    return;
  }
  stock_rec_release(&recorder, p->current, note, recorder.now);
}

STOCK void stock_rec_release(StockRecorder* rec, StockTrack* track, int note, int64_t time) {
  stock_rec_close(rec, uint64_t(uintptr_t(track)), rec->take, uint64_t(note), time);
  std::vector<Job> jobs;
  jobs.swap(queued);
  for (const Job& j : jobs) stock_rec_job(rec, j.id1, j.id2, j.note, 0, 0, j.time);
}

STOCK void stock_rec_close(StockRecorder*, uint64_t id1, uint64_t id2, uint64_t note, int64_t time) {
  queued.push_back({id1, id2, int(note), time});
  char line[32];
  snprintf(line, sizeof line, "rec-close %d\n", int(note));
  trace_line(line);
}

STOCK void stock_rec_job(StockRecorder* rec, uint64_t id1, uint64_t id2, int note, uint64_t, uint64_t, int64_t time) {
  for (RecNode** at = &rec->nodes; *at; at = &(*at)->next) {
    RecNode* n = *at;
    if (n->id1 != id1 || n->id2 != id2 || n->note != note || n->time > time) continue;
    char line[64];
    snprintf(line, sizeof line, "recorded %d tuned %d slice %d", n->note, n->tuned ? n->tune - 120 : 0,
             n->sliced ? n->slice : -1);
    written.push_back(line);
    *at = n->next;
    delete n;
    return;
  }
}

const sim_command recorder_commands[] = {{"recorder", recorder_command}, {nullptr, nullptr}};

#pragma GCC diagnostic ignored "-Winvalid-offsetof"
namespace L = stock_layout;
static_assert(offsetof(StockRecorder, nodes) == L::rec_nodes && offsetof(RecNode, next) == L::recnode_next &&
              offsetof(RecNode, id1) == L::recnode_id1 && offsetof(RecNode, id2) == L::recnode_id2 &&
              offsetof(RecNode, note) == L::recnode_note && offsetof(RecNode, time) == L::recnode_time &&
              offsetof(RecNode, tuned) == L::recnode_tuned && offsetof(RecNode, tune) == L::recnode_tune &&
              offsetof(RecNode, sliced) == L::recnode_sliced && offsetof(RecNode, slice) == L::recnode_slice &&
              sizeof(RecNode) == L::recnode_size);
