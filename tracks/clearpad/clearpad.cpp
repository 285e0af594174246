// ERASE + pad asks first. The press handlers run on the stock threads that call them and only
// change atomic words and post; texts, the question and the erase run on the stock UI thread;
// the still-valid check runs on the dialog thread and only reads.
#include "tracks/clearpad/clearpad.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/padroute.h"
#include "core/gate.h"
#include "core/peek.h"
#include "core/settings.h"
#include "core/thread.h"
#include "mixer/padmix/padmix.h"
#include "sample/pv.h"
#include "sequencer/stepscr/stepscr.h"
#include "sequencer/undo.h"
#include "ui/dialog.h"

namespace {

namespace L = stock_layout;
// Carries an ERASE + pad press from the stock's handler to a grouped erase. clearpad_press records
// the screen, the program's pad and a pending flag, and the worker passes the request to the UI
// thread, where ask builds the texts and opens the dialog. While it is open, bkn_clear_pad_block
// toggles pads in the shared selection and still_valid polls whether the screen, program and
// transport still allow it. The answer clears pending and posts run, which checks again before
// erasing.
constexpr int kSampleMode = 8360, kSampleRecordMode = 8361, kTopLayer = 12416, kPadMuteScreen = 12536;
constexpr int kPadMuteParam = 526;
constexpr int kAlways = 1, kPadsWithEvents = 2;
constexpr uint32_t kSelected = 0xff0000, kHoldsSample = 0x061e28;

// pending lasts from the accepted press until the answer or a dropped question. shown_bank is the
// bank whose colours are lit, and -1 makes still_valid ask for them again. lights_held says the
// colour override is ours to release.
std::atomic<int> pending, shown_bank{-1}, events_answer, lights_held;
// Pad p is bit p & 63 of word p >> 6, so pad 70 is bit 6 of word 1.
std::atomic<uint64_t> selection[2];
// One bit per physical pad: taken holds presses consumed here, whose release must be consumed too;
// passed holds presses the stock got.
std::atomic<uint32_t> taken, passed;
std::atomic<uintptr_t> handler, program;
std::atomic<int> first_pad, mode, fixed_bank{-1};
std::atomic<int> record_hooks;  // the Sample Record erase's veneer and both pad guards are in
int track_no;  // UI thread
clearpad_texts_out texts;
// These point into texts, so build_texts changes what they show without setting them again.
const char* lines[3] = {texts.line[0], texts.line[1], texts.line[2]};
const char* alt_lines[3] = {texts.line[3], texts.line[4], texts.line[5]};

clearpad_stock S;

void post(void (*fn)(void*)) {
  if (S.post) S.post(fn, 0);
}

// ---- the worker: the press handlers' requests reach the UI thread through it ----

std::atomic<uint32_t> wake_word;
std::atomic<int> worker_running, question_requested;
std::atomic<uint32_t> automation_pads[4];  // pads of the pad-mute screen whose automation to erase

// The count changes before the wake, so a worker that has not gone to sleep yet still notices the
// request.
void wake() {
  wake_word.fetch_add(1, std::memory_order_release);
  syscall(SYS_futex, &wake_word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void ask(void*);
void erase_automation(void* captured);

void post_automation(int pad) {
  if (S.post) S.post(erase_automation, uint64_t(pad));
}

void* worker(void*) {
  for (;;) {
    // The count must be read before the requests are drained. If it was 5 and a request arrives
    // after the drain, it is 6 by the time of the wait, which then returns at once instead of
    // sleeping over the request.
    uint32_t seen = wake_word.load(std::memory_order_acquire);
    if (question_requested.exchange(0)) post(ask);
    // Each exchange empties a word in one step, and pads &= pads - 1 drops the lowest bit after
    // its pad is posted. Bit 6 of word 2 gives 2 * 32 + 6 = pad 70. Repeated requests for a pad
    // before the drain become one.
    for (int word = 0; word < 4; word++)
      for (uint32_t pads = automation_pads[word].exchange(0); pads; pads &= pads - 1)
        post_automation(word * 32 + __builtin_ctz(pads));
    syscall(SYS_futex, &wake_word, FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
  }
  return nullptr;
}

void request_automation_erase(int pad) {
  // Without a worker the request is posted straight from the calling thread.
  if (!worker_running.load()) return post_automation(pad);
  automation_pads[pad >> 5].fetch_or(1u << (pad & 31));
  wake();
}

// The stock erase of the pad's mute automation, on the pad the eraser's context now selects.
void erase_automation(void* captured) {
  int pad;
  memcpy(&pad, captured, sizeof pad);
  uintptr_t eraser = S.eraser();
  uintptr_t pad_context = eraser ? peek_ptr(eraser + L::eraser_context) : 0;
  if (!pad_context) return;
  S.select_pad(pad_context, pad);
  if (S.erase_emit(kPadMuteParam, nullptr) == 0)
    bkn_log("mute: erase dialog pad=%d (current now %d)\n", pad,
            int(peek_u32(pad_context + L::padctx_pad, uint32_t(-1))));
}

void request_question() {
  if (!worker_running.load()) return post(ask);
  question_requested.store(1);
  wake();
}

// The top layer hosts several modes under one screen id, so there the main mode tells them apart;
// elsewhere the id itself is the mode.
int mode_of(uintptr_t h) {
  int id = int(peek_u32(h + L::erh_screen_id, uint32_t(-1)));
  return id == kTopLayer ? int(peek_u32(h + L::erh_main_mode, uint32_t(-1))) : id;
}

bool playing(uintptr_t h) {
  uintptr_t transport = peek_ptr(h + L::erh_transport);
  // A missing transport counts as playing, which refuses the erase.
  return !transport || (peek_u32(transport + L::transport_running, 0) & 1);
}

uintptr_t current_program() {
  uintptr_t setter = S.setter();
  uintptr_t selection_object = setter ? peek_ptr(setter + L::setter_selection) : 0;
  return selection_object ? peek_ptr(selection_object + L::selection_program) : 0;
}

// 0-7, else -1: the selection and the lights are indexed by it.
int pad_bank() {
  uintptr_t controls = S.padbank();
  uintptr_t bank = controls ? peek_ptr(controls + L::padbank_bank) : 0;
  uint32_t b = bank ? peek_u32(bank + L::bank_index, uint32_t(-1)) : uint32_t(-1);
  return b < 8 ? int(b) : -1;
}

// The bank the pads edit: Sample Record keeps the bank of the first press.
int edit_bank() {
  int fixed = fixed_bank.load();
  return fixed >= 0 ? fixed : pad_bank();
}

bool bank_held() {
  uintptr_t controls = S.padbank();
  return controls && (peek_u32(controls + L::padbank_held, 0) & 1);
}

void load_selection(uint64_t out[2]) {
  out[0] = selection[0].load();
  out[1] = selection[1].load();
}
int selected_count() {
  return __builtin_popcountll(selection[0].load()) + __builtin_popcountll(selection[1].load());
}

int count_events(uint64_t sequences[2]) {
  uint64_t pads[2];
  load_selection(pads);
  sequences[0] = sequences[1] = 0;
  // The 0 only counts the events and fills the set of sequences; run passes 1 to erase them.
  return stepscr_erase_pad_events(program.load(), pads, 0, sequences);
}

void build_texts() {
  uint64_t pads[2], sequences[2];
  int events = count_events(sequences);
  load_selection(pads);
  clearpad_texts(pads, events, sequences, track_no, &texts);
}

// ---- lights ----

void leds(void*) {
  int bank = edit_bank();
  // While a pad that went to the stock is held, the colours stay as they are. The -1 makes
  // still_valid repaint once it is released.
  if (pending.load() && passed.load()) {
    shown_bank.store(-1);
    return;
  }
  if (pending.load() && bank < 0) return;  // a bank the stock gives outside 0-7 keeps the lights
  // The pad mixer's lights come first: while they are on, this falls to the branch below and gives
  // up an override set earlier.
  if (pending.load() && bank >= 0 && !(padmix_leds_on && padmix_leds_on())) {
    uint32_t colours[16];
    uint64_t pads[2];
    load_selection(pads);
    for (int i = 0; i < 16; i++) {
      int pad = bank * 16 + i;
      bool on = pads[pad >> 6] >> (pad & 63) & 1;
      uintptr_t p = program.load();
      colours[i] = on ? kSelected : pad_has_sample(p, pad) == 1 ? kHoldsSample : 0;
    }
    S.padled_override(colours);
    lights_held.store(1);
    shown_bank.store(bank);
  } else if (lights_held.exchange(0)) {
    // The exchange above lets the override be released once, so later calls leave lights alone
    // that are not ours.
    S.padled_override(nullptr);
  }
}

// ---- the erase ----

void run(void*) {
  int n = selected_count();
  uintptr_t h = handler.load();
  // Time has passed since the answer was posted, so the conditions are checked again before
  // anything is changed.
  if (n <= 0 || playing(h) || mode_of(h) != mode.load()) {
    bkn_log("clearpad: playing or screen changed at Do It!: nothing done\n");
    return;
  }
  char object[16] = "", name[48];
  if (track_no > 0) snprintf(object, sizeof object, "T%02d", track_no);
  undo_name(name, sizeof name, n == 1 ? "Erase Pad" : "Erase Pads", object[0] ? object : nullptr);
  uintptr_t manager = peek_ptr(h + L::erh_manager);
  // Opened before the first erase so that events and samples share one undo step. A result other
  // than 0 means no group was opened; the erase still runs, and the group is not ended below.
  int group = stepscr_group_begin(manager, name);
  bkn_log("clearpad: %s pad=%d mode=0x%x pads=%d group=%d mgr=%p eraser_mgr=%p\n",
          events_answer.load() ? "Events" : "Sample", first_pad.load(), mode.load(), n, group,
          reinterpret_cast<void*>(manager), reinterpret_cast<void*>(stepscr_cmdmgr()));
  uint64_t pads[2];
  load_selection(pads);
  if (events_answer.load()) stepscr_erase_pad_events(program.load(), pads, 1, nullptr);
  for (int pad = 0; pad < 128; pad++) {
    if (!(pads[pad >> 6] >> (pad & 63) & 1)) continue;
    clearpad_request args{h, pad, 0};
    if (mode.load() != kSampleRecordMode) {
      S.erase(&args);
      continue;
    }
    clearpad_record_block = args;  // the veneer lets the stock erase it as on the Sample screen
    S.erase(&clearpad_record_block);
  }
  if (group == 0) stepscr_group_end();
  if (n > 1) {
    char text[32];
    snprintf(text, sizeof text, "Erased %d Pads", n);
    S.popup("Erase", text);
  }
}

void answer(int code) {
  bkn_log("clearpad: answer %s\n", code == 2 ? "Do It! + Events" : code == 3 ? "Do It!" : "Cancel");
  // Cleared before leds is posted, because leds releases the pad colours only when nothing is
  // pending.
  pending.store(0);
  shown_bank.store(-1);
  post(leds);
  if (code != 2 && code != 3) return;
  // Remembered as the starting state of the Events toggle in the next question.
  settings_set_erase_pad_events(code == 2);
  events_answer.store(code == 2);
  post(run);
}

// Returning 0 ends the question's validity, also when the last selected pad was toggled off. The
// same poll notices a bank change and has the new bank's pads lit.
int still_valid() {
  uintptr_t h = handler.load();
  if (S.question_active() || mode_of(h) != mode.load() || !selected_count() ||
      current_program() != program.load() || playing(h))
    return 0;
  int bank = edit_bank();
  if (bank >= 0 && !passed.load() && bank != shown_bank.load()) post(leds);
  return 1;
}

void ask(void*) {
  uintptr_t h = handler.load();
  // The press was handled on another thread earlier, so the screen may have changed before this
  // runs.
  if (mode_of(h) != mode.load() || S.question_active()) {
    bkn_log("clearpad: screen changed before the question: nothing done\n");
    pending.store(0);
    return;
  }
  uintptr_t project = padroute_project();
  track_no = undo_track_no(project ? peek_ptr(project + L::project_current_track) : 0);
  // Must be set before build_texts, whose event count reads it.
  program.store(current_program());
  build_texts();
  // Static, since the dialog is given its address and it must outlive this call.
  static dialog_spec question{};
  question.title = "ERASE PAD";
  for (int i = 0; i < 3; i++) question.lines[i] = lines[i], question.alt_lines[i] = alt_lines[i];
  question.b2_label = "Events";
  question.b2_toggle = 1;
  question.box_while_on = 1;
  question.b3_label = "Do It!";
  question.b3_highlight = 1;
  question.still_valid = still_valid;
  question.answer = answer;
  bool record = mode.load() == kSampleRecordMode;
  question.pad_bank_passes = !record;
  question.toggle_on = uint32_t(settings_erase_pad_events());
  // Sample Record stays on the first pad's bank (pad 37 gives 37 / 16 = 2); elsewhere -1 lets the
  // edit follow the current bank.
  fixed_bank.store(record ? first_pad.load() / 16 : -1);
  if (settings_ask_erase_pad() == kPadsWithEvents) {
    if (mode_of(h) != mode.load() || S.question_active()) {
      bkn_log("clearpad: screen changed before the check: nothing done\n");
      pending.store(0);
      return;
    }
    uint64_t sequences[2];
    // Only a count of exactly 0 skips the question. A failed count is negative and still asks.
    if (count_events(sequences) == 0) {
      bkn_log("clearpad: no events, no question\n");
      pending.store(0);
      // Clears a choice left by an earlier question, so run erases samples only. It is called
      // directly because this already is the UI thread.
      events_answer.store(0);
      run(nullptr);
      return;
    }
  }
  if (dialog_ask(&question) != 0) {
    pending.store(0);
    return;
  }
  bkn_log("clearpad: asked pad=%d mode=0x%x\n", first_pad.load(), mode.load());
  post(leds);
}

void refresh(void*) {
  // The texts are rebuilt first, as the dialog is handed pointers into them.
  build_texts();
  dialog_set_lines(lines, alt_lines);
  leds(nullptr);
}

// ERASE + pad on the pad-mute screen erases the pad's mute automation instead of the stock's.
int stock_path(uintptr_t h, int id, int m, int pad, float velocity) {
  int held = int(peek_u32(h + L::erh_erase, 0) & 1);
  if (debug_on())
    bkn_log("mute: erase pad=%d vel=%.2f held=%d g_erase=%d id=0x%x alt=0x%x\n", pad, double(velocity), held,
            S.erase_held(), id, m);
  // Taken only for a real press on the pad-mute screen with ERASE held by either account and an
  // eraser object present; everything else returns 0 to the stock.
  if (m != kPadMuteScreen || !S.eraser() || velocity <= 0 || pad < 0 || pad > 127 ||
      !(held || S.erase_held()))
    return 0;
  request_automation_erase(pad);
  return 1;
}

}  // namespace

clearpad_request clearpad_record_block;

int clearpad_press(uintptr_t h, int pad, float velocity) {
  int id = int(peek_u32(h + L::erh_screen_id, uint32_t(-1)));
  int m = mode_of(h);
  int ask_mode = settings_ask_erase_pad();
  if (debug_on() && velocity > 0) bkn_log("clearpad: press pad=%d ask=%d id=0x%x\n", pad, ask_mode, id);
  if (pad < 0 || pad > 127 || velocity <= 0 || !ask_mode) return stock_path(h, id, m, pad, velocity);
  if (m == kSampleMode && !(peek_u32(h + L::erh_erase, 0) & 1)) {
    if (debug_on()) bkn_log("clearpad: ERASE not held (stock copy): stock\n");
    return stock_path(h, id, m, pad, velocity);
  }
  // Sample Record qualifies only once its veneer and pad guards are installed.
  if (m != kSampleMode && !(m == kSampleRecordMode && record_hooks.load() && S.erase_held())) {
    if (debug_on()) bkn_log("clearpad: mode 0x%x / ERASE %d: stock\n", m, S.erase_held());
    return stock_path(h, id, m, pad, velocity);
  }
  if (playing(h)) {
    if (debug_on()) bkn_log("clearpad: playing (or no timeline): stock\n");
    return 0;
  }
  // The press is swallowed so that neither the stock erases the pad nor the question under way
  // loses its handler, mode and selection.
  if (dialog_open() || pending.load()) {
    if (debug_on()) bkn_log("clearpad: a dialog is open (%d/%d): nothing\n", dialog_open(), pending.load());
    return 1;
  }
  handler.store(h);
  first_pad.store(pad);
  mode.store(m);
  // Each half gets its own shift, since shifting a 64-bit value by 64 or more is undefined. Pad 70
  // sets bit 6 of the second word.
  selection[0].store(pad < 64 ? 1ull << pad : 0);
  selection[1].store(pad >= 64 ? 1ull << (pad - 64) : 0);
  taken.store(0);
  // Set after the fields above, so a thread that sees pending also finds the press they describe.
  pending.store(1);
  request_question();
  return 1;
}

int bkn_clear_pad_block(int pad, int press, int release) {
  if (pad < 0 || pad > 15) return 0;
  uint32_t bit = 1u << pad;
  // A release follows its press: consumed if the press was, passed on otherwise, whatever the
  // question's state is by now.
  if (release) {
    if (taken.fetch_and(~bit) & bit) return 1;
    passed.fetch_and(~bit);
    return 0;
  }
  if (!press) return 0;
  if (!pending.load()) {
    // A repeated press of a pad still held from the question stays consumed after the question has
    // gone.
    if (taken.load() & bit) return 1;
    passed.fetch_or(bit);
    return 0;
  }
  // With the bank button held the pad is for the stock, so it must not change the selection.
  if (dialog_open() && bank_held()) {
    passed.fetch_or(bit);
    return 0;
  }
  taken.fetch_or(bit);
  // Between the first press and the dialog opening, presses are consumed but select nothing.
  if (!dialog_open()) return 1;
  int bank = edit_bank();
  if (bank < 0) return 1;
  int p = bank * 16 + pad;
  // The toggle returns the old word, which tells adding from removing. Pad 5 in bank 2 is 2 * 16 +
  // 5 = 37.
  uint64_t was = selection[p >> 6].fetch_xor(1ull << (p & 63));
  bool added = !(was >> (p & 63) & 1);
  bkn_log("clearpad: %s pad=%d (%d pads)\n", added ? "add" : "remove", p, selected_count());
  // An emptied selection needs no new texts: still_valid returns 0 on its next poll.
  if (!selected_count()) return 1;
  post(refresh);
  return 1;
}

void clearpad_use_stock(const clearpad_stock& stock) { S = stock; }

void clearpad_start_worker() {
  // The flag is set only if the thread started; until then requests take the direct post instead.
  if (!worker_running.load() && thread_start_detached(worker, nullptr, 256 * 1024) == 0) worker_running.store(1);
}

void clearpad_record_hooks(int in) { record_hooks.store(in); }
