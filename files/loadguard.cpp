/*
 * Weighs a kit or project load against the free memory and answers load or refuse, and looks after
 * the marker file and two folders that surround a project load. loadguard_check drives the first
 * part: it takes the file's JSON size, the free memory and the current project's size, turns them
 * into a need and compares. The environment set by loadguard_use supplies the last two figures and
 * the notice; without one, free memory comes from /proc/meminfo and the current project counts as
 * 0. The marker functions share snap_root, and the kit helpers work on their arguments alone.
 */
#include "files/loadguard.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/peek.h"
#include "core/safefile.h"

// The two Filter texts for projects and samples are compared character for character with the
// stock's own before the Wide ones replace them, so a changed order or separator would leave the
// browser unwidened.
const char kLoadguardProjectFilter[] = "*.xpj;*.vazsample";
const char kLoadguardProjectWide[] = "*.xpj;*.vazsample;*.xpm;*.xtd";
const char kLoadguardSampleFilter[] = "*.aif;*.aiff;*.wav;*.snd;*.s1s;*.s3s;*.mp3;*.flac;*.ogg";
const char kLoadguardSampleWide[] = "*.aif;*.aiff;*.wav;*.snd;*.s1s;*.s3s;*.mp3;*.flac;*.ogg;*.xpm;*.xtd;*.vazsample";
const char kLoadguardKitsFilter[] = "*.xpm;*.xtd;*.vazsample";

namespace L = stock_layout;

namespace {

// Only the pointer is kept, so the table must outlive its use. The release store and acquire load
// let a thread that sees the pointer also see the filled table.
std::atomic<const loadguard_env*> env_table{nullptr};
char snap_root[256] = "/data/bkn-snap";

// min_len is one more than the tail's length in each call, so a bare ".xpm" (4 characters) fails
// and "a.xpm" (5) passes.
bool ends_with(const char* path, const char* tail, size_t min_len) {
  size_t n = strlen(path), t = strlen(tail);
  return n >= min_len && n >= t && strcasecmp(path + n - t, tail) == 0;
}

void snap_path(char* out, size_t size, const char* name) { snprintf(out, size, "%s/%s", snap_root, name); }

}  // namespace

long loadguard_mib_of(const char* text) {
  const char* line = strstr(text, "MemAvailable:");
  // The label must open the text or follow a newline, so a longer label ending the same way is not
  // taken. "MemAvailable: 2048 kB" gives 2048 >> 10 = 2.
  if (!line || (line != text && line[-1] != '\n')) return -1;
  char* end;
  long long kb = strtoll(line + strlen("MemAvailable:"), &end, 10);
  return end == line + strlen("MemAvailable:") || kb < 0 ? -1 : long(kb >> 10);
}

long loadguard_avail_mib() {
  int fd = open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[4096];
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return -1;
  text[n] = 0;
  return loadguard_mib_of(text);
}

long loadguard_json_mib(const char* path) {
  if (!path) return -1;
  int fd = safefile_open(path, O_RDONLY, 0);
  if (fd < 0) return -1;
  long result = -1;
  unsigned char head[2] = {}, tail[4];
  struct stat st;
  if (fstat(fd, &st) == 0 && st.st_size >= 0) {
    uint64_t size = uint64_t(st.st_size);
    ssize_t got = pread(fd, head, 2, 0);
    if (got >= 0) {
      // A gzip member is at least 18 bytes, a 10-byte header and an 8-byte trailer whose last four
      // bytes hold the unpacked length, low byte first. Bytes 00 00 50 00 make 0x500000, so 5 MiB.
      // A shorter file or one without the gzip mark counts with its own size, and an empty one
      // gives 0.
      if (got == 2 && head[0] == 0x1f && head[1] == 0x8b && size >= 18) {
        if (pread(fd, tail, 4, off_t(size - 4)) == 4)
          result = long((uint32_t(tail[0]) | uint32_t(tail[1]) << 8 | uint32_t(tail[2]) << 16 | uint32_t(tail[3]) << 24) >> 20);
      } else {
        result = long(size >> 20);
      }
    }
  }
  close(fd);
  return result;
}

int64_t loadguard_need_mib(int64_t json, int64_t current) {
  // In tenths to stay in integers: 5.6 times the new file less 4 times the current one, but at
  // least the new file, plus 150. With json 100 and current 50 that is 360 + 150 = 510; with
  // current 200 the difference is -240, so the floor gives 100 + 150 = 250.
  return std::max(json, (56 * json - 40 * current) / 10) + 150;
}

int loadguard_empty_folder(const char* folder) {
  int fd = open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  // fdopendir takes over the descriptor it is given and closedir closes it, so the walk gets a
  // duplicate and fd stays open for unlinkat. If fdopendir fails, the duplicate is still ours to
  // close.
  int walk = dup(fd);
  DIR* dir = walk >= 0 ? fdopendir(walk) : nullptr;
  if (!dir) {
    if (walk >= 0) close(walk);
    close(fd);
    return -1;
  }
  int count = 0;
  while (dirent* e = readdir(dir)) {
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
    // Without AT_REMOVEDIR a sub-folder cannot be unlinked, so it stays and is not counted.
    if (unlinkat(fd, e->d_name, 0) == 0) count++;
  }
  closedir(dir);
  close(fd);
  return count;
}

int loadguard_is_kit(const char* path, int vazsample) {
  if (!path) return 0;
  return ends_with(path, ".xpm", 5) || ends_with(path, ".xtd", 5) || (vazsample && ends_with(path, ".vazsample", 11));
}

int loadguard_preview(const char* kit, char* out, size_t size) {
  if (!kit || !loadguard_is_kit(kit, 0)) return 0;
  const char* slash = strrchr(kit, '/');
  if (!slash) return 0;
  static const char* const kExtensions[] = {"wav", "mp3", "flac", "aif", "aiff", "ogg"};
  char candidate[4096];
  for (const char* ext : kExtensions) {
    // The kit's own extension is kept: "/k/A.xpm" is looked up as "/k/[Previews]/A.xpm.wav", then
    // with the other extensions in table order.
    int n = snprintf(candidate, sizeof candidate, "%.*s/[Previews]/%s.%s", int(slash - kit), kit, slash + 1, ext);
    struct stat st;
    if (n < 0 || size_t(n) >= sizeof candidate || stat(candidate, &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // A preview found but too long for the caller's buffer ends the search; out is left untouched.
    if (size_t(n) >= size) return 0;
    memcpy(out, candidate, size_t(n) + 1);
    return 1;
  }
  return 0;
}

int loadguard_draw_kit_icon(uint8_t* px, int width, int height, int bpp, long stride) {
  // The stride test also turns down negative strides, and the smallest size, 12 by 11, still
  // leaves the squares inside the one-pixel border.
  if (!px || width < 12 || height < 11 || bpp < 1 || bpp > 4 || stride < long(width) * bpp) return 0;
  auto at = [&](int x, int y) { return px + long(y) * stride + long(x) * bpp; };
  uint8_t bg[4], ink[4];
  memcpy(bg, at(1, 1), size_t(bpp));
  bool found = false;
  // The pixel at (1,1) is the background, and the first differing one inside the border becomes
  // the ink. If there is none the function gives up before it has written a pixel.
  for (int y = 1; y <= height - 2 && !found; y++)
    for (int x = 1; x <= width - 2; x++)
      if (memcmp(at(x, y), bg, size_t(bpp)) != 0) {
        memcpy(ink, at(x, y), size_t(bpp));
        found = true;
        break;
      }
  if (!found) return 0;
  for (int y = 1; y <= height - 2; y++)
    for (int x = 1; x <= width - 2; x++) memcpy(at(x, y), bg, size_t(bpp));
  // Four 3x3 squares with gaps of 2 fill a centred 8x8 block. At 20 by 16, t is 6 and m is 4:
  // columns 6-8 and 11-13, rows 4-6 and 9-11.
  int t = (width - 8) / 2, m = (height - 8) / 2;
  for (int sy : {m, m + 5})
    for (int sx : {t, t + 5})
      for (int y = sy; y < sy + 3; y++)
        for (int x = sx; x < sx + 3; x++) memcpy(at(x, y), ink, size_t(bpp));
  return 1;
}

int loadguard_kit_rows(uintptr_t begin, uintptr_t end, uintptr_t stock_icon, void (*give)(uintptr_t, void*), void* ctx) {
  constexpr uintptr_t kMaxRows = 65536;
  if (!begin || end < begin || (end - begin) % L::row_size || (end - begin) / L::row_size > kMaxRows || !stock_icon)
    return 0;
  int given = 0;
  for (uintptr_t row = begin; row < end; row += L::row_size) {
    if (peek_ptr(row + L::row_icons) != stock_icon) continue;
    char name[512];
    // A name that does not fit the buffer is skipped, since its ending could not be judged.
    if (peek_string(row + L::row_name, name, sizeof name) >= sizeof name || !loadguard_is_kit(name, 1)) continue;
    give(row + L::row_icons, ctx);
    given++;
  }
  return given;
}

int loadguard_icon_layout_ok(int width, int height, int bpp) { return width > 0 && height > 0 && bpp >= 1 && bpp <= 4; }

const char* loadguard_filter_text(int value) {
  switch (value) {
    case 0: return kLoadguardSampleWide;
    case 1: return kLoadguardSampleFilter;
    case 2: return kLoadguardKitsFilter;
    default: return nullptr;
  }
}

void loadguard_use(const loadguard_env* env) { env_table.store(env, std::memory_order_release); }

int loadguard_check(const char* path, int kit) {
  const loadguard_env* env = env_table.load(std::memory_order_acquire);
  int64_t json = path ? loadguard_json_mib(path) : -1;
  int64_t free_mib = env && env->avail_mib ? env->avail_mib() : loadguard_avail_mib();
  int64_t current = 0;
  if (!kit) {
    const char* temp = env && env->current_project ? env->current_project() : nullptr;
    // A current project that cannot be read counts as 0, which raises the need rather than
    // lowering it.
    current = std::max<int64_t>(temp ? loadguard_json_mib(temp) : 0, 0);
  }
  const char* word = kit ? "kit" : "project";
  int64_t need = loadguard_need_mib(json, current);
  // An unknown file size or free memory lets the load go on; a refusal needs both figures. Free
  // memory equal to the need is enough.
  if (json < 0 || free_mib < 0 || free_mib >= need) {
    bkn_log("loadguard: %s '%s' json %ld MiB, current %ld MiB, need %ld MiB, free %ld MiB: load\n", word,
            path ? path : "?", long(json), long(current), long(need), long(free_mib));
    return 1;
  }
  bkn_log("loadguard: refused %s '%s' json %ld MiB, current %ld MiB, need %ld MiB, free %ld MiB\n", word,
          path ? path : "?", long(json), long(current), long(need), long(free_mib));
  // A notice that could not be shown changes only the log; the load stays refused.
  if (env && env->notice && env->notice() < 0) bkn_log("loadguard: notice not shown (another dialog is open)\n");
  return 0;
}

void loadguard_set_snap_root(const char* root) { snprintf(snap_root, sizeof snap_root, "%s", root); }

int loadguard_mark_loading() {
  char marker[300], live[300], xpj[300];
  snap_path(marker, sizeof marker, "loading");
  int fd = safefile_open(marker, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    // ENOENT, as when the marker's folder does not exist, passes silently. In every failure the
    // function returns before the folders are emptied, so they are cleared only once the marker
    // stands.
    if (errno != ENOENT) bkn_log("loadguard: cannot write %s (errno %d): safety net keeps the old project\n", marker, errno);
    return 0;
  }
  close(fd);
  snap_path(live, sizeof live, "live");
  snap_path(xpj, sizeof xpj, "xpj");
  int links = std::max(loadguard_empty_folder(live), 0), xpjs = std::max(loadguard_empty_folder(xpj), 0);
  bkn_log("loadguard: safety net lets go of the old project (%d links, %d xpj)\n", links, xpjs);
  return 1;
}

int loadguard_unmark() {
  char marker[300];
  snap_path(marker, sizeof marker, "loading");
  // The unlink itself tells whether the marker was there, so of two callers in a row only the
  // first gets 1.
  return unlink(marker) == 0;
}
