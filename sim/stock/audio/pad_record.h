// The Sample Record screen's pad recordings: a recording runs in a PadRecordMode object, which
// the screen's STOP handler object points to; the stock's STOP leaves for the Sample screen.
#pragma once
#include <cstdint>

#include "sim/stock/stock.h"

struct ModeManager;
struct PadRecordMode {
  virtual ~PadRecordMode();
  virtual int recording() const;
  int32_t running = 0;
  int32_t stops = 0;
};
// The STOP handler's object: its screen object, the mode it stores and the recording, if any.
struct SampleRecordStop {
  const void* reserved = nullptr;
  ModeManager* screen = nullptr;
  int32_t mode = 0;
  int32_t reserved2 = 0;
  PadRecordMode* recording = nullptr;
};

extern "C" void stock_srec_stop(SampleRecordStop* handler, int button);  // pad_record_stop.S
// Stops the pad recording.
STOCK void stock_padrec_stop(PadRecordMode* mode);
// STOP reaches the Sample Record screen's handler while that screen is shown.
void padrec_on_note(int note, int velocity);
