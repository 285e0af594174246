// New Folder, Delete Folder and Load Kit in the Sample Select browser.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/common.h"

// A kit file by its path: 5 to 4,094 characters ending in ".xpm" or ".xtd", or more than 10
// ending in ".vazsample" (any case).
int newfolder_is_kit_path(const char* path);
// The browser's folder text lies on a mounted drive: begins "/media/", shorter than 4,095 bytes.
int newfolder_on_drive(const char* folder);
// The browser's folder text at `at`, read through `read` (0 when all was read) up to 4,095 bytes;
// "" when it does not end within them or cannot be read, never a cut one.
using newfolder_read_fn = int (*)(void* dst, uintptr_t src, size_t len);
void newfolder_folder_text(newfolder_read_fn read, uintptr_t at, char* out, size_t size);
// What a new folder's name gives: 0 usable, 1 refused (empty, ".", "..", or holding one of
// / \ : * ? " < > |), 2 too long with the folder it goes into.
int newfolder_name_check(const char* folder, const char* name);
// Room for the 28 characters of a display name at four bytes each, the "..." and its end.
constexpr size_t kNewfolderDisplaySize = 28 * 4 + sizeof "...";
// The last path component cut to 28 characters, "..." added when it was longer.
void newfolder_display_name(const char* path, char* out, size_t size);
// The folder holds the project the loaded-project path file names on its second line: the
// project lies below it, or it is that project's "_[ProjectData]" folder (any case).
int newfolder_holds_project(const char* folder, const char* path_file);
// The folder is a drive's autorun kit: /media/<drive>/autorun, "autorun" in any case.
int newfolder_is_autorun(const char* path);

BKN_EXPORT void newfolder_init(uintptr_t base) BKN_WEAK;
// B3 offers "Load Kit" (a kit file is selected).
int newfolder_kit_shown() BKN_WEAK;
// B3's two actions on the Sample Select screen (UI thread).
void newfolder_load_kit(uintptr_t screen) BKN_WEAK;
void newfolder_open(uintptr_t screen) BKN_WEAK;
// Re-reads the Sample Select list after its filter changed.
void newfolder_refresh() BKN_WEAK;
