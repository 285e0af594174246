// A runtime library that serves no API table for the version asked, as an older one does.
#include "stemcut/ort_api.h"

namespace {
const ort_api* no_table(uint32_t) { return nullptr; }
const char* version() { return "1.0.0"; }
const ort_api_base base = {no_table, version};
}  // namespace

extern "C" __attribute__((visibility("default"))) const ort_api_base* OrtGetApiBase() { return &base; }
