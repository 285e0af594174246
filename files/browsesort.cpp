#include "files/browsesort.h"

#include <strings.h>

#include <cstring>

#include "core/builds/layout.h"
#include "core/peek.h"

namespace L = stock_layout;

const char* browsesort_extension(const char* path) {
  const char* slash = strrchr(path, '/');
  const char* name = slash ? slash + 1 : path;
  const char* dot = strrchr(name, '.');
  return dot && dot != name ? dot + 1 : "";
}

int browsesort_order(int order, const browsesort_entry& a, const browsesort_entry& b) {
  if ((a.folder != 0) != (b.folder != 0)) return a.folder ? -1 : 1;
  if (order == 2) {
    int c = strcasecmp(browsesort_extension(a.path), browsesort_extension(b.path));
    if (c) return c < 0 ? -1 : 1;
  }
  if (order == 1 && a.date != b.date) return a.date > b.date ? -1 : 1;
  return 0;
}

const char* browsesort_order_name(int order) {
  static const char* const kNames[] = {"Sort: Name", "Sort: Date", "Sort: Type"};
  return order >= 0 && order < 3 ? kNames[order] : kNames[0];
}

int browsesort_compare_entries(int order, uintptr_t a, uintptr_t b) {
  constexpr size_t kRecord = L::entry_date + 8, kName = 512;
  alignas(8) unsigned char rec[2][kRecord];
  peek_range ranges[2] = {{rec[0], a, kRecord}, {rec[1], b, kRecord}};
  unsigned char ok[2] = {};
  peek_ranges(ranges, 2, ok);
  for (int i = 0; i < 2; i++)
    if (!ok[i]) memset(rec[i], 0, kRecord);
  char names[2][kName];
  names[0][0] = names[1][0] = 0;
  if (order == 2) {
    peek_range texts[2];
    int n = 0;
    for (int i = 0; i < 2; i++) {
      uint64_t data, size;
      memcpy(&data, rec[i] + L::entry_name + L::string_data, 8);
      memcpy(&size, rec[i] + L::entry_name + L::string_size, 8);
      // a name cut to the buffer keeps no true extension: none
      if (data && size && size < kName) {
        names[i][size] = 0;
        texts[n++] = {names[i], uintptr_t(data), size_t(size)};
      }
    }
    unsigned char got[2] = {};
    peek_ranges(texts, n, got);
    for (int j = 0; j < n; j++)
      if (!got[j]) static_cast<char*>(texts[j].dst)[0] = 0;
  }
  browsesort_entry ea{rec[0][L::entry_folder], names[0], 0}, eb{rec[1][L::entry_folder], names[1], 0};
  memcpy(&ea.date, rec[0] + L::entry_date, 8);
  memcpy(&eb.date, rec[1] + L::entry_date, 8);
  return browsesort_order(order, ea, eb);
}
