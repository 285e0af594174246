/*
 * Holds the one job's phase, flags, progress and text, and filters the device's input while it
 * runs. Worker and screen share the atomics, and the text has its own lock. The note, controller,
 * pad and MIDI filters return 1 to swallow an event, only while a job runs and no stock question
 * is shown, except that releases follow their presses.
 */
#include "sample/split/split_state.h"

#include <pthread.h>
#include <string.h>

#include "core/bklog.h"
#include "core/utf8.h"

namespace {

split_shared shared;
pthread_mutex_t text_lock = PTHREAD_MUTEX_INITIALIZER;
char text[48];
int (*question_shown)();
// input thread only
uint8_t held_notes[128];
// One bit for each of the 32 pads whose press was swallowed.
uint32_t held_pads;

bool runs() {
  int p = shared.phase.load();
  return p >= kSplitPreparing && p <= kSplitLoading;
}
bool question() { return question_shown && question_shown(); }

}  // namespace

split_shared& split_state() { return shared; }

void split_set_text(const char* t) {
  pthread_mutex_lock(&text_lock);
  utf8_copy(text, sizeof text, t);
  pthread_mutex_unlock(&text_lock);
}

void split_use_question(int (*q)()) { question_shown = q; }

void split_status(split_progress* out) {
  out->phase = shared.phase.load();
  out->done = shared.done.load();
  out->total = shared.total.load();
  out->memory_low = shared.memory_low.load();
  pthread_mutex_lock(&text_lock);
  memcpy(out->text, text, sizeof text);
  pthread_mutex_unlock(&text_lock);
}

int split_running() { return runs(); }
void split_cancel() { shared.cancel.store(1); }
void split_ack() {
  for (int from : {int(kSplitDone), int(kSplitMessage)}) {
    // The exchange moves only a finished phase to idle, so a late acknowledgement cannot reset a
    // job that is running.
    int expected = from;
    if (shared.phase.compare_exchange_strong(expected, kSplitIdle)) return;
  }
}

int split_note(int note, int pressed) {
  if (note < 0 || note > 127) return 0;
  if (pressed) {
    if (!runs() || question()) return 0;
    held_notes[note] = 1;
    if (note == 12) {
      bkn_log("split: B1 = Cancel\n");
      shared.cancel.store(1);
    }
    return 1;
  }
  // A release is swallowed only if its press was, even when the job has ended in between;
  // otherwise the stock would see half of a key press.
  if (!held_notes[note]) return 0;
  held_notes[note] = 0;
  return 1;
}

int split_cc(int controller, int) { return controller != 19 && runs() && !question(); }

int split_pad(int pad, int pressed, int released) {
  if (pad < 0 || pad > 31) return 0;
  uint32_t bit = 1u << pad;
  if (pressed && runs() && !question()) {
    held_pads |= bit;
    return 1;
  }
  // Without a new press, events of a held pad stay swallowed until its release clears the bit.
  if (!(held_pads & bit)) return 0;
  if (released) held_pads &= ~bit;
  return 1;
}

int split_midi_drop(const uint8_t* b, int n) {
  if (!runs() || !b || n <= 0) return 0;
  uint8_t s = b[0];
  if (s == 0xFA || s == 0xFB) return 1;
  // A system exclusive message is dropped only when it is a MIDI Machine Control play, deferred
  // play or record command; its stop passes.
  if (s == 0xF0) return n >= 5 && b[1] == 0x7F && b[3] == 0x06 && (b[4] == 0x02 || b[4] == 0x03 || b[4] == 0x06);
  if (s >= 0xA0 && s <= 0xEF) return 1;
  // A note-on with velocity 0 is a note-off in MIDI, so it passes and no note hangs.
  if ((s & 0xF0) == 0x90) return !(n >= 3 && b[2] == 0);
  return 0;
}
