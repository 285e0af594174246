// Pad Mix's developer command words: loading, hiding, setting and listing the parameters of an
// insert slot of the shown level, Kill EQ into a slot, the mode words, the input target and the
// Multi Select dump. Each word checks its numbers and posts its work to the stock UI thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/common.h"

BKN_EXPORT void padmix_load(int id, int slot) BKN_WEAK;          // "pmload": effect id, slot 1..4
BKN_EXPORT void padmix_hide(int slot) BKN_WEAK;                  // "pmhide": master slot 1..4
BKN_EXPORT void padmix_set(int slot, int param, int value) BKN_WEAK;  // "pmset": value in thousandths
BKN_EXPORT void padmix_params(int slot) BKN_WEAK;                // "pmparams"
BKN_EXPORT void padmix_load_killeq(int slot) BKN_WEAK;           // "pmkilleq"
void padmix_load_killeq_apply();  // its posted work on the stock UI thread
BKN_EXPORT void padmix_mode_log() BKN_WEAK;                      // "pmmode"
BKN_EXPORT void padmix_dev_input(int on) BKN_WEAK;               // "pminput"
BKN_EXPORT void padmix_msel_dump() BKN_WEAK;                     // "mmxget"

void padmix_words_init(uintptr_t base);  // padmix_words_a64.cpp
void padmix_words_use_string_free(void (*free_fn)(uintptr_t string));

// The "pmparams" line of one parameter (any bytes of the texts shown as printable ones).
void padmix_params_line(char* out, size_t n, int index, const char* name, float value, const char* text,
                        int steps);

// One Multi Select item as the dump shows it.
struct padmix_dump_item {
  int index;
  float value;
  int group;
  char route[24];
};
constexpr size_t kPadmixDumpMax = 992;  // the whole dump, in characters
// The dump's text: the header and every item that fits whole within kPadmixDumpMax.
size_t padmix_dump_text(int level, const padmix_dump_item* items, int n, char* out, size_t cap);
// Logs the text as lines the log holds, each cut between items; the first keeps the header and
// the others begin "mselmix: items (more) |". Returns the lines logged.
int padmix_dump_log(const char* text);
