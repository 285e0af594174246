#include "sequencer/faderstep.h"

#include "core/builds/layout.h"
#include "core/peek.h"
#include "core/settings.h"

namespace L = stock_layout;

namespace {

constexpr int kTrackVolume = 6;

// A flag word of -1 is unreadable, never active.
bool active(uintptr_t flags_at) {
  uint32_t w = peek_u32(flags_at, uint32_t(-1));
  return w != uint32_t(-1) && (w & L::fader_active_bit);
}

uintptr_t menu_of(uintptr_t responder) { return responder ? uintptr_t(peek_ptr(responder + L::fader_menu)) : 0; }

}  // namespace

int faderstep_menu_acts_at(uintptr_t responder) {
  if (!responder || !active(responder + L::fader_flags)) return 0;
  uintptr_t owner = uintptr_t(peek_ptr(responder + L::fader_owner));
  uintptr_t menu = menu_of(responder);
  return owner && menu && active(owner + L::fowner_flags) && active(menu + L::fmenu_flags);
}

int faderstep_menu_mapping_at(uintptr_t responder) {
  uintptr_t menu = menu_of(responder);
  if (!menu || !active(menu + L::fmenu_flags)) return -1;
  return int(peek_u32(menu + L::fmenu_mapping, uint32_t(-1)));
}

int faderstep_track_volume_at(uintptr_t responder) {
  return !settings_fader_midi() && faderstep_menu_mapping_at(responder) == kTrackVolume;
}
