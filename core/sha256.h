// SHA-256 of bytes and of an open file, for checking files we start against digests we keep.
#pragma once
#include "core/common.h"

struct sha256_state {
  uint32_t h[8];
  uint64_t bytes;
  uint8_t block[64];
  uint32_t used;
};

void sha256_begin(sha256_state* s);
void sha256_add(sha256_state* s, const void* data, size_t size);
void sha256_end(sha256_state* s, uint8_t digest[32]);
// The digest as 64 lower-case hexadecimal characters and a terminator.
void sha256_hex(const uint8_t digest[32], char out[65]);
// Reads fd from its current position to its end; 0, or -1 on a read error.
int sha256_fd(int fd, char out[65]);
