// Sequence pads' install: the stock entries, the mode object's fields, and the six patches of the
// SEQ pad paint and pad colour.
#include "core/a64.h"
#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/context.h"
#include "core/gate.h"
#include "core/padroute.h"
#include "core/patch.h"
#include "core/peek.h"
#include "core/uipost.h"
#include "sequencer/seqpads.h"

namespace L = stock_layout;

namespace {

// The veneer is three instructions, one zero word and the cell's 64-bit address in words 4 and 5.
// Word 2 is the slot named for the branch back. Starting the address at word 4 puts it 16 bytes
// in, so it stays 8-byte aligned whenever the veneer itself is.
constexpr int kUsedVeneerWords = 6, kUsedVeneerBack = 2, kUsedCellWord = 4;

void (*paint_fn)(uintptr_t mode);
void (*pad_led_set)(uintptr_t lights, int pad, uint32_t rgb);
stock_post_fn post_fn;
uint64_t paint_cell, led_cell;  // the registers the redirects store
const uint32_t* used_rgb_word;  // what the used-colour veneer loads

// Writes straight into the object with no readable check, so the caller must pass a live mode. The
// three words are adjacent and their order is fixed: current, used, third.
void mode_colours(uintptr_t mode, uint32_t current, uint32_t used, uint32_t third) {
  auto* words = reinterpret_cast<uint32_t*>(mode + L::seqmode_colours);
  words[0] = current;
  words[1] = used;
  words[2] = third;
}

// -1 means nothing will run. 0 says only that the job was handed to ui_post, not that it has
// finished.
int post(void (*run)(void*)) {
  if (!post_fn) return -1;
  ui_post(post_fn, run);
  return 0;
}

void paint(uintptr_t mode) {
  if (paint_fn) paint_fn(mode);
}

// The paint's two calls: the mode object came in x19.
uintptr_t on_paint_sequence(uintptr_t project, int index) {
  // The cell holds the register saved at this call. It is passed on ahead of the paint call, whose
  // own arguments (project and index) carry no mode object.
  seqpads_mode_seen(uintptr_t(paint_cell));
  return seqpads_paint_call(project, index);
}
uintptr_t on_colour_sequence(uintptr_t project, int index) { return seqpads_proxy(project, index); }
// The call this stands in for gets 0 whatever colour was asked, so none of the four arguments
// matter.
uint64_t on_make_colour(uint32_t, int, uint64_t, float) { return 0; }

// The LED call of the current sequence's pad: the stored object's screen decides its colour.
void on_led_set(uintptr_t lights, int pad, uint32_t rgb) {
  // The zero test comes first because an unset cell plus the field offset would be a small bogus
  // address. When the screen differs, the caller's rgb goes through unchanged.
  if (led_cell && peek_u32(uintptr_t(led_cell) + L::seqmode_screen, 0) == uint32_t(L::seqmode_screen_id))
    rgb = seqpads_cur_rgb();
  pad_led_set(lights, pad, rgb);
}

// Both paint sites share one handler and one cell. A build without the call gives -1 and its code
// is left alone.
int redirect_paint(uintptr_t base, stock_call c, const char* name) {
  if (!stock_has_call(c)) return -1;
  return install_call_redirect_reg(base + this_build.call[c].site, stock_addr(base, SYM_stock_sequence_at),
                                   reinterpret_cast<const void*>(on_paint_sequence), &paint_cell, L::seqpads_paint_reg,
                                   name);
}

int redirect(uintptr_t base, stock_call c, stock_sym callee, const void* handler, const char* name) {
  if (!stock_has_call(c)) return -1;
  return install_call_redirect(base + this_build.call[c].site, stock_addr(base, callee), handler, name);
}

// LDR x<d> of the cell's address, LDR w<d> from it, the branch back, the cell.
int install_used_colour(uintptr_t base) {
  if (!stock_has_insn(INSN_seqpads_cp2)) return -1;
  const stock_insn_site& s = this_build.insn[INSN_seqpads_cp2];
  // The low five bits of a load instruction name its destination, so the veneer fills the register
  // the stock word would have filled: low bits 01000 give d = 8. The same register carries the
  // address first, so no other one is disturbed.
  const int d = int(s.stock & 31);
  uint32_t w[kUsedVeneerWords];
  // The literal offset counts from this instruction: 4 * 4 = 16 bytes from word 0 to the cell at
  // word 4. The second load reads through that address on each run, so the veneer sees whatever
  // the colour word holds then.
  w[0] = emit_ldr_literal(d, 4 * kUsedCellWord);
  w[1] = emit_ldr_w_imm(d, d, 0);
  w[2] = 0;  // the branch back
  w[3] = 0;
  // The address is baked into the veneer here, so used_rgb_word must be set before this runs. The
  // low half goes first, as a little-endian 64-bit load expects.
  const uint64_t cell = uintptr_t(used_rgb_word);
  w[kUsedCellWord] = uint32_t(cell);
  w[kUsedCellWord + 1] = uint32_t(cell >> 32);
  return install_insn_veneer(base + s.site, s.stock, w, kUsedVeneerWords, kUsedVeneerBack, "seqpads_cp2");
}

// Builds reach the LED function in one of two ways: a call through a register, tried first, or a
// direct call. Each form saves the object from its own register into the same cell, so on_led_set
// need not know which was patched. -1 when the build has neither.
int install_led_call(uintptr_t base) {
  const void* handler = reinterpret_cast<const void*>(on_led_set);
  if (stock_has_insn(INSN_seqpads_cp4))
    return install_blr_redirect_reg(base + this_build.insn[INSN_seqpads_cp4].site, L::seqpads_led_call_reg, handler,
                                    &led_cell, L::seqpads_led_reg, "seqpads_cp4");
  if (stock_has_call(CALL_seqpads_cp4d))
    return install_call_redirect_reg(base + this_build.call[CALL_seqpads_cp4d].site,
                                     stock_addr(base, SYM_stock_pad_led_set), handler, &led_cell,
                                     L::seqpads_led_reg_130, "seqpads_cp4");
  return -1;
}

}  // namespace

void seqpads_init(uintptr_t base) {
  static bool done;
  if (done) return;
  // Set before the work, so a second call changes nothing even if some patch below was refused.
  done = true;
  seqpads_walk w{};
  w.sequencer = context_sequencer_object;
  w.padbank = context_padbank_object;
  stock_bind(w.event_list, base, SYM_stock_event_list);
  seqpads_walk_use(w);
  stock_bind(paint_fn, base, SYM_stock_seq_pads_paint);
  post_fn = uipost_fn();
  stock_bind(pad_led_set, base, SYM_stock_pad_led_set);
  seqpads_stock s{};
  s.mode_open = seqpads_mode_open;
  s.mode_project = seqpads_mode_project;
  s.project = padroute_project;
  s.sequence_at = seqpads_sequence_at;
  s.sequence_count = seqpads_sequence_count;
  s.tracks = seqpads_tracks;
  s.events = seqpads_events;
  s.bank = seqpads_bank;
  s.post = post;
  s.paint = paint;
  s.mode_colours = mode_colours;
  s.now_ms = now_ms64;
  s.debug = debug_on();
  seqpads_use(s, L::sequence_size, L::sequence_used);
  // Has to come before install_used_colour, which copies this pointer into its veneer.
  used_rgb_word = seqpads_used_rgb_word();
  // The patches come after the bindings and seqpads_use, since a redirected call can enter its
  // handler as soon as it is written. Their results are not combined: a site that is refused does
  // not hold back the others.
  redirect_paint(base, CALL_seqpads1, "seqpads1");
  redirect_paint(base, CALL_seqpads2, "seqpads2");
  redirect(base, CALL_seqpads_cp1, SYM_stock_sequence_at, reinterpret_cast<const void*>(on_colour_sequence),
           "seqpads_cp1");
  install_used_colour(base);
  redirect(base, CALL_seqpads_cp3, SYM_stock_make_led_colour, reinterpret_cast<const void*>(on_make_colour),
           "seqpads_cp3");
  install_led_call(base);
  padroute_join(kLoadSeqpads, [](uintptr_t) { seqpads_loaded(); });
  bkn_log("seqpads: init\n");
}
