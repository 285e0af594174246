// The stock's output-buffer resize over a set in the stock layout, and the stock calls that make
// the seven bus programs, for tests of the submix hooks.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/builds/layout.h"
#include "core/fields.h"
#include "mixer/submix/submix.h"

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

// The bus programs' making: allocation, name strings (kept until bus_fakes_clear, as a program
// keeps its name), the program constructor (its type, name and a route to Out, the master) and
// the attach. Every name given to the constructor and every bus attached is noted.
struct bus_fakes {
  std::vector<std::string> names;
  std::vector<void*> attached;
  std::vector<char*> strings;
};
inline bus_fakes made_buses;
constexpr uintptr_t kBusClassWords[9] = {0x5b5b, 1, 2, 3, 4, 5, 6, 7, 8};

inline void* fake_new(size_t n) { return calloc(1, n); }
inline void fake_delete(void* p, size_t) { free(p); }
inline void fake_string_make(void* s, const char* text) {
  namespace L = stock_layout;
  made_buses.strings.push_back(strdup(text));
  field_put<char*>(s, L::string_data, made_buses.strings.back());
  field_put<uint64_t>(s, L::string_size, strlen(text));
}
inline void fake_string_free(void*) {}
inline void* fake_master_ctor(void* memory, void*, uint32_t type, uint32_t, const void* name) {
  namespace L = stock_layout;
  const char* text = field_get<const char*>(name, L::string_data);
  made_buses.names.push_back(text ? text : "");
  field_put<uint32_t>(memory, L::program_type, type);
  memcpy(static_cast<char*>(memory) + L::program_name, name, 16);
  field_put<int32_t>(memory, L::program_strip + L::strip_route + L::route_type, 2);
  return memory;
}
inline void fake_attach(void*, void* bus) { made_buses.attached.push_back(bus); }

inline void bus_stock(submix_stock& stock) {
  namespace L = stock_layout;
  stock.op_new = fake_new;
  stock.op_delete = fake_delete;
  stock.string_make = fake_string_make;
  stock.string_free = fake_string_free;
  stock.master_ctor = fake_master_ctor;
  stock.attach_bus = fake_attach;
  stock.submix_class_words = kBusClassWords;
  stock.master_size = L::stand_in.master_program_size;
  stock.program_inserts = L::stand_in.program_inserts;
  stock.mixer_create = [](void*, const void*) {};
}

inline void bus_fakes_clear() {
  for (char* t : made_buses.strings) free(t);
  made_buses = {};
}
