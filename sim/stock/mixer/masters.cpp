// The master programs: the stock builds its Out 1/2 master and its Out 3/4 master from two sites
// of their own through the MasterProgram constructor, and lists both in the program holder.
#include <new>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/stock/commands.h"
#include "sim/stock/mixer/perf_objects.h"
#include "sim/stock/project/project.h"

namespace {
struct BuiltMaster {
  MasterProgram* program;
  const char* site;
};
std::vector<BuiltMaster>& built() {
  static auto* b = new std::vector<BuiltMaster>();
  return *b;
}

}  // namespace

STOCK MasterProgram* stock_master_program_ctor(void* memory, void*, uint32_t type, uint32_t, const StockString* name) {
  auto* m = new (memory) MasterProgram();
  m->type = int32_t(type);
  stock_string_make(&m->name, name && name->data ? name->data : "");
  return m;
}

// The two sites, each one call of the constructor.
STOCK MasterProgram* stock_out12_master_make(ProgramHolder* holder, const StockString* name) {
  MasterProgram* m = stock_master_program_ctor(operator new(sizeof(MasterProgram)), nullptr, 0, 0, name);
  holder->masters.push_back(m);
  built().push_back({m, "out12"});
  return m;
}

STOCK MasterProgram* stock_out34_master_make(ProgramHolder* holder, const StockString* name) {
  MasterProgram* m = stock_master_program_ctor(operator new(sizeof(MasterProgram)), nullptr, 0, 1, name);
  holder->masters.push_back(m);
  built().push_back({m, "out34"});
  return m;
}

ProgramHolder::~ProgramHolder() = default;

// Built once, while the application starts (its first user is the Knob FX object).
ProgramHolder* program_holder() {
  static auto* h = [] {
    auto* holder = new ProgramHolder();
    StockString name{};
    stock_string_make(&name, "Master");
    stock_out12_master_make(holder, &name);
    stock_string_free(&name);
    stock_string_make(&name, "Out 3/4");
    stock_out34_master_make(holder, &name);
    stock_string_free(&name);
    holder->input = input_program();
    return holder;
  }();
  return h;
}

MasterProgram* master_program() { return static_cast<MasterProgram*>(program_holder()->masters[0]); }

namespace {
// "masters": each master program the stock built, its site and slot count, then the master's
// performance objects (perf_objects.cpp).
int masters_command(const char*) {
  static std::string text;
  ui_run([](void*) {
    program_holder();
    text = "masters " + std::to_string(built().size()) + "\n";
    for (const BuiltMaster& b : built()) {
      char line[160];
      snprintf(line, sizeof line, "master %s \"%s\" slots=%d\n", b.site, b.program->name.data ? b.program->name.data : "",
               stock_count_inserts(&b.program->inserts));
      text += line;
    }
    text += perf_objects_text();
  }, nullptr);
  printf("%smasters end\n", text.c_str());
  return 1;
}
}  // namespace

const sim_command master_commands[] = {{"masters", masters_command}, {nullptr, nullptr}};
