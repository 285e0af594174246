// Device files a test places or takes away while the device runs, as a developer on the device
// would: a file appears whole (written beside it, then renamed), owned by root, mode 0600.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/stock/commands.h"
#include "sim/stock/project/save_screen.h"
#include "sim/stock/objects.h"
#include "sim/stock/project/project.h"

namespace {

// "put PATH [TEXT]": PATH holds TEXT and a line feed (nothing without TEXT).
int put_file(const char* args) {
  char path[1024];
  int used = 0;
  if (sscanf(args, "%1023s%n", path, &used) != 1) return 0;
  const char* text = args + used;
  while (*text == ' ') text++;
  char temp[1100];
  snprintf(temp, sizeof temp, "%s.put", path);
  unlink(temp);
  int fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  bool ok = fd >= 0;
  if (ok && *text) {
    size_t n = strlen(text);
    ok = write(fd, text, n) == ssize_t(n) && write(fd, "\n", 1) == 1;
  }
  if (fd >= 0) close(fd);
  if (ok) ok = rename(temp, path) == 0;
  if (!ok) {
    unlink(temp);
    printf("error: cannot put %s\n", path);
  }
  return 1;
}

int remove_file(const char* args) {
  std::string path = args;  // the rest of the line: a path may hold spaces
  while (!path.empty() && isspace(static_cast<unsigned char>(path.back()))) path.pop_back();
  if (path.empty()) return 0;
  if (unlink(path.c_str()) != 0 && rmdir(path.c_str()) != 0) printf("error: cannot remove %s\n", path.c_str());
  return 1;
}

}  // namespace

std::string card_folder() {
  const char* name = getenv("SIM_CARD");
  return std::string("/media/") + (name && *name ? name : "VAZSD");
}

namespace {

int autorun_questions;

// "autorun-asked": how many times the stock asked about the card's autorun.sh.
int autorun_asked(const char*) {
  printf("autorun-asked %d\n", autorun_questions);
  return 1;
}

// Copies the regular files of `from` (not its folders) onto the card.
bool copy_files(const char* from, const std::string& card) {
  DIR* d = opendir(from);
  if (!d) return false;
  bool ok = true;
  while (dirent* e = readdir(d)) {
    std::string src = std::string(from) + "/" + e->d_name, dst = card + "/" + e->d_name;
    struct stat st;
    if (e->d_name[0] == '.' || stat(src.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    FILE* in = fopen(src.c_str(), "rb");
    FILE* out = fopen(dst.c_str(), "wb");
    char buf[4096];
    for (size_t n; in && out && (n = fread(buf, 1, sizeof buf, in)) > 0;) ok &= fwrite(buf, 1, n, out) == n;
    ok &= in && out;
    if (in) fclose(in);
    if (out) fclose(out);
  }
  closedir(d);
  return ok;
}

// "card out": the SD card is pulled. "card in [FOLDER]": a card goes in, empty but for the stock
// folder and the files of the device folder FOLDER. "card ro" / "card rw": the card turns
// read-only (as a card with a fault does) or writable again.
int card(const char* args) {
  char what[8], from[512] = "";
  if (sscanf(args, "%7s %511s", what, from) < 1) return 0;
  std::string folder = card_folder();
  if (!strcmp(what, "out")) {
    if (umount2(folder.c_str(), MNT_DETACH) != 0) printf("error: cannot pull the card\n");
    return 1;
  }
  if (!strcmp(what, "ro") || !strcmp(what, "rw")) {
    unsigned long flags = MS_REMOUNT | (what[1] == 'o' ? MS_RDONLY : 0);
    if (mount(nullptr, folder.c_str(), nullptr, flags, nullptr) != 0) printf("error: card not remounted\n");
    else printf("card %s\n", what);
    return 1;
  }
  if (strcmp(what, "in")) return 0;
  if (mount("/dev/mmcblk1p1", folder.c_str(), "tmpfs", 0, nullptr) != 0 ||
      mkdir((folder + "/VAZ-Sample").c_str(), 0755) != 0 || (*from && !copy_files(from, folder)))
    printf("error: cannot put the card in\n");
  return 1;
}

// "card-full [KB]": the card becomes a small one with KB kilobytes left (0 without KB): remounted
// at what it holds plus a little, then filled by the file ".card-filler" and that file cut back.
int card_full(const char* args) {
  long room_kb = 0;
  sscanf(args, "%ld", &room_kb);
  std::string card = card_folder();
  struct statvfs vfs;
  if (statvfs(card.c_str(), &vfs) != 0) {
    printf("error: no card\n");
    return 1;
  }
  unsigned long used_kb = (vfs.f_blocks - vfs.f_bfree) * vfs.f_frsize / 1024;
  std::string size = "size=" + std::to_string(used_kb + 1024 + room_kb) + "k";
  if (mount(nullptr, card.c_str(), nullptr, MS_REMOUNT, size.c_str()) != 0) {
    printf("error: card not remounted\n");
    return 1;
  }
  std::string filler = card + "/.card-filler";
  int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  static char block[4096];
  off_t written = 0;
  for (ssize_t n; fd >= 0 && (n = write(fd, block, sizeof block)) > 0;) written += n;
  if (fd >= 0 && ftruncate(fd, written > room_kb * 1024 ? written - room_kb * 1024 : 0) != 0) written = -1;
  if (fd >= 0) close(fd);
  statvfs(card.c_str(), &vfs);
  printf("card-full %s free=%lu\n", card.c_str(), (unsigned long)(vfs.f_bavail * vfs.f_frsize / 1024));
  return 1;
}

// "card-room": the filler goes; the card keeps its small size.
int card_room(const char*) {
  std::string card = card_folder();
  if (unlink((card + "/.card-filler").c_str()) != 0) printf("error: no filler\n");
  else printf("card-room\n");
  return 1;
}

// "meminfo MIB": the kernel's memory figures say MIB MiB available: a file of the device's own,
// bound over /proc/meminfo once and rewritten in place, so a reader sees the new figures at once.
int meminfo(const char* args) {
  long mib;
  if (sscanf(args, "%ld", &mib) != 1 || mib < 0) return 0;
  static const char kFile[] = "/run/sim-meminfo";
  static bool bound;
  char text[256];
  int n = snprintf(text, sizeof text, "MemTotal:        4030000 kB\nMemFree:         %ld kB\nMemAvailable:    %ld kB\n",
                   mib << 10, mib << 10);
  int fd = open(kFile, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
  bool ok = fd >= 0 && write(fd, text, size_t(n)) == n;
  if (fd >= 0) close(fd);
  if (ok && !bound) bound = ok = mount(kFile, "/proc/meminfo", nullptr, MS_BIND, nullptr) == 0;
  printf(ok ? "meminfo %ld\n" : "error: meminfo %ld not bound\n", mib);
  return 1;
}

}  // namespace

// The stock asks whether to run the card's autorun.sh (its Question screen comes up).
STOCK void stock_ask_autorun(VazApplication* app) {
  asm volatile("" : : "r"(app) : "memory");
  autorun_questions++;
  trace_line("autorun-question\n");
  screen_set("QuestionScreen", 1);
}

void card_check_autorun() {
  if (access((card_folder() + "/autorun.sh").c_str(), F_OK) != 0) return;
  ui_run([](void*) { stock_ask_autorun(&stock_app()); }, nullptr);
}

const sim_command file_commands[] = {{"put", put_file},     {"remove", remove_file},  {"card", card},
                                     {"card-full", card_full}, {"card-room", card_room}, {"meminfo", meminfo},
                                     {"autorun-asked", autorun_asked}, {nullptr, nullptr}};
