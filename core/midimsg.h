// The stock MIDI message record: 16 bytes of storage (up to 8 message bytes inline, else a
// pointer to them at its start), then a signed 32-bit byte count.
#pragma once
#include <string.h>

#include "core/builds/layout.h"
#include "core/common.h"

// The record's bytes and their count; null for a null record, a count of 0 or less, or a long
// message without its pointer.
inline const uint8_t* midimsg_bytes(const void* record, int32_t* count) {
  *count = 0;
  if (!record) return nullptr;
  auto* r = static_cast<const uint8_t*>(record);
  int32_t n;
  memcpy(&n, r + stock_layout::midi_count, sizeof n);
  if (n <= 0) return nullptr;
  const uint8_t* bytes = r + stock_layout::midi_storage;
  if (n > 8) memcpy(&bytes, r + stock_layout::midi_storage, sizeof bytes);
  if (!bytes) return nullptr;
  *count = n;
  return bytes;
}
