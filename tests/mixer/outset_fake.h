// The stock's output-buffer resize over a set in the stock layout, for tests of the submix hooks.
#pragma once
#include <cstdint>

#include "core/builds/layout.h"
#include "core/fields.h"

inline void fake_resize(void* set, int frames) {
  namespace L = stock_layout;
  char* array = field_get<char*>(set, L::outset_array);
  for (uint32_t k = 0; k < field_get<uint32_t>(set, L::outset_count); k++) {
    char* r = array + k * L::outbuf_size;
    uint32_t ch = field_get<uint32_t>(r, L::outbuf_channels);
    delete[] field_get<float*>(r, L::outbuf_storage);
    delete[] field_get<float**>(r, L::outbuf_pointers);
    auto* storage = new float[ch * size_t(frames)]();
    auto** pointers = new float*[ch];
    for (uint32_t c = 0; c < ch; c++) pointers[c] = storage + c * size_t(frames);
    field_put(r, L::outbuf_storage, storage);
    field_put(r, L::outbuf_pointers, pointers);
    field_put<uint32_t>(r, L::outbuf_frames, uint32_t(frames));
  }
}
