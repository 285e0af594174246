/*
 * Finds where the SD card is mounted and runs a folder picker that lists the subfolders of one
 * folder at a time and draws them 320 pixels wide. The mount parser feeds fpick_sd_mount, on which
 * fpick_sd and card_default build. Opening, entering, going up and switching drive reach a new
 * folder through fpick_list, which refills path, names, selection and count together. Presses
 * arrive through fpick_note and fpick_turn, which touch only the atomics; the owner then passes
 * the action to fpick_run and draws with fpick_draw. fpick_sd and fpick_root answer in per-thread
 * buffers, so text needed across another call is copied first.
 */
#include "core/setscreen/fpick.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/bklog.h"
#include "core/setscreen/setdraw.h"

namespace {

constexpr const char* kInternal = "/data/UserContent";
constexpr const char* kMedia = "/media/";
constexpr size_t kMediaLen = 7;
constexpr const char* kSdDevice = "/dev/mmcblk1";
constexpr const char* kSdFolder = "/VAZ-Sample";
constexpr int kWidth = 320;
constexpr int kRows = 6, kRowHeight = 26, kFirstRow = 42;

thread_local char sd_text[kFpickPathSize];
thread_local char root_text[kFpickPathSize];

// One field of a /proc/mounts line, with the kernel's octal escapes ("\040" for a space)
// decoded; false when it does not fit.
bool mount_field(const char*& s, char* out, size_t size) {
  while (*s == ' ' || *s == '\t') s++;
  size_t n = 0;
  while (*s && *s != ' ' && *s != '\t' && *s != '\n') {
    char c = *s++;
    // The digits are tested left to right, so a backslash near the end of the text stops at the
    // terminator and is kept as it stands. The first digit is at most 3, which keeps the value
    // within a byte: "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a space.
    if (c == '\\' && s[0] >= '0' && s[0] <= '3' && s[1] >= '0' && s[1] <= '7' && s[2] >= '0' && s[2] <= '7') {
      c = char((s[0] - '0') * 64 + (s[1] - '0') * 8 + (s[2] - '0'));
      s += 3;
    }
    // One byte stays reserved for the terminator, so a field of size - 1 characters still fits.
    if (n + 1 >= size) return false;
    out[n++] = c;
  }
  out[n] = 0;
  return n > 0;
}

// The SD slot's device or one of its partitions: "/dev/mmcblk1" and "/dev/mmcblk1p1", never
// "/dev/mmcblk10".
bool sd_device(const char* dev) {
  size_t n = strlen(kSdDevice);
  return !strncmp(dev, kSdDevice, n) && !isdigit(static_cast<unsigned char>(dev[n]));
}

// 1 when the line mounts the card; its mount point goes to buffer.
int mount_line(const char* line, char* buffer, size_t size) {
  char dev[256], dir[kFpickPathSize];
  const char* s = line;
  if (!mount_field(s, dev, sizeof dev) || !sd_device(dev)) return 0;
  if (!mount_field(s, dir, sizeof dir) || strncmp(dir, kMedia, kMediaLen) != 0) return 0;
  // A mount point too long for the caller counts as no match, and the search goes on with the next
  // line.
  if (strlen(dir) >= size) return 0;
  strcpy(buffer, dir);
  return 1;
}

// Cuts text that is too long and still terminates it, so the fixed-size fields hold valid strings.
void copy_text(char* dst, size_t size, const char* src) { snprintf(dst, size, "%s", src); }

bool is_dir(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// "/media/" and exactly one more element.
bool sd_drive_root(const char* path) {
  // "/media/card" passes; "/media/", "/media/card/" and "/media/card/a" do not.
  return !strncmp(path, kMedia, kMediaLen) && path[kMediaLen] && !strchr(path + kMediaLen, '/');
}

// The card's default folder: the SD folder when it exists, else the mount point; "" without a card.
void card_default(char* out, size_t size) {
  out[0] = 0;
  char mount[kFpickPathSize];
  if (!fpick_sd_mount(mount, sizeof mount)) return;
  const char* sd = fpick_sd();
  copy_text(out, size, *sd && fpick_exists(sd) ? sd : mount);
}

int compare_names(const void* a, const void* b) {
  return strcasecmp(static_cast<const char*>(a), static_cast<const char*>(b));
}

// Shows the subfolders of path and puts the selection on the one called select, or on the first
// row when select is null or not found. Both strings are copied before p is written, so they may
// point into p. A folder that cannot be opened gives an empty list.
void fpick_list(folder_picker* p, const char* path, const char* select) {
  char dir[kFpickPathSize];
  copy_text(dir, sizeof dir, path);
  char keep[kFpickNameSize] = "";
  if (select) copy_text(keep, sizeof keep, select);
  copy_text(p->path, sizeof p->path, dir);
  bool sd_root = sd_drive_root(dir);
  int n = 0;
  if (DIR* d = opendir(dir)) {
    while (dirent* e = readdir(d)) {
      if (n >= kFpickMaxFolders) break;
      const char* name = e->d_name;
      if (name[0] == '.' || strlen(name) > kFpickNameSize - 1) continue;
      // Hides the card's autorun folder, but only at the drive root; a folder of that name deeper
      // down is listed.
      if (sd_root && !strcasecmp(name, "autorun")) continue;
      char full[448];
      // The longest case is 383 + 1 + 63 characters plus the terminator, exactly 448. is_dir uses
      // stat, so a link to a folder is listed as a folder.
      if (snprintf(full, sizeof full, "%s/%s", dir, name) >= int(sizeof full) || !is_dir(full)) continue;
      copy_text(p->names[n++], kFpickNameSize, name);
    }
    closedir(d);
  }
  qsort(p->names, size_t(n), kFpickNameSize, compare_names);
  int selection = 0;
  for (int i = 0; keep[0] && i < n; i++)
    if (!strcmp(p->names[i], keep)) selection = i;
  p->selection.store(selection);
  p->top = 0;
  p->count.store(n);
}

void set_notice(folder_picker* p, const char* text) { copy_text(p->notice, sizeof p->notice, text); }

// Switches to the other drive: from the card to internal storage, otherwise to the card's default
// folder. Without a usable target the current list stays and only the notice changes.
int drive(folder_picker* p) {
  char target[kFpickPathSize];
  if (fpick_is_ext(p->path))
    copy_text(target, sizeof target, kInternal);
  else
    card_default(target, sizeof target);
  if (!target[0] || !fpick_exists(target)) {
    set_notice(p, "No SD card");
    bkn_log("fpick: drive -> %s\n", p->notice);
    return 0;
  }
  fpick_list(p, target, nullptr);
  bkn_log("fpick: drive -> %s\n", p->path);
  return 0;
}

// Lists the parent folder and selects the one just left: from "/data/UserContent/Projects" it goes
// to "/data/UserContent" with "Projects" selected. At the drive root it changes nothing and
// returns kFpickLeave, so the owner can close the picker.
int up(folder_picker* p) {
  char root[kFpickPathSize];
  copy_text(root, sizeof root, fpick_root(p->path));
  size_t root_len = strlen(root);
  // never above the drive root, also for a path that does not lie below it
  if (strncmp(p->path, root, root_len) != 0 || p->path[root_len] != '/') return kFpickLeave;
  char parent[kFpickPathSize];
  copy_text(parent, sizeof parent, p->path);
  char* slash = strrchr(parent, '/');
  char left[kFpickNameSize];
  copy_text(left, sizeof left, slash + 1);
  *slash = 0;
  fpick_list(p, parent, left);
  return 0;
}

// ---- drawing ----

struct canvas {
  uint32_t* px;
  int height, y0;  // buffer row 0 is screen row y0
  void put(int x, int y, uint32_t c) const {
    y -= y0;
    // Clips each pixel after the shift from screen to buffer rows, so the shapes below may reach
    // past a buffer that covers only part of the screen.
    if (x >= 0 && x < kWidth && y >= 0 && y < height) px[y * kWidth + x] = c;
  }
  void hline(int x1, int x2, int y, uint32_t c) const {
    for (int x = x1; x <= x2; x++) put(x, y, c);
  }
  void box(int x1, int y1, int x2, int y2, uint32_t c) const {
    for (int y = y1; y <= y2; y++) hline(x1, x2, y, c);
  }
  void text(int x, int baseline, const char* s, uint32_t c, int size) const {
    setdraw_text(px, kWidth, height, x, baseline - y0, s, c, size);
  }
};

// The two drive marks under the B2 box: the current drive's wide and bright, the other's narrow and dark.
void drive_marks(const canvas& c, bool external) {
  static const uint32_t kBright[3] = {0x595959, 0xFFFFFF, 0xA6A6A6}, kDark[3] = {0x18181B, 0x45454D, 0x2D2D32};
  for (int mark = 0; mark < 2; mark++) {
    bool current = (mark == 1) == external;
    int w = current ? 13 : 7;
    // The pair fills columns 151 to 172 whichever drive is current. For internal storage the marks
    // cover 151-163 and 166-172, for the card 151-157 and 160-172, so the gap stays 2 pixels.
    int x1 = mark == 0 ? 151 : 173 - w;
    const uint32_t* colours = current ? kBright : kDark;
    for (int y = 32; y <= 36; y++) c.hline(x1, x1 + w - 1, y, colours[y == 32 ? 0 : y == 36 ? 2 : 1]);
  }
}

void folder_icon(const canvas& c, int row_top, uint32_t fill) {
  int top = row_top + 8, bottom = row_top + 18;
  c.hline(16, 21, top, 0xFFFFFF);  // the tab
  c.box(16, top + 1, 27, bottom, 0xFFFFFF);
  // The inside takes the row's background colour, which leaves a one-pixel white outline on
  // selected and plain rows alike.
  c.box(17, top + 2, 26, bottom - 1, fill);
}

// The path below its drive root, leading elements dropped until it fits; the folder itself in white.
void path_line(const canvas& c, const char* path) {
  const char* root = fpick_root(path);
  size_t root_len = strlen(root);
  const char* below = strncmp(path, root, root_len) == 0 ? path + root_len : path;
  while (setdraw_width(below, 960) > 296) {
    // The search starts after the leading slash, so "/a/b/c" becomes "/b/c" and then "/c". The
    // last element is kept even when it alone is too wide.
    const char* next = strchr(below + 1, '/');
    if (!next) break;
    below = next;
  }
  const char* last = strrchr(below, '/');
  if (!last) {
    c.text(12, 227, below, 0xFFFFFF, 960);
    return;
  }
  char head[kFpickPathSize];
  // The grey part keeps its final slash, and its measured width tells where the white folder name
  // starts.
  snprintf(head, sizeof head, "%.*s", int(last - below + 1), below);
  c.text(12, 227, head, 0x5E5E66, 960);
  c.text(12 + setdraw_width(head, 960), 227, last + 1, 0xFFFFFF, 960);
}

}  // namespace

int fpick_mount_in(const char* mounts, char* buffer, size_t size) {
  // The first matching line wins. Null or empty text gives 0 and leaves buffer untouched.
  for (const char* line = mounts; line && *line;) {
    if (mount_line(line, buffer, size)) return 1;
    line = strchr(line, '\n');
    if (line) line++;
  }
  return 0;
}

// Tells whether anything exists at path, file or folder. Null and "" give 0.
int fpick_exists(const char* path) {
  struct stat st;
  return path && stat(path, &st) == 0;
}

int fpick_sd_mount(char* buffer, size_t size) {
  FILE* f = fopen("/proc/mounts", "re");
  if (!f) return 0;
  char* text = nullptr;
  size_t cap = 0;
  // The delimiter is a zero byte, which the table does not contain, so one call reads up to the
  // end of the file. The buffer is freed even when the read fails, because getdelim may have
  // allocated it by then.
  int found = getdelim(&text, &cap, 0, f) > 0 && fpick_mount_in(text, buffer, size);  // the whole table
  free(text);
  fclose(f);
  return found;
}

const char* fpick_sd() {
  // 372 characters of mount point, 11 of kSdFolder and the terminator make exactly the 384 bytes
  // of sd_text. The result names the folder whether or not it exists; callers test that
  // themselves.
  char mount[373];
  if (!fpick_sd_mount(mount, sizeof mount)) {
    sd_text[0] = 0;
    return sd_text;
  }
  snprintf(sd_text, sizeof sd_text, "%s%s", mount, kSdFolder);
  return sd_text;
}

int fpick_is_ext(const char* path) { return path && !strncmp(path, kMedia, kMediaLen); }

// For "/media/card/a/b" the element after the prefix is 4 characters long, so the root is the
// first 7 + 4 = 11 characters, "/media/card". A path outside the media folder, null included, gets
// the internal root.
const char* fpick_root(const char* path) {
  if (!fpick_is_ext(path)) {
    copy_text(root_text, sizeof root_text, kInternal);
    return root_text;
  }
  size_t element = strcspn(path + kMediaLen, "/");
  snprintf(root_text, sizeof root_text, "%.*s", int(kMediaLen + element), path);
  return root_text;
}

// Opens the nearest existing folder at or above path: when "B" is missing, "/data/UserContent/A/B"
// opens "/data/UserContent/A". Trimming stops at the drive root; if that is gone too, the card's
// default folder is used, then internal storage.
void fpick_open(folder_picker* p, const char* path) {
  char at[kFpickPathSize], root[kFpickPathSize];
  copy_text(at, sizeof at, path ? path : "");
  copy_text(root, sizeof root, fpick_root(at));
  // a path from the settings file need not hold a "/" at all
  for (char* slash; !fpick_exists(at) && strlen(at) > strlen(root) && (slash = strrchr(at, '/'));) *slash = 0;
  if (!fpick_exists(at)) {
    card_default(at, sizeof at);
    if (!at[0]) copy_text(at, sizeof at, kInternal);
  }
  p->notice[0] = 0;
  fpick_list(p, at, nullptr);
}

// Stores the action for the owner's thread and returns 1 for a note it uses; other notes return 0
// and leave a waiting action alone. There is one slot, so a second press before the owner looks
// replaces the first.
int fpick_note(folder_picker* p, int note) {
  int action = note == 111 ? kFpickEnter : note == 12 ? kFpickUp : note == 13 ? kFpickDrive : note == 14 ? kFpickUse : 0;
  if (!action) return 0;
  p->action.store(action);
  return 1;
}

void fpick_turn(folder_picker* p, int steps) {
  // An empty list gives 0 here, not -1, so the clamp range stays valid.
  int last = std::max(p->count.load() - 1, 0);
  p->selection.store(std::clamp(p->selection.load() + steps, 0, last));
}

// Carries out one action on the owner's thread. It returns 0 while the picker stays open,
// kFpickUse when p->path is the chosen folder, and kFpickLeave when up was pressed at a drive
// root.
int fpick_run(folder_picker* p, int action) {
  p->notice[0] = 0;
  switch (action) {
    case kFpickEnter: {
      // Selection is set on another thread, so it is read once and checked against count before it
      // indexes names.
      int i = p->selection.load();
      if (i < 0 || i >= p->count.load()) return 0;
      char next[kFpickPathSize + kFpickNameSize];
      // A path that would not fit in p->path is not entered and the current list stays.
      if (snprintf(next, sizeof next, "%s/%s", p->path, p->names[i]) <= kFpickPathSize - 1) fpick_list(p, next, nullptr);
      return 0;
    }
    case kFpickUp:
      return up(p);
    case kFpickDrive:
      return drive(p);
    case kFpickUse:
      return kFpickUse;
  }
  return 0;
}

void fpick_head(const folder_picker* p, uint32_t* pixels, int height, int y_off, int top_row, const char* label) {
  if (!p->path[0]) return;
  const canvas c{pixels, height, y_off};
  // The label follows what up() will do: at the root it leaves the picker, below it goes to the
  // parent.
  bool at_root = !strcmp(p->path, fpick_root(p->path));
  setdraw_chevron_left(pixels, kWidth, height, y_off, 14, 17, 0xFFFFFF);
  c.text(44, 27, at_root ? "Back" : "Up", 0xFFFFFF, 704);
  c.box(120, top_row, 205, 28, 0xFFFFFF);
  c.hline(120, 205, 29, 0xA6A6A6);
  bool external = fpick_is_ext(p->path);
  const char* drive_name = external ? "External" : "Internal";
  c.text(163 - setdraw_width(drive_name, 768) / 2, 23, drive_name, 0x000000, 768);
  drive_marks(c, external);
  if (label) c.text(265 - setdraw_width(label, 704) / 2, 27, label, 0xFFFFFF, 704);
}

void fpick_draw(folder_picker* p, uint32_t* pixels, int height, int y0, const char* label) {
  std::fill(pixels, pixels + size_t(kWidth) * height, 0u);
  if (!p->path[0]) return;
  const canvas c{pixels, height, y0};
  fpick_head(p, pixels, height, y0, 10, label);
  if (p->notice[0])
    c.text(12, 227, p->notice, 0xFFFFFF, 960);
  else
    path_line(c, p->path);
  int count = p->count.load(), selection = p->selection.load();
  if (count == 0) {
    c.text(16, 59, "No folders", 0x808080, 679);
    return;
  }
  // Moves the window just far enough to hold the selection. With top 0 and selection 6, top
  // becomes 6 - 5 = 1 and entries 1 to 6 are shown.
  if (selection < p->top) p->top = selection;
  else if (selection >= p->top + kRows) p->top = selection - (kRows - 1);
  for (int k = 0; k < kRows && p->top + k < count; k++) {
    // Row tops are 42, 68 and so on to 172; the last row ends at 197, above the path line.
    int row_top = kFirstRow + kRowHeight * k;
    bool selected = p->top + k == selection;
    uint32_t fill = selected ? 0x2E2E33 : 0x000000;
    if (selected) {
      c.box(4, row_top, 295, row_top + kRowHeight - 1, 0x17171A);
      c.box(5, row_top + 1, 294, row_top + kRowHeight - 2, fill);
    }
    folder_icon(c, row_top, fill);
    c.text(34, 59 + kRowHeight * k, p->names[p->top + k], 0xFFFFFF, 679);
  }
}
