// Key roots in the stock: the root cell read and written (as a stock undo command built in
// place), the SHIFT knobs of the Sample screen and the label the Keys thread draws over them.
#include <dlfcn.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/dispatch.h"
#include "core/peek.h"
#include "core/regions.h"
#include "core/settings.h"
#include "audio/tuner/tuner.h"
#include "core/thread.h"
#include "sample/eq.h"
#include "sample/keys.h"
#include "sample/keyset.h"
#include "tracks/multisel.h"
#include "ui/dialog.h"
#include "ui/overlay.h"

namespace L = stock_layout;

namespace {

uintptr_t base_addr;
std::atomic<bool> installed{false};
stock_post_fn post_fn;
void* (*op_new)(size_t);
void (*set_int)(uintptr_t cell, int32_t value);
void (*command_ctor)(uintptr_t command, const void* name, int flag_a, int flag_b);
void (*string_copy)(void* out, const void* in);
void (*string_make)(void* s, const char* text);
void (*string_free)(void* s);
int (*submit)(uintptr_t manager, uintptr_t command, uintptr_t control);
void (*release_ref)(uintptr_t control);

// What the knobs turned, shown and used as the next turn's base for a while.
std::atomic<int> pending_root{-1}, pending_key{-1};
std::atomic<uint32_t> pending_root_ms{0}, pending_key_ms{0};
// The writes waiting for the UI thread.
std::atomic<int> root_value{-1};
std::atomic<uintptr_t> root_instr{0};
std::atomic<int> key_write{-1};
// Per knob: last controller value and its time.
std::atomic<int> knob_last[2] = {-1, -1};
std::atomic<uint32_t> knob_ms[2] = {0, 0};
std::atomic<int> pad_shift{0};
std::atomic<bool> shift_in_flight{false};
std::atomic<int> shift_state{0};

uintptr_t cell_of(uintptr_t instr) { return instr ? instr + L::instr_key_root : 0; }
// The stored value, or `unreadable`.
int stored_value(uintptr_t instr, int unreadable) {
  if (!instr) return unreadable;
  uint32_t v = peek_u32(cell_of(instr) + L::value_cell_value, 0xFFFFFFFFu);
  return v == 0xFFFFFFFFu ? unreadable : int32_t(v);
}
bool young(uint32_t at_ms, uint32_t limit) { return at_ms && now_ms() - at_ms < limit; }

int smode_knob_view(uintptr_t smode) { return int32_t(peek_u32(smode + L::smode_knob_view, 0xFFFFFFFFu)); }

bool page_shown() {
  uintptr_t smode = context_smode_object();
  return smode && context_sample_mode_active() && !context_other_screen_active(smode) &&
         !(context_question_active && context_question_active()) && !dialog_open() && smode_knob_view(smode) == 0;
}

uintptr_t command_manager() {
  uintptr_t setter = context_setter_object();
  if (!setter || peek_ptr(setter) != stock_vtable(base_addr, VT_AutomationParameterSetter)) return 0;
  return peek_ptr(setter + L::setter_commands);
}

// The command block: control block, then the command built by the stock's base constructor
// and made an integer value change of the cell, linked at the head of the cell's listeners.
bool submit_command(uintptr_t cell, int value, int old) {
  uintptr_t manager = command_manager();
  if (!manager || !op_new || !command_ctor || !string_copy || !string_make || !string_free || !submit || !release_ref)
    return false;
  auto* block = static_cast<unsigned char*>(op_new(L::intcmd_block_size));
  if (!block) return false;
  memset(block, 0, L::intcmd_block_size);
  auto put = [&](size_t at, auto v) { memcpy(block + at, &v, sizeof v); };
  put(L::block_vtable, stock_addr(base_addr, SYM_stock_intcmd_control_vtable));
  put(L::block_uses, int32_t(1));
  put(L::block_weak, int32_t(1));
  uintptr_t command = uintptr_t(block) + L::intcmd_block_command;
  alignas(8) unsigned char name[L::stock_string_size], empty[L::stock_string_size];
  string_make(name, "Keys Root");
  string_make(empty, "");
  command_ctor(command, name, 1, 1);
  size_t c = L::intcmd_block_command;
  put(c, stock_addr(base_addr, SYM_stock_intcmd_vtable));
  put(c + L::intcmd_listener, stock_addr(base_addr, SYM_stock_intcmd_listener_vtable));
  put(c + L::intcmd_target, cell);
  put(c + L::intcmd_value, int32_t(value));
  put(c + L::intcmd_old, int32_t(old));
  string_copy(block + c + L::intcmd_second, empty);
  // the node's back pointer names the word that points to it: the cell's head
  uintptr_t node = command + L::intcmd_listener, head_word = cell + L::cell_listeners;
  uintptr_t old_head = peek_ptr(head_word);
  put(c + L::intcmd_listener + L::listener_back, head_word);
  put(c + L::intcmd_listener + L::listener_next, old_head);
  if (old_head) *reinterpret_cast<uintptr_t*>(old_head + L::listener_back) = node + L::listener_next;
  *reinterpret_cast<uintptr_t*>(head_word) = node;
  string_free(name);
  string_free(empty);
  bool ok = submit(manager, command, uintptr_t(block)) == 0;
  release_ref(uintptr_t(block));
  return ok;
}

void root_write(void*) {
  uintptr_t instr = root_instr.exchange(0);
  if (instr && instr == eq_current_instr()) keys_root_set(instr, root_value.load());
}

void post_root(int value) {
  uintptr_t instr = eq_current_instr();
  if (!instr || !post_fn) return;
  root_value.store(value);
  root_instr.store(instr);
  ui_post(post_fn, root_write);
}

void key_write_run(void*) {
  int v = key_write.exchange(-1);
  if (v < 0) return;
  uintptr_t sample = keyset_pad_sample ? keyset_pad_sample(-1) : 0;
  int heard, mode, stored;
  int shift = keyset_pad_shift ? keyset_pad_shift(-1) : 0;
  if (!keys_key_of_value(v, shift, &heard, &mode, &stored)) {
    if (multisel_key(0, 0, 0)) return;
    if (sample && keyset_set) keyset_set(sample, 0, 0, 0);
    return;
  }
  if (multisel_key(heard, mode, 1)) return;
  if (sample && keyset_set) keyset_set(sample, stored, mode, 1);
}

void shift_refresh(void*) {
  pad_shift.store(keyset_pad_shift ? keyset_pad_shift(-1) : 0);
  shift_in_flight.store(false);
}

int shown_key_value() {
  if (young(pending_key_ms.load(), kKeysPendingMs) && pending_key.load() >= 0) return pending_key.load();
  uintptr_t sample = keyset_pad_sample ? keyset_pad_sample(-1) : 0;
  int pitch = -1, mode = 0;
  int has = sample && keyset_get ? keyset_get(sample, &pitch, &mode) : 0;
  return keys_key_value(has, pitch, mode, pad_shift.load());
}

int knob_step(int knob, int value) {
  uint32_t now = now_ms();
  int last = knob_last[knob].load();
  int step = last >= 0 && young(knob_ms[knob].load(), kKeysKnobMs) ? value - last : 0;
  knob_last[knob].store(value);
  knob_ms[knob].store(now ? now : 1);
  return step;
}

void turn_root(uintptr_t instr, int step) {
  int base = young(pending_root_ms.load(), kKeysPendingMs) && pending_root.load() >= 0 ? pending_root.load()
                                                                                      : stored_value(instr, 1);
  int next = keys_root_turn(base, step);
  if (next < 0) return;
  pending_root.store(next);
  pending_root_ms.store(now_ms() | 1);
  if (!multisel_root(next)) post_root(next);
}

void turn_key(int step) {
  uintptr_t sample = keyset_pad_sample ? keyset_pad_sample(-1) : 0;
  int next = keys_key_turn(shown_key_value(), step);
  if (next < 0 || !sample) return;
  pending_key.store(next);
  pending_key_ms.store(now_ms() | 1);
  if (key_write.exchange(next) < 0 && post_fn) ui_post(post_fn, key_write_run);
}

void* keys_thread(void*) {
  static uint32_t pixels[kKeysLabelW * kKeysLabelH];
  int drawn = -1;
  for (;;) {
    usleep(50 * 1000);
    uintptr_t instr = installed.load() && shift_state.load() && page_shown() ? eq_current_instr() : 0;
    if (!instr) {
      if (drawn != -1) overlay_update(REGION_keys, nullptr, 0);
      drawn = -1;
      continue;
    }
    if (!shift_in_flight.exchange(true) && post_fn) ui_post(post_fn, shift_refresh);
    int c = young(pending_root_ms.load(), kKeysPendingMs) && pending_root.load() >= 0 ? pending_root.load()
                                                                                    : stored_value(instr, -1);
    int d = shown_key_value(), e = context_smode_focus_slot(), def = settings_keys_default();
    int key = keys_redraw_key(c, d, e, def);
    if (key == drawn) continue;
    drawn = key;
    keys_draw_label(pixels, c, d, e, def);
    overlay_update(REGION_keys, pixels, 1);
  }
  return nullptr;
}

}  // namespace

int keys_pad_root(int pad) {
  if (pad < 0 || pad > 127) return -1;
  uintptr_t instr = eq_pad_instr(pad);
  return instr ? keys_root_of(stored_value(instr, 1), settings_keys_default()) : -1;
}

int keys_current_root() {
  uintptr_t instr = eq_current_instr();
  return instr ? keys_root_of(stored_value(instr, 1), settings_keys_default()) : -1;
}

void keys_root_set(uintptr_t instr, int value) {
  if (value < 0 || value > 128 || !instr || !set_int) return;
  uintptr_t cell = cell_of(instr);
  int old = stored_value(instr, -1);
  if (old < 0) return;  // no layer to write
  const char* undo = "";
  if (!submit_command(cell, value, old)) {
    set_int(cell, value);
    undo = " (no undo step)";
  }
  uintptr_t fm = context_filemgmt_object();
  bool marked = fm && peek_ptr(fm) == stock_vtable(base_addr, VT_AC50FileManagement);
  if (marked) *reinterpret_cast<volatile uint8_t*>(fm + L::filemgmt_modified) = 1;
  int now = stored_value(instr, -1);
  bkn_log("keys: pad value set to %d (root %d)%s%s\n", now, keys_root_of(now, settings_keys_default()), undo,
          marked ? "" : " (not saved: no FileManagement)");
}

void keys_set_root_post(int root) {
  if (!installed.load() || !(root == -1 || (root >= 1 && root <= 127))) return;
  post_root((root > 0 ? root : 0) + 1);
}

int keys_rec_mark(uintptr_t, int) { return 0; }  // tags need the record hook

void keys_log_roots(int first, int last) {
  char line[400];
  keys_roots_line(line, sizeof line, stored_value(eq_current_instr(), -1), first, last,
                  [](int pad) { return stored_value(eq_pad_instr(pad), -1); });
  bkn_log("%s\n", line);
}

void keys_ui_shift(int state) { shift_state.store(state ? 1 : 0); }

int keys_ui_cc(int controller, int value, int shift) {
  if (!shift || !installed.load() || (controller != 16 && controller != 17 && controller != 100) || !page_shown())
    return 0;
  uintptr_t instr = eq_current_instr();
  if (!instr) return 0;
  if (controller == 100) {
    int slot = context_smode_focus_slot();
    if (slot == 2) return 0;
    if (slot == 0) turn_root(instr, keys_encoder_step(value));
    if (slot == 1) turn_key(keys_encoder_step(value));
    return 1;
  }
  int step = knob_step(controller - 16, value);
  if (controller == 16) turn_root(instr, step);
  else turn_key(step);
  return 1;
}

void keys_init(uintptr_t base, int) {
  static bool done;
  if (done) return;
  done = true;
  base_addr = base;
  post_fn = stock_fn<stock_post_fn>(base, SYM_stock_post_to_ui);
  set_int = stock_fn<decltype(set_int)>(base, SYM_stock_set_int);
  op_new = reinterpret_cast<void* (*)(size_t)>(dlsym(RTLD_DEFAULT, "_Znwm"));
  if (!op_new) bkn_log("keys: dlsym _Znwm failed, roots without undo\n");
  stock_bind(command_ctor, base, SYM_stock_command_ctor);
  stock_bind(string_copy, base, SYM_stock_string_copy);
  stock_bind(string_make, base, SYM_stock_string_make);
  stock_bind(string_free, base, SYM_stock_string_free);
  stock_bind(submit, base, SYM_stock_submit_command);
  stock_bind(release_ref, base, SYM_stock_release_ref);
  dispatch_join(cc_row::keys_ui_cc, [](const cc_event& e) { return e.e ? 0 : keys_ui_cc(e.k, e.v, e.s); });
  dispatch_join(shift_row::keys_ui_shift, [](const note_event&) {
    keys_ui_shift(shift_held());
    return 0;
  });
  installed.store(true);
  tuner_use_roots(keys_current_root, keys_set_root_post);
  if (thread_start_detached(keys_thread, nullptr, 256 * 1024) != 0) bkn_log("keys: UI thread failed -- no Keys label\n");
}
