// The recorder wraps of chord tones: the record job and the release handler.
#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/patch.h"
#include "sample/keyschord.h"
#include "tracks/midiout/midiout.h"
#include "tracks/midiout/midiout_rec.h"

namespace {

// Each hook calls on through the pointer kept here, so its parameters must match the stock
// handler's exactly.
void (*stock_job)(uintptr_t rec, uint64_t id1, uint64_t id2, int note, uint64_t a, uint64_t b, int64_t time);
void (*stock_release)(uintptr_t rec, uintptr_t track, int note, int64_t time);

// A dropped job never reaches the stock and skips the unhide as well. Otherwise what the begin
// step hid stays hidden for the length of the stock call and is restored from the same token.
void job_hook(uintptr_t rec, uint64_t id1, uint64_t id2, int note, uint64_t a, uint64_t b, int64_t time) {
  midiout_hidden hidden;
  if (midiout_rec_job_begin(rec, {id1, id2, note, time}, &hidden) == kJobDrop) return;
  stock_job(rec, id1, id2, note, a, b, time);
  midiout_rec_unhide(hidden);
}

// The stock release runs with its track as the recorder context, and the earlier context comes
// back afterwards, so a nested release leaves the outer one's intact.
void release_hook(uintptr_t rec, uintptr_t track, int note, int64_t time) {
  uintptr_t was = midiout_rec_set_context(track);
  stock_release(rec, track, note, time);
  midiout_rec_set_context(was);
}

int own_channel(uintptr_t track) {
  int ch = midiout_track_ch(track);
  return ch >= 1 && ch <= 16;
}

}  // namespace

void midiout_rec_init(uintptr_t base) {
  midiout_rec_use({keyschord_live, keyschord_pad_tunes, keyschord_pad_slice, own_channel});
  stock_job = stock_wrap(base, SYM_stock_rec_job, job_hook, "midiout_recjob");
  // The release handler is wrapped only once the job wrap is in.
  stock_release = stock_job ? stock_wrap(base, SYM_stock_rec_release, release_hook, "midiout_rel") : nullptr;
  if (!stock_job || !stock_release) {
    bkn_log("midiout: recorder wraps failed -- MIDI tracks record mono (stock)\n");
    return;
  }
  midiout_rec_set_on(1);
}
