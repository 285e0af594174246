// Submixes 2 to 8: seven bus programs added to the stock mixer, a block of bus buffers for every
// output-buffer set the stock builds, the stock's route lookups and bus reads and writes sent to
// those blocks, and the blocks folded together so that the stock's own bus pass runs on all
// eight buses.
#pragma once
#include <atomic>
#include <cstddef>
#include <mutex>

#include "core/common.h"

void submix_touch(uintptr_t program) BKN_LATER;  // wakes the submix a program plays into
void submix_activate(uintptr_t program) BKN_LATER;  // wakes a sleeping submix bus

constexpr int kSubmixBuses = 8;             // bus k is Submix k + 1; bus 0 the stock's own
constexpr int kSubmixProgramBuffers = 7;    // a program block: buffer k - 1 is bus k
constexpr int kSubmixTableSize = 256;
constexpr int kSubmixRouteType = 1;         // a route record's type for a submix

// A buffer set made by the library in the stock layout: the set header, then its records.
struct submix_bus_block {
  void* header;  // set header (array, count n, set flag 1)
  char* array;   // n buffer records
};

struct submix_entry {
  std::atomic<uintptr_t> key{0};  // a program output-buffer set; 0: free
  std::atomic<uintptr_t> header{0};  // its program block (kept after the program goes, until reuse)
  std::atomic<uint8_t> state{0};     // 1 once a route to Submix 2..8 resolved through it
  uint64_t retired = 0;              // the reader epoch when its program went (0: live or never)
};

struct submix_route_table {
  submix_entry entry[kSubmixTableSize];
  std::atomic<int> high{0};  // entries in use or once used
  std::mutex mu;             // adding and removing entries
  std::atomic<unsigned> live{0};
  std::atomic<unsigned> full{0};
};

// What the hooks call: the trampolines of the wrapped stock functions, the stock helpers and
// the three callers of the buffer-set constructor (return offsets from the stock base).
struct submix_stock {
  void (*resize)(void* set, int frames);
  void (*mixer_clear)(void* mixer);
  void* (*resolve)(void* set, const void* route, int x);
  void* (*resolve_hooked)(void* set, const void* route, int x);  // the stock entry: runs the hooks
  void (*mix_buses)(int frames, void* list, void* set, void* mixer);
  void (*mix_into_bus)(const void* source, void* bus, int frames);
  int (*input_tap)(void* stage, const void* in, int frames, long a, uint64_t b);
  void (*end_clear)(void* set);
  void (*stem_writer)(void* writer, void* buses, unsigned long idx, int frames);
  void (*recorder_ctor)(void* rec, void* buses);
  void (*mixer_create)(void* mixer, const void* config);
  int (*program_sum)(void* stage, void* set, int frames);
  void (*program_dtor)(void* stage);
  int (*load_issue)(void* loader, int type, const void* name, void* route);
  void (*obctor)(void* set, const void* config, uint32_t outs);
  void (*copy_samples)(float* to, const float* from, int frames);
  void (*add_samples)(float* to, const float* from, int frames);
  void (*clear_channel)(float* samples, int frames);
  // making the bus programs
  void* (*op_new)(size_t bytes);
  void (*op_delete)(void* p, size_t bytes);
  void (*string_make)(void* s, const char* text);
  void (*string_free)(void* s);
  void* (*master_ctor)(void* memory, void* mixer, uint32_t type, uint32_t arg4, const void* name);
  void (*attach_bus)(void* mixer, void* bus);
  const uintptr_t* submix_class_words;  // nine
  size_t master_size, program_inserts;
  uintptr_t global_ret, track_ret, bus_ret;
  int (*usb_outs)();  // extra USB outputs (0: none)
  void (*usb_global)(void* set);
};

// The route table (pure; the hooks' own is module-private).
// Adds {set, block} in the first free entry below the high-water count whose dead block (if
// any) no reader can hold any more, else the next one; -1 when none is left. That dead block is
// handed back in *old for the caller to free. Never waits: a block still read waits for a
// later reuse.
int submix_table_add(submix_route_table* t, uintptr_t set, uintptr_t header, uintptr_t* old);
// The entry whose key is set, trying *cache first (then kept there); -1 none.
int submix_table_find(submix_route_table* t, uintptr_t set, int* cache);
// Frees the entry of set (its block stays until reuse), marking it with the epoch; -1 none.
int submix_table_remove(submix_route_table* t, uintptr_t set, uint64_t epoch);

// Reader sections around every use of a program block on an audio thread (they nest; enter's
// answer goes to leave), and the test that lets a dead block be freed: every reader that may
// have seen it has left. Lock-free, no allocation.
int submix_reader_enter();
void submix_reader_leave(int section);
uint64_t submix_retire_epoch();  // taken when a program goes, after its key is cleared
int submix_readers_gone(uint64_t retired);  // 1: no section that entered by then is left

// Buffer records in the stock layout.
// A block of n records (channels 2, cleared 1), sized with resize; {0, 0} when out of memory.
submix_bus_block submix_block_make(int n, int frames, void (*resize)(void* set, int frames));
void submix_block_free(void* header);
char* submix_record(void* array, int k);
// Index k when p is the address of record k of the array of count records, else -1.
int submix_record_index(const void* array, int count, const void* p);
// src into dst over the smaller channel count: copied when dst is cleared, else added; dst then
// holds audio.
void submix_fold(char* dst, const char* src, int frames, const submix_stock* s);
// Every record of the array that holds audio is zeroed and marked cleared.
void submix_clear_records(char* array, int count, const submix_stock* s);

// Load issues: 1 when the issue is about a bus the library adds (type 4, "Submix 2".."Submix 8",
// with a bus list) or an extra USB output (type 5, "Out 4".."Out <usb outs>").
int submix_issue_dropped(int type, const char* name, int has_bus_list, int usb_outs);

// The hooks (portable bodies; submix_a64.cpp installs the wraps). caller: the return offset of
// the stock call.
void submix_use(const submix_stock* stock, int verbose);
void submix_arm(int on);
void submix_on_obctor(uintptr_t caller, void* set, const void* config, uint32_t outs);
void submix_on_resize(void* set, int frames);
void submix_on_clear(void* mixer);
void submix_on_eclear(void* set);
void* submix_on_resolve(void* set, const void* route, int x);
void submix_on_bus(int frames, void* list, void* set, void* mixer);
void submix_on_v57(const void* source, void* bus, int frames);
int submix_on_tap(void* stage, const void* in, int frames, long a, uint64_t b);
void submix_on_stem(void* writer, void* buses, unsigned long idx, int frames);
void submix_on_rec(void* rec, void* buses);
void submix_on_create(void* mixer, const void* config);
int submix_on_psum(void* stage, void* set, int frames);
void submix_on_dtor(void* stage);
int submix_on_issue(void* loader, int type, const void* name, void* route);
// The lines audio hooks only count (resize, stem writer, recorder), written once a second.
void submix_flush_lines();
// The module's state back to its start (tests).
void submix_reset();

void submix_init(uintptr_t base, int verbose);  // submix_a64.cpp

// Bus program i (0..7) while the eight buses exist, else 0; 8 then, else 0.
BKN_EXPORT uintptr_t submix_obj(int i);
BKN_EXPORT int submix_obj_count();
// The bus tracks in the project's bus-track list; -1 without a project or list.
BKN_EXPORT int submix_bus_tracks(uintptr_t project);
