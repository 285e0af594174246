// Track sync: while the stock synchronises a track, the commands it submits are performed at
// once instead of entering the undo history; afterwards the track's MIDI routes are applied
// again and only that track stays record-armed.
#include <atomic>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/peek.h"
#include "tracks/midiout/midiout.h"
#include "tracks/trksel/trksel.h"


namespace {

namespace L = stock_layout;
const tsync_stock* table;  // filled in place by the installer
const tsync_stock& stock() { return *table; }
int debug;
std::atomic<int> inside, performed, errors;

}  // namespace

void tsync_use_stock(const tsync_stock& s, int d) {
  table = &s;
  debug = d;
}

// The stock takes its own reference to what it records; the caller drops its own. A command
// performed here is therefore neither kept nor destroyed: the caller's release ends it.
int trksel_submit(uintptr_t manager, uintptr_t command, uintptr_t control) {
  if (inside.load() && command && peek_u32(command + L::command_kind, 0) == 1) {
    auto perform = reinterpret_cast<uint64_t (*)(uintptr_t)>(peek_ptr(peek_ptr(command) + L::command_perform_slot));
    uint64_t result = perform ? perform(command) : 1;
    performed.fetch_add(1);
    if (result) errors.fetch_add(1);
    return 0;
  }
  if (debug && command && stock().evlist_vtable && peek_ptr(command) == stock().evlist_vtable)
    bkn_log("trksel: submit evlist cmd %p list %p\n", reinterpret_cast<void*>(command),
            reinterpret_cast<void*>(peek_ptr(command + L::evlist_command_list)));
  return stock().submit(manager, command, control);
}

void trksel_tsync(uintptr_t object, uintptr_t track) {
  inside.store(1);
  performed.store(0);
  errors.store(0);
  stock().tsync(object, track);
  inside.store(0);
  midiout_sync();
  if (debug)
    bkn_log("trksel: sync track %p: %d commands performed, %d errors\n", reinterpret_cast<void*>(track), performed.load(),
            errors.load());
  if (track && stock().arm_exclusive) stock().arm_exclusive(track);
}
