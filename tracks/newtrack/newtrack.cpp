// Track operations on the stock project. Every check logs why it refused.
#include "tracks/newtrack/newtrack.h"

#include "core/bklog.h"

int newtrack_delete_verdict(const newtrack_delete_probe& probe, int index, int count) {
  if (!probe.owner_guard()) {
    bkn_log("newtrack: no owner guard -- no delete\n");
    return kDeleteRefused;
  }
  // Tested before the range check so that the only remaining track gets its own code instead of a
  // plain refusal.
  if (index == 0 && count == 1) {
    bkn_log("newtrack: delete track 1 of 1 -- no delete (the last track stays)\n");
    return kDeleteLast;
  }
  if (index < 0 || index >= count) {
    // The log counts tracks from 1, so index 2 appears as track 3.
    bkn_log("newtrack: delete track %d of %d -- no delete\n", index + 1, count);
    return kDeleteRefused;
  }
  if (probe.dialog_open()) {
    bkn_log("newtrack: a dialog is open -- no delete\n");
    return kDeleteRefused;
  }
  if (!probe.context_ok()) {
    bkn_log("newtrack: context check failed -- no delete\n");
    return kDeleteRefused;
  }
  int playing = 0;
  uintptr_t timeline = probe.transport(&playing);
  if (!timeline || playing) {
    bkn_log("newtrack: playing (or no timeline %p) -- no delete\n", reinterpret_cast<void*>(timeline));
    // A missing timeline is a refusal, and only one that was found and plays gives the playing
    // code.
    return timeline ? kDeletePlaying : kDeleteRefused;
  }
  int type = -1;
  long position = -1, tracks = 0;
  uintptr_t there = 0;
  uintptr_t track = probe.track(index, &type, &position, &tracks, &there);
  // The position must lead back to the same track: position 3 of 8 passes only if the list holds
  // this track there. The type must also be 0.
  if (!track || position < 0 || position >= tracks || there != track || type != 0) {
    bkn_log("newtrack: track %p type %d index %ld of %ld -- no delete\n", reinterpret_cast<void*>(track), type, position,
            tracks);
    return kDeleteRefused;
  }
  return kDeleteOk;
}
