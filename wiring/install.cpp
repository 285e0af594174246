// The installer table: every module's installer in its fixed order, each behind its gate, with
// the constructor's own steps between two gates where they must happen.
#include <cstdlib>

#include "audio/inmon.h"
#include "audio/looper.h"
#include "audio/monitor.h"
#include "audio/rearusb.h"
#include "audio/tuner/tuner.h"
#include "audio/usb16.h"
#include "audio/usbfill.h"
#include "core/builds/build.h"
#include "core/context.h"
#include "core/crashlog.h"
#include "core/gate.h"
#include "core/init.h"
#include "core/padroute.h"
#include "core/setscreen/setscreen.h"
#include "core/settings.h"
#include "core/sidecar.h"
#include "core/synth.h"
#include "core/teardown.h"
#include "files/askonce.h"
#include "files/autosave.h"
#include "files/browse.h"
#include "files/browsesort.h"
#include "files/ejectfix.h"
#include "files/export/export.h"
#include "files/hideauto.h"
#include "files/loadguard.h"
#include "files/namechar.h"
#include "files/namegen.h"
#include "files/namepick.h"
#include "files/newfolder.h"
#include "files/undotrim.h"
#include "files/recover.h"
#include "files/savefolder.h"
#include "files/savelist.h"
#include "files/storage.h"
#include "files/tpl.h"
#include "files/vstcheck.h"
#include "mixer/colorcomp.h"
#include "mixer/duckfix.h"
#include "mixer/fxfilter.h"
#include "mixer/kfxpick.h"
#include "mixer/killeq.h"
#include "mixer/knobfx/knobfx.h"
#include "mixer/mixmeter/mixmeter.h"
#include "mixer/master.h"
#include "mixer/mselmix.h"
#include "mixer/padfxfix.h"
#include "mixer/padmix/padmix.h"
#include "mixer/perfadd.h"
#include "mixer/perffx.h"
#include "mixer/recfx.h"
#include "mixer/vemix.h"
#include "mixer/submix/submix.h"
#include "sample/defattack.h"
#include "sample/eq/eq.h"
#include "sample/keydet.h"
#include "sample/keys.h"
#include "sample/keys5probe.h"
#include "sample/keyschord.h"
#include "sample/keyset.h"
#include "sample/l16flash.h"
#include "sample/scale.h"
#include "sample/extract.h"
#include "sample/chop.h"
#include "sample/chopfix.h"
#include "sample/rs.h"
#include "sample/rschops.h"
#include "sample/rsui.h"
#include "sample/split/split.h"
#include "sample/splitui.h"
#include "sample/pv.h"
#include "sample/sspads.h"
#include "sample/stereo.h"
#include "sample/tail.h"
#include "sequencer/automate.h"
#include "sequencer/autoseq/autoseq.h"
#include "sequencer/chordsafe.h"
#include "sequencer/eraseall.h"
#include "sequencer/faderstep.h"
#include "sequencer/metro.h"
#include "sequencer/notechoke.h"
#include "sequencer/nrstep.h"
#include "sequencer/overdub.h"
#include "sequencer/recq.h"
#include "sequencer/rtswing.h"
#include "sequencer/selrace.h"
#include "sequencer/seqpads.h"
#include "sequencer/songclr.h"
#include "sequencer/srstop.h"
#include "sequencer/stepmap.h"
#include "sequencer/stepscr/stepscr.h"
#include "sequencer/tempofix.h"
#include "sequencer/tseq/tseq.h"
#include "sequencer/tsperseq.h"
#include "sequencer/tvloop.h"
#include "sequencer/tvprobe.h"
#include "tracks/clearpad/clearpad.h"
#include "tracks/copyx.h"
#include "tracks/explode/explode.h"
#include "tracks/fadercc.h"
#include "tracks/midiout/midiout.h"
#include "tracks/multisel.h"
#include "tracks/newtrack/newtrack.h"
#include "tracks/newtrack/newtrack_load.h"
#include "tracks/padevmute.h"
#include "tracks/selgrid.h"
#include "tracks/tracklimit.h"
#include "tracks/trkcolour.h"
#include "tracks/trkmute/trkmute.h"
#include "tracks/trkname/trkname.h"
#include "tracks/trksel/trksel.h"
#include "ui/a11y.h"
#include "ui/btnled.h"
#include "ui/dialog.h"
#include "ui/knobval.h"
#include "ui/midilearn/midilearn.h"
#include "ui/mirror.h"
#include "ui/notesoff.h"
#include "ui/overlay.h"
#include "ui/padled.h"
#include "ui/pcchan.h"
#include "ui/shortcuts.h"
#include "ui/sleep.h"
#include "ui/text.h"
#include "ui/uiping.h"
#include "variants/volume.h"
#include "wiring/wiring.h"

namespace {

// A row is a gated installer (null while its module is not built yet) or a step of the
// constructor's own between two gates. Installers take (base, debug) here; each row adapts
// to the installer's own arguments.
struct install_row {
  // Handed to module_enabled, which decides whether the row installs. It need not match the
  // installer's name: "mute" guards mute_flags_init and "padhit" guards pv_init. Step rows leave
  // it null, which works because their null installer ends the test before the gate is looked up.
  const char* gate;
  // A plain function pointer, so the lambdas in the table must capture nothing. A null one is
  // passed over without an error.
  void (*install)(uintptr_t base, int debug) = nullptr;
  // Called before the gate test and whatever the debug mode, so a step that depends on a mode has
  // to check it itself, as start_synth does.
  void (*step)(uintptr_t base) = nullptr;
  // When set, the row needs debug mode as well as its gate: keys5probe stays out of a normal run
  // even with its gate enabled.
  bool debug_only = false;
  // Points to an int field of build_traits rather than holding its value, so one table serves
  // different builds and the field is read when the row is reached. Null asks for nothing; a field
  // that reads 0 skips the row.
  int stock_layout::build_traits::*needs = nullptr;  // a stock feature some builds lack
};

// The command-file watcher: always in debug mode, else only when BRAKMOD_SYNTH asks for it.
void start_synth(uintptr_t) {
  // The word table goes in before the watcher can start, so the words are in place for its first
  // command. The table has static storage, so the pointer stays valid afterwards. This line runs
  // even when the watcher is not started.
  synth_use_words(wiring_words());
  // The variable is tested for presence, not content: BRAKMOD_SYNTH set to 0 or to nothing still
  // starts the watcher. The dispatch_midi cell is read at this moment and passed on, so it must be
  // filled before this step's place in the table.
  if (debug_on() || getenv("BRAKMOD_SYNTH")) synth_start(core_stock_cells()->dispatch_midi);
}

// Position is the order of installation, so moving a row changes what is already in place when its
// installer runs. A usual row gives just gate and installer; the later fields default to no step,
// no debug condition and no needed feature. A row for a step alone starts with two nulls.
// start_synth comes after all installers but keys5probe and keyschord, so those two may install
// with the watcher already running.
const install_row kInstallOrder[] = {
    {"context", [](uintptr_t base, int) { context_init(base); }},
    {"shortcuts", [](uintptr_t base, int) { shortcuts_init(base); }},
    {"recq", [](uintptr_t base, int) { recq_init(base); }}, {"metro", [](uintptr_t base, int) { metro_init(base); }},
    {"overlay", [](uintptr_t, int) {
       // Must come first: volume_init joins its region and its step to the overlay that this call
       // sets up.
       overlay_init();
       // A weak function that was not linked in has a null address, so the name is tested before
       // the call; without the test the other library would jump to null. The volume has no gate
       // of its own: disabling "overlay" leaves it out too.
       if (volume_init) volume_init();  // the library for stock 1.3.0
     }},
    {"mirror", [](uintptr_t, int) { mirror_init(); }},
    {"a11y", [](uintptr_t base, int) { a11y_init(base); }},
    {"settings", [](uintptr_t, int) {
       // The neighbours are handed over before settings_init, so the screen has its links to the
       // other modules from the start. The table is static, so settings may keep the reference.
       settings_use(settings_library_neighbours());
       settings_init();
     }},
    {"stepscr", [](uintptr_t base, int) { stepscr_init(base); }},
    {"btnled", [](uintptr_t, int) { btnled_init(); }},
    {"tvloop", [](uintptr_t base, int) { tvloop_init(base); }}, {"seqpads", [](uintptr_t base, int) { seqpads_init(base); }}, {"nrstep", [](uintptr_t base, int) { nrstep_init(base); }}, {"padfxfix", [](uintptr_t base, int) { padfxfix_init(base); }},
    {"automate", [](uintptr_t base, int) { automate_init(base); }},
    {"autoseq", [](uintptr_t base, int) { autoseq_init(base); }},
    {"tvprobe", [](uintptr_t base, int) { tvprobe_init(base); }},
    {"monitor", [](uintptr_t base, int) { monitor_init(base); }},
    {"rs", [](uintptr_t base, int) { rs_init(base); }},
    {"mute", [](uintptr_t base, int) { mute_flags_init(base); }},
    {"mute_erase", [](uintptr_t base, int) { clearpad_init(base); }},
    {"stepedit", [](uintptr_t base, int) { stepedit_init(base); }},
    {"tseq", [](uintptr_t base, int) { tseq_init(base); }},
    {"faderstep", [](uintptr_t base, int) { faderstep_init(base); }},
    {"overdub", [](uintptr_t base, int) { overdub_init(base); }},
    {"looper", [](uintptr_t base, int debug) { looper_init(base, debug); }},
    {"eq", [](uintptr_t base, int) { eq_init(base); }},
    {"stereo", [](uintptr_t base, int) { stereo_init(base); }}, {"eq_ui", [](uintptr_t, int) { eq_ui_init(); }}, {"tail", [](uintptr_t base, int) { tail_init(base); }},
    {"tuner", [](uintptr_t base, int) {
       // Static because tuner_init gets its address: a local would be gone once the lambda
       // returns. These EQ functions are how the Tuner reaches the selected pad without naming the
       // EQ module itself. They are passed whatever the "eq" gate says.
       static const tuner_pad_tools pads{eq_current_program, eq_selected_pad, eq_current_instr, eq_set_post};
       tuner_init(base, &pads);
     }},
    {"keydet", [](uintptr_t base, int) { keydet_init(base); }}, {"defattack", [](uintptr_t base, int) { defattack_init(base); }},
    {"uiping", [](uintptr_t, int debug) { uiping_init(core_stock_cells()->post_to_ui, debug); }},
    {"rearusb", [](uintptr_t base, int) { rearusb_init(base); }},
    {"scale", [](uintptr_t base, int) { scale_init(base); }}, {"l16flash", [](uintptr_t base, int debug) { l16flash_init(base, debug); }}, {"eraseall", [](uintptr_t base, int) { eraseall_init(base); }},
    {"namegen", [](uintptr_t base, int) { namegen_init(base); }}, {"namechar", [](uintptr_t base, int) { namechar_init(base); }}, {"srstop", [](uintptr_t base, int) { srstop_init(base); }}, {"ejectfix", [](uintptr_t base, int) { ejectfix_init(base); }}, {"duckfix", [](uintptr_t base, int) { duckfix_init(base); }},
    {"pcchan", [](uintptr_t base, int) { pcchan_init(base); }},
    {"midilearn", [](uintptr_t base, int) { midilearn_init(base); }},
    {"sleep", [](uintptr_t base, int) { sleep_init(base); }},
    {"autosave", [](uintptr_t base, int debug) { autosave_init(base, debug); }}, {"stepmap", [](uintptr_t base, int) { stepmap_init(base); }}, {"recfx", [](uintptr_t base, int) { recfx_init(base); }}, {"songclr", [](uintptr_t base, int) { songclr_init(base); }},
    {"fxfilter", [](uintptr_t base, int) { fxfilter_init(base); }}, {"kfxpick", [](uintptr_t base, int) { kfxpick_init(base); }},
    {"tracklimit", [](uintptr_t base, int) { tracklimit_init(base); }},
    {"tsperseq", [](uintptr_t base, int) { tsperseq_init(base); }},
    {"padroute", [](uintptr_t base, int) { padroute_init(base); }},
    {"master", [](uintptr_t base, int) { master_init(base); }},
    {"perffx", [](uintptr_t base, int) { perffx_init(base); }},
    {"sidecar", [](uintptr_t base, int) { sidecar_init(base); }},
    {"namepick", [](uintptr_t base, int) { namepick_init(base); }},
    {"vstcheck", [](uintptr_t, int) { vstcheck_init(); }},
    {"savelist", [](uintptr_t base, int) { savelist_init(base); }}, {"midiout", [](uintptr_t base, int) { midiout_init(base); }},
    {"fadercc", [](uintptr_t base, int) { fadercc_init(base); }},
    {"knobfx", [](uintptr_t base, int) { knobfx_init(base); }},
    {"colorcomp", [](uintptr_t base, int) { colorcomp_init(base); }}, {"killeq", [](uintptr_t base, int) { killeq_init(base); }}, {"vemix", [](uintptr_t base, int) { vemix_init(base); }},
    {"inmon", [](uintptr_t base, int debug) { inmon_init(base, debug); }},
    {"usb16", [](uintptr_t base, int debug) {
       usb16_init(base, debug);
       // Passes the function itself, not a result, so USB output can ask knobfx for a submix
       // later. It follows usb16_init and shares its gate; the "knobfx" gate is not consulted
       // here.
       usb16_submixes(knobfx_submix);
     }},
    {"submix", [](uintptr_t base, int debug) { submix_init(base, debug); }},
    {"teardown", [](uintptr_t base, int debug) { teardown_init(base, debug); }},
    {"crashlog", [](uintptr_t base, int debug) { crashlog_init(base, debug); }},
    {"dialog", [](uintptr_t base, int) {
       text_init(base);  // the dialog draws text even when no other module started the renderer
       // Comes after text_init so that the renderer is ready before the dialog can draw. Both
       // calls sit behind the "dialog" gate.
       dialog_init();
     }},
    {"notechoke", [](uintptr_t base, int) { notechoke_init(base); }}, {"export", [](uintptr_t base, int) { export_init(base); }}, {"savefolder", [](uintptr_t base, int) { savefolder_init(base); }}, {"copyx", [](uintptr_t base, int) { copyx_init(base); }},
    {"newtrack", [](uintptr_t base, int) {
       newtrack_init(base);
       // The loading half has no gate of its own: it is installed with "newtrack" or not at all,
       // and after the main half.
       newtrack_load_init(base);
     }},
    {"tpl", [](uintptr_t base, int) { tpl_init(base); }},
    {"loadguard", [](uintptr_t base, int) { loadguard_init(base); }}, {"recover", [](uintptr_t base, int) { recover_init(base); }},
    {"trksel", [](uintptr_t base, int) { trksel_init(base); }},
    {"padled", [](uintptr_t base, int) { padled_init(base); }},
    // before trkmute wraps the stock pad filter, whose first word it checks
    {"mixmeter", [](uintptr_t base, int) { mixmeter_init(base); }},
    {"padmix", [](uintptr_t base, int) { padmix_init(base); }}, {"trkmute", [](uintptr_t base, int) { trkmute_init(base); }},
    {"selrace", [](uintptr_t base, int) { selrace_init(base); }},
    {"padevmute", [](uintptr_t base, int) { padevmute_init(base); }},
    {"mutefade", [](uintptr_t base, int) { mutefade_init(base); }}, {"selgrid", [](uintptr_t, int) { selgrid_init(0); }},
    {"perfadd", [](uintptr_t base, int) { perfadd_init(base); }}, {"trkname", [](uintptr_t base, int) { trkname_init(base); }},
    {"trkcolour", [](uintptr_t base, int) { trkcolour_init(base); }},
    {"chop", [](uintptr_t base, int) { chop_init(base); }},
    {nullptr, nullptr, core_publish_base},  // the tap-light patch may act from here on
    {"rtswing", [](uintptr_t base, int) { rtswing_init(base); }}, {"explode", [](uintptr_t base, int) { explode_init(base); }},
    {"extract", [](uintptr_t base, int) { extract_init(base); }}, {"keys", [](uintptr_t base, int debug) { keys_init(base, debug); }}, {"chordsafe", [](uintptr_t base, int debug) { chordsafe_init(base, debug); }}, {"storage", [](uintptr_t base, int) { storage_init(base); }},
    {"usbfill", [](uintptr_t base, int) { usbfill_init(base); }},
    {"notesoff", [](uintptr_t base, int) { notesoff_init(base); }},
    {"tempofix", [](uintptr_t base, int) { tempofix_init(base); }}, {"split", [](uintptr_t base, int) { split_init(base); }}, {"splitui", [](uintptr_t base, int) { splitui_init(base); }},
    {"multisel", [](uintptr_t base, int) { multisel_init(base); }}, {"mselmix", [](uintptr_t base, int) { mselmix_init(base); }}, {"keyset", [](uintptr_t base, int) { keyset_init(base); }},
    {"chopfix", [](uintptr_t base, int) { chopfix_init(base); }}, {"undotrim", [](uintptr_t base, int) { undotrim_init(base); }}, {"browse", [](uintptr_t base, int) { browse_init(base); }}, {"newfolder", [](uintptr_t base, int) { newfolder_init(base); }}, {"browsesort", [](uintptr_t base, int) { browsesort_init(base); }}, {"sspads", [](uintptr_t base, int) { sspads_init(base); }}, {"padhit", [](uintptr_t base, int) { pv_init(base); }}, {"hideauto", [](uintptr_t base, int) { hideauto_init(base); }},
    {"askonce", [](uintptr_t base, int) { askonce_init(base); }, nullptr, false, &stock_layout::build_traits::askonce},
    {"knobval", [](uintptr_t base, int debug) { knobval_init(base, debug); }},
    {nullptr, nullptr, start_synth},
    {"keys5probe", [](uintptr_t base, int) { keys5probe_init(base); }, nullptr, true},
    {"keyschord", [](uintptr_t base, int debug) { keyschord_init(base, debug); }},
};

}  // namespace

// Walks the table once from top to bottom on the calling thread. Installers return nothing, so one
// that could not do its work does not stop the rows after it. The base is passed through unchanged
// to steps and installers, and each row's lambda drops the arguments its installer does not take.
void wiring_run_installers(uintptr_t base) {
  for (const install_row& row : kInstallOrder) {
    // Runs outside the gates, so no module setting can suppress a step. If a row had both, its
    // step would run first and its installer would still face the tests below.
    if (row.step) row.step(base);
    // The order of the tests matters. A null installer ends the check first, so a step row's null
    // gate does not reach module_enabled. The null test on needs must precede the member access,
    // since reading through a null member pointer is undefined. For askonce, a trait of 0 makes
    // the third test true and the row is skipped even with its gate enabled.
    if (!row.install || (row.debug_only && !debug_on()) || (row.needs && !(this_build.traits.*row.needs)) ||
        !module_enabled(row.gate))
      continue;
    // The debug state is passed as an int; rows whose installer has no use for it leave the
    // parameter unnamed.
    row.install(base, debug_on());
    // Reached after each installer that ran, before the next row starts; skipped rows and plain
    // steps do not get here. A new early exit after the install call would have to keep this
    // reset.
    hook_live_reset();
  }
}

// The link from core/ up to the modules: core calls through this entry's two function pointers and
// so needs no module header.
const wiring_entry& wiring() {
  // Built at compile time, so it is ready even when the library's constructor asks for it before
  // ordinary static initialisers have run. The order is positional: chain joining first,
  // installers second.
  static constexpr wiring_entry kEntry{wiring_join_chains, wiring_run_installers};
  return kEntry;
}
