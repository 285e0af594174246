// What the two separation paths share with the program's top level.
#pragma once
#include <cstdio>

// One output file: the stems summed into it (vocals 1, drums 2, bass 4, other 8) and its
// open ".part" stream, which the paths append 16-bit stereo frames to.
struct stem_output {
  int mask;
  FILE* file;
};

// The open outputs, in PICK order.
int stemcut_output_count();
stem_output* stemcut_outputs();

// Prints "stemcut: " and the message on stderr, deletes the ".part" files, exits with status 1.
[[noreturn]] void stemcut_fatal(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// "progress %ld/%ld", flushed.
void stemcut_progress(long done, long total);
