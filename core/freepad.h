// The stock's first free pad of a drum program, whichever form this build's call answers in.
#pragma once
#include "core/builds/build.h"
#include "core/common.h"

// fn: the stock's first-free-pad entry. Its answer is a plain index on some builds and a
// {pad, engaged} pair on others. -1: no free pad.
inline int stock_first_free_pad_of(uintptr_t fn, uintptr_t program) {
  if (this_build.traits.first_free_plain) return reinterpret_cast<int (*)(uintptr_t)>(fn)(program);
  struct optional_pad {
    int32_t pad;
    uint8_t engaged;
  };
  optional_pad p = reinterpret_cast<optional_pad (*)(uintptr_t)>(fn)(program);
  return p.engaged ? p.pad : -1;
}
