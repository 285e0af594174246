// Pad recordings on the Sample Record screen. `pad-record start` begins one in a PadRecordMode
// object the STOP handler's object points to; STOP while the screen is shown runs the stock's
// handler (pad_record_stop.S), which leaves the recording running and switches to the Sample
// screen. A recording that was stopped keeps its object, as the stock does until the next take.
#include "sim/stock/audio/pad_record.h"

#include <cstdio>
#include <cstring>

#include "core/builds/layout.h"
#include "sim/stock/audio/pad_record_layout.h"
#include "sim/stock/commands.h"
#include "sim/stock/objects.h"
#include "sim/stock/screens/modes.h"

namespace {

constexpr int kStop = 81;

SampleRecordStop* handler() {
  static SampleRecordStop h{nullptr, mode_manager(), 0, 0, nullptr};
  return &h;
}

// "pad-record [start]": a pad recording begins; "pad-record recording=R stops=N" (R 1 while
// one runs, N how often the stock stopped one).
int pad_record_command(const char* args) {
  SampleRecordStop* h = handler();
  if (!strcmp(args, "start")) {
    ui_run([](void*) {
      SampleRecordStop* s = handler();
      if (!s->recording) s->recording = new PadRecordMode();
      s->recording->running = 1;
    }, nullptr);
  } else if (*args) {
    return 0;
  }
  PadRecordMode* r = h->recording;
  printf("pad-record recording=%d stops=%d\n", r ? r->running : 0, r ? r->stops : 0);
  return 1;
}

}  // namespace

PadRecordMode::~PadRecordMode() = default;
int PadRecordMode::recording() const { return running; }

STOCK void stock_padrec_stop(PadRecordMode* mode) {
  if (!mode->running) return;
  mode->running = 0;
  mode->stops++;
  trace_line("padrec-stop\n");
}

void padrec_on_note(int note, int velocity) {
  if (note == kStop && screen_shown("SampleRecordScreen")) stock_srec_stop(handler(), velocity ? 1 : 0);
}

const sim_command pad_record_commands[] = {{"pad-record", pad_record_command}, {nullptr, nullptr}};

#pragma GCC diagnostic ignored "-Winvalid-offsetof"
namespace L = stock_layout;
static_assert(offsetof(SampleRecordStop, screen) == L::srstop_screen && SRSTOP_SCREEN == L::srstop_screen &&
              offsetof(SampleRecordStop, mode) == L::srstop_mode && SRSTOP_MODE == L::srstop_mode &&
              offsetof(SampleRecordStop, recording) == L::srstop_padrec &&
              offsetof(ModeManager, base) == SRSTOP_SCREEN_MODE && SRSTOP_SCREEN_MODE == L::modes_current &&
              SRSTOP_SAMPLE == L::srstop_mode_sample && SRSTOP_RECORD == L::srstop_mode_record &&
              SRSTOP_SAMPLE == kModeSample && SRSTOP_RECORD == kModeSampleRecord);
