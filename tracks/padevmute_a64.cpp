// Mute Type Event in the stock engine: the note wrap first, then the five veneers.
#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/patch.h"
#include "core/settings.h"
#include "sequencer/tseq/tseq.h"
#include "tracks/midiout/midiout.h"
#include "tracks/padevmute.h"

namespace {

namespace L = stock_layout;
int (*program_note)(uintptr_t program, uintptr_t track, const int8_t* event);
const volatile int32_t* mute_type;

// Runs on the thread that plays notes: a table look-up and the stock call.
int note_wrap(uintptr_t program, uintptr_t track, const int8_t* event) {
  // The first byte is signed, so 0x80 and above come out negative. Those events, like a null
  // event, skip the look-ups and go on to the stock call, because padevmute_drops refuses notes
  // below 0.
  padevmute_note n{event ? event[0] : -1, -1, 0, 0, 0, *mute_type != 0};
  if (program && n.note >= 0) {
    n.pad = midiout_pad_of_note(program + L::program_note_table, n.note);
    auto pads = reinterpret_cast<const uintptr_t* const*>(program + L::program_pads_begin);
    // The two words are the begin and end of an array of pad pointers. The subtraction counts
    // elements, so on arm64 a span of 128 bytes gives 16 pads.
    n.pads = pads[0] && pads[1] > pads[0] ? int(pads[1] - pads[0]) : 0;
    uintptr_t pad = n.pad >= 0 && n.pad < n.pads ? pads[0][n.pad] : 0;
    n.flag = pad ? *reinterpret_cast<const uint8_t*>(pad + L::mix_mute) : 0;
    n.silent = tseq_silent && n.pad >= 0 && tseq_silent(program, n.pad);
  }
  return padevmute_drops(n) ? 0 : program_note(program, track, event);
}

padevmute_layout layout_of(uintptr_t base) {
  // Filled by position, so the order must follow padevmute_layout; swapping two of the ints would
  // compile and make the veneers test the wrong fields.
  return {uintptr_t(settings_mute_type_addr()),
          stock_addr(base, SYM_stock_pad_class),
          stock_vtable(base, VT_DrumProgram),
          int(L::mix_mute),
          int(L::pad_hold),
          int(L::pad_route),
          int(L::pad_program),
          int(L::pvoice_owner),
          int(L::pvoice_counter),
          int(L::mixpass_owner)};
}

}  // namespace

int padevmute_install(uintptr_t base, int insn, int site, const char* name) {
  const stock_insn_site& s = this_build.insn[insn];
  // Sized by the buffer constant, 40, and not the 28-word limit, because padevmute_veneer checks
  // its count only after writing all the words.
  uint32_t words[kPadevmuteBufferWords];
  int back = 0, count = padevmute_veneer(site, s.stock, layout_of(base), words, &back);
  if (count < 0) {
    bkn_log("%s: no veneer for the stock word 0x%08x -- not patched\n", name, s.stock);
    return -1;
  }
  return install_insn_veneer(base + s.site, s.stock, words, count, back, name);
}

void padevmute_init(uintptr_t base) {
  static bool done;
  if (done) return;
  done = true;
  // Must be set before the wrap goes in, since note_wrap reads through it on each call.
  mute_type = settings_mute_type_addr();
  program_note = stock_wrap(base, SYM_stock_program_note, note_wrap, "padevmute_note");
  if (!program_note) {
    bkn_log("padevmute: note wrap failed -- pad mutes stay Audio\n");
    // The veneers depend on the wrap: under Event they turn the voice's mute flag into 0, so
    // without it new notes of muted pads would sound.
    return;
  }
  const struct {
    int insn, site;
    const char* name;
  } veneers[] = {{INSN_padevmute_voice, PEM_VOICE, "padevmute_voice"},
                 {INSN_padevmute_ramp, PEM_RAMP, "padevmute_ramp"},
                 {INSN_padevmute_rampreset, PEM_RAMPRESET, "padevmute_rampreset"},
                 {INSN_padevmute_mix, PEM_MIX, "padevmute_mix"},
                 {INSN_padevmute_mixreset, PEM_MIXRESET, "padevmute_mixreset"}};
  for (const auto& v : veneers) padevmute_install(base, v.insn, v.site, v.name);
}
