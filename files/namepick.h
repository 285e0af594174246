// Free sample names: the stock's new-sample-name call, redirected at its edit sites, gives a name
// whose "%s.wav" is not already a file in the saved project's "_[ProjectData]" folder (other than
// the sample's own file), taking the next numbered name free both in the project and on disk.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/common.h"

// The stock's string record, as its new-name function returns it.
struct namepick_name {
  char* data;
  uint64_t size;
  char local[16];
};

struct namepick_stock {
  namepick_name (*new_name)(void* pool, const namepick_name* requested, void* sample);
  int (*name_number)(const namepick_name* name);
  void (*make)(namepick_name* out, const char* text);
  void (*free)(namepick_name* name);
  const char* (*project)();  // the current project file, or null
  // the sample's own file path into buf ("" none)
  void (*sample_file)(void* sample, char* buf, size_t size);
};
void namepick_use(const namepick_stock& stock);

BKN_EXPORT void namepick_init(uintptr_t base);
// The redirect handler: the stock's name, or the next one free on disk too.
namepick_name namepick_new_name(void* pool, const namepick_name* requested, void* sample);
// The project's sample folder for a project file: 1 with it in out.
int namepick_folder(const char* project, char* out, size_t size);
// The base of a numbered name: the name cut at the last place its number's text stands.
void namepick_base(const char* name, int number, char* out, size_t size);
