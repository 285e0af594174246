// Pad Mix's refresh and its effect names over any bytes as stock memory: words tagged 0xA5 in
// their top byte become pointers into the same bytes, and words tagged 0x5C the class words the
// model checks (drum and submix programs, the master, the program holder, the setter, the plugin
// scanner) or an effect class whose entries read the effect's own bytes, as a stock effect
// would. So projects, tracks, programs, chains, effects, descriptors and names point anywhere in
// them (or past them, or nowhere), on every level.
#include <cmath>
#include <cstring>

#include "core/builds/layout.h"
#include "core/padroute.h"
#include "core/peek.h"
#include "core/uithread.h"
#include "fake_effect.h"
#include "fuzz_input.h"
#include "mixer/fxdump.h"
#include "mixer/knobfx/knobfx.h"
#include "mixer/padmix/padmix.h"
#include "mixer/padmix/padmix_state.h"
#include "mixer/padmix/padmix_turns.h"

namespace {

namespace L = stock_layout;
constexpr size_t kArena = 4096, kTail = 2048;  // the tail covers a program's farthest field
alignas(16) unsigned char arena[kArena + kTail];
enum { kDrum, kSubmix, kMaster, kHolder, kSetter, kScanner, kClasses };
alignas(8) unsigned char class_words[kClasses][8];
const uintptr_t classes[kClasses] = {uintptr_t(class_words[0]), uintptr_t(class_words[1]), uintptr_t(class_words[2]),
                                     uintptr_t(class_words[3]), uintptr_t(class_words[4]), uintptr_t(class_words[5])};
uintptr_t roots[4];  // the application object, the setter, the Knob FX object, the current instrument
uint8_t flags;
float param_value;

uintptr_t arena_at(uint16_t offset) { return uintptr_t(arena) + offset % kArena; }

namespace FX = fake_effect;
void fx_set(uintptr_t, int, float) {}
int fx_param_name(uintptr_t, int, void*) { return -1; }
const void* const fx_class[8] = {nullptr,
                                 nullptr,
                                 reinterpret_cast<const void*>(FX::count),
                                 reinterpret_cast<const void*>(FX::value),
                                 reinterpret_cast<const void*>(fx_set),
                                 reinterpret_cast<const void*>(FX::describe),
                                 reinterpret_cast<const void*>(fx_param_name),
                                 nullptr};
int code_ok(uintptr_t fn) { return FX::in_class(fx_class, fn); }

void check_text(const char* s, size_t n, bool printable) {
  size_t len = strnlen(s, n);
  if (len == n) __builtin_trap();
  for (size_t i = 0; printable && i < len; i++)
    if (s[i] < 0x20 || s[i] > 0x7e) __builtin_trap();
}

void no_load(uintptr_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t) {}

void check_view(const padmix_view& v, int level) {
  if (v.level != level || v.slot_count < 0 || v.slot_count > 4) __builtin_trap();
  if (level == PM_INPUT && v.slot_count != 0 && v.slot_count != 3) __builtin_trap();
  if (v.inputs_on < -1 || v.inputs_on > 1 || (level != PM_INPUT && v.inputs_on != -1)) __builtin_trap();
  if (v.eq_row != 0 && (v.eq_row != 1 || level != PM_PAD)) __builtin_trap();
  check_text(v.title, sizeof v.title, false);
  check_text(v.out_name, sizeof v.out_name, false);
  check_text(v.hidden, sizeof v.hidden, true);
  for (int i = 0; i < 4; i++) {
    const padmix_slot_view& s = v.slots[i];
    check_text(s.name, sizeof s.name, true);
    bool input_slot0 = level == PM_INPUT && v.slot_count == 3 && i == 3;  // kept past the rows
    if (i >= v.slot_count && !input_slot0 && (s.present || s.uid || s.name[0])) __builtin_trap();
    if (!s.present && (s.uid || s.name[0] || (s.enabled != 0 && s.enabled != 1))) __builtin_trap();
  }
}

}  // namespace

// The Pad EQ setting this target asks; the other neighbours answer plainly.
int settings_pad_eq() { return flags & 1; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ui_thread_claim();  // the refresh runs on the UI thread only
  fuzz_input in{data, size};
  flags = in.byte();
  param_value = in.take<float>();
  for (uintptr_t& r : roots) r = arena_at(in.take<uint16_t>());
  uintptr_t direct = arena_at(in.take<uint16_t>());
  size_t name_size = in.byte() % 40;
  memset(arena, 0, sizeof arena);
  in.raw(arena, kArena);
  FX::retag(arena, kArena, arena_at, [](unsigned c) { return c < kClasses ? classes[c] : uintptr_t(fx_class); });

  static padmix_stock stock{};
  stock.setter = [] { return roots[1]; };
  stock.count_inserts = [](uintptr_t chain) { return int(peek_u32(chain + L::inserts_count, 0)); };
  stock.get_insert = [](uintptr_t chain, int slot) {
    return slot >= 0 && slot < 8 ? uintptr_t(peek_ptr(chain + L::inserts_slots + 8 * uintptr_t(slot))) : uintptr_t(0);
  };
  stock.insert_enabled = [](uintptr_t chain, int slot) {
    return slot >= 0 && slot < 8 ? int(peek_u32(chain + L::inserts_enabled, 0) >> slot & 1) : 0;
  };
  stock.param_value = [](uintptr_t, int, int) { return param_value; };
  stock.drum_class = classes[kDrum];
  stock.submix_class = classes[kSubmix];
  stock.setter_class = classes[kSetter];
  stock.base = 1;
  stock.program_inserts = L::build_current.program_inserts;
  padmix_use_stock(&stock);
  static padmix_neighbours nb{};
  nb.current_program = [] {
    uintptr_t project = padroute_project();
    uintptr_t track = project ? peek_ptr(project + L::project_current_track) : 0;
    return track ? uintptr_t(peek_ptr(track + L::track_program)) : uintptr_t(0);
  };
  nb.current_instr = [] { return roots[3]; };
  nb.pad_name = [](uintptr_t program, int, char* out, int n) {
    return int(peek_string(program + L::track_name, out, size_t(n)));
  };
  nb.track_short = [](int number, char* out, size_t n) { snprintf(out, n, "T%02d", number); };
  nb.track_of_program = [](uintptr_t program) { return uintptr_t(peek_ptr(program + 8)); };
  padmix_use_neighbours(&nb);
  static knobfx_model model{};
  model.kfx_object = [] { return roots[2]; };
  model.holder_class = classes[kHolder];
  model.master_class = classes[kMaster];
  model.submix_class = classes[kSubmix];
  knobfx_layout(&model, L::build_current);
  model.code_ok = code_ok;
  knobfx_use_model(&model);
  static fxcat_stock cat{};
  cat.locate_manager = [](uintptr_t) { return roots[2]; };
  cat.scanner_class = classes[kScanner];
  fxdump_layout(&cat, L::build_current);
  cat.row_bound = 16 * L::build_current.kfx_row_size;  // a table that fits the bytes: each input stays quick
  fxdump_use_stock(&cat);
  fxdump_reset_for_test();
  padroute_use({no_load, classes[kDrum]});
  padroute_on_load(roots[0], 0, 0, 0, 0, 0, 0, 0);

  padmix_shared& st = padmix_st();
  st.dev_input = flags >> 1 & 1;
  st.new_track_pending = flags >> 2 & 1;
  padmix_inputs_override(flags >> 3 & 1 ? -1 : flags >> 4 & 1);
  if (flags >> 5 & 1) st.inputs_override_word = st.inputs_override_word.load() & 3;  // stamped long ago
  st.submix_focus = int(in.small(-2, 9));
  for (int level = 0; level < PM_LEVELS; level++) {
    st.level = level;
    st.follow_sound = level == PM_SUBMIX && flags >> 6 & 1;
    padmix_refresh();
    padmix_view v;
    padmix_view_copy(&v);
    check_view(v, level);
  }

  char name[40];
  uint32_t uid = 1;
  int len = padmix_fx_name(direct, name_size ? name : nullptr, name_size, &uid);
  if (len < 0 || len > 63) __builtin_trap();
  if (name_size) check_text(name, name_size, true);
  if (!uid && knobfx_uid(direct)) __builtin_trap();
  return 0;
}
