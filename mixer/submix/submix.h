// Submixes 2 to 8: seven bus programs added to the stock mixer, a block of bus buffers for every
// output-buffer set the stock builds, the stock's route lookups and bus reads and writes sent to
// those blocks, and the blocks folded together so that the stock's own bus pass runs on all
// eight buses.
#pragma once
#include <atomic>
#include <cstddef>
#include <mutex>

#include "core/common.h"
#include "core/peek.h"

// Shows a hidden bus: the first one whose program is the given one (an edit of it), or bus b
// (1..7, a pick of it).
void submix_touch(uintptr_t program) BKN_WEAK;
void submix_activate(int b) BKN_WEAK;
// 1 when bus b (0..7) is visible to the stock, or lazy buses are off, or there is no bus list.
BKN_EXPORT int submix_live(int b);
// After every project load, on the stock UI thread: bus tracks and visible buses as far as the
// project uses them (all eight without lazy buses).
void submix_topup(uintptr_t project);
// Command words: track 0..15, pad 0..127 or 255 (the track's program), k the submix bus 0..7;
// the pad's Out to type 0..2 (index 0).
void submix_debug_route(int track, int pad, int k) BKN_WEAK;
void submix_debug_out(int track, int pad, int type) BKN_WEAK;
// Their posted work on the stock UI thread: the packed track, pad and submix or Out type.
void submix_debug_apply(void* captured);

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
  std::atomic<uintptr_t> program{0};  // the program whose sum it was last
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
  size_t program_bus;  // a program's bus fields (pan, solo, level, meters, rate)
  // lazy buses
  void (*mixer_reset)(void* mixer);
  void (*mixer_rate)(void* mixer, float rate);
  void (*set_route)(void* cell, const void* route);
  int (*mixer_pass)(void* mixer, float* left, float* right, int frames);
  void (*render)(void* lane, int frames);
  stock_post_fn post;  // stock_post_to_ui
  uintptr_t (*add_bus_track)(uintptr_t project, uintptr_t program, int flags);
  void (*remove_bus_track)(uintptr_t project, uintptr_t track);
  void (*delete_track)(uintptr_t track);
  uintptr_t (*sequence_at)(uintptr_t project, int index);
  uintptr_t (*event_list)(uintptr_t sequence, uintptr_t track, int zero);
  int (*drum_tracks)(uintptr_t tracks[16]);
  int (*drum_program)(uintptr_t program);
  int (*group_of)(int submix);  // the side file's mute group of Submix n (1..8)
  int (*any_insert)(uintptr_t chain);  // any slot of the chain holds an effect
  uint32_t (*track_colour)(uintptr_t track);
  uintptr_t (*project)();
  uintptr_t (*app)();  // 0 until a project is loaded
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
void submix_obctor_hook(uintptr_t caller, void* set, const void* config, uint32_t outs);
void submix_resize_hook(void* set, int frames);
void submix_clear_hook(void* mixer);
void submix_eclear_hook(void* set);
void* submix_resolve_hook(void* set, const void* route, int x);
void submix_bus_hook(int frames, void* list, void* set, void* mixer);
void submix_v57_hook(const void* source, void* bus, int frames);
int submix_tap_hook(void* stage, const void* in, int frames, long a, uint64_t b);
void submix_stem_hook(void* writer, void* buses, unsigned long idx, int frames);
void submix_rec_hook(void* rec, void* buses);
void submix_create_hook(void* mixer, const void* config);
int submix_psum_hook(void* stage, void* set, int frames);
void submix_dtor_hook(void* stage);
int submix_issue_hook(void* loader, int type, const void* name, void* route);
// The lines audio hooks only count (resize, stem writer, recorder), written once a second.
void submix_flush_lines();
// The lazy-bus hooks and the safety net's and statistics thread's cycles.
void submix_mreset_hook(void* mixer);
void submix_rate_hook(void* mixer, float rate);
void submix_setroute_hook(void* cell, const void* route);
int submix_hide_hook(void* mixer, float* left, float* right, int frames);
void submix_probe_hook(void* lane, int frames);
void submix_safety_net();
void submix_stats();
// Start of the lazy part: sleep on, lazy wanted, the switches read by the installer; which lazy
// wraps are in place and whether the safety net started. Arms the module, then logs the start
// line.
struct submix_start {
  int sleep, lazy_wraps, route_wrap, net_started;
};
void submix_start_lazy(const submix_start& s);

// Module internals the submix files share.
uintptr_t submix_list();   // the main mixer's bus vector while it can be read, else 0
long submix_n_live();      // its length (8 without a list)
void submix_set_n_live(long n);
uint32_t submix_used();
uint32_t submix_used_swap(uint32_t mask);
void submix_used_add(int b);
void submix_late_activate(int b, const char* reason);
void submix_activate_now(int b, const char* reason);
// Why bus b (1..7) is in use ("rovpmsegincta", 0 free); project 0 skips c, t, a.
char submix_in_use(int b, uintptr_t project, uint32_t used, int strict);
uint32_t submix_route_scan();  // the new used mask (also stored)
long submix_tid();
void submix_sleep_on(int on);
const submix_stock* submix_stocks();
int submix_verbose();
int submix_armed();
uintptr_t submix_block_of_program(uintptr_t program);  // its program block as its last sum saw it, 0 none
void submix_lazy_reset();  // tests
// The buses' defaults: mute, solo and inserts-on when the buses are made (volume_pan 0), volume
// and pan after a mixer reset (1). buses: the bus list's storage (eight programs).
void submix_capture_defaults(const uintptr_t* buses, int volume_pan);
void submix_mem_kb(long* heap, long* rss);  // heap from mallinfo, RSS from /proc/self/statm

// Bus sleep, run by one audio thread over its running frame count. A bus is live while routed
// audio, a resolve or a route reached it within the hold; past it, on a checkpoint block, or
// while its stock level word or an enabled meter still shows signal.
constexpr int64_t kSubmixCheckpoint = 24000, kSubmixHold = 960000;
constexpr float kSubmixSilence = 0.00001f;
struct submix_sleep_clock {
  int64_t count = 0, checkpoint = 0;
  int64_t last_active[kSubmixBuses] = {};
};
// The highest bus to pass (0 none); quiet (bus, ctx) says the bus may sleep (program missing,
// or level and meters silent); touched is consumed by the caller. awake: the mask of live buses.
int submix_sleep_decide(submix_sleep_clock* c, int frames, uint32_t used, const uint8_t touched[kSubmixBuses],
                        int (*quiet)(int bus, void* ctx), void* ctx, uint32_t* awake);
// After the pass: a bus 1..v whose buffer holds a sample above the silence is active now.
void submix_sleep_after(submix_sleep_clock* c, int v, int (*loud)(int bus, void* ctx), void* ctx);
// The bus program's level word reads 0 and each enabled meter at most the silence.
int submix_program_quiet(const void* program, size_t bus_fields);
// A record holding a sample above the silence on any channel.
int submix_record_loud(const char* record, int frames);
// The module's state back to its start (tests).
void submix_reset();

void submix_init(uintptr_t base, int verbose);  // submix_a64.cpp

// Bus program i (0..7) while the eight buses exist, else 0; 8 then, else 0. Lazy or not: else
// nothing could route to or edit a hidden bus.
BKN_EXPORT uintptr_t submix_obj(int i);
BKN_EXPORT int submix_obj_count();
// The bus tracks in the project's bus-track list; -1 without a project or list.
BKN_EXPORT int submix_bus_tracks(uintptr_t project);
