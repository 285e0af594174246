// The stock wraps of MIDI output: the parameter and track-port setters, the note mapping, the
// note senders, the per-program render and the MIDI flush.
#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/padroute.h"
#include "core/patch.h"
#include "core/settings.h"
#include "core/sidecar.h"
#include "core/uipost.h"
#include "mixer/submix/submix.h"
#include "tracks/midiout/midiout.h"
#include "tracks/midiout/midiout_rec.h"
#include "tracks/multisel.h"
#include "ui/notesoff.h"

namespace {

// Outlives every hook: its address goes to midiout_use in midiout_init, and the fields hold the
// originals that the wraps call back into.
midiout_stock stock;
void (*real_render)(uintptr_t program, int frames);
void (*real_flush)(uintptr_t output, uint64_t a, uint64_t b);

void render_hook(uintptr_t program, int frames) {
  real_render(program, frames);
  midiout_after_render(program);
}

// The stock flush runs first. What is still recorded afterwards is ended by midiout_after_flush.
void flush_hook(uintptr_t output, uint64_t a, uint64_t b) {
  real_flush(output, a, b);
  midiout_after_flush();
}

// Order matters: each of the three note wraps is tried only when the one before it went in.
// Clearing note_on is what turns the feature off, since notes_on() in the note paths tests all
// three pointers. Aftertouch and render come last because they act on notes these wraps recorded,
// and either may fail alone.
void install_notes(uintptr_t base) {
  stock.map = stock_wrap(base, SYM_stock_midi_map, midiout_map, "midiout_map");
  stock.note_off = stock.map ? stock_wrap(base, SYM_stock_midi_note_off, midiout_note_off, "midiout_off") : nullptr;
  stock.note_on = stock.note_off ? stock_wrap(base, SYM_stock_midi_note_on, midiout_note_on, "midiout_on") : nullptr;
  if (!stock.map || !stock.note_off || !stock.note_on) {
    stock.note_on = nullptr;  // the wraps that did install pass every call through
    bkn_log("midiout: pitch wraps failed -- MIDI tracks send the source note\n");
    return;
  }
  stock.aftertouch = stock_wrap(base, SYM_stock_midi_aftertouch, midiout_aftertouch, "midiout_at");
  if (!stock.aftertouch) bkn_log("midiout: aftertouch wrap failed -- 16 Levels aftertouch on the pad note\n");
  real_render = stock_wrap(base, SYM_stock_program_render, render_hook, "midiout_render");
  if (!real_render) bkn_log("midiout: render wrap failed -- a mute ends no sounding MIDI note\n");
}

}  // namespace

// A second call does nothing, even after a first one that failed.
void midiout_init(uintptr_t base) {
  static bool done;
  if (done) return;
  done = true;
  padroute_join(kLoadMidiout, [](uintptr_t) { midiout_sync(); });
  sidecar_up().midiout_sync.fill(midiout_sync);
  notesoff_up().midiout_alloff.fill(midiout_alloff);
  stock.post = uipost_fn();
  stock.set_int = stock_fn<decltype(stock.set_int)>(base, SYM_stock_set_int);
  stock.set_choice = stock_fn<decltype(stock.set_choice)>(base, SYM_stock_set_choice);
  stock.drum_tracks = padroute_drum_tracks;
  stock.stored_channel = sidecar_midich;
  stock.fan = multisel_fan;
  stock.submix_touch = submix_touch;
  stock.mute_type = settings_mute_type;
  stock.keys_default = settings_keys_default;
  stock.note_258_no_pad = this_build.traits.note_258_no_pad;
  // Handed over before the first wrap goes in, so a hook called right away finds the functions
  // filled in above.
  midiout_use(&stock);
  auto set_param = stock_wrap(base, SYM_stock_set_param, midiout_param, "midiout_param");
  // Without the parameter wrap nothing further is installed: ports, notes, recorder and flush all
  // stay stock.
  if (!set_param) {
    bkn_log("midiout: param wrap failed -- MIDI channel per track off\n");
    return;
  }
  stock.set_param = set_param;
  stock.set_ports = stock_wrap(base, SYM_stock_set_track_ports, midiout_ports, "midiout_port");
  if (!stock.set_ports) bkn_log("midiout: port wrap failed -- a MIDI Port change reaches only the current track\n");
  // A failure in here does not stop the recorder and flush wraps below.
  install_notes(base);
  midiout_rec_init(base);
  real_flush = stock_wrap(base, SYM_stock_midi_flush, flush_hook, "midiout_flush");
  if (!real_flush) bkn_log("midiout: flush wrap failed -- STOP may leave a real note on\n");
}
