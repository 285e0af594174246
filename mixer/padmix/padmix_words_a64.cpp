// The stock call the command words free the effect's returned strings with.
#include "core/builds/build.h"
#include "mixer/padmix/padmix_words.h"

void padmix_words_init(uintptr_t base) {
  padmix_words_use_string_free(stock_fn<void (*)(uintptr_t)>(base, SYM_stock_string_free));
}
