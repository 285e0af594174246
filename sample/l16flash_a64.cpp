// The flash's install: the chop pad light's capture and paint redirect, the 30 ms poller and the
// pass's stock reads on the UI thread.
#include <pthread.h>
#include <time.h>

#include <atomic>

#include "core/a64.h"
#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/context.h"
#include "core/padroute.h"
#include "core/patch.h"
#include "core/peek.h"
#include "core/teardown.h"
#include "core/uipost.h"
#include "mixer/padmix/padmix.h"
#include "sample/chop.h"
#include "sample/l16flash.h"
#include "sample/scale.h"
#include "tracks/trkmute/trkmute.h"

namespace L = stock_layout;

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;

// Set once by l16flash_init before the poller thread starts and not changed after, so the hooks,
// the poller and the passes read it without a lock.
uintptr_t stock_base;
int verbose;
stock_post_fn post_fn;
using make_colour_fn = uint64_t (*)(uint32_t from, int pad, uint64_t colour, float amount);
using paint_fn = void (*)(uintptr_t light, int pad, uint64_t colour);
make_colour_fn make_colour;
paint_fn paint;
// Stored by the capture hook on each call of the stock's light routine, 0 until the first one.
// chop_repaint checks the object again before it calls into it.
std::atomic<uintptr_t> light_seen{0};
// 1 from the moment the poller posts a pass until that pass has run, so at most one waits in the
// UI queue.
std::atomic<int> posted{0};
int last_logged_seq = -1;  // UI thread

// "chopflash_light": the light object of the call in progress.
int on_light(uintptr_t light, int) {
  light_seen.store(light);
  return 0;
}

// "chopflash_paint": a flashed pad is painted white.
void on_paint(uintptr_t light, int pad, uint64_t colour) {
  // Without make_colour the pad keeps the stock's colour. The redirect stands in place of the
  // stock's call, so paint has to be called on either path.
  if (make_colour && l16flash_chop_lit(pad)) {
    uint64_t white = make_colour(kWhite, pad, colour, 1.0f);
    // Only the low 32 bits are replaced: colour 0x1AABBCCDD with white 0xFFFFFFFF becomes
    // 0x1FFFFFFFF.
    colour = (colour & ~uint64_t(0xFFFFFFFF)) | (white & 0xFFFFFFFF);
  }
  paint(light, pad, colour);
}

// The repaint of one pad through the light object, once its classes are the stock's.
int chop_repaint(int pad) {
  uintptr_t light = light_seen.load();
  uintptr_t vt = light ? peek_ptr(light) : 0;
  // A captured object may be gone by now, so its first word must still be the chop lights' vtable
  // before anything in it is used.
  if (!vt || vt != stock_addr(stock_base, SYM_stock_chop_lights_vtable)) return 0;
  uintptr_t method = peek_ptr(vt + 8 * L::padlights_repaint_slot);
  uintptr_t pads = peek_ptr(light + L::choplights_pads);
  if (method != stock_addr(stock_base, SYM_stock_chop_lights_repaint) || !pads ||
      peek_ptr(pads) != stock_addr(stock_base, SYM_stock_chop_pads_class))
    return 0;
  // An unreadable count reads as 0, which refuses every pad.
  uint32_t count = peek_u32(pads + L::chopcontainer_count, 0);
  if (pad < 0 || uint32_t(pad) >= count) return 0;
  reinterpret_cast<void (*)(uintptr_t, int)>(method)(light, pad);
  return 1;
}

int64_t peek_i64(uintptr_t at, int64_t dflt) {
  int64_t v;
  return at && peek_bytes(&v, at, sizeof v) == 0 ? v : dflt;
}

int secondary_source(uintptr_t sequencer) { return peek_ptr(sequencer + L::seq_secondary_source) != 0; }

// The sequence the Sequencer plays, when its index is valid and the sequence says so; else 0.
uintptr_t playing_sequence(uintptr_t sequencer) {
  uint32_t index = peek_u32(sequencer + L::seq_playing, ~0u);
  uintptr_t begin = peek_ptr(sequencer + L::seq_sequences), end = peek_ptr(sequencer + L::seq_sequences + 8);
  // The order test comes before the subtractions, which would wrap. Entries are 8 bytes, so begin
  // 0x1000 and end 0x1018 hold 3 sequences and index 2 is the last valid one. An unreadable index
  // is ~0u and fails here.
  if (!begin || end < begin || (end - begin) / 8 > 128 || index >= (end - begin) / 8) return 0;
  uintptr_t q = peek_ptr(begin + 8 * index);
  return q && peek_u32(q + L::sequence_index, ~0u) == index ? q : 0;
}

l16flash_view gather() {
  l16flash_view v{};
  v.now_ms = now_ms64();
  v.playhead = context_playhead ? context_playhead(&v.playing) : -1;
  v.l16 = scale_l16_obj ? scale_l16_obj() : 0;
  uint8_t on = 0;
  v.l16_on = v.l16 && peek_bytes(&on, v.l16 + L::l16_on, 1) == 0 && on;
  v.chop_pad = chop_pad ? chop_pad() : -1;
  uintptr_t sequencer = context_sequencer_object();
  v.sequencer = sequencer != 0;
  v.secondary = sequencer && secondary_source(sequencer);
  uintptr_t project = padroute_project();
  v.track = project ? peek_ptr(project + L::project_current_track) : 0;
  v.sequence = project ? peek_ptr(project + L::project_current_sequence) : 0;
  // The sequence that really plays replaces the project's current one, which can lag behind it at
  // a sequence change. Without a valid one the project's stays.
  if (uintptr_t q = sequencer ? playing_sequence(sequencer) : 0) {
    int index = int(peek_u32(q + L::sequence_index, 0));
    if (q != v.sequence && verbose && index != last_logged_seq) bkn_log("l16flash: playing seq %d, current not yet\n", index + 1);
    // Remembers the index just logged, so a mismatch is logged once and not on every pass; -1
    // rearms it when both agree.
    last_logged_seq = q != v.sequence ? index : -1;
    v.sequence = q;
  }
  v.sample_shown = context_sample_mode_active();
  v.padmix_open = padmix_open && padmix_open();
  v.step_edit = context_step_edit_active && context_step_edit_active();
  uintptr_t program = v.track ? peek_ptr(v.track + L::track_program) : 0;
  v.drum = program && stock_has_class(VT_DrumProgram) && peek_ptr(program) == stock_vtable(stock_base, VT_DrumProgram);
  v.loop_start = v.sequence ? peek_i64(v.sequence + L::sequence_loop_start, -1) : -1;
  v.loop_end = v.sequence ? peek_i64(v.sequence + L::sequence_loop_end, -1) : -1;
  // 16 Levels goes before chop when both are on. An unreadable source pad becomes -1 and fails the
  // range test below.
  int pad = v.l16_on ? int(peek_u32(v.l16 + L::l16_source, ~0u)) : v.chop_pad;
  v.note = -1;
  if (v.drum && pad >= 0 && pad < 128) {
    uint32_t note = peek_u32(program + L::program_pad_notes + 4 * size_t(pad), ~0u);
    v.note = note < 128 ? int(note) : -1;
    uintptr_t begin = peek_ptr(program + L::program_pads_begin), end = peek_ptr(program + L::program_pads_end);
    uintptr_t instr = begin && end > begin && size_t(pad) < (end - begin) / 8 ? peek_ptr(begin + 8 * size_t(pad)) : 0;
    // Both start at 0, so a mute that cannot be read counts as not muted.
    uint8_t program_mute = 0, pad_mute = 0;
    peek_bytes(&program_mute, program + L::program_mute, 1);
    if (instr) peek_bytes(&pad_mute, instr + L::mix_mute, 1);
    v.silent = trkmute_muted(v.track) || (program_mute & 1) || (pad_mute & 1);
  }
  using list_fn = uintptr_t (*)(uintptr_t, uintptr_t, int);
  // The stock builds or finds the list from both objects, so it is asked only when both are known;
  // otherwise events stays 0 and the view has no list.
  if (v.sequence && v.track && stock_has(SYM_stock_event_list))
    v.events = stock_fn<list_fn>(stock_base, SYM_stock_event_list)(v.sequence, v.track, 0);
  return v;
}

void run_pass(void*) {
  static const l16flash_ops ops{scale_l16_level, scale_l16_flash, chop_repaint};
  l16flash_pass(gather(), ops, verbose);
  // Cleared after the pass, not before, so the poller cannot queue a second pass while this one
  // runs.
  posted.store(0);
}

void* poller(void*) {
  bool was_active = false;
  for (;;) {
    // At 30 ms a flash of 100 ms spans about three polls.
    timespec ts = {0, 30 * 1000 * 1000};
    nanosleep(&ts, nullptr);
    // A refused entry ends the thread. Each accepted one is paired with teardown_leave at the end
    // of the round, so the loop must not be left in between.
    if (!teardown_enter()) break;
    int playing = 0;
    // With neither 16 Levels nor chop on, the playhead is not asked for: playing stays 0 and the
    // stop tick saved below is -1.
    int64_t playhead = -1;
    if (((scale_l16_on && scale_l16_on()) || (chop_pad && chop_pad() >= 0)) && context_playhead)
      playhead = context_playhead(&playing);
    uintptr_t sequencer = context_sequencer_object();
    bool active = playing && playhead >= 0 && context_sample_mode_active() && !(padmix_open && padmix_open()) &&
                  !(context_step_edit_active && context_step_edit_active()) && sequencer && !secondary_source(sequencer);
    if (!playing) l16flash_save_stop(playhead);
    // was_active gives one more pass after playback or the screen ends, and pending keeps passes
    // coming after that. The exchange must stay last: if it ran with no pass to post, posted would
    // stay 1 and block the later ones.
    if ((active || was_active || l16flash_pending()) && !posted.exchange(1)) ui_post(post_fn, run_pass);
    was_active = active;
    teardown_leave();
  }
  return nullptr;
}

// Builds reach the paint routine in one of two ways: a call through a register, whose number is
// decoded from the stock instruction, or a direct call. Answers -1 when the build has neither
// site.
int install_paint(uintptr_t base) {
  const void* handler = reinterpret_cast<const void*>(on_paint);
  if (stock_has_insn(INSN_chopflash_paint))
    return install_blr_redirect(base + this_build.insn[INSN_chopflash_paint].site,
                                a64_blr_reg(this_build.insn[INSN_chopflash_paint].stock), handler, "chopflash_paint");
  if (stock_has_call(CALL_chopflash_paintd))
    return install_call_redirect(base + this_build.call[CALL_chopflash_paintd].site,
                                 stock_addr(base, SYM_stock_chop_pad_paint), handler, "chopflash_paint");
  return -1;
}

}  // namespace

void l16flash_init(uintptr_t base, int debug) {
  static bool done;
  if (done) return;
  done = true;
  stock_base = base;
  verbose = debug;
  post_fn = uipost_fn();
  stock_bind(make_colour, base, SYM_stock_make_led_colour);
  stock_bind(paint, base, SYM_stock_chop_pad_paint);
  // The capture goes in first, and the redirect only if it succeeded and paint is bound, because
  // on_paint calls paint without a test.
  if (stock_has(SYM_stock_chop_pad_light) &&
      install_capture(stock_addr(base, SYM_stock_chop_pad_light), reinterpret_cast<const void*>(on_light),
                      "chopflash_light") == 0 &&
      paint)
    install_paint(base);
  pthread_t thread;
  // post_fn is tested first, so no thread is started that could not post a pass.
  if (!post_fn || pthread_create(&thread, nullptr, poller, nullptr) != 0) {  // default attributes
    bkn_log("l16flash: no thread -- off\n");
    return;
  }
  pthread_detach(thread);
  bkn_log("l16flash: on\n");
}
