// The C library's `umount` as the stand-in links it: the kernel's answer, with each call reported
// to the stand-in, so a test sees how often the stock's unmount reached the C library.
#pragma once

extern "C" {
// Called after every unmount with the path, the result and errno; null reports nothing.
extern void (*sim_umount_watch)(const char* path, int result, int error);
}
