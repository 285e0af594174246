// The load guard: loads too big for the free memory refused, the safety net's marker and
// folders, and kit files listed, previewed, drawn and pushed in the stock browsers.
#pragma once
#include "core/common.h"

// MemAvailable of /proc/meminfo in MiB, or -1 when it cannot be read.
BKN_EXPORT long loadguard_avail_mib();
// The same reading from a meminfo text, or -1.
long loadguard_mib_of(const char* meminfo);

// The JSON size of a kit or project file in MiB (a gzip file's trailer length), -1 on failure.
long loadguard_json_mib(const char* path);
// What loading a file of `json` MiB over a project of `current` MiB needs, in MiB.
int64_t loadguard_need_mib(int64_t json, int64_t current);
// Unlinks every entry of the folder but its sub-folders, through a descriptor of the folder
// itself (a planted link empties nothing else): the count unlinked, -1 when it cannot be opened.
int loadguard_empty_folder(const char* folder);
// 1 for a ".xpm" or ".xtd" path (any case), and with `vazsample` also ".vazsample".
int loadguard_is_kit(const char* path, int vazsample);
// The kit's preview file ("<folder>/[Previews]/<name>.<wav|mp3|flac|aif|aiff|ogg>", the first
// regular file): 1 with its path in out, 0 when there is none.
int loadguard_preview(const char* kit, char* out, size_t size);
// Draws the kit icon over a copy of a stock icon (bytes_per_pixel 1-4, rows of `stride` bytes):
// 1 made, 0 when the copy cannot carry one.
int loadguard_draw_kit_icon(uint8_t* pixels, int width, int height, int bytes_per_pixel, long stride);

// Walks a stock list's rows [begin, end) (safe reads): each row whose first icon slot shows
// `stock_icon` and whose file name is a kit file, ".vazsample" too, is handed to `give` with the
// address of its icon slots. Returns the rows given; a walk that does not fit whole rows of a
// plausible count gives none.
int loadguard_kit_rows(uintptr_t begin, uintptr_t end, uintptr_t stock_icon, void (*give)(uintptr_t slots, void* ctx),
                       void* ctx);
// A stock image's layout is one a kit icon can be drawn from: positive sizes, 1-4 bytes a pixel.
int loadguard_icon_layout_ok(int width, int height, int bytes_per_pixel);

// The browsers' filter texts.
extern const char kLoadguardProjectFilter[], kLoadguardProjectWide[];
extern const char kLoadguardSampleFilter[], kLoadguardSampleWide[], kLoadguardKitsFilter[];
// The Sample Select filter text of a "Sample Select Filter" value 0-2 (All, Audio, Kits), else null.
const char* loadguard_filter_text(int value);

// What the guard reads and shows: the library's, or a test's.
struct loadguard_env {
  long (*avail_mib)();
  const char* (*current_project)();  // the stock temp project file
  int (*notice)();                    // shows "NOT ENOUGH MEMORY": 0, or -1 while another dialog is open
};
void loadguard_use(const loadguard_env* env);
// 1 to load, 0 refused (with its notice). A kit replaces nothing; a project replaces the current one.
int loadguard_check(const char* path, int kit);

// The safety net's marker and folders (fixed paths; tests pass their own root).
void loadguard_set_snap_root(const char* root);
// Before a project load: writes the marker and empties live/ and xpj/; 1 when the marker is written.
int loadguard_mark_loading();
// Removes the marker: 1 when it existed.
int loadguard_unmark();

BKN_EXPORT void loadguard_init(uintptr_t base) BKN_WEAK;
// After every stock project load (the load notice of the project-load wrap).
BKN_EXPORT void loadguard_loaded() BKN_WEAK;
// The Load Kit entry: the guard for a kit, then the Load Kit flow.
BKN_EXPORT void loadguard_kit(const char* path) BKN_WEAK;
// Posts the Sample Select filter's update after the "Sample Select Filter" setting changed.
BKN_EXPORT void loadguard_ss_filter_post() BKN_WEAK;
