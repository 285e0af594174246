// Module gates and the development switches that decide which hooks carry their handlers.
#pragma once
#include "core/common.h"

void gate_read_env();  // BRAKMOD_DEBUG, BRAKMOD_HOLLOW, BRAKMOD_FLIP (constructor step 2-3)
BKN_EXPORT int debug_on();
int gate_hollow();

BKN_EXPORT int module_listed(const char* name);    // BRAKMOD_ONLY, read again at every call
int module_in_floor(const char* name);              // the hollow floor set
int module_enabled(const char* name);               // install gate; sets hook_live and current_module
BKN_EXPORT int module_active(const char* name);    // run-time gate

// What the engine reads at every installation.
int hook_live();
void hook_live_reset();                    // back to 1 after an installer
const char* current_module();              // gate word of the installer now running, or "?"
