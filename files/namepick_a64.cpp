// Free sample names on the device: the stock's new-name calls at its edit sites redirected.
#include <cstring>
#include <iterator>

#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/patch.h"
#include "core/peek.h"
#include "core/sidecar.h"
#include "files/namepick.h"

namespace {

void sample_file(void* sample, char* buf, size_t size) {
  buf[0] = 0;
  if (!sample || size == 0) return;
  uintptr_t text = peek_ptr(reinterpret_cast<uintptr_t>(sample) + stock_layout::sample_path);
  // Tries one block read first. It can fail because part of the range is unreadable even though
  // the text itself ends earlier.
  if (text && peek_bytes(buf, text, size - 1) != 0) {
    // a text near the end of its mapping: read what can be read, byte by byte
    size_t i = 0;
    // Stops at the text's end, at the first unreadable byte, or with one byte left for the
    // terminator.
    for (; i + 1 < size && peek_bytes(buf + i, text + i, 1) == 0 && buf[i]; i++) {
    }
    buf[i] = 0;
  }
  // A block read of a longer text brings no terminator of its own.
  buf[size - 1] = 0;
}

}  // namespace

void namepick_init(uintptr_t base) {
  static bool done;
  if (done) return;
  done = true;
  namepick_stock s{};
  stock_bind(s.new_name, base, SYM_stock_new_sample_name);
  stock_bind(s.name_number, base, SYM_stock_name_number);
  stock_bind(s.make, base, SYM_stock_string_make);
  stock_bind(s.free, base, SYM_stock_string_free);
  s.project = sidecar_live_xpj;
  s.sample_file = sample_file;
  // The handler calls all four without a check, so one missing leaves the sites untouched.
  if (!s.new_name || !s.name_number || !s.make || !s.free) return;
  // Must precede the redirects: a redirected site can call namepick_new_name() at once, and that
  // uses this record.
  namepick_use(s);
  static constexpr stock_call kSites[] = {CALL_namepick1, CALL_namepick2, CALL_namepick3, CALL_namepick4,
                                          CALL_namepick5, CALL_namepick6, CALL_namepick7, CALL_namepick8,
                                          CALL_namepick9, CALL_namepick10, CALL_namepick11};
  size_t sites = 0;
  int redirected = 0;
  for (stock_call c : kSites) {
    // Sites this build lacks are left out of the total in the log.
    if (!stock_has_call(c)) continue;
    sites++;
    redirected += install_call_redirect(base + this_build.call[c].site, stock_addr(base, SYM_stock_new_sample_name),
                                        reinterpret_cast<const void*>(&namepick_new_name), "namepick") == 0;
  }
  bkn_log("namepick: %d of %zu edit sites redirected\n", redirected, sites);
}
