// Pad Mix's shared model state: the resolved strip, the strip view record and the flags the
// model, the screen and the handlers share.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/common.h"

enum padmix_levels { PM_PAD, PM_TRACK, PM_SUBMIX, PM_MASTER, PM_CHMIXER, PM_PADMIXER, PM_INPUT, PM_LEVELS };

struct strip_target {
  uintptr_t program, chain, owner;
  int32_t target, select_base, enable_base, volume_param;
};

struct padmix_slot_view {
  int32_t present, enabled;
  uint32_t uid;
  char name[32];
};

struct padmix_view {
  int32_t level, slot_count;
  float gain, volume;
  char out_name[12];
  float out_zone;
  int32_t midi_channel, group, group_count;
  char title[48];
  uintptr_t program;
  int32_t target;
  padmix_slot_view slots[4];
  char hidden[96];
  int32_t eq_row, inputs_on;
};

struct padmix_shared {
  std::atomic<int> open{0}, level{PM_PAD}, level_before_input{PM_PAD}, row{0};
  std::atomic<int> insert_list_open{0}, fx_page_open{0}, editing{0};
  std::atomic<int> submix_focus{0}, new_track_pending{0}, follow_sound{0};
  std::atomic<uintptr_t> mode_manager{0};
  std::atomic<int> mode_before_open{-1}, came_from_other{0}, opened_by_padfx{0};
  std::atomic<int> shift{0}, force_open{0}, force_mode{0};
  std::atomic<int> padfx_held{0};
  std::atomic<int64_t> padfx_press_ms{0};
  std::atomic<int> held_pads{0}, pad_while_held{0}, leds_owned{0}, input_from_chmixer{0};
  std::atomic<int> refresh_posted{0}, refresh_count{0}, valid_from{0};
  std::atomic<uintptr_t> shown_take[3]{};
  std::atomic<int> dev_input{0}, verbose{0};
  // The Input page closed behind SAMPLE RECORD: its regions stay live while the base is SAMPLE
  // RECORD, until the hide rule takes them down.
  std::atomic<int> deferred_close{0};
  // The inputs-on override and its time in one word, so a refresh never pairs a new value with
  // an old time: (ms << 2) | (value + 1), 0 for none. Through padmix_inputs_override.
  std::atomic<uint64_t> inputs_override_word{0};
  // B2 last switched to the stock Pad FX screen (1) or to Flex Beat (0): Shift+PAD FX "Last Used".
  std::atomic<int> padfx_used_last{1};
  // The PAD FX wrap and the thread are both up: only then does Pad Mix open or take controls.
  std::atomic<int> up{0};
};

BKN_EXPORT padmix_shared& padmix_st();
BKN_EXPORT std::mutex& padmix_view_mutex();
// Changes the shared view record in place under the view mutex, so the screen follows a write
// before the next refresh.
BKN_EXPORT void padmix_view_edit(void (*edit)(padmix_view* v, const void* arg), const void* arg);
// The refresh itself, for callers on the stock UI thread only (the posted closures).
void padmix_refresh_here();
