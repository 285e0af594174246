// The hooks of ERASE + pad: the question's wrap on the stock erase handler, the Sample Record
// erase (a veneer in the stock erase and two guards on the Sample Record pad handlers), the
// pad-mute screen (its presses left alone while ERASE erases their automation, and no stock undo
// step of its own), the sequence pads left alone while ERASE is held, and the track and sequence
// appended to the Step Edit erase question.
#include <cstdio>

#include "core/a64.h"
#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "tracks/clearpad.h"
#include "core/context.h"
#include "core/dispatch.h"
#include "core/gate.h"
#include "core/padroute.h"
#include "core/patch.h"
#include "core/peek.h"
#include "core/settings.h"
#include "sequencer/undo.h"

// The step screen's Erase question state; absent until the step screen lands.
void stepscr_erase_q_built() __attribute__((weak, visibility("hidden")));

namespace {

namespace L = stock_layout;
using press_fn = void (*)(uintptr_t object, int pad, float velocity);
press_fn stock_press, record_press[2], mute_press[2], seq_press;

void on_press(uintptr_t h, int pad, float velocity) {
  if (!clearpad_press(h, pad, velocity)) stock_press(h, pad, velocity);
}

// The pad that ERASE + pad on Sample Record asks about does not become the record target.
bool record_guard(int pad, float velocity) {
  return erase_held() && velocity > 0 && pad >= 0 && pad <= 127 && settings_ask_erase_pad() != 0;
}
void on_record_pad(uintptr_t screen, int pad, float velocity) {
  if (!record_guard(pad, velocity)) record_press[0](screen, pad, velocity);
}
void on_record_pad_spb(uintptr_t input, int pad, float velocity) {
  if (!record_guard(pad, velocity)) record_press[1](input, pad, velocity);
}

void on_mute_pad(uintptr_t h, int pad, float velocity) {
  if (!(erase_held() && context_eraser_object())) mute_press[0](h, pad, velocity);
}
void on_mute_pad_spb(uintptr_t h, int pad, float velocity) {
  if (!(erase_held() && context_eraser_object())) mute_press[1](h, pad, velocity);
}
void on_seq_pad(uintptr_t sequencer, int pad, float velocity) {
  if (!erase_held()) seq_press(sequencer, pad, velocity);
}

// The pad-mute press's call of the stock undo step: its two arguments come back unchanged.
struct two_words {
  uint64_t x0, x1;
};
two_words keep_arguments(uint64_t x0, uint64_t x1) { return {x0, x1}; }

void* wrap(uintptr_t b, stock_sym sym, const void* handler, const char* name) {
  return install_wrap_raw(stock_addr(b, sym), handler, name);
}

void install_pad_mute(uintptr_t b) {
  if (void* t = wrap(b, SYM_stock_mute_pad_press, reinterpret_cast<const void*>(on_mute_pad), "mutepad"))
    mute_press[0] = reinterpret_cast<press_fn>(t);
  if (void* t = wrap(b, SYM_stock_mute_pad_press_spb, reinterpret_cast<const void*>(on_mute_pad_spb), "mutepadspb"))
    mute_press[1] = reinterpret_cast<press_fn>(t);
  uintptr_t undo = stock_addr(b, SYM_stock_pad_mute_undo);
  const void* keep = reinterpret_cast<const void*>(keep_arguments);
  install_call_redirect(b + this_build.call[CALL_mute_undo].site, undo, keep, "mute_undo");
  install_call_redirect(b + this_build.call[CALL_mute_undo_spb].site, undo, keep, "mute_undo_spb");
}

// Keeps the stock's MOV of the Sample screen's mode; when the request is the library's record
// block, the mode compared takes that constant too.
int install_record_veneer(uintptr_t base) {
  const stock_insn_site& s = this_build.insn[INSN_clearpad_sr];
  uint32_t w[8];
  w[0] = s.stock;
  w[1] = emit_ldr_literal(A64_X16, 4 * (6 - 1));
  w[2] = emit_cmp_x(L::erase_request_reg, A64_X16);
  w[3] = emit_b_cond(A64_NE, 4 * 3, 4 * 5);
  w[4] = emit_mov_w(L::erase_mode_reg, int(s.stock & 31));
  w[5] = 0;  // the branch back
  const uint64_t block = uintptr_t(&clearpad_record_block);
  w[6] = uint32_t(block);
  w[7] = uint32_t(block >> 32);
  return install_insn_veneer(base + s.site, s.stock, w, 8, 5, "clearpad_sr");
}

void install_record_erase(uintptr_t b) {
  if (install_record_veneer(b) != 0) return;
  void* first = wrap(b, SYM_stock_srec_pad_press, reinterpret_cast<const void*>(on_record_pad), "padrecpad");
  if (first) record_press[0] = reinterpret_cast<press_fn>(first);
  void* second = wrap(b, SYM_stock_srec_pad_press_spb, reinterpret_cast<const void*>(on_record_pad_spb), "padrecpadspb");
  if (second) record_press[1] = reinterpret_cast<press_fn>(second);
  clearpad_record_hooks(first && second);
}

// ---- the Step Edit erase question ----

void (*string_make)(void* s, const char* text);
void (*string_free)(void* s);
void (*string_append)(uintptr_t s, const void* more);

// "/T%02d/S%02d" (or "/S%02d" without a drum track) onto the text the stock hands over.
void stepedit_text(uint64_t* regs) {
  uintptr_t eraser = context_eraser_object();
  uintptr_t pad_context = eraser ? peek_ptr(eraser + L::eraser_context) : 0;
  int sequence = pad_context ? int(peek_u32(pad_context + L::padctx_sequence, uint32_t(-1))) : -1;
  if (sequence >= 0 && sequence <= 415) {
    uintptr_t project = padroute_project();
    int track = undo_track_no(project ? peek_ptr(project + L::project_current_track) : 0);
    char more[24];
    if (track > 0)
      snprintf(more, sizeof more, "/T%02d/S%02d", track, sequence + 1);
    else
      snprintf(more, sizeof more, "/S%02d", sequence + 1);
    alignas(8) unsigned char s[L::stock_string_size];
    string_make(s, more);
    string_append(uintptr_t(regs[L::stepedit_text_reg]), s);
    string_free(s);
    if (debug_on()) bkn_log("stepedit: text + \"%s\"\n", more);
  }
  if (stepscr_erase_q_built) stepscr_erase_q_built();
}

}  // namespace

void clearpad_init(uintptr_t b) {
  clearpad_use_stock(b);
  if (void* t = wrap(b, SYM_stock_seq_pad_press, reinterpret_cast<const void*>(on_seq_pad), "seqpadpress"))
    seq_press = reinterpret_cast<press_fn>(t);
  void* t = wrap(b, SYM_stock_erase_pad_press, reinterpret_cast<const void*>(on_press), "erasepad");
  if (!t) return;
  stock_press = reinterpret_cast<press_fn>(t);
  clearpad_start_worker();
  install_record_erase(b);
  install_pad_mute(b);
}

void stepedit_init(uintptr_t b) {
  string_make = stock_fn<decltype(string_make)>(b, SYM_stock_string_make);
  string_free = stock_fn<decltype(string_free)>(b, SYM_stock_string_free);
  string_append = stock_fn<decltype(string_append)>(b, SYM_stock_string_append);
  install_call_regs(b + this_build.call[CALL_stepedit].site, stock_addr(b, SYM_stock_question_set_text), stepedit_text,
                    "stepedit");
}
