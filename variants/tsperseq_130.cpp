/*
 * Reads the first entry of a sequence's circular time signature list and applies it through the
 * stock property's setter. On a copy the source's entry is read first, the stock copy runs with
 * the destination recorded for the veneer, and the setter follows only if the result differs.
 * tsperseq_130_use has to supply the setting and the stock copy before the wrap runs.
 */
#include "variants/tsperseq_130.h"

#include <atomic>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/peek.h"

namespace L = stock_layout;

namespace {

constexpr int kSequences = 128;
constexpr int32_t kBeatTicks[] = {3840, 1920, 960, 480, 240, 120, 60};

volatile int32_t* setting;
tsperseq_copy_fn stock_copy;
volatile uintptr_t copy_destination;
std::atomic<int> bar1_logged{0};

uintptr_t timesig_list(uintptr_t sequence) { return sequence ? peek_ptr(sequence + L::seq130_tslist) : 0; }

// The property's setter with (bar 0, numerator, code).
void set_first(uintptr_t sequence, int numerator, int code) {
  // A zero at any hop from sequence to setter leaves the time signature as it is.
  uintptr_t property = peek_ptr(sequence + L::seq130_tsprop), vtable = property ? peek_ptr(property) : 0;
  uintptr_t setter = vtable ? peek_ptr(vtable + 8 * L::tsprop_set_slot) : 0;
  if (setter) reinterpret_cast<void (*)(uintptr_t, int, int, int)>(setter)(property, 0, numerator, code);
}

}  // namespace

void tsperseq_130_use(volatile int32_t* word, tsperseq_copy_fn copy) {
  setting = word;
  stock_copy = copy;
}

int tsperseq_code(int32_t beat_ticks) {
  for (int code = 0; code < int(sizeof kBeatTicks / sizeof kBeatTicks[0]); code++)
    if (kBeatTicks[code] == beat_ticks) return code;
  return -1;
}

int tsperseq_copy_bar1(uintptr_t sequence, int* numerator, int* code, int with_message) {
  // The head is a sentinel: in an empty list its next leads back to itself.
  uintptr_t head = timesig_list(sequence), first = head ? peek_ptr(head + L::tsnode_next) : 0;
  if (!first || first == head) return 0;
  int32_t n = int32_t(peek_u32(first + L::tsnode_numerator, 0));
  int c = tsperseq_code(int32_t(peek_u32(first + L::tsnode_beat, 0)));
  if (c < 0) return 0;
  *numerator = n, *code = c;
  // The outputs are already written here, so callers must go by the return value.
  if (n <= 0) return 0;
  // The exchange comes last, so a list of one entry does not use up the single log line.
  if (with_message && peek_ptr(first + L::tsnode_next) != head && bar1_logged.exchange(1) == 0)
    bkn_log("tsperseq: copy of a sequence with more time signatures: bar 1 only\n");
  return 1;
}

void tsperseq_on_load(uintptr_t project) {
  uintptr_t array = peek_ptr(project + L::project130_sequences);
  int count = int32_t(peek_u32(project + L::project130_sequence_count, 0));
  for (int i = 0; array && i < count && i < kSequences; i++) {
    uintptr_t sequence = peek_ptr(array + 8 * uintptr_t(i));
    int numerator, code;
    if (tsperseq_copy_bar1(sequence, &numerator, &code, 0)) set_first(sequence, numerator, code);
  }
}

uintptr_t tsperseq_on_copy(uintptr_t destination, uintptr_t source) {
  int numerator, code;
  const uintptr_t to = timesig_list(destination), from = timesig_list(source);
  // In each of these cases copy_destination stays 0, so the veneer lets the stock store the list.
  if (!setting || *setting != 1 || destination == source || !to || !from || to == from ||
      !tsperseq_copy_bar1(source, &numerator, &code, 1))
    return stock_copy(destination, source);
  copy_destination = destination;
  uintptr_t result = stock_copy(destination, source);
  copy_destination = 0;
  int was_numerator, was_code;
  // A destination without a usable first entry counts as different, and the test stops before
  // reading the unset values.
  if (!tsperseq_copy_bar1(destination, &was_numerator, &was_code, 0) || was_numerator != numerator || was_code != code)
    set_first(destination, numerator, code);
  return result;
}

const volatile uintptr_t* tsperseq_copy_destination() { return &copy_destination; }
