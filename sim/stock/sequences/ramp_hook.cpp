// Test hook until the step screen's track-automate job writes ramps: the library's automation
// ramp and removal on a lane of the current sequence, with the event writer the Step Edit
// controller holds, on the UI thread.
#include <cstdio>
#include <cstring>

#include "sequencer/automate.h"
#include "sim/stock/commands.h"
#include "sim/stock/project/project.h"
#include "sim/stock/sequences/event_edits.h"

namespace {

struct ramp_request {
  int track, pad;  // pad 0: the program's volume
  long long from, to;
  int start, end, curve, all;
  bool remove;
  int result;
};
ramp_request request;

void run(void*) {
  ramp_request& r = request;
  r.result = -1;
  auto target =
      library_function<int (*)(uintptr_t, int, automation_target*)>("_Z15automate_targetmiP17automation_target");
  auto ramp = library_function<int (*)(uintptr_t, uintptr_t, const automation_target*, int64_t, int64_t, int, int, int,
                                       int64_t)>("_Z13automate_rampmmPK17automation_targetlliiil");
  auto remove = library_function<int (*)(uintptr_t, uintptr_t, const automation_target*, int64_t, int64_t, int64_t,
                                         int)>("_Z15automate_removemmPK17automation_targetllli");
  StockProject* p = stock_app().project;
  if (!p || r.track > int(p->tracks.size())) {
    r.result = -2;
    return;
  }
  StockSequence* q = sequence_of(sequence_current());
  StockClip* list = q ? list_of(sequence_current() + 1, r.track) : nullptr;
  automation_target t{};
  uintptr_t program = uintptr_t(p->tracks[size_t(r.track - 1)]->program);
  if (!target || !ramp || !remove || !list || !target(program, r.pad - 1, &t)) return;
  auto writer = uintptr_t(stock_app().controller);
  r.result = r.remove ? remove(writer, uintptr_t(list), &t, r.from, r.to, q->length, r.all)
                      : ramp(writer, uintptr_t(list), &t, r.from, r.to, r.start, r.end, r.curve, q->length);
}

// "mod-ramp T PAD FROM TO START END [CURVE]": a ramp of track T's program volume (PAD 0) or of its
// pad PAD's level from START to END percent over ticks FROM..TO (CURVE 0 linear, 1 exponential,
// 2 smoothstep); "mod-ramp remove T PAD FROM TO [all]": the lane's points in FROM..TO out. Then
// "mod-ramp N" (the points added or removed; -1 when the hook could not ask).
int mod_ramp(const char* args) {
  ramp_request r{};
  char word[8] = "";
  if (sscanf(args, "remove %d %d %lld %lld %7s", &r.track, &r.pad, &r.from, &r.to, word) >= 4) {
    r.remove = true;
    r.all = !strcmp(word, "all");
    if (word[0] && !r.all) return 0;
  } else if (sscanf(args, "%d %d %lld %lld %d %d %d", &r.track, &r.pad, &r.from, &r.to, &r.start, &r.end,
                    &r.curve) < 6) {
    return 0;
  }
  if (r.track < 1 || r.pad < 0 || r.pad > 128) return 0;
  request = r;
  ui_run(run, nullptr);
  if (request.result == -2)
    printf("error: mod-ramp: no track %d\n", r.track);
  else
    printf("mod-ramp %d\n", request.result);
  return 1;
}

}  // namespace

const sim_command ramp_hook_commands[] = {{"mod-ramp", mod_ramp}, {nullptr, nullptr}};
