// The recorder wraps of chord tones: the record job and the release handler.
#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/patch.h"
#include "sample/keyschord.h"
#include "tracks/midiout.h"
#include "tracks/midiout_rec.h"

namespace {

using job_fn = void (*)(uintptr_t rec, uint64_t id1, uint64_t id2, int note, uint64_t a, uint64_t b, int64_t time);
using release_fn = void (*)(uintptr_t rec, uintptr_t track, int note, int64_t time);
// Both stay null until the init below stores what install_wrap returns, cast back to the handler's
// own type so that the hooks can call on with unchanged arguments.
job_fn stock_job;
release_fn stock_release;

void job_hook(uintptr_t rec, uint64_t id1, uint64_t id2, int note, uint64_t a, uint64_t b, int64_t time) {
  midiout_hidden hidden;
  // The begin step decides from the two ids, the note and the time. The arguments a and b play no
  // part and only pass through to the stock.
  if (midiout_rec_job_begin(rec, {id1, id2, note, time}, &hidden) == kJobDrop) return;
  stock_job(rec, id1, id2, note, a, b, time);
  midiout_rec_unhide(hidden);
}

void release_hook(uintptr_t rec, uintptr_t track, int note, int64_t time) {
  // The context has to be set before the stock call, since the handler's own work happens inside
  // it.
  uintptr_t was = midiout_rec_set_context(track);
  stock_release(rec, track, note, time);
  midiout_rec_set_context(was);
}

// Channels 1 and 16 count, while 0 and 17 give 0.
int own_channel(uintptr_t track) {
  int ch = midiout_track_ch(track);
  return ch >= 1 && ch <= 16;
}

}  // namespace

void midiout_rec_init(uintptr_t base) {
  midiout_rec_use({keyschord_live, keyschord_pad_tunes, keyschord_pad_slice, own_channel});
  stock_job = reinterpret_cast<job_fn>(
      install_wrap(stock_addr(base, SYM_stock_rec_job), reinterpret_cast<const void*>(job_hook), "midiout_recjob"));
  stock_release = stock_job ? reinterpret_cast<release_fn>(install_wrap(stock_addr(base, SYM_stock_rec_release),
                                                                        reinterpret_cast<const void*>(release_hook),
                                                                        "midiout_rel"))
                            : nullptr;
  if (!stock_job || !stock_release) {
    bkn_log("midiout: recorder wraps failed -- MIDI tracks record mono (stock)\n");
    return;
  }
  // Switched on last, after both wraps are known to be in. A failure above returns before this
  // point.
  midiout_rec_set_on(1);
}
