/*
 * Sends a pad press to one of two handlers by its half of the grid; both select the same bank-wide
 * pad number and trace it.
 */
#include "sim/stock/audio/sample_record.h"

#include <cstdio>

#include "sim/stock/screens/lights.h"
#include "sim/stock/tracks/pads.h"

namespace {

void pick(int pad) {
  stock_select_pad(pads_selection(), pad);
  char line[32];
  snprintf(line, sizeof line, "srec-pad %d\n", pad);
  trace_line(line);
}

}  // namespace

STOCK void stock_srec_pad_press(SampleRecordScreen*, int pad, float velocity) {
  if (velocity > 0) pick(pad);
}

STOCK void stock_srec_pad_press_spb(ScreenInput*, int pad, float velocity) {
  if (velocity > 0) pick(pad);
  asm volatile("" ::: "memory");  // its own body, not a jump into the first handler
}

void srec_on_pad(int pad, int velocity) {
  auto* screen = static_cast<SampleRecordScreen*>(stock_object("SampleRecordScreen"));
  if (!screen || !velocity) return;
  int absolute = lights_bank() * 16 + pad;
  // The half follows the pad's place in its bank, not the absolute number: bank 2, pad 5 is 37 yet
  // takes the first handler.
  if (pad < 8)
    stock_srec_pad_press(screen, absolute, float(velocity) / 127.0f);
  else
    stock_srec_pad_press_spb(static_cast<ScreenInput*>(screen), absolute, float(velocity) / 127.0f);
}
