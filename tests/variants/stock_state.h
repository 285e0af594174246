// The stock's side as these tests set it; in the library the object locator and the audition
// capture answer.
#pragma once
#include <cstdint>

struct fake_stock {
  int sample_select = 0, other_screen = 0, audio = 0, message = 0;
  uintptr_t fsel = 0, sfa = 0;
};
extern fake_stock stock;
