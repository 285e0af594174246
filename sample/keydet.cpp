/*
 * Reads a sample's channel count, length and rate, then answers how many frames to analyse,
 * limited by duration.
 */
#include "sample/keydet.h"

#include "core/builds/layout.h"
#include "core/peek.h"

namespace L = stock_layout;

long keydet_read_format(uintptr_t audio, keydet_format* out) {
  *out = keydet_format{};
  if (!audio) return 0;
  uintptr_t format = audio + L::audio_format;
  out->channels = int(peek_u32(format + L::format_channels, 0) & 0xffff);
  out->frames = long(peek_u32(format + L::format_frames, 0));
  out->rate = int(peek_u32(format + L::format_rate, 0));
  // A rejected format still leaves the values read in out.
  if (out->channels < 1 || out->channels > 8 || out->rate < 4000 || out->rate > 192000 || out->frames < 1) return 0;
  // At 44,100 Hz the limit is 2,646,000 frames.
  return out->frames < 60L * out->rate ? out->frames : 60L * out->rate;
}
