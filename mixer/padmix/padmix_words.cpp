/*
 * Turns developer commands into jobs on the stock UI thread and logs their results. The entry
 * points leave their numbers in atomics or in an action record and post; the set, list and Kill EQ
 * jobs then resolve the strip of the level shown when they run, not when the command came in. A
 * set request is dropped while another waits, whereas a later slot for the parameter list or Kill
 * EQ replaces the waiting one. The mode and input words do their work at once on the calling
 * thread.
 */
#include "mixer/padmix/padmix_words.h"

#include <atomic>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/peek.h"
#include "core/teardown.h"
#include "mixer/knobfx/knobfx.h"
#include "mixer/mselmix.h"
#include "mixer/outroute.h"
#include "mixer/padmix/padmix.h"
#include "mixer/padmix/padmix_actions.h"
#include "mixer/padmix/padmix_actions_run.h"
#include "mixer/padmix/padmix_state.h"
#include "mixer/padmix/padmix_texts.h"

namespace {

namespace L = stock_layout;

constexpr int kSlots = 4, kParamMax = 4095, kThousandths = 1000, kParamsListed = 128;
constexpr int kActionLoad = 4, kActionHide = 5, kNone = -1;
constexpr size_t kNameMax = 64, kTextMax = 24;

bool stopping() { return teardown_stopping && teardown_stopping(); }
bool in(int v, int lo, int hi) { return v >= lo && v <= hi; }
const padmix_stock* S() { return padmix_stock_used(); }
bool inited() { return S() && S()->post; }  // padmix_init filled the model's stock
bool open() { return inited() && padmix_st().open.load(); }

// "pmset": one waiting request, its own in-flight flag.
std::atomic<int> set_flight{0}, set_slot{0}, set_param_no{0}, set_value{0};
// "pmparams" and "pmkilleq": the waiting slot, kNone when none.
std::atomic<int> params_slot{kNone}, killeq_slot{kNone};
// Null until padmix_words_use_string_free sets it, so param_name tests it before the call.
void (*string_free)(uintptr_t string);

// The present slot's effect of the shown level's strip, else 0.
uintptr_t slot_effect(int level, int slot, strip_target* t) {
  // Fills t as well, which set_apply goes on to use for the program and target of the write.
  if (!padmix_strip_resolve(level, t) || !t->chain || !S()->count_inserts || !S()->get_insert || stopping()) return 0;
  int n = S()->count_inserts(t->chain);
  // With two inserts in the chain, slots 0 and 1 pass; a longer chain still stops at kSlots.
  if (slot < 0 || slot >= (n < kSlots ? n : kSlots)) return 0;
  return S()->get_insert(t->chain, slot);
}

void set_apply() {
  // read before the flag clears: a "pmset" after that may store the next request's numbers
  int slot = set_slot.load(), param = set_param_no.load(), value = set_value.load();
  // Cleared ahead of the checks below, so an early return cannot leave later sets locked out.
  set_flight.store(0);
  int level = padmix_st().level.load();
  strip_target t{};
  uintptr_t cf = padmix_controller();
  if (!cf || !slot_effect(level, slot, &t) || !S()->set_param || !S()->setter || stopping()) return;
  int id = padmix_fx_param_id(t.target, slot, param);
  // 250 becomes 0.250; padmix_set has already held the value to 0..1000.
  float v = float(value) / float(kThousandths);
  S()->set_param(S()->setter(), t.program, t.target, id, v);
  bkn_log("padmix: set slot %d param %d := %.3f (id 0x%x)\n", slot + 1, param, double(v), unsigned(id));
}

// A parameter's name as the effect returns it: a stock string built here, read, then freed.
void param_name(uintptr_t fx, int i, char* out, size_t n) {
  alignas(8) unsigned char record[L::stock_string_size] = {};
  out[0] = 0;
  if (knobfx_fx_param_name(fx, i, record) != 0) return;
  peek_string(uintptr_t(record), out, n);
  uintptr_t data = peek_ptr(uintptr_t(record) + L::string_data);
  // Short text sits inside the record itself, which is on the stack and must not be freed; only
  // text held elsewhere goes to the stock free.
  if (data && data != uintptr_t(record) + L::string_local && string_free) string_free(uintptr_t(record));
}

void params_apply() {
  // Taking the slot also reopens the request: a "pmparams" arriving from here on posts a job of
  // its own.
  int slot = params_slot.exchange(kNone);
  int level = padmix_st().level.load();
  strip_target t{};
  if (slot < 0 || !padmix_strip_resolve(level, &t) || !t.chain || stopping()) return;
  int present = S()->count_inserts ? S()->count_inserts(t.chain) : 0;
  // A slot past the chain's end returns without a word; the "empty" line below is for a slot
  // within the count that yields no effect.
  if (slot >= (present < kSlots ? present : kSlots)) return;
  uintptr_t fx = slot_effect(level, slot, &t);
  if (!fx) {
    bkn_log("padmix: params: slot %d empty\n", slot + 1);
    return;
  }
  char name[kNameMax];
  padmix_fx_name(fx, name, sizeof name, nullptr);
  int n = knobfx_fx_count(fx);
  bkn_log("padmix: params: slot %d \"%s\" %d params\n", slot + 1, name, n);
  for (int i = 0; i < n && i < kParamsListed && !stopping(); i++) {
    char pname[kNameMax], text[kTextMax] = "", line[256];
    float value = 0;
    param_name(fx, i, pname, sizeof pname);
    knobfx_fx_value_text(fx, i, text, sizeof text);
    knobfx_fx_value(fx, i, &value);
    int steps = knobfx_fx_steps(fx, i);
    if (steps < 0) steps = 0;  // unreadable
    padmix_params_line(line, sizeof line, i, pname, value, text, steps);
    bkn_log("%s", line);
  }
}

}  // namespace

void padmix_load_killeq_apply() {
  int slot = killeq_slot.exchange(kNone);
  int level = padmix_st().level.load();
  strip_target t{};
  if (slot < 0 || stopping()) return;
  if (!padmix_st().open.load() || !padmix_strip_resolve(level, &t)) {
    bkn_log("padmix: pmkilleq: no strip on the %s level\n", padmix_level_name(level));
    return;
  }
  // The choice goes through the effect list: open it for this slot, copy it, mark the Kill EQ row
  // in the copy and publish that before padmix_insert_row, which is given no row of its own.
  padmix_insert_list(level, slot, &t);
  static padmix_ilist l;  // the UI thread's copy
  if (!padmix_list_copy(&l)) {
    bkn_log("padmix: pmkilleq: the effect list did not open\n");
    return;
  }
  int found = -1;
  for (int i = 0; i < l.count && found < 0; i++)
    if (l.entries[i].code == PMR_KILL_EQ) found = i;
  if (found >= 0) {
    l.chosen = found;
    padmix_list_publish(&l);
    padmix_insert_row();
  } else {
    bkn_log("padmix: pmkilleq: no Kill EQ row on the %s level\n", padmix_level_name(level));
  }
  // Reached with or without a Kill EQ row, so the list opened above is closed either way.
  padmix_list_close();
}

namespace {

void post_action(int kind, int level, int slot, int value) {
  padmix_action a{};
  a.kind = kind, a.level = level, a.slot = slot, a.value = value;
  padmix_action_post(&a);
}

// The output-route name of a Multi Select item's strip.
void route_of(int level, uintptr_t holder, uintptr_t owner, char* out, size_t n) {
  uintptr_t strip = 0;
  // A pad's route lies in its instrument, not in a program strip. The address is set back by
  // strip_route, so that adding strip_route again lands on instr_out.
  if (level == PM_PAD) strip = owner ? owner + L::instr_out - L::strip_route : 0;
  else if (level == PM_TRACK) strip = holder ? peek_ptr(holder + L::track_program) : 0;
  else strip = holder;
  // Tracks and submixes hold their strip inside the program; the pad address is already final.
  if (level != PM_PAD && strip) strip += L::program_strip;
  out[0] = 0;
  if (strip) outroute_name(strip, 0, out, n);
}

void dump_run() {
  int level = padmix_msel_level();
  static padmix_dump_item items[128];  // the UI thread's
  int n = 0;
  const padmix_stock* s = S();
  // A level below 0 collects nothing, and the dump is then the header alone.
  for (int i = 0; i < 128 && level >= 0 && mselmix_has && s && s->param_value && !stopping(); i++) {
    uintptr_t object = 0, holder = 0, owner = 0;
    int target = 0, param = 0;
    if (!mselmix_has(level, i) || !padmix_msel_address(level, i, &object, &target, &param)) continue;
    padmix_msel_objects(level, i, &holder, &owner);
    padmix_dump_item& it = items[n++];
    it.index = i;
    it.value = s->param_value(object, target, param);
    // Submix items count from 0 but padmix_strip_grp takes 1..8, hence the i + 1 in the last
    // branch. The track branch passes the holder, because a track's group is looked up by the
    // track's name.
    if (level == PM_PAD) it.group = padmix_strip_grp(PMK_PAD, i, object, 0, nullptr);
    else if (level == PM_TRACK) it.group = padmix_strip_grp(PMK_TRACK, 0, object, holder, nullptr);
    else it.group = padmix_strip_grp(PMK_SUBMIX, i + 1, object, 0, nullptr);
    route_of(level, holder, owner, it.route, sizeof it.route);
  }
  char text[kPadmixDumpMax + 1];
  padmix_dump_text(level, items, n, text, sizeof text);
  padmix_dump_log(text);
}

}  // namespace

void padmix_load(int id, int slot) {
  if (!open()) return;
  post_action(kActionLoad, padmix_st().level.load(), slot - 1, id);
}

void padmix_hide(int slot) {
  if (!inited()) return;
  // Aimed at the master strip whatever level is shown, which is why Pad Mix need not be open.
  post_action(kActionHide, PM_MASTER, slot - 1, 0);
}

void padmix_set(int slot, int param, int value) {
  if (!in(slot, 1, kSlots) || !in(param, 0, kParamMax) || !in(value, 0, kThousandths) || !open()) return;
  // Taken after the checks, since a refused call that set the flag would have no job to clear it.
  // The numbers are stored before the post, so set_apply finds them complete.
  if (set_flight.exchange(1)) return;
  set_slot.store(slot - 1), set_param_no.store(param), set_value.store(value);
  padmix_post_fn(set_apply);
}

void padmix_params(int slot) {
  if (!in(slot, 1, kSlots) || !open()) return;
  // Posts only when no slot was waiting. Slot 1 and then slot 3 before the job runs gives one job,
  // which lists slot 3.
  if (params_slot.exchange(slot - 1) == kNone) padmix_post_fn(params_apply);
}

void padmix_load_killeq(int slot) {
  if (!in(slot, 1, kSlots) || !inited()) return;
  // Posts on every call: of two jobs waiting together, the first takes the later slot and the
  // second finds kNone and returns.
  killeq_slot.store(slot - 1);
  padmix_post_fn(padmix_load_killeq_apply);
}

void padmix_mode_log() {
  uintptr_t mm = padmix_st().mode_manager.load();
  if (!mm || !S()) {
    bkn_log("padmix: pmmode: no mode manager yet (open Pad Mix once)\n");
    return;
  }
  uint32_t base = peek_u32(mm + S()->mm_base, UINT32_MAX);
  // A zero mm_top means there is no offset to read, and the log then shows 0xffffffff.
  uint32_t top = S()->mm_top ? peek_u32(mm + S()->mm_top, UINT32_MAX) : UINT32_MAX;
  bkn_log("padmix: pmmode: base 0x%x top 0x%x\n", base, top);
}

void padmix_dev_input(int on) {
  padmix_st().dev_input.store(on ? 1 : 0);
  bkn_log("padmix: dev input target %s (input prog 0x%lx)\n", on ? "on" : "off",
          static_cast<unsigned long>(knobfx_input()));
}

void padmix_words_use_string_free(void (*free_fn)(uintptr_t string)) { string_free = free_fn; }

void padmix_msel_dump() { padmix_post_fn(dump_run); }
