#include "top_double.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>

namespace {
stem_output* current_outputs;
int current_count;
}  // namespace

void top_double_set_outputs(stem_output* outputs, int count) {
  current_outputs = outputs;
  current_count = count;
}

int stemcut_output_count() { return current_count; }
stem_output* stemcut_outputs() { return current_outputs; }

void stemcut_fatal(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  fputs("stemcut: ", stderr);
  vfprintf(stderr, fmt, args);
  fputc('\n', stderr);
  va_end(args);
  _exit(1);
}

void stemcut_progress(long done, long total) {
  printf("progress %ld/%ld\n", done, total);
  fflush(stdout);
}
