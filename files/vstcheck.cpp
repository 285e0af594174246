// The VST2 plugin placement check: a scan of the card on its own thread, a notice once per start.
#include "files/vstcheck.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/bklog.h"
#include "core/utf8.h"

namespace {

// Bounds the entries read from one folder, files and dot names included, so a huge folder can't
// hold up the scan.
constexpr int kWalkEntries = 256;
constexpr size_t kPathBytes = 1024;
constexpr char kPlugins[] = "VST2 Plugins";
constexpr int kNameChars = 63, kWholeChars = 26, kCutChars = 24;

vstcheck_stock stock{};
std::mutex scan_mutex;
// under scan_mutex
struct {
  vstcheck_found found{};
  bool scanned = false;
  // What the last walk was based on; -1 stands for a folder that could not be read.
  long long root_dev = -1, root_mtime = -1, plugins_mtime = -1;
} last;
// running spans a scan from its request to its end. finished stays set after the first scan, and
// shown once the dialog took the notice.
std::atomic<bool> running{false}, finished{false}, shown{false};

bool is_plugin_folder(const char* path) {
  char json[kPathBytes + 16];
  snprintf(json, sizeof json, "%s/plugin.json", path);
  struct stat st;
  return stat(json, &st) == 0 && S_ISREG(st.st_mode);
}

void misplaced(const char* name, int kind) {
  // Only the first find is described; later ones just raise the count.
  if (last.found.count++ == 0) {
    snprintf(last.found.first, sizeof last.found.first, "%.*s", int(utf8_prefix(name, kNameChars)), name);
    last.found.kind = kind;
  }
}

// Every plugin folder among the sub-folders of `path`, as of `kind`.
void plugins_in(const char* path, int kind) {
  // Carries `kind` into the lambda, which captures nothing so that it can convert to a plain
  // function pointer.
  static thread_local int plugin_kind;
  plugin_kind = kind;
  vstcheck_walk(path, [](const char* p, const char* name, void*) {
    if (is_plugin_folder(p)) misplaced(name, plugin_kind);
  }, nullptr);
}

void walk_card(const char* mount) {
  char plugins[kPathBytes];
  snprintf(plugins, sizeof plugins, "%s/%s", mount, kPlugins);
  // grouping folders inside VST2 Plugins: their plugin folders are one folder too deep
  vstcheck_walk(plugins, [](const char* path, const char*, void*) {
    // A plugin folder directly inside VST2 Plugins is in its place, so it is neither counted nor
    // searched.
    if (!is_plugin_folder(path)) plugins_in(path, 1);
  }, nullptr);
  vstcheck_walk(mount, [](const char* path, const char* name, void*) {
    if (!strcmp(name, kPlugins) || !strcmp(name, "VAZ-Sample") || !strcmp(name, "autorun")) return;
    // A plugin folder at the top of the card is counted itself, and its sub-folders are not
    // searched.
    if (is_plugin_folder(path)) {
      misplaced(name, 2);
      return;
    }
    vstcheck_walk(path, [](const char* sub, const char* sub_name, void*) {
      if (is_plugin_folder(sub)) misplaced(sub_name, 2);
      else if (!strcmp(sub_name, kPlugins)) plugins_in(sub, 2);
    }, nullptr);
  }, nullptr);
}

long ms_since(const timespec& t0) {
  timespec t1;
  clock_gettime(CLOCK_MONOTONIC, &t1);
  return long((t1.tv_sec - t0.tv_sec) * 1000 + (t1.tv_nsec - t0.tv_nsec) / 1000000);
}

}  // namespace

void vstcheck_use(const vstcheck_stock& s) { stock = s; }

void vstcheck_walk(const char* folder, void (*fn)(const char* path, const char* name, void* arg), void* arg) {
  DIR* d = opendir(folder);
  if (!d) return;
  int seen = 0;
  while (dirent* e = readdir(d)) {
    if (++seen > kWalkEntries) break;
    // This also skips "." and "..", which would lead back to the folder itself and its parent.
    if (e->d_name[0] == '.') continue;
    char path[kPathBytes];
    // A path cut short could name another folder, so the entry is passed over.
    if (snprintf(path, sizeof path, "%s/%s", folder, e->d_name) >= int(sizeof path)) continue;
    struct stat st;
    // stat follows links, so a link to a folder counts as a folder.
    if (stat(path, &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    fn(path, e->d_name, arg);
  }
  closedir(d);
}

void vstcheck_scan() {
  timespec t0;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  bool first = !finished.load();
  int count;
  {
    std::lock_guard g(scan_mutex);
    char mount[512];
    // Without a card the old result is dropped. Clearing `scanned` stops the notice and makes the
    // next scan walk the card even if its times match.
    if (!stock.sd_mount || !stock.sd_mount(mount, sizeof mount)) {
      last.scanned = false;
      last.found.count = 0;
    } else {
      struct stat root{}, plugins{};
      char path[kPathBytes];
      snprintf(path, sizeof path, "%s/%s", mount, kPlugins);
      bool root_ok = stat(mount, &root) == 0;
      long long plugins_mtime = stat(path, &plugins) == 0 ? (long long)plugins.st_mtime : -1;
      // The same device and the same times of both folders let the last result stand without a new
      // walk. A missing VST2 Plugins folder compares as -1, so its appearing or going away is
      // noticed.
      bool same = last.scanned && root_ok && (long long)root.st_dev == last.root_dev &&
                  (long long)root.st_mtime == last.root_mtime && plugins_mtime == last.plugins_mtime;
      if (!same) {
        // Carried over the reset, so it counts every walk since the start.
        int walks = last.found.walks + 1;
        last.found = vstcheck_found{};
        last.found.walks = walks;
        walk_card(mount);
        last.root_dev = root_ok ? (long long)root.st_dev : -1;
        last.root_mtime = root_ok ? (long long)root.st_mtime : -1;
        last.plugins_mtime = plugins_mtime;
        last.scanned = true;
        if (last.found.count)
          bkn_log("vstcheck: %d plugin(s) in the wrong folder, first \"%s\" (%s)\n", last.found.count, last.found.first,
                  last.found.kind == 1 ? "one folder too deep" : "not in VST2 Plugins");
      }
    }
    count = last.found.count;
  }
  if (first) bkn_log("vstcheck: first scan %ld ms, %d misplaced\n", ms_since(t0), count);
  // finished is set before running is cleared, so a new scan can't be requested before this one's
  // result is marked as ready.
  finished.store(true);
  running.store(false);
}

vstcheck_found vstcheck_result() {
  std::lock_guard g(scan_mutex);
  return last.found;
}

void vstcheck_notice_text(const vstcheck_found& r, const char** title, char lines[3][kVstcheckLine]) {
  constexpr size_t n = kVstcheckLine;
  if (r.count == 1) {
    *title = "PLUGIN NOT FOUND";
    if (utf8_chars(r.first) <= kWholeChars) {
      utf8_copy(lines[0], n, r.first);
    } else {
      // A 30-character name becomes at most 24 characters and two dots, no longer than the 26
      // allowed whole. n - 3 leaves room for the dots and the closing zero.
      size_t cut = utf8_cut(r.first, std::min(utf8_prefix(r.first, kCutChars), n - 3));
      snprintf(lines[0], n, "%.*s..", int(cut), r.first);
    }
    snprintf(lines[1], n, "%s", r.kind == 1 ? "is one folder too deep." : "is not in VST2 Plugins.");
    snprintf(lines[2], n, "Put it in VST2 Plugins.");
    return;
  }
  *title = "PLUGINS NOT FOUND";
  snprintf(lines[0], n, "%d plugins are in the", r.count);
  snprintf(lines[1], n, "wrong folder. Put them");
  snprintf(lines[2], n, "in VST2 Plugins.");
}

void vstcheck_notice() {
  if (shown.load()) return;
  vstcheck_found r{};
  bool have = false;
  // try_lock keeps the caller from waiting while a scan walks the card; this opening then goes
  // without a result.
  if (finished.load() && scan_mutex.try_lock()) {
    r = last.found;
    have = last.scanned;
    scan_mutex.unlock();
  }
  // Asks for a new scan unless one is running. `r` is already copied, so that scan serves a later
  // call. If it can't be started, running is cleared here, as vstcheck_scan won't get to do it.
  if (!running.exchange(true) && (!stock.start_scan || stock.start_scan() != 0)) running.store(false);
  if (!have || r.count < 1 || !stock.ask) return;
  const char* title;
  char lines[3][kVstcheckLine];
  vstcheck_notice_text(r, &title, lines);
  dialog_spec d = dialog_notice_spec(0, title, lines[0], lines[1], lines[2]);
  if (stock.ask(&d) != 0) return;  // another dialog is open: the next opening tries again
  // Set only once the dialog was accepted; from then on a call neither asks nor scans.
  shown.store(true);
  bkn_log("vstcheck: notice shown\n");
}
