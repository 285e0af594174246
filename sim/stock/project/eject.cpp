// The stock's eject of the SD card: it unmounts the card through the plain `umount` call with the
// mount point as the mount table writes it (a space as "\040"), and then, as the stock does,
// leaves its VAZ-Sample, Samples and Projects folders on the bare mount point.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "sim/libc/umount_sim.h"
#include "sim/stock/commands.h"
#include "sim/stock/stock.h"

namespace {

// The card's mount point as /proc/mounts writes it, and as a path.
bool card_mount(std::string* escaped, std::string* path) {
  FILE* f = fopen("/proc/self/mounts", "r");
  if (!f) return false;
  char source[512], point[512];
  bool found = false;
  while (!found && fscanf(f, "%511s %511s %*[^\n]", source, point) == 2) found = !strcmp(source, "/dev/mmcblk1p1");
  fclose(f);
  if (!found) return false;
  *escaped = point;
  path->clear();
  for (const char* p = point; *p; p++) {
    if (p[0] == '\\' && p[1] && p[2] && p[3]) {
      *path += char((p[1] - '0') << 6 | (p[2] - '0') << 3 | (p[3] - '0'));
      p += 3;
    } else {
      *path += *p;
    }
  }
  return true;
}

int busy_fd = -1;  // a file of the card the stock holds open

// Each unmount that reached the C library, for `trace`: "umount PATH -> R errno=E".
void trace_umount(const char* path, int result, int error) {
  char line[600];
  snprintf(line, sizeof line, "umount %s -> %d errno=%d\n", path, result, error);
  trace_line(line);
}

[[maybe_unused]] const bool watching = (sim_umount_watch = trace_umount, true);

}  // namespace

STOCK int stock_eject(void*) {
  std::string escaped, path;
  if (!card_mount(&escaped, &path)) {
    errno = ENOENT;
    return -1;
  }
  int r = umount(escaped.c_str());
  int err = errno;
  if (r == 0)
    for (const char* folder : {"/VAZ-Sample", "/VAZ-Sample/Samples", "/VAZ-Sample/Projects"})
      mkdir((path + folder).c_str(), 0755);
  errno = err;
  return r;
}

namespace {

// "eject": the user ejects the SD card: "eject R errno=E" (E 0 after a success).
int eject_command(const char*) {
  static int r, err;
  ui_run([](void*) {
    errno = 0;
    r = stock_eject(nullptr);
    err = r == 0 ? 0 : errno;
  }, nullptr);
  printf("eject %d errno=%d\n", r, err);
  return 1;
}

// "card-busy on|off": the stock holds a file on the card open, or closes it.
int card_busy(const char* args) {
  int on;
  if (!parse_on_off(args, &on)) return 0;
  std::string escaped, path;
  if (on && busy_fd < 0 && card_mount(&escaped, &path))
    busy_fd = open((path + "/VAZ-Sample/.busy").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (!on && busy_fd >= 0) {
    close(busy_fd);
    busy_fd = -1;
  }
  printf("card-busy %s fd=%d\n", on ? "on" : "off", busy_fd);
  return 1;
}

// "ls PATH": the folder's entries but "." and "..", sorted: "ls PATH: NAME ..." ("ls PATH: -" when
// it cannot be opened); PATH is the rest of the line.
int ls_command(const char* args) {
  std::set<std::string> names;
  DIR* d = opendir(args);
  if (d) {
    while (dirent* e = readdir(d))
      if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.insert(e->d_name);
    closedir(d);
  }
  std::string line = std::string("ls ") + args + ":";
  if (!d) line += " -";
  for (const std::string& n : names) line += " " + n;
  printf("%s\n", line.c_str());
  return 1;
}

}  // namespace

const sim_command eject_commands[] = {{"eject", eject_command}, {"card-busy", card_busy}, {"ls", ls_command}, {nullptr, nullptr}};
