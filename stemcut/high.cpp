#include "stemcut/high.h"
#include "stemcut/stemcut.h"

void separate_high(const char*, const float*, long, int) {
  stemcut_fatal("high path not built");
}
