// The stock input stage and its recording properties.
#include "input.h"

#include <cstddef>
#include <cstdio>

#include "commands.h"
#include "core/builds/layout.h"
#include "stock.h"

AudioRecordingProperties* input_recording_props() {
  static auto* props = new AudioRecordingProperties();
  return props;
}

// The Input Config screen's Source knob writes through this.
STOCK void stock_set_input_source(AudioRecordingProperties* props, int value) {
  if (props) __atomic_store_n(&props->input_selection, value, __ATOMIC_RELEASE);
}

void input_dump() {
  printf("input selection=%d\n", __atomic_load_n(&input_recording_props()->input_selection, __ATOMIC_ACQUIRE));
}

namespace {

int input_source(const char* args) {
  int value;
  if (sscanf(args, "%d", &value) != 1) return 0;
  stock_set_input_source(input_recording_props(), value);
  return 1;
}

namespace L = stock_layout;
static_assert(offsetof(AudioRecordingProperties, input_selection) == L::rec_input_selection &&
              offsetof(AudioRecordingProperties, monitor_mode) == L::rec_monitor_mode &&
              offsetof(AudioRecordingProperties, route) == L::rec_route);

}  // namespace

const sim_command input_commands[] = {
    {"input-source", input_source},
    {nullptr, nullptr},
};
