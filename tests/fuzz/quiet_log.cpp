// The fuzz targets' log: lines are formatted (so their arguments are checked) and dropped.
#include <cstdarg>
#include <cstdio>

#include "core/bklog.h"

void bkn_log(const char* fmt, ...) {
  char line[496];
  va_list args;
  va_start(args, fmt);
  vsnprintf(line, sizeof line, fmt, args);
  va_end(args);
}
