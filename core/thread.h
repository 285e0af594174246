// The library's own threads: detached, with a stack of the given size where the attribute
// calls succeed (default attributes otherwise).
#pragma once
#include "core/common.h"

// pthread_create's result: 0 when the thread runs.
int thread_start_detached(void* (*fn)(void*), void* arg, size_t stack_bytes);
