// The unit tests link the program's parts without its top level; this is its fatal exit.
#include <unistd.h>

#include <cstdarg>
#include <cstdio>

#include "stemcut/stemcut.h"

void stemcut_fatal(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  fputs("stemcut: ", stderr);
  vfprintf(stderr, fmt, args);
  fputc('\n', stderr);
  va_end(args);
  _exit(1);
}
