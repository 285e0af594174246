/*
 * Two tests on path text that accept null and do not look at the disk: one needs "autorun"
 * directly under a drive, the other checks the last component's ending.
 */
#include "files/hideauto.h"

#include <strings.h>

#include <cstring>

int hideauto_is_autorun(const char* path) {
  if (!path || strncmp(path, "/media/", 7) != 0) return 0;
  const char* drive = path + 7;
  const char* slash = strchr(drive, '/');
  return slash && slash > drive && !strcasecmp(slash + 1, "autorun");
}

int hideauto_is_kit_folder(const char* path) {
  if (!path) return 0;
  const char* slash = strrchr(path, '/');
  const char* name = slash ? slash + 1 : path;
  static const char kTail[] = "_[ProgramData]";
  size_t n = strlen(name), t = sizeof kTail - 1;
  return n > t && !strcasecmp(name + n - t, kTail);
}
