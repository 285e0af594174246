// Bench helper: every safe read goes to the kernel through process_vm_readv, counted here on its
// way: the ranges read (each range one safe read) and the calls.
#pragma once
#include <cstddef>
#include <cstdint>

extern long safe_reads, safe_read_calls;
