// The stock cells the constructor would fill: no UI queue here.
#include "core/init.h"

const core_cells* core_stock_cells() {
  static core_cells none{};
  return &none;
}
