// The VST2 plugin placement check: plugin folders (holding "plugin.json") on the SD card that are
// not directly in its "VST2 Plugins" folder are found by a scan and reported once per start,
// when an effect list opens.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/common.h"
#include "ui/dialog.h"

struct vstcheck_stock {
  int (*sd_mount)(char* buffer, size_t size);  // the card's mount point: 1 when there is one
  int (*ask)(const dialog_spec*);              // the library's dialog: 0, or -1 while another is open
  int (*start_scan)();                         // the scan on a thread of its own: 0 when started
};
void vstcheck_use(const vstcheck_stock& stock);
// The device's card, dialog and scan thread; nothing in the build for stock 1.3.0.
void vstcheck_init();

// Called by the effect lists each time they open; the build for stock 1.3.0 has no check.
BKN_EXPORT void vstcheck_notice() BKN_WEAK;

// The scan under the scan mutex; then the scan is marked finished.
void vstcheck_scan();
// One walk step: the entries of `folder` that are folders, not hidden, with paths under 1,024
// bytes, among its first 256 entries; fn gets each sub-folder's path and name.
void vstcheck_walk(const char* folder, void (*fn)(const char* path, const char* name, void* arg), void* arg);
// What the last scan found: the misplaced count, the first one's name and kind (1 one folder too
// deep, 2 not in VST2 Plugins), and how many scans walked the card.
struct vstcheck_found {
  int count;
  char first[256];  // up to 63 characters of a folder name
  int kind;
  int walks;
};
vstcheck_found vstcheck_result();
// The notice's lines for a result: title and three lines.
constexpr size_t kVstcheckLine = 112;
void vstcheck_notice_text(const vstcheck_found& r, const char** title, char lines[3][kVstcheckLine]);
