// Scale mode in the stock: the 16 Levels mapping gives each pad its scale tune, and the 16 Levels
// button enters and leaves Scale mode while the type is Tune.
#include <string.h>
#include <unistd.h>

#include <atomic>

#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/dispatch.h"
#include "core/patch.h"
#include "core/peek.h"
#include "core/regions.h"
#include "core/thread.h"
#include "core/settings.h"
#include "sample/eq/eq.h"
#include "sample/keys.h"
#include "sample/scale.h"
#include "sample/tail.h"
#include "ui/ktake.h"
#include "ui/overlay.h"

namespace L = stock_layout;

namespace {

std::atomic<int> scale_on{0}, key{0}, type{0}, octave{2}, chord{0}, arp{0}, arp_octaves{0}, grid{0};
std::atomic<int> root_now{-1}, source_note{-1};
// The page: focus, SHIFT, the takeover records, the knob time and the B2 release to swallow.
std::atomic<int> focus{0}, shift_state{0}, b2_taken{0};
std::atomic<int64_t> knob_ms{0};
ktake_state take[6];
kphys_state phys[3];
std::atomic<int> arrow_of[3] = {-1, -1, -1};
std::atomic<int>* const kValues[6] = {&key, &type, &octave, &chord, &arp, &arp_octaves};
constexpr int kCounts[6] = {12, 10, 5, 10, 9, 4};
std::atomic<uintptr_t> levels{0}, levels_seen{0};
void (*set_note_tune)(uintptr_t variation, int kind, int reserved, int semitones);

// The root is the poller's reading of the source pad's.
scale_params params(uintptr_t) { return {key.load(), type.load(), octave.load(), chord.load(), root_now.load()}; }

// The 16 Levels type and on flag as the safe reads give them.
bool tune_on(uintptr_t l16) {
  uint8_t on = 0;
  return l16 && peek_bytes(&on, l16 + L::l16_on, 1) == 0 && on && int32_t(peek_u32(l16 + L::l16_type, uint32_t(-1))) == 1;
}

bool page_active() {
  uintptr_t smode = context_smode_object();
  if (!scale_on.load() || !tune_on(levels_seen.load()) || !context_sample_mode_active()) return false;
  if ((eq_ui_open && eq_ui_open()) || (tail_ui_open && tail_ui_open())) return false;
  if (context_knob_fx_active() || (context_question_active && context_question_active())) return false;
  bool nr = context_note_repeat_active && context_note_repeat_active();
  return !(smode && context_other_screen_active(smode) && !nr);
}

int64_t since_knob() { return knob_ms.load() ? now_ms64() - knob_ms.load() : INT64_MAX; }

// The poller's model work: the source pad's root, and the settings once the knobs rest.
void model_cycle() {
  uintptr_t l16 = levels_seen.load();
  uint8_t on = 0;
  bool source_on = l16 && scale_on.load() && peek_bytes(&on, l16 + L::l16_on, 1) == 0 && on;
  int source = source_on ? int32_t(peek_u32(l16 + L::l16_source, uint32_t(-1))) : -1;
  int root = source >= 0 && source <= 127 && keys_pad_root ? keys_pad_root(source) : -1;
  uintptr_t program = source >= 0 && source <= 127 ? eq_current_program() : 0;
  int note = program ? int32_t(peek_u32(program + L::program_pad_notes + 4 * size_t(source), uint32_t(-1))) : -1;
  if (note < 0 || note > 127) note = -1;
  source_note.store(note);
  if (root_now.exchange(root) != root) bkn_log("scale: root %d (source pad %d, note %d)\n", root, source, note);
  if (since_knob() > 1000)
    for (int i = 0; i < 6; i++) settings_set_scale(i + 1, kValues[i]->load());
}

struct page_buffers {
  uint32_t grid[kScaleGridW * kScaleGridH], grid_shown[kScaleGridW * kScaleGridH];
  uint32_t label[kScaleLabelW * kScaleLabelH], label_shown[kScaleLabelW * kScaleLabelH];
  uint32_t panel[320 * 40];
  bool grid_on_screen, label_on_screen, panel_on_screen;
  int drawn[5] = {-1, -1, -1, -1, -1};
};

void draw_cycle(page_buffers& b) {
  bool d = page_active();
  bool nr = context_note_repeat_active && context_note_repeat_active();
  scale_params p = params(0);
  // grid
  if (!d || (!grid.load() && since_knob() > 1999)) {
    if (b.grid_on_screen) overlay_update(REGION_scale_body, nullptr, 0);
    b.grid_on_screen = false;
    b.drawn[0] = -2;  // drawn anew when it shows again, so its texts are read with it
  } else {
    int inputs[5] = {p.root, p.key, p.type, p.octave, p.chord};
    if (memcmp(inputs, b.drawn, sizeof inputs)) {
      scale_draw_grid(b.grid, p);
      memcpy(b.drawn, inputs, sizeof inputs);
    }
    if (!b.grid_on_screen || memcmp(b.grid, b.grid_shown, sizeof b.grid)) {
      memcpy(b.grid_shown, b.grid, sizeof b.grid);
      overlay_update(REGION_scale_body, b.grid, 1);
      b.grid_on_screen = true;
    }
  }
  // label
  if (!d || nr) {
    if (b.label_on_screen) overlay_update(REGION_scale_b2, nullptr, 0);
    b.label_on_screen = false;
  } else {
    scale_draw_label(b.label, grid.load());
    if (!b.label_on_screen || memcmp(b.label, b.label_shown, sizeof b.label)) {
      memcpy(b.label_shown, b.label, sizeof b.label);
      overlay_update(REGION_scale_b2, b.label, 1);
      b.label_on_screen = true;
    }
  }
  // panel
  if (!d) {
    if (b.panel_on_screen) overlay_update(REGION_scale_bottom, nullptr, 0);
    b.panel_on_screen = false;
    return;
  }
  float arrows[3];
  for (int k = 0; k < 3; k++) arrows[k] = arrow_of[k].load() >= 0 ? ktake_indicator(&take[arrow_of[k].load()]) : 0;
  scale_draw_panel(b.panel, p, arp.load(), arp_octaves.load(), shift_state.load(), focus.load(), arrows);
  overlay_update(REGION_scale_bottom, b.panel, 1);
  b.panel_on_screen = true;
}

void* scale_poller(void*) {
  static page_buffers buffers;
  for (;;) {
    usleep(50 * 1000);
    model_cycle();
    draw_cycle(buffers);
  }
  return nullptr;
}

// The type word the note path reads in the object itself.
int direct_type(uintptr_t l16) { return *reinterpret_cast<const int32_t*>(l16 + L::l16_type_copy); }

uint64_t map_capture(uintptr_t l16, int pad, uintptr_t event) {
  levels.store(l16);
  if (!scale_on.load() || !l16 || direct_type(l16) != 1 || !event || !set_note_tune) return 0;
  *reinterpret_cast<uint8_t*>(event + L::ev_varkind) = uint8_t(L::var_tune);
  set_note_tune(event + L::ev_varmask, L::var_tune, 0, scale_clamp_tune(scale_tune(params(l16), pad % 16)));
  return 1;
}

uint64_t cycle_capture(uintptr_t owner) {
  bool in_owner = this_build.traits.l16_in_owner;
  uintptr_t l16 = !owner ? 0 : in_owner ? owner + L::l16owner_levels : peek_ptr(owner + L::l16owner_levels);
  if (l16) levels.store(l16), levels_seen.store(l16);
  int t = l16 ? int32_t(peek_u32(l16 + L::l16_type, uint32_t(-1))) : -1;
  if (t == 1 && !scale_on.load()) {
    scale_on.store(1);
    settings_set_scale(0, 1);
    bkn_log("scale: %s\n", "on");
    context_popup("16 Level", "Scale");
    if (!in_owner) __atomic_fetch_sub(reinterpret_cast<int32_t*>(owner + L::l16owner_counter), 1, __ATOMIC_ACQ_REL);
    return 1;
  }
  if (scale_on.load()) {
    scale_on.store(0);
    settings_set_scale(0, 0);
    bkn_log("scale: %s\n", "off");
  }
  return 0;
}

}  // namespace

int scale_l16_on() {
  uintptr_t l16 = levels.load();
  uint8_t on = 0;
  return l16 && peek_bytes(&on, l16 + L::l16_on, 1) == 0 && on ? 1 : 0;
}

uintptr_t scale_l16_obj() { return levels_seen.load(); }

int scale_ui_shift(int state) {
  shift_state.store(state ? 1 : 0);
  return state;
}

int scale_ui_cc(int controller, int value, int shift) {
  if (!page_active()) return 0;
  if (controller == 100) {
    int index = focus.load() + (shift ? 3 : 0);
    int next = scale_page_step(kValues[index]->load(), kCounts[index], value);
    if (next >= 0) {
      kValues[index]->store(next);
      knob_ms.store(now_ms64());
    }
    return 1;
  }
  if (controller < 16 || controller > 18) return 0;
  int k = controller - 16, index = k + (shift ? 3 : 0);
  focus.store(k);
  kphys_cc(&phys[k], k);
  arrow_of[k].store(index);
  int next = ktake_index(&take[index], context_param_takeover(), &phys[k], value, kValues[index]->load(), kCounts[index]);
  if (next >= 0) kValues[index]->store(next);
  knob_ms.store(now_ms64());
  return 1;
}

int scale_note(int note, int pressed, int shift) {
  bool nr = context_note_repeat_active && context_note_repeat_active();
  if (note == 13) {
    if (!pressed) return b2_taken.exchange(0) ? 1 : 0;
    if (shift || !page_active() || nr) return 0;
    int on = !grid.load();
    grid.store(on);
    settings_set_scale(7, on);
    b2_taken.store(1);
    return 1;
  }
  if (note == 111) {
    if (!page_active() || (context_question_active && context_question_active())) return 0;
    if (pressed) focus.store((focus.load() + (shift ? 2 : 1)) % 3);
    return 1;
  }
  return 0;
}

void scale_init(uintptr_t base) {
  static bool done;
  if (done) return;
  done = true;
  scale_on.store(settings_scale(0));
  key.store(settings_scale(1));
  type.store(settings_scale(2));
  octave.store(settings_scale(3));
  chord.store(settings_scale(4));
  arp.store(settings_scale(5));
  arp_octaves.store(settings_scale(6));
  grid.store(settings_scale(7));
  stock_bind(set_note_tune, base, SYM_stock_set_note_tune);
  if (install_capture(stock_addr(base, SYM_stock_l16_map_pad), reinterpret_cast<const void*>(map_capture), "scale_map") != 0) {
    bkn_log("scale: map hook failed -- Scale mode off\n");
    return;
  }
  dispatch_neighbours().scale_l16_on = scale_l16_on;
  install_capture(stock_addr(base, SYM_stock_l16_cycle), reinterpret_cast<const void*>(cycle_capture), "scale_cycle");
  dispatch_join(cc_row::scale_ui_cc, [](const cc_event& e) { return scale_ui_cc(e.k, e.v, e.s); });
  dispatch_join(shift_row::scale_ui_shift, [](const note_event&) { return scale_ui_shift(shift_held()); });
  dispatch_join(rest_row::scale_note, [](const note_event& e) { return scale_note(e.n, e.v, shift_held()); });
  if (thread_start_detached(scale_poller, nullptr, 256 * 1024) != 0) bkn_log("scale: poller failed\n");
}
