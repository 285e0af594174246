// A stock world for Pad Mix's model laid out as the stock build lays it out: a project of tracks
// with programs (insert chains, parameter owners), the master, input and submix programs behind
// the Knob FX object's program holder, effects with class entries, the setter and controller,
// and the plugin lists that give effect ids.
#pragma once
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "core/builds/layout.h"
#include "core/padroute.h"
#include "core/peek.h"
#include "mixer/fxdump.h"
#include "mixer/knobfx/knobfx.h"
#include "mixer/padmix/padmix.h"
#include "mixer/padmix/padmix_qlink.h"
#include "mixer/padmix/padmix_state.h"

namespace padmix_world {

namespace L = stock_layout;

// Only the addresses of these arrays matter: they serve as class identities that the model
// compares with an object's first word. Being inline, each has one address in all translation
// units, so the tests and the world agree on it.
inline const uintptr_t drum_vtable[2] = {}, keys_vtable[2] = {}, submix_vtable[2] = {}, master_vtable[2] = {},
                       holder_vtable[2] = {}, setter_vtable[2] = {}, scanner_vtable[2] = {},
                       factory_vtable[2] = {};

// Writes as many bytes as T has, so callers cast to the field's exact width. A plain int put into
// a one-byte field would overwrite its neighbours. Copying bytes also avoids alignment and
// aliasing trouble.
template <typename T>
void put(uintptr_t at, T v) {
  memcpy(reinterpret_cast<void*>(at), &v, sizeof v);
}
template <typename T>
T get(uintptr_t at) {
  T v;
  memcpy(&v, reinterpret_cast<const void*>(at), sizeof v);
  return v;
}

// Zeroed memory for an object known only by field offsets, which must all lie below 2048. Its
// address is stored in other objects, so it must not move or be copied once linked.
struct big {
  alignas(8) unsigned char bytes[2048] = {};
  uintptr_t at() { return uintptr_t(bytes); }
};
// The same for objects whose used offsets stay below 128.
struct small {
  alignas(8) unsigned char bytes[128] = {};
  uintptr_t at() { return uintptr_t(bytes); }
};

enum class fx_kind { pad_fx, color_comp_lower, delay, unknown, long_name };

// An effect as the model sees it: the first word must be the function table, since calls go
// through it and pass this object's address as self. The other fields are read only by the fx_
// functions in world.
struct fake_fx {
  const void* const* vtable;
  uint32_t uid;
  int count;
  float values[8];
  const char* name;
  int steps[8];          // INT_MAX: continuous
  // With 0.25, for example, a write of 0.6 is stored as round(2.4) * 0.25 = 0.5, like a stepped
  // parameter that settles on its nearest stop.
  float kept;            // writes keep multiples of it (0: any value, below 0: none at all)
  // Filled before kept is looked at, so it also holds writes that the effect ignored.
  std::vector<float> set;  // every write of its own setter, in order
  uintptr_t proc = 0;      // a processing object (a Kill EQ's: padmix_later.h)
};

struct write_rec {
  uintptr_t program;
  int target, id;
  float value;
};

// The record an effect returns to describe itself. The sizes add up to 56 + 16 + 8 + 16 = 96
// bytes, which puts uid at offset 72, so no field may change width or place.
struct desc96 {
  uintptr_t strings[7];
  uint64_t r0[2];
  uint32_t uid, r1;
  uint64_t r2[2];
};
static_assert(sizeof(desc96) == 96);

struct world;
// The hooks are plain function pointers and cannot capture a world, so they reach it through this
// pointer. It names the world constructed last.
inline world* current;

// Builds the object graph in raw memory, then installs hooks that read and write that same memory.
// A test changes the graph through the helpers below, calls the model, and checks what the hooks
// recorded. All links are raw addresses, so every container here is chosen to keep its elements in
// place.
struct world {
  small app, setter, selection, controller, services, kfx, holder, manager, scanner;
  big project, master, input, qlinkx;
  // Deques, because growing one at its end leaves the existing elements where they are. Tracks,
  // programs and lists hold their addresses.
  std::deque<small> tracks, bus_tracks_mem, names_mem;
  std::deque<big> programs, submixes;
  std::map<int, big> instruments;
  std::deque<fake_fx> effects;
  std::deque<std::string> texts;
  std::deque<small> strings;
  // Vectors may move when they grow, so set_list must be called again after each push_back.
  std::vector<uintptr_t> track_list, master_list, submix_list, bus_list;
  std::map<int, std::string> pad_names{{17, "Snare"}};
  std::map<uintptr_t, std::string> bus_names;
  std::vector<write_rec> writes;
  std::vector<uintptr_t> modes;
  // Records the last track passed to the select_track hook. The project's current track is a
  // separate field, changed by select().
  uintptr_t selected_track = 0;
  int64_t clock = 1000;  // the model's monotonic milliseconds
  // Strings handed out by make_string and strings given back through the free hook. A test can
  // compare the two to see whether each was released.
  int made = 0, freed = 0;
  // Refers to the bytes inside selection, so assigning pad changes what the model reads there, and
  // the select_pad hook changes pad. It must be declared after selection.
  int32_t& pad = *reinterpret_cast<int32_t*>(selection.bytes + L::selection_pad);
  alignas(8) unsigned char entries[12][96] = {};
  alignas(8) unsigned char group[32] = {};
  padmix_stock stock{};
  padmix_qlink_stock qlink{};
  padmix_neighbours nb{};
  knobfx_model model{};
  fxcat_stock cat{};

  // A program's track insert chain lies where the build's table says.
  size_t chain_off;
  uintptr_t chain_of(uintptr_t program) const { return program + chain_off; }

  // chain_offset lets a test place the insert chain where another build has it. The offset has to
  // be known before make_program lays out the first chain.
  explicit world(size_t chain_offset = L::build_current.program_inserts) : chain_off(chain_offset) {
    // Comes first, because hooks called during setup look the world up here.
    current = this;
    reset_state();
    pad = 0;
    put(app.at() + L::app_project, project.at());
    padroute_use({fake_load, uintptr_t(drum_vtable)});
    // Called by hand in place of a real project load, after app's project pointer is set.
    // fake_load takes the role of the stock function and does nothing.
    padroute_on_load(app.at(), 0, 0, 0, 0, 0, 0, 0);
    put(setter.at(), uintptr_t(setter_vtable));
    put(setter.at() + L::setter_selection, selection.at());
    put(setter.at() + L::setter_controller, controller.at());
    put(setter.at() + L::setter_commands, services.at());
    put(controller.at() + L::controller_project, project.at());
    put(controller.at() + L::controller_commands, services.at());
    put(controller.at() + L::controller_class, uintptr_t(factory_vtable));
    put(controller.at() + L::controller_services, qlinkx.at());
    // The Q-Link guard wants X and the controller to name the same project, so both get this
    // address.
    put(qlinkx.at() + L::qlink_project, project.at());
    qlink.factory_class = uintptr_t(factory_vtable);
    padmix_qlink_use(&qlink);
    make_program(master, uintptr_t(master_vtable));
    make_program(input, uintptr_t(keys_vtable));
    // Filled before set_list takes its data pointer, since the assignment may allocate.
    master_list = {master.at()};
    put(kfx.at() + L::build_current.kfx_holder, holder.at());
    put(holder.at(), uintptr_t(holder_vtable));
    set_list(holder.at() + L::build_current.holder_masters, master_list);
    put(holder.at() + L::build_current.holder_input, input.at());
    set_list(holder.at() + L::build_current.holder_submixes, submix_list);
    catalogue();
    use();
  }
  // After this no world is current, even if an older one is still alive, so hooks that need one
  // must not be called until another is built.
  ~world() { current = nullptr; }

  // The shared state outlives each world, so without this the level, flags or mode manager of one
  // test would leak into the next.
  static void reset_state() {
    padmix_shared& st = padmix_st();
    st.open = 0, st.level = PM_TRACK, st.row = 0, st.submix_focus = 0, st.new_track_pending = 0;
    st.follow_sound = 0, st.inputs_override_word = 0, st.refresh_posted = 0, st.dev_input = 0, st.editing = 0;
    st.insert_list_open = 0, st.fx_page_open = 0, st.mode_manager = 0, st.up = 1;
  }

  static void fake_load(uintptr_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t) {}

  // Stores a first and a one-past-last pointer 8 bytes apart, as the stock lists have them. Three
  // entries give an end 24 bytes past the start, and an empty list has both equal.
  static void set_list(uintptr_t at, std::vector<uintptr_t>& v) {
    put(at, uintptr_t(v.data()));
    put(at + 8, uintptr_t(v.data() + v.size()));
  }

  // Gives a program its class, four empty insert slots switched on as a chain, and unity volume.
  void make_program(big& p, uintptr_t vtable) {
    put(p.at(), vtable);
    uintptr_t chain = chain_of(p.at());
    chain_count(chain, 4);
    set_on(chain, 1);
    // All slot bits are set in advance, yet an empty slot still reads as disabled because the
    // insert_enabled hook also wants an effect pointer.
    put(chain + L::inserts_enabled, uint8_t(0xff));
    set_volume(p.at(), L::volume_unity);
  }

  // Effect ids: 1 'PCtl', 2 'FLBP', 3 'CCMP', 4..11 others, 12 'ADly'.
  void catalogue() {
    const uint32_t uids[12] = {0x5043746cu, 0x464c4250u, 0x43434d50u, 0x41000004u, 0x41000005u, 0x41000006u,
                               0x41000007u, 0x41000008u, 0x41000009u, 0x4100000au, 0x4100000bu, 0x41446c79u};
    // An effect's id is the position of its uid here plus one. The delay from make_effect matches
    // the last entry and so has id 12, while the unknown kind matches none.
    for (int i = 0; i < 12; i++) put(uintptr_t(entries[i]) + kFxEntryUid, uids[i]);
    put(uintptr_t(group), uintptr_t(entries));
    put(uintptr_t(group) + 8, uint32_t(12));
    put(manager.at() + L::plugins_list, scanner.at());
    put(scanner.at(), uintptr_t(scanner_vtable));
    put(scanner.at() + L::scanner_groups, uintptr_t(group));
    // The group list is also a first and end pair, and an end 32 bytes on means exactly one group.
    put(scanner.at() + L::scanner_groups + 8, uintptr_t(group) + 32);
  }

  // Sets each hook to its default and hands the tables to the model. A test that wants its own
  // hook must assign it after this call.
  void use() {
    stock.setter = [] { return current->setter.at(); };
    // Records the write first and then applies it, so a test can check both the request and its
    // effect on the chain.
    stock.set_param = [](uintptr_t, uintptr_t program, int target, int id, float value) {
      current->writes.push_back({program, target, id, value});
      current->apply(program, id, value);
    };
    stock.count_inserts = [](uintptr_t chain) { return int(get<int32_t>(chain + L::inserts_count)); };
    // The chain has room for eight pointers. A slot outside 0..7 gives 0 instead of reading the
    // fields around them.
    stock.get_insert = [](uintptr_t chain, int slot) {
      return slot >= 0 && slot < 8 ? get<uintptr_t>(chain + L::inserts_slots + 8 * uintptr_t(slot)) : uintptr_t(0);
    };
    // Needs both an effect in the slot and its bit in the mask: with mask 0x05, slot 2 gives (5 >>
    // 2) & 1 = 1 and slot 1 gives 0.
    stock.insert_enabled = [](uintptr_t chain, int slot) {
      return slot >= 0 && slot < 8 && get<uintptr_t>(chain + L::inserts_slots + 8 * uintptr_t(slot))
                 ? int((get<uint8_t>(chain + L::inserts_enabled) >> slot) & 1)
                 : 0;
    };
    stock.param_value = [](uintptr_t, int, int) { return 0.25f; };
    stock.select_track = [](uintptr_t, uintptr_t track) { current->selected_track = track; };
    stock.select_pad = [](uintptr_t sel, int p) { put(sel + L::selection_pad, int32_t(p)); };
    // Runs the closure at once on the calling thread, so its results are there as soon as the post
    // returns.
    stock.post = [](ui_closure* c) { c->invoker(c->captured); };
    stock.set_automation_mode = [](uintptr_t cell, int mode) {
      current->modes.push_back(cell);
      put(cell, int32_t(mode));
    };
    stock.base = 1;
    stock.drum_class = uintptr_t(drum_vtable);
    stock.submix_class = uintptr_t(submix_vtable);
    stock.setter_class = uintptr_t(setter_vtable);
    stock.program_inserts = chain_off;
    stock.now_ms = [] { return current->clock; };
    padmix_use_stock(&stock);
    // Follows the project's current track to its program, and gives 0 while no track is selected.
    nb.current_program = [] {
      uintptr_t t = get<uintptr_t>(current->project.at() + L::project_current_track);
      return t ? get<uintptr_t>(t + L::track_program) : uintptr_t(0);
    };
    // The range check keeps an odd pad number from adding an instrument, since instr_of creates
    // whatever it is asked for.
    nb.current_instr = [] { return current->pad >= 0 && current->pad < 128 ? current->instr_of(current->pad) : 0; };
    nb.pad_instr = [](int p) { return current->instr_of(p); };
    nb.pad_name = [](uintptr_t, int p, char* out, int size) {
      auto it = current->pad_names.find(p);
      snprintf(out, size_t(size), "%s", it == current->pad_names.end() ? "" : it->second.c_str());
      // The length of what fitted in the buffer, which is 0 for a pad without a name.
      return int(strlen(out));
    };
    nb.track_short = [](int number, char* out, size_t size) { snprintf(out, size, "T%02d", number); };
    // Each call builds a new record holding only the bus name, at its very start and not at a
    // track's name offset. Two calls for one program therefore give different addresses.
    nb.track_of_program = [](uintptr_t program) {
      auto it = current->bus_names.find(program);
      if (it == current->bus_names.end()) return uintptr_t(0);
      small& t = current->names_mem.emplace_back();
      current->set_name(t.at(), it->second.c_str());
      return t.at();
    };
    padmix_use_neighbours(&nb);
    model.kfx_object = [] { return current->kfx.at(); };
    model.holder_class = uintptr_t(holder_vtable);
    model.master_class = uintptr_t(master_vtable);
    model.submix_class = uintptr_t(submix_vtable);
    knobfx_layout(&model, L::build_current);
    model.string_free = [](uintptr_t) { current->freed++; };
    // Set after knobfx_layout so that this world's own chain offset stands, whatever the build
    // table put there.
    model.program_inserts = chain_off;
    model.count_inserts = stock.count_inserts;
    model.get_insert = stock.get_insert;
    model.insert_enabled = stock.insert_enabled;
    // Accepts only the functions in the fake table, so a call through any other address is
    // refused.
    model.code_ok = [](uintptr_t fn) {
      for (const void* e : fx_entries)
        if (uintptr_t(e) == fn) return 1;
      return 0;
    };
    knobfx_use_model(&model);
    cat.locate_manager = [](uintptr_t) { return current->manager.at(); };
    cat.scanner_class = uintptr_t(scanner_vtable);
    fxdump_layout(&cat, L::build_current);
    // Clears what an earlier world left behind before this world's catalogue is installed.
    fxdump_reset_for_test();
    fxdump_use_stock(&cat);
  }

  // ---- effects ----
  static int fx_count(uintptr_t self) { return reinterpret_cast<fake_fx*>(self)->count; }
  // Eight values, repeated past the eighth for effects that count more.
  static float fx_value(uintptr_t self, int i) { return reinterpret_cast<fake_fx*>(self)->values[i % 8]; }
  // The write is logged even when kept is negative and the value stays as it was. Here i indexes
  // the array directly and must be 0..7, while the readers wrap it.
  static void fx_set(uintptr_t self, int i, float v) {
    fake_fx* f = reinterpret_cast<fake_fx*>(self);
    f->set.push_back(v);
    if (f->kept < 0) return;
    f->values[i] = f->kept > 0 ? std::round(v / f->kept) * f->kept : v;
  }
  static desc96 fx_describe(uintptr_t self) {
    desc96 d{};
    // Seven separate strings, so each description adds 7 to made and the caller has seven to free.
    for (auto& s : d.strings) s = current->make_string(reinterpret_cast<fake_fx*>(self)->name);
    d.uid = reinterpret_cast<fake_fx*>(self)->uid;
    return d;
  }
  // A parameter's name by value, as the stock returns its strings: a short text inside the record.
  struct string32 {
    char* data;
    uint64_t size;
    char local[16];
  };
  static string32 fx_param_name(uintptr_t, int i) {
    string32 s{};
    snprintf(s.local, sizeof s.local, "P%d", i + 1);
    s.data = s.local;
    s.size = strlen(s.local);
    return s;
  }
  static string32 fx_value_text(uintptr_t self, int i) {
    string32 s{};
    snprintf(s.local, sizeof s.local, "%.2f", double(fx_value(self, i)));
    s.data = s.local;
    s.size = strlen(s.local);
    return s;
  }
  static int fx_steps(uintptr_t self, int i) { return reinterpret_cast<fake_fx*>(self)->steps[i % 8]; }
  // The position is what counts: the model calls an entry by its index, so count must stay at 2,
  // value at 3, set at 4 and so on. The null entries only hold places.
  static inline const void* const fx_entries[10] = {
      nullptr, nullptr, reinterpret_cast<const void*>(fx_count), reinterpret_cast<const void*>(fx_value),
      reinterpret_cast<const void*>(fx_set), reinterpret_cast<const void*>(fx_describe),
      reinterpret_cast<const void*>(fx_param_name), nullptr, reinterpret_cast<const void*>(fx_value_text),
      reinterpret_cast<const void*>(fx_steps)};

  uintptr_t make_string(const char* text) {
    made++;
    small& s = strings.emplace_back();
    set_name(s.at(), text);
    return s.at();
  }

  // Starts with values 0, 0.125 up to 0.875, all continuous. kept is zero from the construction,
  // so writes are stored as given until a test sets it.
  uintptr_t make_effect(fx_kind kind) {
    fake_fx& f = effects.emplace_back();
    f.vtable = fx_entries;
    f.count = 8;
    for (int i = 0; i < 8; i++) f.values[i] = 0.125f * float(i), f.steps[i] = INT_MAX;
    switch (kind) {
      case fx_kind::pad_fx: f.uid = 0x5043746cu, f.name = "PCtl"; break;
      // This uid differs from the catalogue's third entry only in letter case, so an exact match
      // does not find it.
      case fx_kind::color_comp_lower: f.uid = 0x43436d70u, f.name = "CCmp", f.values[5] = 0; break;
      case fx_kind::delay: f.uid = 0x41446c79u, f.name = "Delay"; break;
      // The literal is split because d is a hex digit and would otherwise be read as part of the
      // escape.
      case fx_kind::unknown: f.uid = 0x5a5a5a5au, f.name = "Od\x01" "d"; break;
      case fx_kind::long_name: f.uid = 0x41000004u, f.name = "A Very Long Effect Name 123"; break;
    }
    return uintptr_t(&f);
  }

  // ---- chains and programs ----
  void chain_count(uintptr_t chain, int n) { put(chain + L::inserts_count, int32_t(n)); }
  void set_on(uintptr_t chain, int on) { put(chain + L::inserts_on, uint8_t(on)); }
  // Replaces whatever the slot held. The former effect stays alive in effects, so a pointer to it
  // remains readable.
  void load(uintptr_t chain, int slot, fx_kind kind) {
    put(chain + L::inserts_slots + 8 * uintptr_t(slot), make_effect(kind));
    enable(chain, slot, true);
  }
  // Changes one bit and keeps the others: switching slot 1 off turns 0xff into 0xfd.
  void enable(uintptr_t chain, int slot, bool on) {
    uint8_t m = get<uint8_t>(chain + L::inserts_enabled);
    put(chain + L::inserts_enabled, uint8_t(on ? m | (1u << slot) : m & ~(1u << slot)));
  }
  void disable(uintptr_t chain, int slot) { enable(chain, slot, false); }
  // Volume and gain are kept together, with gain as the square of volume over unity. Half of unity
  // gives 0.25, and setting one alone would leave the program inconsistent.
  void set_volume(uintptr_t program, float v) {
    put(program + L::program_owner + L::owner_volume, v);
    put(program + L::program_owner + L::owner_gain, (v / L::volume_unity) * (v / L::volume_unity));
  }
  void set_mode(uintptr_t program, int mode) { put(program + L::program_automode, int32_t(mode)); }

  // The stand-in's writes of the program parameters the tests use.
  void apply(uintptr_t program, int id, float value) {
    uintptr_t chain = chain_of(program);
    if (id == 324) set_on(chain, value >= 0.5f);
    // Ids 320 to 323 load slots 0 to 3, and the value is an effect id: 321 with 12 puts a delay in
    // slot 1. A value below 1 leaves the slot alone.
    if (id >= 320 && id < 324) {
      int v = int(value);
      fx_kind kind = v == 12 ? fx_kind::delay : v == 1 ? fx_kind::pad_fx : fx_kind::long_name;
      if (v >= 1) load(chain, id - 320, kind);
    }
    // Ids 326 to 329 switch slots 0 to 3. Ids not handled here are recorded in writes and change
    // nothing.
    if (id >= 326 && id < 330) enable(chain, id - 326, value >= 0.5f);
  }

  // Creates a zeroed instrument on first use. A map keeps its elements in place, so the address
  // stays good as more pads are added.
  uintptr_t instr_of(int p) { return instruments[p].at(); }

  void set_name(uintptr_t record, const char* text) {
    // The record points into this copy. The deque never moves its strings, which matters for short
    // ones that keep their characters inside the object.
    const std::string& s = texts.emplace_back(text);
    put(record + L::string_data, uintptr_t(s.c_str()));
    put(record + L::string_size, uint64_t(s.size()));
  }

  uintptr_t add_track(const char* name, bool drum) {
    big& p = programs.emplace_back();
    make_program(p, uintptr_t(drum ? drum_vtable : keys_vtable));
    small& t = tracks.emplace_back();
    put(t.at() + L::track_program, p.at());
    set_name(t.at() + L::track_name, name);
    track_list.push_back(t.at());
    set_list(project.at() + L::project_tracks, track_list);
    // Only the first track is selected automatically, so adding more does not change what the
    // model works on.
    if (!get<uintptr_t>(project.at() + L::project_current_track)) select(t.at());
    return t.at();
  }
  void rename(uintptr_t track, const char* name) { set_name(track + L::track_name, name); }
  void select(uintptr_t track) { put(project.at() + L::project_current_track, track); }
  uintptr_t program_of(uintptr_t track) { return get<uintptr_t>(track + L::track_program); }

  // Each submix is a program in the holder's list plus a bus track in the project's list, added
  // together so that the same index means the same submix in both.
  void add_submixes(int n) {
    for (int i = 0; i < n; i++) {
      big& p = submixes.emplace_back();
      make_program(p, uintptr_t(submix_vtable));
      // A submix is marked twice, by its class and by this type field, so code that checks either
      // one recognises it.
      put(p.at() + L::program_type, int32_t(L::program_type_submix));
      submix_list.push_back(p.at());
      small& t = bus_tracks_mem.emplace_back();
      put(t.at() + L::track_program, p.at());
      bus_list.push_back(t.at());
    }
    // Both lists are published again after the loop, because push_back may have moved their
    // memory.
    set_list(holder.at() + L::build_current.holder_submixes, submix_list);
    set_list(project.at() + L::project_bus_tracks, bus_list);
  }
};

}  // namespace padmix_world
