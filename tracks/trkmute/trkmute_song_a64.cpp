// Installs the song conversion's wraps: the conversion itself and its step that writes the parts.
#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/patch.h"
#include "tracks/trkmute/trkmute.h"

namespace {

template <typename F>
void fn(F* slot, uintptr_t base, stock_sym s) {
  *slot = stock_fn<F>(base, s);
}

}  // namespace

void trkmute_song_init(uintptr_t base) {
  // Static because the hooks keep using the table after the init has returned.
  static trkmute_song_stock s;
  fn(&s.sequence_at, base, SYM_stock_sequence_at);
  fn(&s.event_list, base, SYM_stock_event_list);
  fn(&s.clip_lookup, base, SYM_stock_clip_lookup);
  fn(&s.release_ref, base, SYM_stock_release_ref);
  fn(&s.set_list_swing, base, SYM_stock_set_list_swing);
  fn(&s.song_target, base, SYM_stock_song_target);
  fn(&s.group_begin, base, SYM_stock_undo_group_begin);
  fn(&s.group_end, base, SYM_stock_undo_group_end);
  fn(&s.string_make, base, SYM_stock_string_make);
  fn(&s.string_free, base, SYM_stock_string_free);
  s.by_root = this_build.traits.songconv_by_root;
  // Handed over before the first wrap, since a hook reads the table as soon as the stock calls it.
  trkmute_song_use(&s);
  const trkmute_song_hooks& h = trkmute_song_hook_set();
  auto c = stock_wrap(base, SYM_stock_convert_song, h.convert, "trkmute_convert");
  if (!c) {
    bkn_log("trkmute: convert: wrap failed -- stock convert\n");
    bkn_log("trkmute: song export: wrap failed -- stock RT Swing (none)\n");
    return;
  }
  s.stock_convert = c;
  // If this wrap fails, the conversion's wrap stays. It still passes on the per-sequence
  // properties, but records no target, because its conversion.on is set by the step hook alone.
  auto t = stock_wrap(base, SYM_stock_song_convert, h.step, "trkmute_songswing");
  if (!t) {
    bkn_log("trkmute: song export: wrap failed -- stock RT Swing (none)\n");
    return;
  }
  s.stock_step = t;
}
