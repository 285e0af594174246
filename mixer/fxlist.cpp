/*
 * Merges the stock Knob FX table with a fixed set of extra effects into one ordered list, and
 * hands out the preset values of an entry. fxlist_item walks the fixed layout without a table and
 * gives hide indexes; fxlist_get reads the live table and tests those same indexes against the
 * settings. An extra travels in the row field as -10 - i, and fxlist_preset passes that id to
 * fxlist_extra to choose between the static record and the table's memory.
 */
#include "mixer/fxlist.h"

#include <cstring>

#include "core/peek.h"
#include "core/settings.h"
#include "mixer/fxdump.h"
#include "mixer/fxfilter.h"

namespace {

// Packs the first character into the top byte, so "aFCp" gives 0x61464370. The uint8_t casts keep
// a negative char from spreading its sign over the other bytes.
constexpr uint32_t uid_of(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

// The order is part of the ids: record i has row id -10 - i and hide index kFxBuiltinRows + i, so
// moving a record changes both. Records that share an after_row, such as the three after row 11,
// are listed in record order.
const fx_extra kExtras[kFxExtras] = {
    {uid_of("aFCp"), "VAZ Compressor", {0, 1, 6, 3, 4, 5},
     {"Threshold", "Ratio", "Mix", "Attack", "Release", "Output"}, 11, 2,
     {{0, 1.0f}, {1, 0.0f}, {5, 0.0f}, {6, 1.0f}}, 4, {}},
    {uid_of("ACvT"), "Mother Ducker", {0, 1, 3, 4, 5, 2},
     {"Bus", "Threshold", "Ratio", "Attack", "Release", "Soft Knee"}, 11, 2,
     {{6, 0.0f}, {7, 0.25f}}, 2, {}},
    {uid_of("ACVT"), "Mother Ducker Input", {0, -1, -1, -1, -1, -1}, {"Bus", "", "", "", "", ""}, 11, 2, {}, 0, {}},
    {uid_of("aFSW"), "VAZ Stereo Width", {0, 5, 6, 1, 2, 3},
     {"Width", "Level Trim", "Pan Trim", "Low", "Mid", "High"}, 24, 5, {}, 0, {}},
    {uid_of("aFLF"), "VAZ Lo-Fi", {0, 4, 1, 5, 7, 15}, {"Bit Depth", "Rate", "Clip", "Anti-Alias", "Post", "Mix"}, 18, 4,
     {}, 0, {}},
    {uid_of("aFPS"), "VAZ Pitch Shifter", {0, 1, 2, 0, -1, -1}, {"Shift", "Mode", "Mix", "Fine", "", ""}, 24, 5, {}, 0,
     {49, 0, 0, 481, 0, 0}},
};

// The next extra listed after a row, in record order from index i on; kFxExtras when none.
int next_after(int row, int i) {
  while (i < kFxExtras && kExtras[i].after_row != row) i++;
  return i;
}

// n must be at least 1, since n - 1 would wrap at 0.
void cut_name(const char* from, char* to, size_t n) {
  size_t len = std::strlen(from);
  if (len > n - 1) len = n - 1;
  std::memcpy(to, from, len);
  to[len] = 0;
}

}  // namespace

const fx_extra* fxlist_extra(int row_id) { return row_id <= -10 && row_id > -10 - kFxExtras ? &kExtras[-10 - row_id] : nullptr; }

int fxlist_extra_row(uint32_t uid) {
  for (int i = 0; i < kFxExtras; i++)
    if (kExtras[i].uid == uid) return -10 - i;
  return 0;
}

// Stock rows and extras share one count: row 11 is position 11, its extras are 12 to 14, and row
// 12 is position 15. On -1 the name is left untouched.
int fxlist_item(int position, const char** name) {
  if (position < 0) return -1;
  int pos = 0;
  for (int row = 0; row < kFxBuiltinRows; row++) {
    if (pos++ == position) {
      if (name) *name = fxfilter_name(row);
      return row;
    }
    for (int i = next_after(row, 0); i < kFxExtras; i = next_after(row, i + 1))
      if (pos++ == position) {
        if (name) *name = kExtras[i].name;
        return kFxBuiltinRows + i;
      }
  }
  return -1;
}

int fxlist_get(uintptr_t kfx, fx_list_entry* out, int max) {
  fx_rows rows = fxdump_rows(kfx);
  if (rows.count <= 0 || max <= 0 || !out) return 0;
  bool filtering = false;
  // The hide mask counts only if it leaves at least one entry visible; with everything hidden the
  // full list comes out.
  for (int b = 0; b < kFxInsertList && !filtering; b++) filtering = !settings_insfx_hidden(b);
  int n = 0;
  for (int k = 0; k < rows.count && n < max; k++) {
    // A table row past the built-in ones has no hide index, since those numbers belong to the
    // extras, so it is always let through.
    if (!filtering || k >= kFxBuiltinRows || !settings_insfx_hidden(k)) {
      fx_list_entry& e = out[n++];
      std::memset(&e, 0, sizeof e);
      e.uid = peek_u32(rows.at(k) + kRowUid, 0);
      e.row = k;
      e.group = uint32_t(fxfilter_group(k));
      fxdump_text(peek_ptr(rows.at(k) + kRowName), e.name, sizeof e.name);
    }
    // Extras are tested on their own, so one stays listed when the row before it is hidden.
    for (int i = next_after(k, 0); i < kFxExtras && n < max; i = next_after(k, i + 1)) {
      if (filtering && settings_insfx_hidden(kFxBuiltinRows + i)) continue;
      const fx_extra& x = kExtras[i];
      fx_list_entry& e = out[n++];
      std::memset(&e, 0, sizeof e);
      e.uid = x.uid;
      e.row = -10 - i;
      e.group = uint32_t(x.group);
      cut_name(x.name, e.name, sizeof e.name);
    }
  }
  return n;
}

int fxlist_preset(uintptr_t kfx, const fx_list_entry* entry, fx_preset* out, int max) {
  if (!kfx || !entry || !out || max <= 0) return 0;
  if (const fx_extra* x = fxlist_extra(entry->row)) {
    int n = x->preset_count < max ? x->preset_count : max;
    for (int i = 0; i < n; i++) out[i] = x->presets[i];
    return n > 0 ? n : 0;
  }
  uintptr_t row = fxdump_row(kfx, entry->row);
  if (!row) return 0;
  uintptr_t pb = peek_ptr(row + kRowPresets), pe = peek_ptr(row + kRowPresetsEnd);
  // The bound also guarantees that the whole list fits into bytes below.
  if (!pb || pe <= pb || pe - pb > kPresetListBound) return 0;
  // one read for the whole list (each read is a system call); entry by entry when it fails
  unsigned char bytes[kPresetListBound];
  size_t count = size_t(pe - pb) / 8;
  bool whole = peek_bytes(bytes, pb, count * 8) == 0;
  int n = 0;
  for (size_t i = 0; i < count && n < max; i++) {
    int32_t param;
    float v;
    if (whole) {
      memcpy(&param, bytes + i * 8, 4);
      memcpy(&v, bytes + i * 8 + 4, 4);
    } else {
      // A failed read becomes -1, which the test below drops.
      param = int32_t(peek_u32(pb + i * 8, 0xFFFFFFFFu));
      if (peek_bytes(&v, pb + i * 8 + 4, 4) != 0) continue;
    }
    if (param < 0) continue;
    out[n++] = {param, v};
  }
  return n;
}
