/*
 * Answers questions about the state of the stock fader by following links from its responder
 * object to an owner and a menu, and testing the active bit in each one's flag word. Reads go
 * through the safe reads, and a null or unreadable object gives a defined answer instead of a
 * fault. Nothing is kept between calls and nothing is written to the stock objects, so the
 * functions can be called in any order.
 */
#include "sequencer/faderstep.h"

#include <cstdio>
#include <cstring>

#include "core/builds/layout.h"
#include "core/peek.h"
#include "core/settings.h"

namespace L = stock_layout;

namespace {

constexpr int kTrackVolume = 6;
constexpr uint32_t kUnreadable = uint32_t(-1);

// A flag word of -1 is unreadable, never active.
bool active(uintptr_t flags_at) {
  uint32_t w = peek_u32(flags_at, kUnreadable);
  return w != kUnreadable && (w & L::fader_active_bit);
}

// The active bit, -1 where the word cannot be read.
int active_bit(uintptr_t object, size_t flags) {
  // Three answers, so that the state text can tell an unreadable object (-1) from an inactive one
  // (0).
  uint32_t w = object ? peek_u32(object + flags, kUnreadable) : kUnreadable;
  return w == kUnreadable ? -1 : (w & L::fader_active_bit) != 0;
}

uintptr_t menu_of(uintptr_t responder) { return responder ? uintptr_t(peek_ptr(responder + L::fader_menu)) : 0; }

}  // namespace

int faderstep_menu_acts_at(uintptr_t responder) {
  // All three flag words must be active: the responder's, its owner's and its menu's. One missing
  // link gives 0.
  if (!responder || !active(responder + L::fader_flags)) return 0;
  uintptr_t owner = uintptr_t(peek_ptr(responder + L::fader_owner));
  uintptr_t menu = menu_of(responder);
  return owner && menu && active(owner + L::fowner_flags) && active(menu + L::fmenu_flags);
}

int faderstep_menu_mapping_at(uintptr_t responder) {
  uintptr_t menu = menu_of(responder);
  if (!menu || !active(menu + L::fmenu_flags)) return -1;
  // An unreadable word turns into -1 here, the same answer as for no menu or an inactive one.
  return int(peek_u32(menu + L::fmenu_mapping, kUnreadable));
}

int faderstep_track_volume_at(uintptr_t responder) {
  return !settings_fader_midi() && faderstep_menu_mapping_at(responder) == kTrackVolume;
}

int faderstep_fader_on_at(uintptr_t responder) {
  uintptr_t menu = menu_of(responder);
  // Having no menu counts as on, while a menu whose flags cannot be read counts as off.
  return !menu || active(menu + L::fmenu_flags);
}

uintptr_t faderstep_responder_of(uintptr_t switch_object, uintptr_t located) {
  // The switch's own link wins even when it reads as 0; `located` serves only when there is no
  // switch.
  return switch_object ? uintptr_t(peek_ptr(switch_object + L::fswitch_fader)) : located;
}

int faderstep_follow_at(uintptr_t switch_object, uintptr_t responder) {
  return switch_object && settings_fader_follow() && responder && active(responder + L::fader_flags);
}

int faderstep_switch_keeps(int opens, int follow, uintptr_t fader, uintptr_t step_fader) {
  return opens && follow && fader && step_fader;
}

int faderstep_state_text(char* out, size_t size, int value, uintptr_t fader, uintptr_t step_fader) {
  uintptr_t owner = fader ? uintptr_t(peek_ptr(fader + L::fader_owner)) : 0;
  uintptr_t menu = menu_of(fader);
  // Read without regard to the menu's active bit, unlike faderstep_menu_mapping_at, so the text
  // shows the mapping of an inactive menu too.
  int mapping = menu ? int(peek_u32(menu + L::fmenu_mapping, kUnreadable)) : -1;
  // Returns snprintf's count, which exceeds what was written when the text is cut to fit.
  return snprintf(out, size, "faderstep: FADER %d fr on %d g110 %d menu-on %d sfr on %d map %d\n", value,
                  active_bit(fader, L::fader_flags), active_bit(owner, L::fowner_flags),
                  active_bit(menu, L::fmenu_flags), active_bit(step_fader, L::fader_flags), mapping);
}

const char* faderstep_label(const char* text) {
  // Only an exact match is replaced; any other text, null included, comes back as the same
  // pointer.
  return text && !strcmp(text, "Kit Volume") ? "Track Volume" : text;
}
