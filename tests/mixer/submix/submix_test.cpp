// Submixes 2 to 8 over fake stock functions in the stock buffer layout: the route table, where
// routes resolve, how program blocks fold into the global block, what the bus pass is handed,
// the redirection of writes into the global set's bus records, load-issue names, the reader sections
// that decide when a dead program's block may be freed, and the bus list at teardown.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/builds/layout.h"
#include "core/teardown.h"
#include "mixer/submix/submix.h"
#include "core/fields.h"
#include "tests/mixer/outset_fake.h"

namespace L = stock_layout;

namespace {

constexpr uintptr_t kGlobalRet = 0x1004, kTrackRet = 0x2004, kBusRet = 0x3004;
constexpr int kFrames = 16;


void copy_samples(float* to, const float* from, int n) { memcpy(to, from, sizeof(float) * size_t(n)); }
void add_samples(float* to, const float* from, int n) {
  for (int i = 0; i < n; i++) to[i] += from[i];
}
void clear_channel(float* p, int n) { memset(p, 0, sizeof(float) * size_t(n)); }

char stock_route_result[8];  // what the fake stock resolve answers
void* fake_resolve(void*, const void*, int) { return stock_route_result; }
int sum_result = 0;
int fake_sum(void*, void*, int) { return sum_result; }
void* bus_pass_set = nullptr;
uintptr_t bus_pass_list[3];  // the bus vector the stock was given
void fake_mix_buses(int, void* list, void* set, void*) {
  bus_pass_set = set;
  memcpy(bus_pass_list, list, sizeof bus_pass_list);
}
void* mixed_into = nullptr;
void fake_mix_into(const void*, void* bus, int) { mixed_into = bus; }
std::vector<void*> dtors;
void fake_dtor(void* stage) { dtors.push_back(stage); }
int fake_issue(void*, int, const void*, void*) { return 1; }
void fake_nothing(void*) {}

// The stock constructor: a header with two stereo records.
void fake_obctor(void* set, const void*, uint32_t) {
  submix_bus_block b = submix_block_make(2, kFrames, fake_resize);
  memcpy(set, b.header, L::outset_header);
  free(b.header);
}

// What the fake constructor and resize allocated for a set (or for one record).
void free_records(char* array, uint32_t count) {
  for (uint32_t k = 0; array && k < count; k++) {
    delete[] field_get<float*>(array + k * L::outbuf_size, L::outbuf_storage);
    delete[] field_get<float**>(array + k * L::outbuf_size, L::outbuf_pointers);
  }
}
void free_set(void* set) {
  char* array = field_get<char*>(set, L::outset_array);
  free_records(array, field_get<uint32_t>(set, L::outset_count));
  free(array);
}

// The stock's global set: its header, then eight inline bus records.
struct global_set {
  alignas(8) char bytes[L::outset_buses + L::outset_bus_records * L::outbuf_size] = {};
};
// A program's output stage: {program, its set}; the set is a header.
struct program {
  alignas(8) char set[L::outset_header] = {};
  void* stage[2] = {nullptr, set};
  ~program() { free_set(set); }
};

struct config {
  uint32_t rate = 44100, frames = kFrames;
} cfg;

submix_stock make_stock() {
  submix_stock s{};
  s.resize = fake_resize;
  s.resolve = fake_resolve;
  s.resolve_hooked = submix_resolve_hook;
  s.mix_buses = fake_mix_buses;
  s.mix_into_bus = fake_mix_into;
  s.program_sum = fake_sum;
  s.program_dtor = fake_dtor;
  s.load_issue = fake_issue;
  s.obctor = fake_obctor;
  s.copy_samples = copy_samples;
  s.add_samples = add_samples;
  s.clear_channel = clear_channel;
  s.mixer_clear = fake_nothing;
  s.end_clear = fake_nothing;
  s.global_ret = kGlobalRet;
  s.track_ret = kTrackRet;
  s.bus_ret = kBusRet;
  return s;
}

float* channel(void* record, int c) { return field_get<float**>(record, L::outbuf_pointers)[c]; }
int cleared(const void* record) { return field_get<uint8_t>(record, L::outbuf_empty); }
void* route(int type, int index) {
  static int32_t r[8];
  r[0] = type;
  r[1] = index;
  return r;
}

class Submix : public ::testing::Test {
 protected:
  void SetUp() override {
    stock = make_stock();
    submix_use(&stock, 0);
    submix_reset();
    submix_arm(1);
    submix_obctor_hook(kGlobalRet, global.bytes, &cfg, 2);
  }
  void TearDown() override {
    submix_reset();
    free_set(global.bytes);
    bus_fakes_clear();
  }
  // The global block's buffer k: the resolve of a route to bus k on the global set.
  void* global_buffer(int k) { return submix_resolve_hook(global.bytes, route(1, k), 0); }
  submix_stock stock;
  global_set global;
};

}  // namespace

// The table hands out the first free entry below the high-water count, keeps the count where
// it was when entries go, refuses a 257th, and gives back a dead program's block on reuse.
TEST(SubmixTable, AddFindRemoveAndReuse) {
  auto* t = new submix_route_table();
  uintptr_t old;
  for (int i = 0; i < kSubmixTableSize; i++) ASSERT_EQ(submix_table_add(t, 0x1000 + 16 * uintptr_t(i), 0x10, &old), i);
  EXPECT_EQ(submix_table_add(t, 0x9000, 0x20, &old), -1);
  int cache = -1;
  EXPECT_EQ(submix_table_find(t, 0x1000 + 16 * 200, &cache), 200);
  EXPECT_EQ(cache, 200);
  EXPECT_EQ(submix_table_remove(t, 0x1000 + 16 * 7, 42), 7);
  EXPECT_EQ(submix_table_find(t, 0x1000 + 16 * 7, &cache), -1);
  EXPECT_EQ(t->high.load(), kSubmixTableSize);
  EXPECT_EQ(t->live.load(), unsigned(kSubmixTableSize - 1));
  EXPECT_EQ(submix_table_add(t, 0x9000, 0x30, &old), 7);
  EXPECT_EQ(old, 0x10u);
  EXPECT_EQ(t->entry[7].state.load(), 0);
  delete t;
}

// A free entry whose dead block a reader section may still hold is passed over (the block is
// neither handed back nor waited for) until that section leaves.
TEST(SubmixTable, ReuseSkipsAnEntryAReaderMayHold) {
  auto* t = new submix_route_table();
  uintptr_t old;
  ASSERT_EQ(submix_table_add(t, 0x1000, 0x10, &old), 0);
  ASSERT_EQ(submix_table_add(t, 0x2000, 0x20, &old), 1);
  int section = submix_reader_enter();
  submix_table_remove(t, 0x1000, submix_retire_epoch());
  EXPECT_EQ(submix_table_add(t, 0x3000, 0x30, &old), 2);
  EXPECT_EQ(old, 0u);
  submix_reader_leave(section);
  EXPECT_EQ(submix_table_add(t, 0x4000, 0x40, &old), 0);
  EXPECT_EQ(old, 0x10u);
  delete t;
}

// A pad routed to Submix 5 writes into its program block's buffer 3, which the program sum
// folds into global buffer 4; the program buffer is cleared after it.
TEST_F(Submix, PadOnSubmixFiveFoldsIntoGlobalBufferFour) {
  program p;
  submix_obctor_hook(kTrackRet, p.set, &cfg, 2);
  void* mine = submix_resolve_hook(p.set, route(1, 4), 0);
  ASSERT_NE(mine, stock_route_result);
  channel(mine, 0)[3] = 0.25f;
  field_put<uint8_t>(mine, L::outbuf_empty, 0);
  sum_result = 1;
  submix_psum_hook(p.stage, global.bytes, kFrames);
  void* bus5 = global_buffer(4);
  EXPECT_FLOAT_EQ(channel(bus5, 0)[3], 0.25f);
  EXPECT_EQ(cleared(bus5), 0);
  EXPECT_EQ(cleared(mine), 1);
  EXPECT_FLOAT_EQ(channel(mine, 0)[3], 0.0f);
  // a second program on the same bus adds to it
  program q;
  submix_obctor_hook(kBusRet, q.set, &cfg, 2);
  void* theirs = submix_resolve_hook(q.set, route(1, 4), 0);
  channel(theirs, 0)[3] = 0.5f;
  field_put<uint8_t>(theirs, L::outbuf_empty, 0);
  submix_psum_hook(q.stage, global.bytes, kFrames);
  EXPECT_FLOAT_EQ(channel(bus5, 0)[3], 0.75f);
}

// Where routes resolve: buses 0..7 on the global set into the global block, Submix 2..8 of a
// known program into its block; Submix 1 of a program, other types and unknown sets to the stock.
TEST_F(Submix, RoutesResolve) {
  program p, stranger;
  submix_obctor_hook(kTrackRet, p.set, &cfg, 2);
  struct row {
    void* set;
    int type, index;
    bool stock;
  } rows[] = {{global.bytes, 1, 0, false}, {global.bytes, 1, 7, false}, {global.bytes, 1, 8, true},
              {global.bytes, 2, 0, true},  {p.set, 1, 1, false},        {p.set, 1, 0, true},
              {p.set, 0, 3, true},         {stranger.set, 1, 4, true}};
  for (const row& r : rows)
    EXPECT_EQ(submix_resolve_hook(r.set, route(r.type, r.index), 0) == stock_route_result, r.stock)
        << r.type << "," << r.index;
}

// A program buffer is folded only when the program reached the output: not with no frames, and
// not before a route to Submix 2..8 resolved through its entry.
TEST_F(Submix, UnreachedOrUnresolvedProgramsAreNotFolded) {
  program p;
  submix_obctor_hook(kTrackRet, p.set, &cfg, 2);
  void* mine = submix_resolve_hook(p.set, route(1, 2), 0);
  channel(mine, 1)[0] = 1;
  field_put<uint8_t>(mine, L::outbuf_empty, 0);
  sum_result = 1;
  submix_psum_hook(p.stage, global.bytes, 0);
  EXPECT_EQ(cleared(global_buffer(2)), 1);
  EXPECT_EQ(cleared(mine), 1);  // dropped all the same

  program fresh;  // no route resolved through it yet: its block is left to the stock
  submix_obctor_hook(kTrackRet, fresh.set, &cfg, 2);
  submix_psum_hook(fresh.stage, global.bytes, kFrames);
  EXPECT_EQ(cleared(global_buffer(2)), 1);
}

// The 257th program keeps stock routes; freeing one makes room, in the freed entry.
TEST_F(Submix, TheTwoHundredFiftySeventhProgramKeepsStockRoutes) {
  std::vector<program> programs(kSubmixTableSize + 1);
  for (program& p : programs) submix_obctor_hook(kTrackRet, p.set, &cfg, 2);
  EXPECT_NE(submix_resolve_hook(programs[255].set, route(1, 3), 0), stock_route_result);
  EXPECT_EQ(submix_resolve_hook(programs[256].set, route(1, 3), 0), stock_route_result);
  dtors.clear();
  submix_dtor_hook(programs[10].stage);
  EXPECT_EQ(dtors.size(), 1u);
  EXPECT_EQ(submix_resolve_hook(programs[10].set, route(1, 3), 0), stock_route_result);
  program late;
  submix_obctor_hook(kTrackRet, late.set, &cfg, 2);
  EXPECT_NE(submix_resolve_hook(late.set, route(1, 3), 0), stock_route_result);
}

// The bus pass folds the stock's own Submix 1 record into global buffer 0 and hands the stock an
// address whose bus records are the global block's; other mixers' passes go unchanged.
TEST_F(Submix, BusPassRunsOnTheGlobalBlock) {
  alignas(8) char mixer[64] = {};
  field_put<void*>(mixer, L::mixer_outset, global.bytes);
  submix_clear_hook(mixer);
  char* submix1 = global.bytes + L::outset_buses;
  field_put<uint32_t>(submix1, L::outbuf_channels, 2);
  alignas(8) char inline_set[L::outset_header] = {};
  field_put<char*>(inline_set, L::outset_array, submix1);
  field_put<uint32_t>(inline_set, L::outset_count, 1);
  fake_resize(inline_set, kFrames);
  channel(submix1, 0)[5] = 0.5f;
  field_put<uint8_t>(submix1, L::outbuf_empty, 0);
  submix_bus_hook(kFrames, mixer + L::mixer_buses, global.bytes, mixer);
  EXPECT_EQ(static_cast<char*>(bus_pass_set) + L::outset_buses, global_buffer(0));
  EXPECT_FLOAT_EQ(channel(global_buffer(0), 0)[5], 0.5f);
  submix_bus_hook(kFrames, mixer, global.bytes, mixer);  // not the main mixer's list
  EXPECT_EQ(bus_pass_set, global.bytes);
  submix_eclear_hook(global.bytes);
  EXPECT_EQ(cleared(global_buffer(0)), 1);
  free_records(submix1, 1);
}

// Writes aimed at record k of the global set's inline array go to global-block buffer k; any
// other address, one inside a record too, is passed on as it is.
TEST_F(Submix, WritesIntoInlineBusRecordsAreRedirected) {
  char* inline_records = global.bytes + L::outset_buses;
  struct row {
    void* bus;
    void* expected;
  } rows[] = {{inline_records, global_buffer(0)},
              {inline_records + 6 * L::outbuf_size, global_buffer(6)},
              {inline_records + 8, inline_records + 8},
              {inline_records + 8 * L::outbuf_size, inline_records + 8 * L::outbuf_size}};
  for (const row& r : rows) {
    submix_v57_hook(nullptr, r.bus, kFrames);
    EXPECT_EQ(mixed_into, r.expected);
  }
}

// Issue names: Submix 2..8 (with the buses) and the widened USB outputs are dropped.
TEST(SubmixIssues, NamesDropped) {
  struct row {
    int type;
    const char* name;
    int buses, usb, dropped;
  } rows[] = {{4, "Submix 3", 1, 0, 1},   {4, "Submix 8", 1, 0, 1},  {4, "Submix 2", 0, 0, 0}, {4, "Submix 1", 1, 0, 0},
              {4, "Submix 9", 1, 0, 0},   {4, "Submix 31", 1, 0, 0}, {4, "Submix", 1, 0, 0},   {4, nullptr, 1, 0, 0},
              {5, "Out 4", 0, 10, 1},     {5, "Out 10", 0, 10, 1},   {5, "Out 11", 0, 10, 0},  {5, "Out 3", 0, 10, 0},
              {5, "Out 4", 0, 0, 0},      {5, "Out 4x", 0, 10, 0},   {5, "Out +4", 0, 10, 0},  {3, "Submix 3", 1, 10, 0}};
  for (const row& r : rows)
    EXPECT_EQ(submix_issue_dropped(r.type, r.name, r.buses, r.usb), r.dropped) << r.type << " " << (r.name ? r.name : "-");
}

// A dead program's block is held by every reader section that began before it went, and by
// no section that began later.
TEST(SubmixReaders, DeadBlockHeldByEarlierReadersOnly) {
  std::atomic<int> inside{0}, release{0}, late_inside{0};
  std::thread reader([&] {
    int section = submix_reader_enter();
    inside = 1;
    while (!release) std::this_thread::yield();
    submix_reader_leave(section);
  });
  while (!inside) std::this_thread::yield();
  uint64_t retired = submix_retire_epoch();
  std::thread late([&] {
    int section = submix_reader_enter();
    late_inside = 1;
    while (release != 2) std::this_thread::yield();
    submix_reader_leave(section);
  });
  while (!late_inside) std::this_thread::yield();
  EXPECT_EQ(submix_readers_gone(retired), 0);
  release = 1;
  reader.join();
  EXPECT_EQ(submix_readers_gone(retired), 1);
  release = 2;
  late.join();
}

// Sections are held per section: threads that ended hold nothing, however many there were
// (the seventeenth and later ones included), and an inner section (a program sum resolving its
// own route) leaving does not end the outer one.
TEST(SubmixReaders, EndedThreadsAndNestedSectionsHoldTheRightBlocks) {
  for (int i = 0; i < 40; i++) std::thread([] { submix_reader_leave(submix_reader_enter()); }).join();
  std::atomic<int> inside{0}, release{0};
  uint64_t before = submix_retire_epoch();
  std::thread late([&] {
    int section = submix_reader_enter();
    inside = 1;
    while (!release) std::this_thread::yield();
    submix_reader_leave(section);
  });
  while (!inside) std::this_thread::yield();
  EXPECT_EQ(submix_readers_gone(before), 1);
  release = 1;
  late.join();

  int outer = submix_reader_enter();
  uint64_t retired = submix_retire_epoch();
  submix_reader_leave(submix_reader_enter());
  EXPECT_EQ(submix_readers_gone(retired), 0);
  submix_reader_leave(outer);
  EXPECT_EQ(submix_readers_gone(retired), 1);
}

// A program built while a reader may still hold a dead program's block neither waits (here the
// reader is the building thread itself) nor takes that entry; once the reader left, the next
// program takes it and the dead block is freed.
TEST_F(Submix, ProgramBuiltWhileADeadBlockIsReadDoesNotWait) {
  program dead, next, later;
  submix_obctor_hook(kTrackRet, dead.set, &cfg, 2);
  int section = submix_reader_enter();
  submix_dtor_hook(dead.stage);
  submix_obctor_hook(kTrackRet, next.set, &cfg, 2);
  EXPECT_NE(submix_resolve_hook(next.set, route(1, 3), 0), stock_route_result);
  submix_reader_leave(section);
  submix_obctor_hook(kTrackRet, later.set, &cfg, 2);
  EXPECT_NE(submix_resolve_hook(later.set, route(1, 3), 0), stock_route_result);
  EXPECT_EQ(submix_resolve_hook(dead.set, route(1, 3), 0), stock_route_result);
}

namespace {
// The stock mixer for the bus creation: its set and its bus list (a vector of one).
struct fake_mixer {
  alignas(8) char bytes[64] = {};
};
// The main mixer on the global set, its bus list holding submix1 alone.
void mixer_on(fake_mixer& m, void* global, uintptr_t* submix1) {
  auto** one = static_cast<uintptr_t**>(fake_new(8));
  one[0] = submix1;
  field_put<void*>(m.bytes, L::mixer_outset, global);
  field_put(m.bytes, L::mixer_buses, one);
  field_put(m.bytes, L::mixer_buses + 8, one + 1);
  field_put(m.bytes, L::mixer_buses + 16, one + 1);
}
void free_buses(fake_mixer& m) {
  auto** list = field_get<uintptr_t**>(m.bytes, L::mixer_buses);
  for (int i = 1; i < 8; i++) free(list[i]);
  free(list);
}
}  // namespace

// The seven buses: stock-allocated MasterPrograms named "Submix 2".."Submix 8", given the submix
// class word, appended to a list grown to eight and attached; from then on the exports answer
// all eight, and a bus program's destructor means the stock is shutting its mixer down: the
// exports answer none from then on (the list goes with the mixer).
TEST_F(Submix, CreateAddsSevenBusProgramsAndTheirDestructorStopsTheMod) {
  bus_stock(stock);
  fake_mixer m;
  uintptr_t submix1 = 0x51;
  mixer_on(m, global.bytes, &submix1);
  EXPECT_EQ(submix_obj_count(), 0);
  submix_create_hook(m.bytes, &cfg);
  auto** list = field_get<uintptr_t**>(m.bytes, L::mixer_buses);
  EXPECT_EQ(field_get<uintptr_t**>(m.bytes, L::mixer_buses + 8) - list, 8);
  EXPECT_EQ(field_get<uintptr_t**>(m.bytes, L::mixer_buses + 16) - list, 8);
  EXPECT_EQ(list[0], &submix1);
  ASSERT_EQ(made_buses.names.size(), 7u);
  EXPECT_EQ(made_buses.names.front(), "Submix 2");
  EXPECT_EQ(made_buses.names.back(), "Submix 8");
  EXPECT_EQ(made_buses.attached.size(), 7u);
  EXPECT_EQ(submix_obj_count(), 8);
  for (int i = 1; i < 8; i++) {
    EXPECT_EQ(submix_obj(i), uintptr_t(list[i]));
    EXPECT_EQ(field_get<uintptr_t>(list[i], 0), kBusClassWords[0]);
    EXPECT_EQ(field_get<uint32_t>(list[i], L::program_type), uint32_t(L::program_type_submix));
  }
  submix_create_hook(m.bytes, &cfg);  // once only
  EXPECT_EQ(made_buses.attached.size(), 7u);

  void* stage[2] = {list[5], nullptr};
  submix_dtor_hook(stage);
  EXPECT_TRUE(teardown_stopping());
  EXPECT_EQ(submix_obj_count(), 0);
  EXPECT_EQ(submix_obj(1), 0u);
  free_buses(m);
}

// Teardown begun elsewhere: the stock is about to free its mixer, so the exports answer none.
TEST_F(Submix, TeardownStartedElsewhereEndsTheBusList) {
  bus_stock(stock);
  fake_mixer m;
  uintptr_t submix1 = 0x51;
  mixer_on(m, global.bytes, &submix1);
  submix_create_hook(m.bytes, &cfg);
  ASSERT_EQ(submix_obj_count(), 8);
  teardown_stop("test");
  EXPECT_EQ(submix_obj_count(), 0);
  EXPECT_EQ(submix_obj(3), 0u);
  free_buses(m);
}

namespace {
std::vector<void*> widened;
void fake_usb_global(void* set) { widened.push_back(set); }
}  // namespace

// The global set's construction widens the USB outputs first, armed or not; a second global set
// is left to the stock (its bus routes resolve there).
TEST(SubmixGlobal, UsbOutputsFirstAndOnlyOneGlobalSet) {
  submix_stock s = make_stock();
  s.usb_global = fake_usb_global;
  submix_use(&s, 0);
  for (int armed : {0, 1}) {
    submix_reset();
    submix_arm(armed);
    widened.clear();
    global_set first, second;
    submix_obctor_hook(kGlobalRet, first.bytes, &cfg, 2);
    submix_obctor_hook(kGlobalRet, second.bytes, &cfg, 2);
    EXPECT_EQ(widened, (std::vector<void*>{first.bytes, second.bytes})) << armed;
    EXPECT_EQ(submix_resolve_hook(first.bytes, route(1, 3), 0) != stock_route_result, armed == 1);
    EXPECT_EQ(submix_resolve_hook(second.bytes, route(1, 3), 0), stock_route_result);
    submix_reset();
    free_set(first.bytes);
    free_set(second.bytes);
  }
}

// The project's bus tracks: the length of its bus-track vector.
TEST(SubmixBusTracks, CountsTheProjectsBusTrackVector) {
  alignas(8) char project[L::project_bus_tracks + 24] = {};
  void* tracks[3] = {};
  EXPECT_EQ(submix_bus_tracks(0), -1);
  EXPECT_EQ(submix_bus_tracks(uintptr_t(project)), -1);  // no list
  field_put<void**>(project, L::project_bus_tracks, tracks);
  field_put<void**>(project, L::project_bus_tracks + 8, tracks + 3);
  EXPECT_EQ(submix_bus_tracks(uintptr_t(project)), 3);
}

// The create hook declined (the main mixer keeps its one bus): past the hold, bus sleep finds
// no program for buses 1..7 and passes Submix 1 alone, reading nothing past the one entry.
TEST_F(Submix, BusSleepWithoutTheEightBusesPassesBusZero) {
  fake_mixer m;
  uintptr_t submix1 = 0x51;
  mixer_on(m, global.bytes, &submix1);
  submix_clear_hook(m.bytes);
  submix_start_lazy({1, 1, 1, 1});
  field_put<uint8_t>(global.bytes + L::outset_buses, L::outbuf_empty, 1);
  constexpr int kBlock = 4800, kPastHold = int(kSubmixHold / kBlock) + 1;
  for (int i = 0; i < kPastHold; i++) submix_bus_hook(kBlock, m.bytes + L::mixer_buses, global.bytes, m.bytes);
  EXPECT_EQ(bus_pass_list[1] - bus_pass_list[0], 8u);
  free(field_get<void*>(m.bytes, L::mixer_buses));
}
