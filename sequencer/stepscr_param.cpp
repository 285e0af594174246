// Which stock automation parameters belong to one pad (and so move with its notes).
#include "sequencer/stepscr.h"

int stepscr_per_note_param(int id) {
  static constexpr int kRanges[][2] = {{131, 136},   {513, 553},   {999, 1108},  {1118, 1154}, {1158, 1161},
                                       {1167, 1174}, {1178, 1206}, {1377, 1408}, {2952, 2952}, {3079, 3170},
                                       {3182, 3190}, {3368, 3375}, {3399, 3419}, {8192, 24575}};
  for (const auto& r : kRanges)
    if (id >= r[0] && id <= r[1]) return 1;
  return 0;
}
