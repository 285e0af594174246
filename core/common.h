// Small things every module of the library uses.
#pragma once
#include <cstddef>
#include <cstdint>

// Functions other modules or the stock side call stay visible; the rest of the library is hidden.
#define BKN_EXPORT __attribute__((visibility("default")))
