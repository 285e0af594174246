// "_" added to the stock name entry's characters.
#include "files/namechar.h"

#include "core/bklog.h"
#include "core/peek.h"

namespace {

constexpr uint32_t kStockCount = 40;
constexpr int kCheckMs = 500, kChecks = 600;
constexpr size_t kDataAt = 0, kCapacityAt = 8, kCountAt = 12;

namechar_stock stock{};

}  // namespace

void namechar_use(const namechar_stock& s) { stock = s; }

bool namechar_expected(uintptr_t data, uint32_t count, uint32_t capacity, const char last[2]) {
  return data && count == kStockCount && capacity > kStockCount && last[0] == '#' && last[1] == 0;
}

void namechar_change(void*) {
  uintptr_t data = peek_ptr(stock.table + kDataAt);
  uint32_t capacity = peek_u32(stock.table + kCapacityAt, 0), count = peek_u32(stock.table + kCountAt, 0);
  char last[2] = {};
  if (data && count > 0 && count <= capacity)
    if (uintptr_t text = peek_ptr(data + (count - 1) * stock.entry_size)) peek_bytes(last, text, sizeof last);
  if (!namechar_expected(data, count, capacity, last)) {
    char shown[2] = {last[0] >= 0x20 && last[0] < 0x7f ? last[0] : '?', 0};
    bkn_log("namechar: char set not as expected (data %p used %d alloc %d last '%s') -- no \"_\"\n",
            reinterpret_cast<void*>(data), int(count), int(capacity), shown);
    return;
  }
  stock.make(data + kStockCount * stock.entry_size, "_");
  __atomic_store_n(reinterpret_cast<uint32_t*>(stock.table + kCountAt), kStockCount + 1, __ATOMIC_RELEASE);
  bkn_log("namechar: \"_\" added to the name char set (%d entries)\n", int(kStockCount + 1));
}

// Objects found while the library's constructor runs (before the stock's own start) do not yet
// mean its UI queue takes a closure: ready() also waits for the stock's first paint.
void* namechar_thread(void*) {
  for (int i = 0; i < kChecks; i++) {
    stock.sleep_ms(kCheckMs);
    if (stock.ready && stock.ready()) {
      stock.post(namechar_change);
      return nullptr;
    }
  }
  bkn_log("namechar: app not ready -- no \"_\"\n");
  return nullptr;
}
