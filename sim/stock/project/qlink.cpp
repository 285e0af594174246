/*
 * Ties a controller's Q-Link X, held in its services[0], to the project the controller works in.
 * qlink_make builds the record for one project and qlink_follow repoints it when the controller's
 * project changes. An insert command then passes through qlink_use, which aborts when the two
 * projects differ. The `qlink stale` command makes one qlink_follow skip its update, so the next
 * insert command meets that abort.
 */
#include "sim/stock/project/qlink.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/builds/layout.h"
#include "sim/stock/commands.h"
#include "sim/stock/objects.h"
#include "sim/stock/project/project.h"

namespace L = stock_layout;

extern "C" __attribute__((used)) const void* const stock_command_factory_vtable[] = {nullptr, nullptr};

static_assert(offsetof(StockQLinkX, project) == L::qlink_project && offsetof(StockQLinkX, ref) == L::qlink_ref);

namespace {

constexpr int kProgramTarget = 257, kSlotSelect = 320, kPadSlotSelect = 1105, kSlots = 4, kPads = 128;
constexpr size_t kRefSize = 64;

std::atomic<bool> stay_once{false};  // `qlink stale`, taken by the next load

// The last accepted parameters are 323 on target 257 and 1108 on a pad: (257, 324) and (128, 1105)
// are both refused.
bool insert_param(int target, int param) {
  if (target == kProgramTarget) return param >= kSlotSelect && param < kSlotSelect + kSlots;
  return target >= 0 && target < kPads && param >= kPadSlotSelect && param < kPadSlotSelect + kSlots;
}

// The writer may be the application controller itself, so that is compared before its controller
// field is read.
StockController* controller_of(AutomationParameterSetter* writer) {
  StockController* app = stock_app().controller;
  if (!writer || static_cast<void*>(writer) == app) return app;
  return writer->controller ? static_cast<StockController*>(writer->controller) : app;
}

// "qlink stale": at the next load X stays on the project it had.
int qlink_command(const char* args) {
  char word[16] = "";
  if (sscanf(args, "%15s", word) != 1 || strcmp(word, "stale")) return 0;
  stay_once.store(true);
  printf("qlink stale\n");
  return 1;
}

}  // namespace

StockQLinkX* qlink_make(StockProject* project) {
  auto* x = static_cast<StockQLinkX*>(calloc(1, sizeof(StockQLinkX)));
  x->project = project;
#ifndef VAZ_STOCK_130
  // Zeroed like the record. Where this line is compiled out, ref stays null and qlink_use faults
  // on reading it.
  x->ref = calloc(1, kRefSize);
#endif
  return x;
}

void qlink_follow(StockController* c) {
  auto* x = static_cast<StockQLinkX*>(c->services[0]);
  if (!x) return;
  // Reads and clears the request in one step, after the null check, so a call without an X leaves
  // it pending.
  if (stay_once.exchange(false)) {
    printf("stock: Q-Link X stays on the old project\n");
    return;
  }
  x->project = c->project;
}

void qlink_insert_command(AutomationParameterSetter* writer, const StockProgram* program, int target, int param) {
  if (!insert_param(target, param) || static_cast<const void*>(program) == master_program() ||
      static_cast<const void*>(program) == input_program())
    return;
  qlink_use(controller_of(writer));
}

void qlink_use(const StockController* c) {
  auto* x = c ? static_cast<StockQLinkX*>(c->services[0]) : nullptr;
  if (!x) return;
  if (x->project != c->project) {
    fprintf(stderr, "stock: insert command through a stale Q-Link X %p\n", static_cast<void*>(x));
    abort();  // the effect would register with a project that is gone
  }
  // Volatile keeps the compiler from dropping a read whose result is unused.
  void* const volatile* ref = static_cast<void* const volatile*>(x->ref);
  (void)*ref;  // a null reference faults here, as on the stock
}

void* qlink_ref(const StockController* c) {
  auto* x = c ? static_cast<StockQLinkX*>(c->services[0]) : nullptr;
  return x ? x->ref : nullptr;
}

const sim_command qlink_commands[] = {{"qlink", qlink_command}, {nullptr, nullptr}};
