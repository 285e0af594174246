#include "files/browsesort.h"

#include <strings.h>

#include <cstring>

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
