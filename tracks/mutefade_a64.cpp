// The mute fade of a voice honours Mute Type: its one veneer.
#include "core/builds/build.h"
#include "tracks/padevmute.h"

void mutefade_init(uintptr_t base) {
  static bool done;
  if (!done) padevmute_install(base, INSN_mutefade, PEM_FADE, "mutefade");
  done = true;
}
