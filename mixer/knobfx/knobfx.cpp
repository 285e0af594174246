// Undo and redo notices: the history group the stock undid or redid goes to every module that
// repairs what the stock history leaves out; a project load resets them all.
#include "mixer/knobfx/knobfx.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <new>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/gate.h"
#include "core/padroute.h"
#include "core/peek.h"
#include "core/uithread.h"
#include "mixer/knobfx/knobfx_state.h"
#include "mixer/mixmeter/mixmeter.h"
#include "mixer/padmix/padmix.h"
#include "mixer/submix/submix.h"
#include "sample/rs.h"
#include "sequencer/autoseq/autoseq.h"
#include "tracks/explode/explode.h"
#include "tracks/midiout/midiout.h"
#include "tracks/newtrack/newtrack.h"
#include "tracks/trkname/trkname.h"

namespace {

namespace L = stock_layout;

// Used unchecked by the undo and redo wraps, so knobfx_use_stock must run before either can be
// called.
const knobfx_stock* stock;
// Both are non-zero only around a stock call: the group during an undo, the manager during an undo
// or a redo. Code that runs inside that call can read them through knobfx_undo_group and
// knobfx_manager_running.
std::atomic<uintptr_t> undo_group, manager_in_progress;
std::atomic<uint64_t> off_ui_logged{0};  // a bit per vtable slot refused once

long position_of(uintptr_t manager) { return long(peek_ptr(manager + L::cmdmgr_position)); }

}  // namespace

// Keeps the address, not a copy: the table passed in must outlive every wrapped call.
void knobfx_use_stock(const knobfx_stock& s) { stock = &s; }
const knobfx_stock* knobfx_stock_in_use() { return stock; }

namespace {
const knobfx_model* M;

// Seven 8-byte string pointers fill bytes 0 to 55 of the descriptor and the uid takes bytes 72 to
// 75.
constexpr size_t kDescSize = 96, kDescStrings = 7, kDescUid = 72;
// A struct this large is returned in memory the caller provides, so its size must match what the
// stock writes; a smaller one would let the stock write past its end.
struct fx_desc {
  unsigned char bytes[kDescSize];
};
static_assert(sizeof(fx_desc) == kDescSize);

// A stock string the stock returns by value. It may hold its text inside itself, so it must be
// built where it is kept: the destructor makes the record non-trivial, and a non-trivial result
// is always built at the address the caller hands over, never in a temporary.
struct returned_string {
  unsigned char bytes[L::stock_string_size];
  ~returned_string() {}  // never run: the stock owns the string
};
static_assert(sizeof(returned_string) == L::stock_string_size);

// The program holder, class-checked, or 0.
uintptr_t holder() {
  // Walks from the Knob FX object to its holder and accepts it only if its first word is the
  // expected class table. A holder_class of 0 refuses everything.
  uintptr_t kfx = M ? knobfx_object() : 0;
  uintptr_t h = kfx ? peek_ptr(kfx + M->kfx_holder) : 0;
  return h && M->holder_class && peek_ptr(h) == M->holder_class ? h : 0;
}

// Reads the begin and end pointers stored side by side at `at` and returns the element count: a
// span of 24 bytes is 3 entries. Without a valid holder, *begin and the count are both 0.
long holder_list(size_t at, uintptr_t* begin) {
  uintptr_t h = holder();
  *begin = h ? peek_ptr(h + at) : 0;
  uintptr_t end = h ? peek_ptr(h + at + 8) : 0;
  return *begin && end >= *begin && (end - *begin) % 8 == 0 ? long((end - *begin) / 8) : 0;
}

// The class entry at that vtable slot when it may be called, else 0. Off the UI thread none may:
// the effect's virtuals make and free stock strings and read state the UI thread changes.
template <typename F>
F entry(uintptr_t effect, size_t slot, const char* what) {
  // Without a model or its code_ok check no entry is handed out, so every accessor below fails
  // instead of calling an unchecked address.
  uintptr_t vt = effect && M && M->code_ok ? peek_ptr(effect) : 0;
  uintptr_t fn = vt ? peek_ptr(vt + 8 * slot) : 0;
  if (!fn || !M->code_ok(fn)) return nullptr;
  if (ui_thread_elsewhere()) {
    // Slots 64 apart share a bit, so once slot 3 is logged a refusal at slot 67 stays silent.
    // fetch_or returns the old bits, which lets just one of several racing threads write the line.
    uint64_t bit = uint64_t(1) << (slot & 63);
    if (!(off_ui_logged.fetch_or(bit) & bit)) bkn_log("knobfx: %s off the UI thread -- refused\n", what);
    return nullptr;
  }
  return reinterpret_cast<F>(fn);
}
}  // namespace

void knobfx_use_model(const knobfx_model* model) { M = model; }
const knobfx_model* knobfx_model_in_use() { return M; }

// Fills only the build's offsets; the class tables and function pointers in the model are left as
// they were.
void knobfx_layout(knobfx_model* m, const L::build_traits& t) {
  m->kfx_holder = t.kfx_holder;
  m->holder_masters = t.holder_masters;
  m->holder_submixes = t.holder_submixes;
  m->holder_input = t.holder_input;
  m->program_inserts = t.program_inserts;
  m->kfx_owner = t.kfx_owner;
  m->rows_in_object = t.kfx_rows_in_object;
}

namespace {
std::atomic<uintptr_t> cached_object;
}  // namespace

void knobfx_cache_object(uintptr_t kfx) { cached_object.store(kfx, std::memory_order_release); }

uintptr_t knobfx_object() {
  // A cached object wins over the model's lookup until 0 is cached again.
  if (uintptr_t k = cached_object.load(std::memory_order_acquire)) return k;
  return M && M->kfx_object ? M->kfx_object() : 0;
}

namespace {
uintptr_t stock_submix(int index) {
  uintptr_t begin;
  long n = M ? holder_list(M->holder_submixes, &begin) : 0;
  // begin is unset when M is null, but n is then 0, so index < n fails before begin is read. The
  // same short circuit protects M->submix_class below.
  uintptr_t program = index >= 0 && index < n && index < 8 ? peek_ptr(begin + 8 * uintptr_t(index)) : 0;
  return program && M->submix_class && peek_ptr(program) == M->submix_class ? program : 0;
}
}  // namespace

uintptr_t knobfx_submix(int index) {
  // Once there are submix objects they replace the stock list entirely: an index beyond them gives
  // 0 and does not fall back to the stock's entry.
  if (int n = submix_obj_count()) return index >= 0 && index < n ? submix_obj(index) : 0;
  return stock_submix(index);
}

// Bypasses the submix objects, so it gives the stock's own first submix even when knobfx_submix(0)
// gives another.
uintptr_t knobfx_submix1() { return stock_submix(0); }

int knobfx_submix_count() {
  if (int n = submix_obj_count()) return n;
  uintptr_t begin;
  long n = M ? holder_list(M->holder_submixes, &begin) : 0;
  // Only the stock list is clamped to 1..8; the count of submix objects above is returned as it
  // is.
  return n < 1 ? 1 : n > 8 ? 8 : int(n);
}

uintptr_t knobfx_master() {
  uintptr_t begin;
  long n = M ? holder_list(M->holder_masters, &begin) : 0;
  uintptr_t program = n > 0 ? peek_ptr(begin) : 0;
  return program && M->master_class && peek_ptr(program) == M->master_class ? program : 0;
}

// Only the holder is class-checked here; the program is returned as read.
uintptr_t knobfx_input() {
  uintptr_t h = holder();
  return h ? peek_ptr(h + M->holder_input) : 0;
}

int knobfx_perf_of(uint32_t uid) {
  // Each uid is four ASCII characters with the first in the top byte, so 0x46 0x4c 0x42 0x50
  // spells FLBP. Case matters: the two spellings for kind 3 are separate values.
  switch (uid) {
    case 0x5043746cu: return 1;  // 'PCtl'
    case 0x464c4250u: return 2;  // 'FLBP'
    case 0x43434d50u:            // 'CCMP'
    case 0x43436d70u: return 3;  // 'CCmp'
    default: return 0;
  }
}

int knobfx_fx_describe(uintptr_t effect, char* name, size_t n, uint32_t* uid) {
  auto describe = entry<fx_desc (*)(uintptr_t)>(effect, L::effect_describe_slot, "describe");
  // The outputs are cleared before the refusal below, so a caller that ignores -1 still sees an
  // empty name and uid 0.
  if (name && n) name[0] = 0;
  if (uid) *uid = 0;
  if (!describe) return -1;
  fx_desc d = describe(effect);
  uintptr_t strings[kDescStrings];
  memcpy(strings, d.bytes, sizeof strings);
  if (uid) memcpy(uid, d.bytes + kDescUid, 4);
  // The name must be copied out before the loop below releases its string. All seven are released
  // although only the first is read.
  if (name && n) peek_string(strings[0], name, n);
  for (uintptr_t s : strings)
    if (s && M->string_free) M->string_free(s);
  return 0;
}

// Asks the effect itself through its describe entry, so off the UI thread the answer is 0, as for
// no effect.
uint32_t knobfx_uid(uintptr_t effect) {
  uint32_t uid = 0;
  knobfx_fx_describe(effect, nullptr, 0, &uid);
  return uid;
}

// The -1 also shuts out the indexed accessors: no index from 0 up is below it, so their range
// checks fail.
int knobfx_fx_count(uintptr_t effect) {
  auto count = entry<int (*)(uintptr_t)>(effect, L::effect_count_slot, "count");
  return count ? count(effect) : -1;
}

// *value is left untouched on -1, so callers that ignore the result must set it beforehand.
int knobfx_fx_value(uintptr_t effect, int index, float* value) {
  auto get = entry<float (*)(uintptr_t, int)>(effect, L::effect_value_slot, "value");
  if (!get || index < 0 || index >= knobfx_fx_count(effect)) return -1;
  *value = get(effect, index);
  return 0;
}

int knobfx_fx_set(uintptr_t effect, int index, float value) {
  auto set = entry<void (*)(uintptr_t, int, float)>(effect, L::effect_set_slot, "set");
  if (!set || index < 0 || index >= knobfx_fx_count(effect)) return -1;
  set(effect, index, value);
  return 0;
}

int knobfx_fx_param_name(uintptr_t effect, int index, void* string) {
  auto name = entry<returned_string (*)(uintptr_t, int)>(effect, L::effect_name_slot, "parameter name");
  if (!name || !string || index < 0 || index >= knobfx_fx_count(effect)) return -1;
  // The call's result initialises the object directly at `string`, with no copy or move of the
  // record. The caller supplies L::stock_string_size bytes, suitably aligned, and has to release
  // the stock string later.
  new (string) returned_string(name(effect, index));
  return 0;
}

namespace {
// The text of a stock string the effect returned at `slot`, released after the copy.
int returned_text(uintptr_t effect, size_t slot, int index, char* out, size_t n) {
  if (out && n) out[0] = 0;
  auto get = entry<returned_string (*)(uintptr_t, int)>(effect, slot, slot == L::effect_name_slot ? "parameter name" : "value text");
  if (!get || !out || !n || index < 0 || index >= knobfx_fx_count(effect)) return -1;
  // Raw storage, so no destructor runs on it at scope exit; the stock string is released
  // explicitly below.
  alignas(8) unsigned char record[L::stock_string_size];
  new (record) returned_string(get(effect, index));
  // Takes the address of the record, since the text may lie inside it, whereas knobfx_fx_describe
  // passes on pointers it read from the descriptor.
  peek_string(uintptr_t(record), out, n);
  if (M->string_free) M->string_free(uintptr_t(record));
  return 0;
}
}  // namespace

int knobfx_fx_name_text(uintptr_t effect, int index, char* out, size_t n) {
  return returned_text(effect, L::effect_name_slot, index, out, n);
}

int knobfx_fx_value_text(uintptr_t effect, int index, char* out, size_t n) {
  return returned_text(effect, L::effect_text_slot, index, out, n);
}

int knobfx_fx_steps(uintptr_t effect, int index) {
  auto steps = entry<int (*)(uintptr_t, int)>(effect, L::effect_steps_slot, "steps");
  if (!steps || index < 0 || index >= knobfx_fx_count(effect)) return -1;
  int m = steps(effect, index);
  // 0 means no usable step count and -1 that the effect could not be asked: 12 stays 12, while
  // INT_MAX and -3 both become 0.
  return m == INT_MAX || m < 0 ? 0 : m;
}

int knobfx_route(uintptr_t route, int type, int index) {
  if (!route) return 0;
  auto* r = reinterpret_cast<unsigned char*>(route);
  const int32_t t = type, i = index, left = 0, right = 1;
  const int64_t stereo = 3;
  const float gain = 1.0f;
  // Zeroes the fields that are not set below. The memcpy calls then write at the build's offsets
  // without needing aligned fields.
  memset(r, 0, L::route_size);
  memcpy(r + L::route_type, &t, sizeof t);
  memcpy(r + L::route_index, &i, sizeof i);
  memcpy(r + L::route_mode, &stereo, sizeof stereo);
  memcpy(r + L::route_source_left, &left, sizeof left);
  memcpy(r + L::route_source_right, &right, sizeof right);
  memcpy(r + L::route_gain, &gain, sizeof gain);
  return left;
}

int knobfx_on_undo(uintptr_t manager) {
  // Both hooks run before the position is read, so pos and group already reflect anything they
  // change in the history.
  if (padmix_turn_end) padmix_turn_end();
  if (mixmeter_turn_end) mixmeter_turn_end();
  long pos = position_of(manager);
  uintptr_t group = knobfx_history_group(manager, pos - 1);
  if (debug_on()) bkn_log("knobfx: undo of group %p (pos %ld)\n", knobfx_p(group), pos);
  // Published before the stock call so that code running inside the undo can ask which group is
  // being undone.
  undo_group.store(group, std::memory_order_release);
  manager_in_progress.store(manager, std::memory_order_release);
  if (midiout_removal_begin) midiout_removal_begin();
  int r = stock->undo(manager);
  if (midiout_removal_end) midiout_removal_end();
  manager_in_progress.store(0, std::memory_order_release);
  // Clears the published group before the modules are told, so knobfx_undo_group already gives 0
  // inside their hooks; they get the group as an argument.
  group = undo_group.exchange(0, std::memory_order_acq_rel);
  for (auto fn : {trkname_history, explode_history, padmix_history}) knobfx_tell(fn, group, 0);
  if (autoseq_history_done) autoseq_history_done();
  return r;
}

int knobfx_on_redo(uintptr_t manager) {
  if (padmix_turn_end) padmix_turn_end();
  if (mixmeter_turn_end) mixmeter_turn_end();
  long pos = position_of(manager);
  // The group to redo sits at the position, not one below as for undo. It is not published, so
  // knobfx_undo_group stays 0 during a redo while knobfx_manager_running gives the manager.
  uintptr_t group = knobfx_history_group(manager, pos);
  if (debug_on()) bkn_log("knobfx: redo of group %p (pos %ld)\n", knobfx_p(group), pos);
  manager_in_progress.store(manager, std::memory_order_release);
  if (midiout_removal_begin) midiout_removal_begin();
  int r = stock->redo(manager);
  if (midiout_removal_end) midiout_removal_end();
  manager_in_progress.store(0, std::memory_order_release);
  // rs_history and newtrack_history are told here but not after an undo.
  for (auto fn : {trkname_history, explode_history, padmix_history, rs_history, newtrack_history}) knobfx_tell(fn, group, 1);
  if (autoseq_history_done) autoseq_history_done();
  return r;
}

// The acquire load pairs with the release store in knobfx_on_undo: a thread that sees the group
// also sees what was written before it was published.
uintptr_t knobfx_undo_group() { return undo_group.load(std::memory_order_acquire); }
uintptr_t knobfx_manager_running() { return manager_in_progress.load(std::memory_order_acquire); }
