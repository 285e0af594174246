// Files for the loads: numbered copies into the project's data folder, the WAV names of a
// ".vazsample" folder with their pads, and Load Kit requests read off a path.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/bklog.h"
#include "core/safefile.h"
#include "core/utf8.h"
#include "tracks/newtrack/newtrack.h"

namespace {

constexpr int kPathMax = 1024;
char copy_block[65536];  // UI thread only

bool ends_with_nocase(const char* s, size_t len, const char* tail) {
  size_t n = strlen(tail);
  return len >= n && strcasecmp(s + len - n, tail) == 0;
}

int create_new(const char* path) { return open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644); }

// The destination, created: name itself, else name001.ext to name999.ext (a name without "."
// gets the number at its end). -1 when none could be made.
int create_numbered(const char* folder, const char* name, char* dest) {
  if (snprintf(dest, kPathMax, "%s/%s", folder, name) >= kPathMax) {
    bkn_log("newtrack: Load Kit: path too long for '%s'\n", name);
    return -1;
  }
  int fd = create_new(dest);
  const char* dot = strrchr(name, '.');
  int stem = dot ? int(dot - name) : int(strlen(name));
  for (int n = 1; fd < 0 && errno == EEXIST && n <= 999; n++) {
    if (snprintf(dest, kPathMax, "%s/%.*s%03d%s", folder, stem, name, n, dot ? dot : "") >= kPathMax) return -1;
    fd = create_new(dest);
  }
  return fd;
}

// All of src into dst: no read error, every block written whole, as many bytes as expected.
bool copy_all(int src, int dst, off_t expected) {
  off_t total = 0;
  for (;;) {
    ssize_t got = read(src, copy_block, sizeof copy_block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return total == expected;
    if (write(dst, copy_block, size_t(got)) != got) return false;
    total += got;
  }
}

bool pad_taken(const uint64_t taken[2], int pad) { return taken[pad >> 6] >> (pad & 63) & 1; }
void take_pad(uint64_t taken[2], int pad) { taken[pad >> 6] |= uint64_t(1) << (pad & 63); }

// Into the names kept in byte order, at most 128 (the lowest).
void insert_sorted(newtrack_scan* scan, const char* name) {
  int n = scan->count;
  if (n == 128 && strcmp(name, scan->name[127]) >= 0) return;
  int at = n < 128 ? n : 127;
  while (at > 0 && strcmp(name, scan->name[at - 1]) < 0) {
    memcpy(scan->name[at], scan->name[at - 1], sizeof scan->name[0]);
    at--;
  }
  snprintf(scan->name[at], sizeof scan->name[0], "%s", name);
  if (n < 128) scan->count++;
}

}  // namespace

int newtrack_copy_file(const char* src, const char* folder, const char* name, char* dest) {
  int in = safefile_open(src, O_RDONLY, 0);
  if (in < 0) return -1;
  struct stat st;
  int out = fstat(in, &st) == 0 ? create_numbered(folder, name, dest) : -1;
  if (out < 0) {
    close(in);
    return -1;
  }
  bool ok = copy_all(in, out, st.st_size);
  ok = close(out) == 0 && ok;
  close(in);
  if (!ok) unlink(dest);
  return ok ? 0 : -1;
}

int newtrack_scan_folder(const char* folder, newtrack_scan* scan, newtrack_pad_lookup lookup) {
  memset(scan, 0, sizeof *scan);
  DIR* dir = opendir(folder);
  if (!dir) return 0;
  while (const dirent* e = readdir(dir)) {
    size_t n = strlen(e->d_name);
    if (e->d_name[0] == '.' || n < 5 || n > 255 || !ends_with_nocase(e->d_name, n, ".wav")) continue;
    // a name cut to fit its slot would load another file, or none
    if (n >= sizeof scan->name[0]) {
      bkn_log("newtrack: Load Kit: '%s' is longer than %zu characters -- skipped\n", e->d_name, sizeof scan->name[0] - 1);
      continue;
    }
    insert_sorted(scan, e->d_name);
  }
  closedir(dir);
  for (int i = 0; i < scan->count; i++) {
    size_t n = strlen(scan->name[i]) - 4;
    int pad = n >= 3 ? lookup(scan->name[i] + n - 3) : -1;
    scan->pad[i] = pad >= 0 && pad < 128 && !pad_taken(scan->taken, pad) ? pad : -1;
    if (scan->pad[i] >= 0) take_pad(scan->taken, pad);
  }
  int free_pad = 0;
  for (int i = 0; i < scan->count; i++) {
    if (scan->pad[i] >= 0) continue;
    while (free_pad < 128 && pad_taken(scan->taken, free_pad)) free_pad++;
    if (free_pad == 128) break;
    scan->pad[i] = free_pad;
    take_pad(scan->taken, free_pad);
  }
  return scan->count;
}

bool newtrack_kit_request_of(const char* path, int allow_vazsample, newtrack_kit_request* req) {
  size_t len = strlen(path);
  bool program = len > 4 && (ends_with_nocase(path, len, ".xpm") || ends_with_nocase(path, len, ".xtd"));
  bool folder = !program && allow_vazsample && len > 10 && ends_with_nocase(path, len, ".vazsample");
  const char* slash = strrchr(path, '/');
  if ((!program && !folder) || !slash || slash == path || len >= sizeof req->folder || slash[1] == '.') return false;
  size_t dir = size_t(slash - path);
  snprintf(req->folder, sizeof req->folder, "%.*s", int(dir), path);
  const char* file = slash + 1;
  size_t stem = strlen(file) - (program ? 4 : 10);
  size_t keep = utf8_cut(file, stem < sizeof req->kit ? stem : sizeof req->kit - 1);
  snprintf(req->kit, sizeof req->kit, "%.*s", int(keep), file);
  snprintf(req->program, sizeof req->program, "%s", program ? path : "");
  return true;
}
