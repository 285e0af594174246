// The track insert-slot functions: finding, loading, reading, writing and copying the insert
// effects of a drum or submix program, an effect's display name and Knob FX row, and the input
// chain switch.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/padroute.h"
#include "core/peek.h"
#include "core/teardown.h"
#include "mixer/fxdump.h"
#include "mixer/fxfilter.h"
#include "mixer/fxlist.h"
#include "mixer/fxmap.h"
#include "mixer/killeq.h"
#include "mixer/knobfx/knobfx.h"
#include "mixer/padmix/padmix.h"
#include "mixer/padmix/padmix_state.h"

namespace {

namespace L = stock_layout;
constexpr int kTarget = 257, kSlotSelect = 320, kInsertsOn = 324, kSlotEnable = 326;
constexpr uint32_t kKnobFxRowBound = 1024;

const padmix_stock* stock() { return padmix_stock_used(); }

bool stopping() { return teardown_stopping && teardown_stopping(); }

// The program's chain when it is a drum or submix program, else 0.
uintptr_t chain_of(uintptr_t program) {
  const padmix_stock* S = stock();
  uintptr_t vt = program && S ? peek_ptr(program) : 0;
  if (!vt || (vt != S->drum_class && vt != S->submix_class)) return 0;
  return padmix_program_chain(program);
}

// Present slots, 0 once the system stops: no stock call reads a chain after that.
int slots(uintptr_t chain) {
  const padmix_stock* S = stock();
  int n = chain && S && S->count_inserts && !stopping() ? S->count_inserts(chain) : 0;
  return n < 0 ? 0 : n > 4 ? 4 : n;
}

uintptr_t fx_at(uintptr_t chain, int slot) {
  const padmix_stock* S = stock();
  return slot >= 0 && slot < slots(chain) && S->get_insert && !stopping() ? S->get_insert(chain, slot) : 0;
}

void write(uintptr_t program, int id, float value) {
  const padmix_stock* S = stock();
  if (S && S->set_param && S->setter && !stopping()) S->set_param(S->setter(), program, kTarget, id, value);
}

bool inserts_bit(uintptr_t chain) { return peek_u32(chain + L::inserts_on, 0) & 1; }

void wake(uintptr_t program, uintptr_t chain) {
  if (inserts_bit(chain) || program == knobfx_input()) return;
  write(program, kInsertsOn, 1.0f);
  bkn_log("padmix: all inserts were off on %p -- turned on\n", reinterpret_cast<void*>(program));
}

uint32_t effect_id(uint32_t uid) {
  const padmix_stock* S = stock();
  return uid && S ? fxdump_effect_id(S->base, uid) : 0;
}

std::atomic<int> input_wanted{0};

}  // namespace

int padmix_track_find(uintptr_t program, int id) {
  uintptr_t chain = chain_of(program);
  for (int s = 0; s < slots(chain); s++) {
    uintptr_t fx = fx_at(chain, s);
    uint32_t uid = 0;
    if (!fx) continue;
    padmix_fx_name(fx, nullptr, 0, &uid);
    if (id > 0 && effect_id(uid) == uint32_t(id)) return s;
  }
  return -1;
}

int padmix_track_free(uintptr_t program) {
  uintptr_t chain = chain_of(program);
  for (int s = slots(chain) - 1; s >= 0; s--)
    if (!fx_at(chain, s)) return s;
  return -1;
}

uintptr_t padmix_track_fx(uintptr_t program, int slot) { return fx_at(chain_of(program), slot); }

float padmix_track_get(uintptr_t program, int slot, int index) {
  uintptr_t fx = fx_at(chain_of(program), slot);
  float v;
  return fx && !stopping() && knobfx_fx_value(fx, index, &v) == 0 ? v : -1.0f;
}

void padmix_track_set(uintptr_t program, int slot, int index, float value) {
  uintptr_t fx = fx_at(chain_of(program), slot);
  if (fx && !stopping()) knobfx_fx_set(fx, index, value);
}

int padmix_track_inserts_on(uintptr_t program) {
  uintptr_t cf = padmix_controller(), chain = chain_of(program);
  if (!cf || !chain) return 0;
  wake(program, chain);
  return 1;
}

void padmix_inserts_wake(uintptr_t cf, const strip_target* t) {
  if (!cf || !t || t->target != kTarget || !t->program || !t->chain) return;
  wake(t->program, t->chain);
}

int padmix_track_add(uintptr_t program, int id, int slot) {
  uintptr_t cf = padmix_controller(), chain = chain_of(program);
  if (slot == -1) {
    slot = padmix_track_free(program);
    if (slot < 0) {
      bkn_log("padmix: track add id %d refused (cf %p, slot %d)\n", id, reinterpret_cast<void*>(cf), 0);
      return -1;
    }
  }
  if (!cf || !chain || slot < 0 || slot >= slots(chain) || !padmix_qlink_ok(cf) || stopping()) {
    bkn_log("padmix: track add id %d refused (cf %p, slot %d)\n", id, reinterpret_cast<void*>(cf), slot + 1);
    return -1;
  }
  wake(program, chain);
  knobfx_list_insert(1);
  write(program, kSlotSelect + slot, float(id));
  knobfx_list_insert(0);
  if (fx_at(chain, slot)) {
    bkn_log("padmix: track %p slot %d := effect id %d (Automate), param 12 = %.4f\n", reinterpret_cast<void*>(program),
            slot + 1, id, double(padmix_track_get(program, slot, 12)));
    return slot;
  }
  bkn_log("padmix: track add id %d: no effect in slot %d after the load\n", id, slot + 1);
  return -1;
}

int padmix_slot_copy_check(uintptr_t chain, int slot, uintptr_t program, int* out_id) {
  uintptr_t cf = padmix_controller(), to = chain_of(program);
  uintptr_t fx = chain && slot >= 0 ? fx_at(chain, slot) : 0;
  uint32_t uid = fx && !stopping() ? knobfx_uid(fx) : 0;
  int id = int(effect_id(uid));
  if (out_id) *out_id = id;
  bool free_slot = !program || (to && slot < slots(to) && !fx_at(to, slot));
  if (cf && id > 0 && padmix_qlink_ok(cf) && free_slot) return 0;
  bkn_log("padmix: slot copy slot %d -> %p refused (cf %p fx %p id %d ins %p)\n", slot + 1,
          reinterpret_cast<void*>(program), reinterpret_cast<void*>(cf), reinterpret_cast<void*>(fx), id,
          reinterpret_cast<void*>(to));
  return -1;
}

int padmix_slot_copy_ok(uintptr_t chain, unsigned mask, uintptr_t program) {
  for (int slot = 0; slot < 8; slot++)
    if (((mask >> slot) & 1) && padmix_slot_copy_check(chain, slot, program, nullptr) < 0) return 0;
  return 1;
}

int padmix_slot_copy(uintptr_t chain, int slot, uintptr_t program, int all_on) {
  int id = 0;
  if (!program || padmix_slot_copy_check(chain, slot, program, &id) < 0) return -1;
  const padmix_stock* S = stock();
  uintptr_t to = chain_of(program), source = fx_at(chain, slot);
  if (!source || stopping()) return -1;
  uint32_t uid = knobfx_uid(source);
  bool on = inserts_bit(to);
  if (all_on && !on) write(program, kInsertsOn, 1.0f);
  if (!all_on && on) write(program, kInsertsOn, 0.0f);
  knobfx_list_insert(1);
  write(program, kSlotSelect + slot, float(id));
  knobfx_list_insert(0);
  uintptr_t fx = fx_at(to, slot);
  if (!fx || stopping() || knobfx_uid(fx) != uid) {
    bkn_log("padmix: slot copy: no effect uid 0x%x in %p slot %d after the load\n", uid,
            reinterpret_cast<void*>(program), slot + 1);
    return -1;
  }
  int n = knobfx_fx_count(source);
  // a count past the slot's span would write the next slot's parameters
  n = n < 0 ? 0 : n > kPadmixSlotParamIds ? kPadmixSlotParamIds : n;
  int enable = S->insert_enabled && !stopping() ? S->insert_enabled(chain, slot) & 1 : 0;
  for (int i = 0; i < n; i++) {
    float v;
    if (knobfx_fx_value(source, i, &v) == 0) write(program, padmix_fx_param_id(kTarget, slot, i), v);
  }
  write(program, kSlotEnable + slot, enable ? 1.0f : 0.0f);
  bkn_log("padmix: slot %d (id %d) -> %p: %d params, enable %d, all on %d\n", slot + 1, id,
          reinterpret_cast<void*>(program), n, enable, all_on);
  return 0;
}

void padmix_show_track(uintptr_t track) {
  const padmix_stock* S = stock();
  uintptr_t project = padroute_project();
  if (project && track && peek_ptr(project + L::project_current_track) != track && S && S->select_track &&
      !stopping())
    S->select_track(project, track);
  padmix_open_level(0, PM_TRACK);
}

namespace {
void input_chain_apply(void*) {
  uintptr_t cf = padmix_controller(), input = knobfx_input();
  if (cf && input) write(input, kInsertsOn, input_wanted.load() ? 1.0f : 0.0f);
}
}  // namespace

void padmix_input_chain_write(int on) {
  const padmix_stock* S = stock();
  input_wanted.store(on ? 1 : 0);
  if (S && S->post && !stopping()) ui_post(S->post, input_chain_apply);
}

void padmix_bus_automode() {
  const padmix_stock* S = stock();
  uintptr_t current = padmix_neighbours_used() && padmix_neighbours_used()->current_program
                          ? padmix_neighbours_used()->current_program()
                          : 0;
  uintptr_t project = padroute_project();
  if (!current || !S || !S->set_automation_mode || stopping()) return;
  int mode = int(peek_u32(current + L::program_automode, 0));
  uintptr_t begin = project ? peek_ptr(project + L::project_bus_tracks) : 0;
  uintptr_t end = project ? peek_ptr(project + L::project_bus_tracks + 8) : 0;
  // The vector is the project's own field: only a missing project leaves it unfound; an empty
  // one (no bus tracks yet) still lets the drum programs follow.
  if ((mode != 1 && mode != 2) || !project) return;
  bool verbose = padmix_st().verbose.load();
  long n = begin && end > begin ? long((end - begin) / 8) : 0;
  for (long i = 0; i < n && i < 16; i++) {
    uintptr_t track = peek_ptr(begin + 8 * uintptr_t(i));
    uintptr_t program = track ? peek_ptr(track + L::track_program) : 0;
    if (!program || int(peek_u32(program + L::program_type, 0)) != L::program_type_submix) continue;
    if (int(peek_u32(program + L::program_automode, 0)) == mode) continue;
    S->set_automation_mode(program + L::program_automode, mode);
    if (verbose) bkn_log("padmix: submix program %#lx automation mode %d\n", static_cast<unsigned long>(program), mode);
  }
  uintptr_t tracks[16];
  int count = padroute_drum_tracks(tracks);
  for (int i = 0; i < count; i++) {
    uintptr_t program = peek_ptr(tracks[i] + L::track_program);
    if (!program || program == current || int(peek_u32(program + L::program_automode, 0)) == mode) continue;
    S->set_automation_mode(program + L::program_automode, mode);
    if (verbose) bkn_log("padmix: drum program %#lx automation mode %d\n", static_cast<unsigned long>(program), mode);
  }
}

int padmix_fx_name(uintptr_t fx, char* buf, size_t n, uint32_t* out_uid) {
  char own[64] = "?";
  uint32_t uid = 0;
  if (!fx || stopping() || knobfx_fx_describe(fx, own, sizeof own, &uid) < 0) {
    snprintf(own, sizeof own, "?");
    uid = 0;
  }
  const char* name = own;
  int kind = knobfx_perf_of(uid);
  if (fx && killeq_is && killeq_is(fx)) {
    name = "Kill EQ";
  } else if (kind >= 1 && kind <= 3) {
    name = padmix_perf_label(kind);
  } else if (uid) {
    int row = padmix_fx_row(fx, uid, -1);
    if (row >= 0 && row < kFxBuiltinRows) name = fxfilter_name(row);
  }
  if (out_uid) *out_uid = uid;
  int len = int(strlen(name));
  if (buf && n) {
    size_t i = 0;
    for (; name[i] && i + 1 < n; i++) buf[i] = name[i] >= 0x20 && name[i] <= 0x7e ? name[i] : '.';
    buf[i] = 0;
  }
  return len;
}

int padmix_fx_row(uintptr_t fx, uint32_t uid, int wanted) {
  if (stopping()) return -1;
  uintptr_t kfx = knobfx_object();
  int rows[8];
  int n = kfx ? fxmap_rows(kfx, uid, rows, 8) : 0;
  if (n <= 0) return -1;
  for (int i = 0; i < n; i++)
    if (rows[i] == wanted) return wanted;
  if (n < 2) return rows[0];
  int count = knobfx_fx_count(fx), best = rows[0], best_score = -1;
  for (int i = 0; i < n; i++) {
    if (rows[i] < 0 || uint32_t(rows[i]) >= kKnobFxRowBound) continue;
    fx_list_entry e{};
    e.uid = uid;
    e.row = rows[i];
    fx_preset presets[16];
    int k = fxlist_preset(kfx, &e, presets, 16), score = 0;
    for (int j = 0; j < k; j++) {
      float v;
      if (presets[j].param < count && knobfx_fx_value(fx, presets[j].param, &v) == 0 &&
          (v - presets[j].value < 0.001f && presets[j].value - v < 0.001f))
        score++;
    }
    if (score > best_score) best_score = score, best = rows[i];
  }
  return best;
}

int padmix_slot_active(uintptr_t chain, int slot, uintptr_t fx) {
  const padmix_stock* S = stock();
  if (!chain || !fx || !S || !S->insert_enabled || stopping() || !(S->insert_enabled(chain, slot) & 1)) return 0;
  if (knobfx_perf_of(knobfx_uid(fx)) != 3) return 1;
  float bypass = 0;
  return knobfx_fx_value(fx, 5, &bypass) == 0 && bypass < 0.5f;
}
