// Which stock automation parameters belong to one pad (and so move with its notes), by build.
#include "core/builds/build.h"
#include "sequencer/stepscr/stepscr.h"
#include "sequencer/stepscr/stepscr_state.h"

// Both ends of a range belong to it. Id 134 is per-pad in the current table but not for stock
// 1.3.0, whose first range stops at 133; 1400 and 3370 are likewise found in the current table
// alone.
int stepscr_per_note_param_in(int id, int stock_130) {
  static constexpr int kCurrent[][2] = {{131, 136},   {513, 553},   {999, 1108},  {1118, 1154}, {1158, 1161},
                                        {1167, 1174}, {1178, 1206}, {1377, 1408}, {2952, 2952}, {3079, 3170},
                                        {3182, 3190}, {3368, 3375}, {3399, 3419}, {8192, 24575}};
  // stock 1.3.0 has fewer per-pad parameters
  static constexpr int k130[][2] = {{131, 133},   {513, 553},   {999, 1108},  {1118, 1154},
                                    {1158, 1161}, {1167, 1174}, {1178, 1206}, {2952, 2952},
                                    {3079, 3170}, {3182, 3190}, {3399, 3419}, {8192, 24575}};
  // The lambda is generic because the two tables differ in length, and so in type: 14 ranges
  // against 12.
  auto in = [id](const auto& ranges) {
    for (const auto& r : ranges)
      if (id >= r[0] && id <= r[1]) return 1;
    return 0;
  };
  return stock_130 ? in(k130) : in(kCurrent);
}

int stepscr_per_note_param(int id) { return stepscr_per_note_param_in(id, this_build.traits.stock_130); }
