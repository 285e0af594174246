// The library's one constructor: decides whether this process is the stock build we were made
// for, applies the core's own patches and hands over to the wiring, which installs every module.
#include "core/init.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/dispatch.h"
#include "core/flip.h"
#include "core/gate.h"
#include "core/patch.h"
#include "core/peek.h"
#include "core/sfa.h"
#include "core/tempdir.h"

static const char kVersion[] = "0.5.2";
static int ctor_runs;

// Runs in each forked child, where the parent's pid no longer applies.
static void fork_child() { peek_forget_pid(); }

// Lowest start address of the stock executable's mappings, or 0.
static uintptr_t find_base() {
  FILE* maps = fopen("/proc/self/maps", "re");
  if (!maps) return 0;
  uintptr_t base = 0;
  char line[512];
  while (fgets(line, sizeof line, maps)) {
    if (!strstr(line, "/VAZ Edediv")) continue;
    // strtoull stops at the dash: "5580000000-5580021000 r-xp" gives 0x5580000000.
    uintptr_t start = strtoull(line, nullptr, 16);
    if (!base || start < base) base = start;
  }
  fclose(maps);
  return base;
}

// The GNU build-id note must name exactly this build.
static int build_id_ok(uintptr_t base) {
  // Mirrors the ELF note in memory: 12 bytes of header, 4 of name and 20 of id, 36 in all without
  // padding, so one read fetches it.
  struct {
    uint32_t namesz, descsz, type;
    char name[4];
    unsigned char id[20];
  } note;
  uintptr_t at = base + this_build.note_offset;
  if (peek_bytes(&note, at, sizeof note) != 0 || note.namesz != 4 || note.descsz != 20 || note.type != 3 ||
      memcmp(note.name, "GNU", 4) != 0) {
    bkn_log("init: no build-id note at 0x%lx -- unknown stock build, mod off\n", (unsigned long)this_build.note_offset);
    return 0;
  }
  char found[41];
  // Each pass writes two digits and a terminator that the next pass overwrites; the last
  // terminator lands in found[40].
  for (int i = 0; i < 20; i++) snprintf(found + 2 * i, 3, "%02x", note.id[i]);
  if (strcmp(found, this_build.build_id) != 0) {
    bkn_log("init: stock build-id %s, want %s -- unknown stock build, mod off\n", found, this_build.build_id);
    return 0;
  }
  bkn_log("init: build-id ok\n");
  return 1;
}

// Development: more periods in the stock I2S playback buffer.
static void apply_periods(uintptr_t base) {
  const char* v = getenv("BRAKMOD_PERIODS");
  if (!v || strlen(v) != 1 || v[0] < '4' || v[0] > '6') return;
  uint32_t want = v[0] - '0';
  auto* words = reinterpret_cast<volatile uint32_t*>(stock_addr(base, SYM_stock_i2s_playback_buffer));
  // Accepts the stock count 3 or the wanted count already in place; other contents mean this is
  // not the expected record, and it stays untouched.
  if (words[0] != 128 || (words[1] != 3 && words[1] != want)) {
    bkn_log("periods: codec qword %u x %u, not stock -- buffer unchanged\n", words[0], words[1]);
    return;
  }
  if (words[1] == want) return;
  if (patch_store_word(uintptr_t(&words[1]), want) != 0) {
    bkn_log("periods: mprotect failed -- buffer unchanged\n");
    return;
  }
  bkn_log("periods: I2S playback buffer 128 x %u (dev)\n", want);
}

// Control input, ungated and always live; the replays need the note handler's entry.
static void install_input_captures(uintptr_t base) {
  // The rows must be in place before the captures, because a patched entry can be called as soon
  // as its branch is written.
  dispatch_init();
  wiring().join_chains();
  install_capture(stock_addr(base, SYM_stock_handle_cc), reinterpret_cast<const void*>(cc_dispatch), "cchook");
  uintptr_t note = stock_addr(base, SYM_stock_handle_note);
  install_capture(note, reinterpret_cast<const void*>(note_dispatch), "notehook");
  dispatch_set_note_entry(note);
}


// Each failed check returns before a stock byte is changed, so a foreign process or another build
// runs unpatched. The later steps depend on the earlier ones: core_fill_cells comes before the
// captures because the dispatch rows reach post_to_ui through those cells, and the module
// installers run last, on top of the core's own hooks.
__attribute__((constructor)) static void lib_init() {
  if (++ctor_runs == 1) pthread_atfork(nullptr, nullptr, fork_child);
  gate_read_env();
  bkn_log("=== brakmod %s loaded pid=%d debug=%d ===\n", kVersion, getpid(), debug_on());
  if (gate_hollow()) bkn_log("init: HOLLOW (dev): hooks installed, handlers off except the floor set + teardown\n");
  if (flip_on()) bkn_log("init: FLIP (dev): hooks active; %s = hollow, checked each second\n", "/tmp/brakmod.hollow");

  uintptr_t base = find_base();
  if (!base) {
    bkn_log("init: no base, abort\n");
    // bklog_start is not reached on this path, so the lines are flushed here.
    bklog_flush();
    return;
  }
  if (!build_id_ok(base)) {
    bklog_flush();
    return;
  }
  apply_periods(base);
  bklog_start();
  bkn_log("init: base=0x%lx\n", (unsigned long)base);
  tempdir_init(base);
  core_fill_cells(base);
  sfa_install(base);
  install_input_captures(base);
  wiring().run_installers(base);
  // Recording ends only after the installers have run, since literals recorded later would be
  // missing from the table.
  if (flip_on() && flip_state() == 0) flip_ctor_done();
}
