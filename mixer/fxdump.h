// The stock effect lists, read only: the PluginManager's groups (effect ids) and the Knob FX
// table's rows, with the two debug dumps and the table-size notice.
#pragma once
#include "core/common.h"

constexpr int kFxListRows = 64;       // rows every list and lookup sees
constexpr size_t kFxGroupRecord = 32, kFxGroupBound = 2079;
constexpr size_t kFxEntrySize = 96, kFxEntryName = 0, kFxEntryFormat = 16, kFxEntryUid = 72;
constexpr uint32_t kFxMaxEntries = 1024;
// Row offsets, the same in every build; the row size and bound come from the build.
constexpr size_t kRowUid = 0, kRowName = 8, kRowShort = 16, kRowParam = 32, kRowLabel = 40, kRowSlotStride = 48;
constexpr size_t kRowPresets = 320, kRowPresetsEnd = 328, kPresetListBound = 512;
constexpr int kFxKnobSlots = 6;

// What the catalogue needs of the stock build. The library fills its own once, at the first call
// after the constructor has found the stock (fxdump_library_stock); host tests give fakes.
struct fxcat_stock {
  uintptr_t (*locate_manager)(uintptr_t base);  // the PluginManager, or 0
  uintptr_t scanner_class;                       // the stock scanner's vtable word
  size_t manager_scanner;                        // the manager's link to its scanner
  size_t scanner_groups;                         // begin and end of the group list
  size_t group_entries, group_count;             // within a group record
  size_t knobfx_owner;                           // the Knob FX object's link to the table owner
  int rows_in_object;                            // the rows lie in the Knob FX object itself
  size_t owner_rows;                             // begin and end of the row list
  size_t row_size, row_bound;
  void (*string_make)(void* s, const char* text);                // a StockString from a text
  int (*param_count)(uintptr_t effect);                          // -1 when it cannot be asked
  // A parameter's name, built by the stock in place as a stock string record; 0 when made.
  int (*param_name)(uintptr_t effect, int index, void* string);
};

BKN_EXPORT void fxdump_use_stock(const fxcat_stock* s);
namespace stock_layout { struct build_traits; }
// The list and table offsets of a build.
void fxdump_layout(fxcat_stock* s, const stock_layout::build_traits& t);
const fxcat_stock* fxdump_stock();
// The library's own, from its build's table, filled once and complete when handed out; null
// before the stock is found (the host tree links the portable parts only).
const fxcat_stock* fxdump_library_stock() BKN_WEAK;

// A stock text copy: up to the first NUL or 63 characters, bytes outside 32..126 as ".", "?"
// for a pointer at or below 0x10000, a failed first read or an empty text; cut to n - 1.
void fxdump_text(uintptr_t text, char* out, size_t n);
// A uid's four characters, most significant first, "." outside 32..126.
void fxdump_uid_chars(uint32_t uid, char out[5]);
// The Knob FX table: all its rows (0 without a valid table), the first row's address and the
// row size.
long fxdump_table(uintptr_t kfx, uintptr_t* rows, size_t* row_size);
// The rows the lists see (the first 64), read once for a walk.
struct fx_rows {
  uintptr_t first;
  size_t size;
  int count;
  uintptr_t at(int row) const { return row >= 0 && row < count ? first + size_t(row) * size : 0; }
};
fx_rows fxdump_rows(uintptr_t kfx);
uintptr_t fxdump_row(uintptr_t kfx, int row);  // within the first 64 rows, else 0
// The text of knob slot k's label in a row (its stock string's data), 0 when unreadable.
uintptr_t fxdump_label_text(uintptr_t row, int k);

BKN_EXPORT uintptr_t fxdump_groups(uintptr_t base, unsigned long* count);
BKN_EXPORT uint32_t fxdump_effect_id(uintptr_t base, uint32_t uid);
BKN_EXPORT int fxdump_kfx_rows(uintptr_t kfx);
BKN_EXPORT int fxdump_row_name(uintptr_t kfx, int row, char* buf, size_t size);
BKN_EXPORT void fxdump_limit_notice(uintptr_t kfx);
BKN_EXPORT void fxdump_run(uintptr_t base);
BKN_EXPORT void fxdump_kfx(uintptr_t base, uintptr_t kfx);
// The command words: 0 "fxdump", 1 "kfxdump" (the located Knob FX object).
BKN_EXPORT void fxdump_word(int kfx) BKN_WEAK;
void fxdump_reset_for_test();  // forgets the cached manager and the notice mark
