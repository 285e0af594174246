// The hooks of ERASE + pad: the question's wrap on the stock erase handler, the pad-mute screen
// (its presses left alone while ERASE erases their automation, and no stock undo step of its
// own) and the sequence pads left alone while ERASE is held.
#include "core/builds/build.h"
#include "core/context.h"
#include "core/dispatch.h"
#include "core/patch.h"
#include "core/peek.h"
#include "core/uipost.h"
#include "tracks/clearpad/clearpad.h"
#include "ui/padled.h"

namespace {

using press_fn = void (*)(uintptr_t object, int pad, float velocity);
press_fn stock_press, mute_press[2], seq_press;
stock_post_fn post_fn;

void post(void (*fn)(void*), uint64_t arg) { ui_post(post_fn, fn, arg); }

void on_press(uintptr_t h, int pad, float velocity) {
  if (!clearpad_press(h, pad, velocity)) stock_press(h, pad, velocity);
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

void install_pad_mute(uintptr_t b) {
  if (auto t = stock_wrap(b, SYM_stock_mute_pad_press, on_mute_pad, "mutepad")) mute_press[0] = t;
  if (auto t = stock_wrap(b, SYM_stock_mute_pad_press_spb, on_mute_pad_spb, "mutepadspb")) mute_press[1] = t;
  uintptr_t undo = stock_addr(b, SYM_stock_pad_mute_undo);
  const void* keep = reinterpret_cast<const void*>(keep_arguments);
  install_call_redirect(b + this_build.call[CALL_mute_undo].site, undo, keep, "mute_undo");
  install_call_redirect(b + this_build.call[CALL_mute_undo_spb].site, undo, keep, "mute_undo_spb");
}

}  // namespace

void clearpad_init(uintptr_t b) {
  post_fn = uipost_fn();
  clearpad_use_stock({
      .post = post,
      .erase = stock_fn<void (*)(const void*)>(b, SYM_stock_erase_pad),
      .select_pad = stock_fn<void (*)(uintptr_t, int)>(b, SYM_stock_select_pad),
      .padled_override = padled_override,
      .eraser = context_eraser_object,
      .setter = context_setter_object,
      .padbank = context_padbank_object,
      .question_active = context_question_active,
      .popup = context_popup,
      .erase_emit = context_erase_emit,
      .erase_held = erase_held,
  });
  if (auto t = stock_wrap(b, SYM_stock_seq_pad_press, on_seq_pad, "seqpadpress")) seq_press = t;
  auto t = stock_wrap(b, SYM_stock_erase_pad_press, on_press, "erasepad");
  if (!t) return;
  stock_press = t;
  clearpad_start_worker();
  clearpad_record_hooks(clearpad_record_init(b));
  install_pad_mute(b);
}

