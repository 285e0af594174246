/*
 * Handles the files behind a pending recovery, where a marker in the snap folder refers by name to
 * a project in the user folder. recover_choose reduces the markers to one name, which then goes to
 * recover_delete or recover_unmark; deleting a project does not delete its marker. recover_keep
 * and recover_put_back bracket a load and share a recover_kept, whose size also records why there
 * are no bytes. Failed deletes are logged and the work goes on.
 */
#include "files/recover.h"

#include <dirent.h>
#include <sys/stat.h>
#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "core/bklog.h"
#include "core/safefile.h"

namespace {

constexpr char kPending[] = "pending-";
constexpr char kPrefix[] = "BKN-Recovery-";

void remove_logged(const char* path) {
  if (unlink(path) != 0 && errno != ENOENT) bkn_log("recover: cannot delete %s (errno %d)\n", path, errno);
}

bool project_exists(const recover_paths& p, const char* name) {
  char path[4400];
  snprintf(path, sizeof path, "%s/%s.xpj", p.user, name);
  return access(path, F_OK) == 0;
}

void marker_path(const recover_paths& p, const char* name, char* out, size_t size) {
  snprintf(out, size, "%s/%s%s", p.snap, kPending, name);
}

}  // namespace

int recover_name_ok(const char* name) {
  // The 63-byte limit lets a name fit the char[64] in recover_choose with its terminator.
  return !strncmp(name, kPrefix, sizeof kPrefix - 1) && strlen(name) <= 63 && !strchr(name, '/');
}

void recover_unmark(const recover_paths& p, const char* name) {
  char path[4400];
  marker_path(p, name, path, sizeof path);
  remove_logged(path);
}

int recover_choose(const recover_paths& p, char* name, size_t size) {
  DIR* d = opendir(p.snap);
  if (!d) return 0;
  char best[64] = "";
  while (dirent* e = readdir(d)) {
    // 21 is 8 bytes of "pending-" plus 13 of "BKN-Recovery-".
    if (strncmp(e->d_name, "pending-BKN-Recovery-", 21) != 0) continue;
    const char* rec = e->d_name + sizeof kPending - 1;
    if (!recover_name_ok(rec) || !project_exists(p, rec)) {
      char path[4400];
      snprintf(path, sizeof path, "%s/%s", p.snap, e->d_name);
      bkn_log("recover: marker %s has no project -- removed\n", e->d_name);
      remove_logged(path);
      continue;
    }
    // Newest means greatest in byte order: BKN-Recovery-0102 beats BKN-Recovery-0099. Names must
    // therefore sort by age.
    if (!best[0] || strcmp(rec, best) > 0) snprintf(best, sizeof best, "%s", rec);
  }
  // a second walk removes every other valid marker, however many there are
  rewinddir(d);
  while (dirent* e = readdir(d)) {
    if (strncmp(e->d_name, "pending-BKN-Recovery-", 21) != 0) continue;
    const char* rec = e->d_name + sizeof kPending - 1;
    if (strcmp(rec, best) != 0 && recover_name_ok(rec)) recover_unmark(p, rec);
  }
  closedir(d);
  if (!best[0] || strlen(best) >= size) return 0;
  memcpy(name, best, strlen(best) + 1);
  return 1;
}

void recover_delete(const recover_paths& p, const char* name) {
  char folder[4400], file[4400];
  snprintf(folder, sizeof folder, "%s/%s_[ProjectData]", p.user, name);
  snprintf(file, sizeof file, "%s/%s.xpj", p.user, name);
  if (DIR* d = opendir(folder)) {
    while (dirent* e = readdir(d)) {
      if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
      // Flag 0 does not remove directories, so a sub-folder stays and the rmdir below fails and is
      // logged.
      if (unlinkat(dirfd(d), e->d_name, 0) != 0) bkn_log("recover: cannot delete %s/%s (errno %d)\n", folder, e->d_name, errno);
    }
    closedir(d);
  }
  if (rmdir(folder) != 0 && errno != ENOENT) bkn_log("recover: cannot delete %s (errno %d)\n", folder, errno);
  if (unlink(file) != 0) bkn_log("recover: cannot delete %s (errno %d)\n", file, errno);
  bkn_log("recover: %s deleted\n", name);
}

void recover_keep(const char* path, recover_kept* k) {
  struct stat st;
  k->mode = stat(path, &st) == 0 ? unsigned(st.st_mode & 07777) : 0644;
  long n = safefile_read(path, k->bytes, sizeof k->bytes - 1);
  if (n >= 0) {
    k->size = n;
    return;
  }
  // Depends on errno as safefile_read left it, so no other call may come between.
  k->size = errno == ENOENT ? -1 : -2;
  if (k->size == -2) bkn_log("recover: cannot read %s -- Save offers the recovery name\n", path);
}

void recover_put_back(const char* path, const recover_kept* k) {
  // The file was absent before the load, so restoring that state means deleting it.
  if (k->size == -1) {
    remove_logged(path);
    return;
  }
  if (k->size < 0) return;
  auto fill = [](FILE* f, void* ctx) {
    auto* kept = static_cast<const recover_kept*>(ctx);
    // A short write reports failure; a kept size of 0 passes as 0 == 0 and restores an empty file.
    return fwrite(kept->bytes, 1, size_t(kept->size), f) == size_t(kept->size);
  };
  if (safefile_replace(path, k->mode, fill, const_cast<recover_kept*>(k)) != 0)
    bkn_log("recover: cannot write %s (errno %d)\n", path, errno);
}
