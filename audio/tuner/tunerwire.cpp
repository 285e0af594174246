// The Tuner screen in the library: its neighbours, the stock functions it calls, and the thread.
#include <unistd.h>

#include <atomic>

#include "audio/rearusb.h"
#include "audio/tuner/tuner.h"
#include "audio/tuner/tuner_tap.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/padroute.h"
#include "core/peek.h"
#include "core/teardown.h"
#include "core/thread.h"
#include "core/uipost.h"
#include "ui/a11y.h"
#include "ui/overlay.h"
#include "ui/shortcuts.h"

namespace L = stock_layout;

namespace {

// Plain variables are enough because tuner_init writes them before it starts the screen thread.
uintptr_t post_fn, input_source_fn, normalized_fn;
// library_env copies this pointer by value, so tuner_use_tseq has to run before tuner_init; a
// later call would not reach the environment.
void (*tseq_tick)();  // To Seq's, handed over by its installer (which runs first)
// The Knob FX quick pick's, handed over by its installer (which runs later)
std::atomic<int (*)()> kfxpick_here_fn{nullptr};
// The environment holds this wrapper rather than the pointer, so a function handed over later
// takes effect at the next call. Until then the answer is 0.
int kfxpick_here() {
  int (*here)() = kfxpick_here_fn.load(std::memory_order_acquire);
  return here ? here() : 0;
}

uintptr_t recording_props() {
  uintptr_t knobfx = context_knobfx_object();
  return knobfx ? peek_ptr(knobfx + L::knobfx_recording) : 0;
}
// The second argument of peek_u32 is all ones, which the cast turns into -1.
int input_selection(uintptr_t props) { return int32_t(peek_u32(props + L::rec_input_selection, uint32_t(-1))); }
int input_route(uintptr_t props) { return int32_t(peek_u32(props + L::rec_route, uint32_t(-1))); }
uintptr_t track_program(uintptr_t track) { return track ? peek_ptr(track + L::track_program) : 0; }

// The sample tools' key rows, filled by their installer after the screen thread started.
std::atomic<const tuner_key_tools*> key_tools{nullptr};
// The acquire pairs with the release in tuner_use_keys, so whoever sees the table also sees its
// contents. The wrappers below load it once per call and test both table and entry, since either
// may be null.
const tuner_key_tools* keys() { return key_tools.load(std::memory_order_acquire); }
// Without the tool this returns 0 and leaves pitch and mode unwritten, so the caller must check
// the result first.
int key_get(uintptr_t sample, int* pitch, int* mode) {
  auto k = keys();
  return k && k->keyset_get ? k->keyset_get(sample, pitch, mode) : 0;
}
void key_post(uintptr_t sample, int pitch, int mode, int has) {
  if (auto k = keys(); k && k->keyset_post) k->keyset_post(sample, pitch, mode, has);
}
int key_shift(int pad) {
  auto k = keys();
  return k && k->keyset_pad_shift ? k->keyset_pad_shift(pad) : 0;
}
uintptr_t key_sample(int pad) {
  auto k = keys();
  return k && k->keyset_pad_sample ? k->keyset_pad_sample(pad) : 0;
}
void detect_selected() {
  if (auto k = keys(); k && k->keydet_request_selected) k->keydet_request_selected();
}
// Without the tool the record is blanked, so the caller does not go on reading an older result.
void detect_result(keydet_record* out) {
  auto k = keys();
  if (k && k->keydet_result) k->keydet_result(out);
  else *out = keydet_record{};
}
void detect_cancel() {
  if (auto k = keys(); k && k->keydet_cancel) k->keydet_cancel();
}
// On the 0 returned without the tool, out is not written, not even with a terminator.
int name_of_sample(uintptr_t sample, char* out, size_t size) {
  auto k = keys();
  return k && k->sample_name ? k->sample_name(sample, out, size) : 0;
}
int pads_of_sample(uintptr_t sample) {
  auto k = keys();
  return k && k->sample_pads ? k->sample_pads(sample) : 0;
}

std::atomic<int (*)()> root_current_fn{nullptr};
std::atomic<void (*)(int)> root_post_fn{nullptr};
// Without a provider the answer is -1, unlike the key wrappers, which give 0.
int current_root() {
  int (*f)() = root_current_fn.load(std::memory_order_acquire);
  return f ? f() : -1;
}
void set_root_post(int note) {
  if (void (*f)(int) = root_post_fn.load(std::memory_order_acquire)) f(note);
}

void post(void (*invoker)(void*)) { ui_post(reinterpret_cast<stock_post_fn>(post_fn), invoker); }
// The address is called through a hand-written signature, which has to match the stock function
// exactly; the compiler cannot check it.
float param_normalized(uintptr_t program, int pad, int id) {
  return reinterpret_cast<float (*)(uintptr_t, int, int)>(normalized_fn)(program, pad, id);
}
void set_input_source(uintptr_t props, int value) {
  reinterpret_cast<void (*)(uintptr_t, int)>(input_source_fn)(props, value);
}

// Builds the table through which the tuner reaches the rest of the library. Entries from pads and
// tseq_tick are copied as they are now and may be null, while the key, root and quick pick entries
// are wrappers that look up their target on each call. The keys group is filled by position, so
// its order must follow the declaration.
tuner_env library_env(const tuner_pad_tools& pads) {
  return {
      .recording_props = recording_props,
      .question_active = context_question_active,
      .note_repeat_active = context_note_repeat_active,
      .knob_fx_active = context_knob_fx_active,
      .param_takeover = context_param_takeover,
      .selected_program = pads.selected_program,
      .selected_pad = pads.selected_pad,
      .current_instr = pads.current_instr,
      .drum_tracks = padroute_drum_tracks,
      .track_program = track_program,
      .set_post = pads.set_post,
      .post = post,
      .param_normalized = param_normalized,
      .set_input_source = set_input_source,
      .input_selection = input_selection,
      .input_route = input_route,
      .tap_set = tuner_tap_set,
      .read = tuner_read,
      .overlay_update = overlay_update,
      .overlay_update_rect = overlay_update_rect,
      .now_ms = now_ms,
      .a11y_screen = a11y_screen,
      .a11y_summary = a11y_summary,
      .rearusb_on = rearusb_on,
      .rearusb_set = rearusb_set,
      .rearusb_refresh = rearusb_refresh,
      .tseq_tick = tseq_tick,
      .kfxpick_bypass_here = kfxpick_here,
      .keys_current_root = current_root,
      .keys_set_root_post = set_root_post,
      .keys = {key_get, key_post, key_shift, key_sample, detect_selected, detect_result, detect_cancel, name_of_sample,
               pads_of_sample},
  };
}

// Runs one tuner cycle about every 50 ms, plus the time the cycle takes. The cycle stays between
// teardown_enter and teardown_leave, and the thread ends as soon as entry is refused; an early
// exit added in between would have to leave as well.
void* screen_thread(void*) {
  for (;;) {
    usleep(50000);
    if (!teardown_enter()) return nullptr;
    tuner_cycle();
    teardown_leave();
  }
}

}  // namespace

void tuner_use_tseq(void (*tick)()) { tseq_tick = tick; }
void tuner_use_keys(const tuner_key_tools* tools) { key_tools.store(tools, std::memory_order_release); }
// The two functions are stored separately, so a caller may briefly see one without the other; each
// wrapper tests only its own.
void tuner_use_roots(int (*current)(), void (*set_post)(int)) {
  root_current_fn.store(current, std::memory_order_release);
  root_post_fn.store(set_post, std::memory_order_release);
}
void tuner_use_kfxpick(int (*bypass_here)()) { kfxpick_here_fn.store(bypass_here, std::memory_order_release); }

// The order matters: the addresses and the environment are in place before the screen thread
// starts, as its first cycle may use them.
void tuner_init(uintptr_t base, const tuner_pad_tools* pads) {
  // Static, because tuner_use receives its address and the screen thread goes on running after
  // this function returns.
  static tuner_env env;
  post_fn = uipost_addr();
  input_source_fn = stock_addr(base, SYM_stock_set_input_source);
  normalized_fn = stock_addr(base, SYM_stock_param_normalized);
  // Without pad tools an empty table is used, so those entries are null.
  env = library_env(pads ? *pads : tuner_pad_tools{});
  tuner_use(&env);
  static constexpr shortcuts_tuner kShortcut = {tuner_toggle, tuner_close};
  shortcuts_use_tuner(&kShortcut);
  tuner_master_init(base);
  thread_start_detached(screen_thread, nullptr, 256 * 1024);
}
