// What the model's parts share inside the module.
#pragma once
#include "mixer/mixmeter/mixmeter.h"

namespace mixmeter_internal {
const mixmeter_stock& stock();
void forget_queues();  // the actions' and the MIDI mix's pending state
void forget_midi();
// One named undo step around write (verb and object through undo_name); 0 when none opened.
int group(uintptr_t writer, const char* name);
void group_done();
}  // namespace mixmeter_internal
