// The files the monitor reads and writes: the developer's switch files under /tmp (outside
// input: any local process can plant them) and the spike log on the SD card.
#pragma once
#include "core/common.h"

// 1 while the switch file is there as a regular file of ours that nobody else can write.
int monfile_switch_on(const char* path);

// The busy-wait request "%d %d" (microseconds 1-20000, writes 1-1000). Returns 1 with both
// set when the file held two numbers in range; the file is deleted in every case.
int monfile_read_burn(const char* path, int* us, int* count);

// A log over 32768 bytes is cut to the whole lines of its last 16384 bytes; a failure keeps it
// as it was. Returns 1 when it was cut.
int monfile_trim(const char* path);

// Appends one line to <mount>/autorun/logs/spikes.log, trimmed first, only while the
// launcher <mount>/autorun/bkn-run.sh exists. `stamp` is the local time text.
void monfile_spike(const char* mount, const char* stamp, const char* text);
