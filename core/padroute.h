// The stock project load: the application object it runs on, the modules' load notices after
// every load (in a fixed order), the current project and its drum tracks.
#pragma once
#include "core/common.h"

// One notice of the fan-out: a module's handler behind its gate (null: always). A null `run` is
// a handler whose module is not built yet.
struct load_notice {
  const char* handler;
  const char* gate;
  void (*run)(uintptr_t project);
};

struct padroute_stock {
  void (*load)(uintptr_t app, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5, uint64_t a6,
               uint64_t a7);  // the project-load function's trampoline
  uintptr_t drum_program_vtable;
};

void padroute_init(uintptr_t base);  // the "padroute_load" wrap (padroute_a64.cpp)
void padroute_use(const padroute_stock& stock);
// Where the application object is found before any load (the locator's), or 0.
void padroute_app_source(uintptr_t (*find)());
void padroute_on_load(uintptr_t app, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5, uint64_t a6,
                      uint64_t a7);
// Tells every row (gates checked) of the new project, then counts the load.
void padroute_broadcast(const load_notice* rows, size_t count);

// The library's notices, in the order they run; each module's installer fills its own row.
enum padroute_row {
  kLoadSubmix, kLoadTrksel, kLoadSeqpads, kLoadTvloop, kLoadMuteFlags, kLoadTrkmute, kLoadMidiout,
  kLoadAutoseq, kLoadDefattack, kLoadLoadguard, kLoadRows
};
void padroute_join(padroute_row row, void (*run)(uintptr_t project));

BKN_EXPORT uintptr_t padroute_project();
// The application object: the one the last load ran on, else (before the first load) the one the
// located Song screen belongs to once its project reads; 0 until then.
BKN_EXPORT uintptr_t padroute_ac50();
BKN_EXPORT uint32_t padroute_loads();
// Up to 16 tracks of the current project whose program is a drum program, in project order.
BKN_EXPORT int padroute_drum_tracks(uintptr_t tracks[16]);
// 1 when the program carries the stock drum-program virtual table.
int padroute_drum_program(uintptr_t program);
