/*
 * Decides from environment switches and module names which modules install and whether their hooks
 * carry handlers. gate_read_env runs first; module_enabled then opens each installer, leaving its
 * verdict in live and the name in running_module, which the hook engine and the flip recording
 * read while that module installs.
 */
#include "core/gate.h"

#include <cstdlib>
#include <cstring>

#include "core/flip.h"

static int debug_flag;
static int hollow_flag;
static int live = 1;
static const char* running_module = "?";

static int env_on(const char* name) {
  const char* v = getenv(name);
  return v && v[0] == '1';
}

void gate_read_env() {
  debug_flag = env_on("BRAKMOD_DEBUG");
  hollow_flag = env_on("BRAKMOD_HOLLOW");
  // flip mode replaces hollow mode; without its table it is simply off
  if (env_on("BRAKMOD_FLIP") && flip_enable()) hollow_flag = 0;
}

int debug_on() { return debug_flag; }
int gate_hollow() { return hollow_flag; }

// Whole names are compared: with BRAKMOD_ONLY=mute,trksel the name "mute" matches at n = 4 and
// "trk" does not match. Spaces are not trimmed, and an unset variable lists every module.
int module_listed(const char* name) {
  const char* only = getenv("BRAKMOD_ONLY");
  if (!only) return 1;
  size_t len = strlen(name);
  for (const char* item = only;;) {
    const char* comma = strchr(item, ',');
    size_t n = comma ? size_t(comma - item) : strlen(item);
    if (n == len && memcmp(item, name, n) == 0) return 1;
    if (!comma) return 0;
    item = comma + 1;
  }
}

int module_in_floor(const char* name) {
  static const char* const floor_set[] = {"askonce", "monitor", "settings", "usb16",
                                          "padroute", "tracklimit", "teardown"};
  for (const char* f : floor_set)
    if (strcmp(f, name) == 0) return 1;
  return 0;
}

// Modules whose hooks stay live in flip mode: they are never recorded.
static int flip_keeps_live(const char* name) {
  static const char* const keep[] = {"submix", "master", "perffx",   "knobfx",   "sidecar",
                                     "newtrack", "inmon", "keyschord", "trkmute"};
  for (const char* k : keep)
    if (strcmp(k, name) == 0) return 1;
  return 0;
}

int module_enabled(const char* name) {
  // An unlisted module leaves live and running_module as they were, so its installer must not go
  // on to install hooks.
  if (!module_listed(name)) return 0;
  if (module_in_floor(name))
    live = 1;
  else if (flip_on())
    live = flip_keeps_live(name);
  else
    live = !hollow_flag;
  running_module = name;
  return 1;
}

int module_active(const char* name) {
  return module_listed(name) && (!hollow_flag || module_in_floor(name));
}

int hook_live() { return live; }
void hook_live_reset() { live = 1; }
const char* current_module() { return running_module; }
