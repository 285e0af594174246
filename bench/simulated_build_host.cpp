// The host tree has no stand-in: the mirror benchmark stands for the simulated build, so the
// mirror listens on the benchmark's port.
#include "core/builds/build.h"

const stock_build this_build = [] {
  stock_build b{};
  b.simulated = 1;
  return b;
}();
