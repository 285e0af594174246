// Control commands of the stand-in: each stock piece lists its own in a table that ends with
// an entry whose name is null; main.cpp reads every table.
#pragma once
#include <dlfcn.h>

#include <cstring>

struct sim_command {
  const char* name;
  // args: the rest of the line after the name (may be empty); returns 0 for bad arguments
  int (*run)(const char* args);
};

extern const sim_command core_commands[];    // main.cpp
extern const sim_command parser_commands[];  // parser.cpp
extern const sim_command device_commands[];  // device.cpp
extern const sim_command display_commands[];  // display.cpp
extern const sim_command object_commands[];  // objects.cpp
extern const sim_command app_commands[];     // app.cpp
extern const sim_command probe_commands[];   // probe.cpp
extern const sim_command audio_commands[];   // audio.cpp
extern const sim_command screens_commands[];  // screens.cpp
extern const sim_command modhook_commands[];  // modhooks.cpp
extern const sim_command project_commands[];  // project.cpp
extern const sim_command media_commands[];    // media.cpp
extern const sim_command pad_commands[];      // pads.cpp
extern const sim_command input_commands[];    // input.cpp
extern const sim_command monitor_commands[];  // monitor.cpp
extern const sim_command midi_commands[];     // midi.cpp
extern const sim_command sequence_commands[];  // sequences.cpp
extern const sim_command track_commands[];    // tracks.cpp
extern const sim_command track_edit_commands[];  // track_edits.cpp
extern const sim_command event_edit_commands[];  // event_edits.cpp
extern const sim_command undo_commands[];     // undo.cpp
extern const sim_command track_limit_commands[];  // track_limits.cpp
extern const sim_command file_commands[];     // files.cpp
extern const sim_command midi_in_commands[];  // midi_in.cpp
extern const sim_command looper_commands[];   // looper.cpp
extern const sim_command take_commands[];     // takes.cpp
extern const sim_command takeover_commands[];  // takeover.cpp
extern const sim_command name_commands[];     // names.cpp
extern const sim_command mute_commands[];     // mutes.cpp
extern const sim_command restore_commands[];  // restore.cpp
extern const sim_command loading_commands[];  // loading.cpp
extern const sim_command pad_mute_commands[];  // pad_mute.cpp
extern const sim_command pad_colours_commands[];  // pad_colours.cpp
extern const sim_command drum_pad_commands[];  // drum_pads.cpp
extern const sim_command plugin_commands[];    // plugins.cpp
extern const sim_command copy_pad_commands[];  // copy_pad.cpp
extern const sim_command fader_menu_commands[];  // fader_menu.cpp
extern const sim_command recorder_commands[];  // recorder.cpp
extern const sim_command midi_note_commands[];  // midi_notes.cpp
extern const sim_command voice_commands[];    // voices.cpp
extern const sim_command automation_commands[];  // automation.cpp
extern const sim_command sample_screen_commands[];  // sample_screen.cpp
extern const sim_command song_commands[];     // songs.cpp
extern const sim_command step_edit_commands[];  // step_edit.cpp
extern const sim_command mode_commands[];     // modes.cpp
extern const sim_command master_commands[];   // masters.cpp
extern const sim_command perf_object_commands[];  // perf_objects.cpp
extern const sim_command lane_commands[];     // lanes.cpp
extern const sim_command ramp_hook_commands[];  // ramp_hook.cpp
extern const sim_command mixer_commands[];    // mixer.cpp
extern const sim_command bus_track_commands[];  // bus_tracks.cpp
extern const sim_command knobfx_load_commands[];  // knobfx_loads.cpp
extern const sim_command knobfx_object_commands[];  // knobfx_object.cpp
extern const sim_command play_commands[];     // play.cpp
extern const sim_command responder_commands[];  // responders.cpp
extern const sim_command seq_select_commands[];  // seq_select.cpp
extern const sim_command rec_quantize_commands[];  // rec_quantize.cpp
extern const sim_command slot_load_commands[];  // slot_loads.cpp
extern const sim_command effect_dsp_commands[];  // effect_dsp.cpp
extern const sim_command qlink_commands[];    // qlink.cpp
// recording fixes
extern const sim_command pad_record_commands[];  // pad_record.cpp
extern const sim_command sample_tempo_commands[];  // sample_tempo.cpp
extern const sim_command dispatch_commands[];  // event_dispatch.cpp
extern const sim_command metronome_commands[];  // metronome.cpp
extern const sim_command song_step_commands[];  // song_steps.cpp
extern const sim_command automation_apply_commands[];  // automation_apply.cpp
extern const sim_command seq_pad_commands[];  // seq_pads.cpp
extern const sim_command timesig_commands[];  // timesig.cpp
extern const sim_command swing_commands[];    // swing.cpp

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
