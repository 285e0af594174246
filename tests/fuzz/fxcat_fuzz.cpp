// The effect catalogue's walks over any bytes as stock memory: words tagged 0xA5 in their top
// byte become pointers into the same bytes, so groups, rows, texts and preset lists can point
// anywhere in them (or past them, or nowhere). Both row sizes; the writers are not reached.
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "mixer/fxdump.h"
#include "mixer/fxfilter.h"
#include "mixer/fxlist.h"
#include "mixer/fxmap.h"
#include "ui/dialog.h"

namespace {
constexpr size_t kArena = 4096;
constexpr uintptr_t kScanner = 0x5CA77E2;
alignas(16) unsigned char arena[kArena + 64];
uint64_t hidden;
uintptr_t manager;
uintptr_t locate(uintptr_t) { return manager; }

void check_text(const char* s, size_t n) {
  size_t len = strnlen(s, n);
  if (len == n) __builtin_trap();
  for (size_t i = 0; i < len; i++)
    if (s[i] < 32 || s[i] > 126) __builtin_trap();
}
}  // namespace

int settings_insfx_hidden(int n) { return n >= 0 && n < 34 ? int(hidden >> n & 1) : 0; }
int dialog_ask(const dialog_spec*) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input in{data, size};
  uint8_t mode = in.byte();
  hidden = in.take<uint64_t>();
  uint16_t kfx_at = in.take<uint16_t>(), manager_at = in.take<uint16_t>();
  memset(arena, 0, sizeof arena);
  in.raw(arena, kArena);
  uintptr_t a = reinterpret_cast<uintptr_t>(arena);
  for (size_t at = 0; at + 8 <= kArena; at += 8) {
    uint64_t w;
    memcpy(&w, arena + at, 8);
    if (w >> 56 == 0xA5) w = a + (w & 0xFFFF) % kArena, memcpy(arena + at, &w, 8);
    if (w >> 56 == 0x5C) w = kScanner, memcpy(arena + at, &w, 8);
  }
  fxcat_stock st{};
  st.locate_manager = locate;
  st.scanner_class = kScanner;
  st.manager_scanner = 8;
  st.scanner_groups = 16;
  st.group_count = 8;
  st.knobfx_owner = 32;
  st.rows_in_object = mode & 1;
  st.owner_rows = mode & 1 ? 32 : 8;
  st.row_size = mode & 2 ? 344 : 352;
  // the build's own bound on a few inputs; else a table that fits the bytes, so each input stays
  // quick (every read is a system call)
  st.row_bound = mode & 8 ? (mode & 2 ? 352599 : 360799) : 16 * st.row_size;
  fxdump_use_stock(&st);
  fxdump_reset_for_test();
  manager = mode & 4 ? 0x100 : a + manager_at % kArena;
  uintptr_t kfx = a + kfx_at % kArena;

  fx_list_entry list[80];
  int n = fxlist_get(kfx, list, 80);
  if (n < 0 || n > 70) __builtin_trap();
  for (int i = 0; i < n; i++) {
    check_text(list[i].name, sizeof list[i].name);
    if (list[i].group < 1 || list[i].group > 7) __builtin_trap();
    fx_preset p[64];
    int k = fxlist_preset(kfx, &list[i], p, 64);
    if (k < 0 || k > 64) __builtin_trap();
    for (int j = 0; j < k; j++)
      if (p[j].param < 0) __builtin_trap();
    int ids[4];
    int m = fxmap_rows(kfx, list[i].uid, ids, 4);
    if (m < 1 || m > 4) __builtin_trap();
  }
  for (int row = -16; row < 70; row++) {
    fx_row_info info;
    if (fxmap_get_row(kfx, row, &info)) {
      check_text(info.name, sizeof info.name);
      for (auto& l : info.labels) check_text(l, sizeof l);
    }
    char name[24];
    if (fxdump_row_name(kfx, row, name, sizeof name)) check_text(name, sizeof name);
  }
  uint32_t id = fxdump_effect_id(1, in.take<uint32_t>());
  if (id > 64u * 1024u) __builtin_trap();
  if ((mode & 56) == 16) {  // a dump is hundreds of reads and lines: one input in eight
    fxdump_run(1);
    fxdump_kfx(1, kfx);
  }
  fxdump_limit_notice(kfx);
  return 0;
}
