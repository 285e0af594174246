// The host tree has no stand-in: the text renderer that the picker draws with links against an
// empty per-build table (no font is loaded, so nothing is drawn).
#include "core/builds/build.h"

const stock_build this_build{};
