// Small things every module of the library uses.
#pragma once
#include <cstddef>
#include <cstdint>

// Functions other modules or the stock side call stay visible; the rest of the library is hidden.
#define BKN_EXPORT __attribute__((visibility("default")))

// Calls into a module that may be absent are declared once, in the callee's own header, and the
// caller tests the function for null. BKN_WEAK: the module is built, but a build may lack it (the
// host tree links the portable parts only). BKN_LATER: work not built yet; scripts/check-weak
// holds every library to these markers.
#define BKN_WEAK __attribute__((weak))
#define BKN_LATER __attribute__((weak))
