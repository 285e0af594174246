// The Pad Mix thread's rule for the gesture commits: each is posted to the stock UI thread once
// its gesture has rested, or when Pad Mix closes; the Out / Mute Grp batch also when the level
// shown is no longer the one it began on. One post of each in flight.
#include <atomic>

#include "mixer/padmix/padmix.h"
#include "mixer/padmix/padmix_history.h"

namespace {

std::atomic<int> posted[PMK_COUNT];

template <int job, void (*commit)()>
void run() {
  posted[job].store(0);
  commit();
}

void (*const kCommits[PMK_COUNT])() = {run<PMK_MUTEGRP, padmix_mutegrp_commit>,
                                        run<PMK_MSEL_VOLUME, padmix_msel_volume_commit>,
                                        run<PMK_OUTGRP, padmix_outgrp_commit>};

bool due(int64_t changed, int64_t now, bool closed) { return changed && (closed || now - changed >= kPadmixRestMs); }

}  // namespace

void padmix_commit_post(int job) {
  if (job < 0 || job >= PMK_COUNT || posted[job].exchange(1)) return;
  padmix_post_fn(kCommits[job]);
}

void padmix_commits_tick(int open, int level, int64_t now_ms) {
  bool closed = !open;
  if (due(padmix_mutegrp_st().changed_ms.load(), now_ms, closed)) padmix_commit_post(PMK_MUTEGRP);
  if (due(padmix_msel_volume_changed_ms(), now_ms, closed)) padmix_commit_post(PMK_MSEL_VOLUME);
  padmix_batch& b = padmix_batch_st();
  int64_t changed = b.changed_ms.load();
  if (due(changed, now_ms, closed || level != b.shown_level)) padmix_commit_post(PMK_OUTGRP);
}

void padmix_commits_reset() {
  for (auto& p : posted) p.store(0);
}
