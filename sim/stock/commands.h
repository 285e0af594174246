// Control commands of the stand-in: each stock piece lists its own in a table that ends with
// an entry whose name is null; main.cpp reads every table.
#pragma once
#include <dlfcn.h>

#include <cstring>

// Once one wait of a script has timed out the test has failed: later waits look once, so the
// run ends with its answers before ctest's own limit, and the first timeout shows the log's end.
int wait_polls(int polls);
void wait_timed_out();

struct sim_command {
  const char* name;
  // args: the rest of the line after the name (may be empty); returns 0 for bad arguments
  int (*run)(const char* args);
};

extern const sim_command core_commands[];    // main.cpp
extern const sim_command parser_commands[];  // screens/parser.cpp
extern const sim_command device_commands[];  // device.cpp
extern const sim_command display_commands[];  // screens/display.cpp
extern const sim_command object_commands[];  // objects.cpp
extern const sim_command app_commands[];     // app.cpp
extern const sim_command probe_commands[];   // probe.cpp
extern const sim_command audio_commands[];   // audio/audio.cpp
extern const sim_command screens_commands[];  // screens/screens.cpp
extern const sim_command modhook_commands[];  // modhooks.cpp
extern const sim_command project_commands[];  // project/project.cpp
extern const sim_command media_commands[];    // project/media.cpp
extern const sim_command browser_commands[];  // screens/browser.cpp
extern const sim_command pad_commands[];      // tracks/pads.cpp
extern const sim_command input_commands[];    // audio/input.cpp
extern const sim_command monitor_commands[];  // audio/monitor.cpp
extern const sim_command midi_commands[];     // screens/midi.cpp
extern const sim_command sequence_commands[];  // sequences/sequences.cpp
extern const sim_command track_commands[];    // tracks/tracks.cpp
extern const sim_command track_edit_commands[];  // tracks/track_edits.cpp
extern const sim_command event_edit_commands[];  // sequences/event_edits.cpp
extern const sim_command undo_commands[];     // project/undo.cpp
extern const sim_command track_limit_commands[];  // tracks/track_limits.cpp
extern const sim_command file_commands[];     // project/files.cpp
void card_check_autorun();  // project/files.cpp: the stock's autorun.sh question at start
extern const sim_command midi_in_commands[];  // screens/midi_in.cpp
extern const sim_command looper_commands[];   // audio/looper.cpp
extern const sim_command take_commands[];     // audio/takes.cpp
extern const sim_command takeover_commands[];  // screens/takeover.cpp
extern const sim_command name_commands[];     // tracks/names.cpp
extern const sim_command mute_commands[];     // tracks/mutes.cpp
extern const sim_command restore_commands[];  // sequences/restore.cpp
extern const sim_command loading_commands[];  // project/loading.cpp
extern const sim_command sample_commands[];   // project/samples.cpp
extern const sim_command memory_commands[];   // project/memory.cpp
extern const sim_command pad_mute_commands[];  // tracks/pad_mute.cpp
extern const sim_command pad_colours_commands[];  // tracks/pad_colours.cpp
extern const sim_command drum_pad_commands[];  // tracks/drum_pads.cpp
extern const sim_command meter_commands[];     // mixer/meters.cpp
extern const sim_command plugin_commands[];    // mixer/plugins.cpp
extern const sim_command copy_pad_commands[];  // tracks/copy_pad.cpp
extern const sim_command fader_menu_commands[];  // screens/fader_menu.cpp
extern const sim_command recorder_commands[];  // sequences/recorder.cpp
extern const sim_command rec_writer_commands[];  // sequences/rec_writer.cpp
extern const sim_command midi_note_commands[];  // tracks/midi_notes.cpp
extern const sim_command levels_commands[];     // tracks/levels.cpp
extern const sim_command arp_commands[];        // sequences/arp.cpp
extern const sim_command voice_commands[];    // audio/voices.cpp
extern const sim_command note_off_commands[];  // audio/note_off.cpp
extern const sim_command note_repeat_commands[];  // audio/note_repeat.cpp
extern const sim_command automation_commands[];  // sequences/automation.cpp
extern const sim_command chop_commands[];  // chop.cpp
extern const sim_command padfx_commands[];  // mixer/padfx.cpp
extern const sim_command chop_write_commands[];  // project/chop_write.cpp
extern const sim_command sample_screen_commands[];  // screens/sample_screen.cpp
extern const sim_command song_commands[];     // sequences/songs.cpp
extern const sim_command step_edit_commands[];  // sequences/step_edit.cpp
extern const sim_command mode_commands[];     // screens/modes.cpp
extern const sim_command master_commands[];   // mixer/masters.cpp
extern const sim_command perf_object_commands[];  // mixer/perf_objects.cpp
extern const sim_command compressor_commands[];    // mixer/compressor.cpp
extern const sim_command lane_commands[];     // sequences/lanes.cpp
extern const sim_command ramp_hook_commands[];  // sequences/ramp_hook.cpp
extern const sim_command mixer_commands[];    // mixer/mixer.cpp
extern const sim_command bus_track_commands[];  // tracks/bus_tracks.cpp
extern const sim_command knobfx_load_commands[];  // mixer/knobfx_loads.cpp
extern const sim_command knobfx_object_commands[];  // mixer/knobfx_object.cpp
extern const sim_command play_commands[];     // sequences/play.cpp
extern const sim_command responder_commands[];  // screens/responders.cpp
extern const sim_command seq_select_commands[];  // sequences/seq_select.cpp
extern const sim_command rec_quantize_commands[];  // sequences/rec_quantize.cpp
extern const sim_command slot_load_commands[];  // mixer/slot_loads.cpp
extern const sim_command effect_dsp_commands[];  // mixer/effect_dsp.cpp
extern const sim_command effect_process_commands[];  // mixer/effect_process.cpp
extern const sim_command qlink_commands[];    // project/qlink.cpp
// recording fixes
extern const sim_command pad_record_commands[];  // audio/pad_record.cpp
extern const sim_command sample_tempo_commands[];  // project/sample_tempo.cpp
extern const sim_command dispatch_commands[];  // sequences/event_dispatch.cpp
extern const sim_command metronome_commands[];  // sequences/metronome.cpp
extern const sim_command song_step_commands[];  // sequences/song_steps.cpp
extern const sim_command automation_apply_commands[];  // sequences/automation_apply.cpp
extern const sim_command seq_pad_commands[];  // sequences/seq_pads.cpp
extern const sim_command timesig_commands[];  // sequences/timesig.cpp
extern const sim_command swing_commands[];    // sequences/swing.cpp
extern const sim_command save_screen_commands[];  // project/save_screen.cpp
extern const sim_command save_sample_commands[];  // project/save_sample.cpp
extern const sim_command question_commands[];     // project/question.cpp
extern const sim_command eject_commands[];    // project/eject.cpp
extern const sim_command new_name_commands[];  // project/new_names.cpp
extern const sim_command render_commands[];   // audio/render.cpp
extern const sim_command resample_commands[];  // audio/resample.cpp

// One command line; 0 when it names no command or its arguments are wrong.
int run_command(const char* line);

// The library's exported function of that (C++) name; null when the library is not loaded.
template <typename F>
F library_function(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

// "on" or "off" as 1 or 0 in *on; 0 for anything else.
inline int parse_on_off(const char* args, int* on) {
  if (strcmp(args, "on") && strcmp(args, "off")) return 0;
  *on = !strcmp(args, "on");
  return 1;
}
