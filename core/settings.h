// The settings: one static table of 132 rows, their value indexes (read and written lock-free
// by any thread), the file "brakmod.conf" at the root of the SD card, and the typed accessors
// through which every module reads and changes them.
#pragma once
#include <cstdio>

#include "core/common.h"

// The rows in table order, by name: K(key) a row of the file "brakmod.conf" by its key,
// L(name, label) a header or page row by its label. settings.cpp ties every name to its row
// at compile time, so a row added to the table is added here too, in its place.
#define SETTINGS_ROWS(K, L) \
  L(head_project, "PROJECT")                                                                  \
  L(page_default_template, "Default Template")                                                \
  K(projstorage)                                                                              \
  L(page_sequence_preset_names, "Sequence Preset Names")                                      \
  L(page_track_preset_names, "Track Preset Names")                                            \
  L(page_submix_preset_names, "Submix Preset Names")                                          \
  L(page_pad_preset_names, "Pad Preset Names")                                                \
  L(head_sample_browser, "SAMPLE BROWSER")                                                    \
  K(storage) K(samplehome)                                                                    \
  L(page_home_folder, "Home Folder")                                                          \
  K(sspads)                                                                                   \
  L(head_sample, "SAMPLE")                                                                    \
  K(zerosnap) K(linkslices) K(chopwarn) K(thrmax) K(askerasepad) K(copyevstart) K(killeq)     \
  K(samplename) K(multisel) K(keysdefault) K(keyschops) K(autokey) K(defattack)               \
  L(head_sequence, "SEQUENCE")                                                                \
  K(tvlabels) K(tvzoom) K(tvorder) K(pvzoom) K(pvorder) K(pvscroll) K(step1pad) K(pvgrid)     \
  K(steppos) K(shiftplay) K(qtriplets) K(countinstart) K(timesig) K(trkgrid) K(seqgrid)       \
  K(mutetype) K(holdmute) K(songpads)                                                         \
  L(head_fx_automation, "FX & AUTOMATION")                                                    \
  L(page_knob_fx_list, "Knob FX List")                                                        \
  K(kfxbypass)                                                                                \
  L(page_insert_fx_list, "Insert FX List")                                                    \
  K(fxcats) K(eraseallmode) K(mixeropens)                                                     \
  L(head_system, "SYSTEM")                                                                    \
  L(page_shortcuts, "Shortcuts")                                                              \
  L(page_fader_overrides, "Fader Overrides")                                                  \
  L(page_midi_learn, "MIDI Learn")                                                            \
  K(monitor) K(knobvalues) K(screenlevel) K(padlevel) K(padguard) K(taplight) K(sleep)        \
  K(timezone) K(usbdeclick) K(usb48k) K(usb16outs)                                            \
  L(head_shift_pad, "SHIFT + PAD")                                                            \
  K(shiftpad1) K(shiftpad2) K(shiftpad3) K(shiftpad4) K(shiftpad5) K(shiftpad6) K(shiftpad7)  \
  K(pad8opens) K(shiftpad12) K(shiftpad13) K(shiftpad14) K(shiftpad15)                        \
  L(head_shift_buttons, "SHIFT + BUTTONS")                                                    \
  K(shiftsample) K(shiftseq) K(padfxbutton) K(shiftpadfx) K(faderscroll) K(faderstep)         \
  K(faderzoom) K(padfxfader) K(fadercc) K(faderch) K(resample) K(toseq) K(eraselast)          \
  K(overdub) K(abbrev) K(scale) K(scalekey) K(scaletype) K(scaleoct) K(chord) K(arp)          \
  K(arpocts) K(scalegrid) K(xpmix) K(xpstems) K(xpmfx) K(xptail) K(xpsame) K(xpbpm)           \
  K(xpsep) K(xpname) K(padfxfixed) K(follow) K(resamplekfx) K(trkgridon) K(seqgridon)         \
  K(rstail) K(resamplepfx) K(tunerpad7) K(rearusb) K(erasepadev) K(sspadsown) K(ssfilter)     \
  K(setopen) K(fadermidi) K(askerasemv) K(copyevlast) K(midilearn) K(midilearnpad6)           \
  K(sssort) K(projsort)                                                                      

enum settings_row_name : int {
#define K(k) SROW_##k,
#define L(n, label) SROW_##n,
  SETTINGS_ROWS(K, L)
#undef K
#undef L
  kSettingsRows
};

struct settings_row {
  const char* label;
  const char* key;            // null for headers and page rows
  int32_t count;              // -1 header, 0 page row, n >= 1 values
  const char* const* values;  // n words ("" = not offered), or null for a numeric row
  int32_t dflt;               // value index without the file
};
const settings_row* settings_table();

// Start-up: defaults, the file, the latched values, then the settings thread. Returns
// pthread_create's result.
int settings_init();
// The save step of the settings thread: writes the file when something changed.
void settings_save();
BKN_EXPORT void settings_midilearn_changed();

// Loading, as settings_init does it: defaults, then the card's file when there is one.
void settings_load();
// The file's reader, over its whole text, and its writer.
void settings_read(const char* text, size_t len, const char* path);
int settings_write(FILE* f);

// Raw access for the settings screen: a row's value index, and a checked store (compare,
// store, dirty flag, change counter) that keeps the row's range and offered words.
BKN_EXPORT int settings_value(int row);
BKN_EXPORT void settings_set_value(int row, int value);
BKN_EXPORT uint32_t settings_changes();
// More for the settings screen and its thread.
int settings_start_value(int row);  // Time Sig, USB 48 kHz, 16 USB Outputs: as at start-up
uint64_t settings_mask(int list);             // a hide mask, in the file's order
void settings_flip_mask(int list, int bit);   // marks a change
void settings_mark_dirty();                   // a save follows, nothing to redraw
void settings_redraw();                       // the change counter only
void settings_set_template(const char* path);  // with its log line; marks a change

// Getters of a row's value index.
BKN_EXPORT int settings_project_storage();
BKN_EXPORT int settings_storage();
BKN_EXPORT int settings_sample_home();
BKN_EXPORT int settings_chop_warn();
BKN_EXPORT int settings_ask_erase_pad();
BKN_EXPORT int settings_copy_pad_events();
BKN_EXPORT int settings_sample_name();
BKN_EXPORT int settings_grid(int seq);
BKN_EXPORT int settings_mute_type();
BKN_EXPORT int settings_mixer_opens();
BKN_EXPORT int settings_monitor();
BKN_EXPORT int settings_time_zone();
BKN_EXPORT int settings_sample_fn();
BKN_EXPORT int settings_seq_fn();
BKN_EXPORT int settings_padfx_fn();
BKN_EXPORT int settings_shift_padfx();
BKN_EXPORT int settings_fader_mode();
BKN_EXPORT int settings_fader_cc();
BKN_EXPORT int settings_scale(int n);
BKN_EXPORT int settings_export(int n);
BKN_EXPORT int settings_resample_tail();
BKN_EXPORT int settings_ss_filter();
BKN_EXPORT int settings_sort(int which);

// The "Time Zone" row's words, one per zone value 0..14 (the zone rules use the same index).
constexpr int kTimeZoneCount = 15;
extern "C" BKN_EXPORT const char* const TZONE_NAMES[kTimeZoneCount];

// Getters: 1 when the row holds one index.
BKN_EXPORT int settings_ss_own();
BKN_EXPORT int settings_zero_snap();
BKN_EXPORT int settings_link_slices();
BKN_EXPORT int settings_pad_eq();
BKN_EXPORT int settings_multisel();
BKN_EXPORT int settings_keys_chops();
BKN_EXPORT int settings_auto_key();
BKN_EXPORT int settings_tv_names();
BKN_EXPORT int settings_tv_bottom();
BKN_EXPORT int settings_pv_bottom();
BKN_EXPORT int settings_pv_allbanks();
BKN_EXPORT int settings_step1_top();
BKN_EXPORT int settings_step_pos_cursor();
BKN_EXPORT int settings_shift_play_cursor();
BKN_EXPORT int settings_hide_triplets();
BKN_EXPORT int settings_countin_start();
BKN_EXPORT int settings_hold_mute();
BKN_EXPORT int settings_song_quick_add();
BKN_EXPORT int settings_kfx_bypass();
BKN_EXPORT int settings_fx_categories();
BKN_EXPORT int settings_knob_values();
BKN_EXPORT int settings_usb_declick();
BKN_EXPORT int settings_sample_step_edit();
BKN_EXPORT int settings_padfx_padmix();
BKN_EXPORT int settings_fader_scroll();
BKN_EXPORT int settings_fader_follow();
BKN_EXPORT int settings_fader_zoom_bars();
BKN_EXPORT int settings_padfx_fader_mix();
BKN_EXPORT int settings_resample_pad();
BKN_EXPORT int settings_toseq();
BKN_EXPORT int settings_overdub();
BKN_EXPORT int settings_abbrev();
BKN_EXPORT int settings_padfx_fixed();
BKN_EXPORT int settings_follow_playhead();
BKN_EXPORT int settings_resample_kfx();
BKN_EXPORT int settings_grid_shown(int seq);
BKN_EXPORT int settings_resample_pfx();
BKN_EXPORT int settings_rearusb();
BKN_EXPORT int settings_erase_pad_events();
BKN_EXPORT int settings_fader_midi();
BKN_EXPORT int settings_copy_events_last();
BKN_EXPORT int settings_midilearn();
BKN_EXPORT int settings_usb16();

// Getters that map the value.
BKN_EXPORT int settings_threshold_max();
BKN_EXPORT int settings_keys_default();
BKN_EXPORT int settings_default_attack();
BKN_EXPORT int settings_tv_rows();
BKN_EXPORT int settings_pv_rows();
BKN_EXPORT int settings_zoom_n();
BKN_EXPORT int settings_zoom_rows(int i);
BKN_EXPORT int settings_pv_grid();
BKN_EXPORT int settings_pad_brightness();
BKN_EXPORT int settings_pad_guard_ms();
BKN_EXPORT int settings_sleep_minutes();
BKN_EXPORT int settings_fader_ch();
BKN_EXPORT int settings_shortcut(int pad);
BKN_EXPORT int settings_erase_all_start();
BKN_EXPORT int settings_fx_hidden(int n);
BKN_EXPORT int settings_insfx_hidden(int n);
BKN_EXPORT int settings_name_hidden(int list, int n);
BKN_EXPORT volatile int32_t* settings_mute_type_addr();
BKN_EXPORT volatile int32_t* settings_timesig_ptr();

// Text getters and the checked folder setters.
BKN_EXPORT int settings_template(char* buf, size_t size);
BKN_EXPORT void settings_export_dir(char* buf, size_t size);
BKN_EXPORT void settings_home_dir(char* buf, size_t size);
BKN_EXPORT int settings_set_export_dir(const char* path);
BKN_EXPORT int settings_set_home_dir(const char* path);

// Setters.
BKN_EXPORT void settings_set_ss_own(int on);
BKN_EXPORT void settings_set_tv_rows(int rows);
BKN_EXPORT void settings_set_pv_rows(int rows);
BKN_EXPORT void settings_set_fader_mode(int mode);
BKN_EXPORT void settings_set_resample_pad(int on);
BKN_EXPORT void settings_set_toseq(int on);
BKN_EXPORT void settings_set_erase_all_last(int on);
BKN_EXPORT void settings_set_overdub(int on);
BKN_EXPORT void settings_set_abbrev(int on);
BKN_EXPORT void settings_set_scale(int n, int v);
BKN_EXPORT void settings_set_export(int n, int v);
BKN_EXPORT void settings_set_padfx_fixed(int on);
BKN_EXPORT void settings_set_follow_playhead(int on);
BKN_EXPORT void settings_set_resample_kfx(int on);
BKN_EXPORT void settings_set_grid_shown(int seq, int shown);
BKN_EXPORT void settings_set_resample_tail(int s);
BKN_EXPORT void settings_set_resample_pfx(int on);
BKN_EXPORT void settings_set_rearusb(int on);
BKN_EXPORT void settings_set_erase_pad_events(int on);
BKN_EXPORT void settings_set_ss_filter(int v);
BKN_EXPORT void settings_set_fader_midi(int on);
BKN_EXPORT void settings_set_copy_events_last(int on);
BKN_EXPORT void settings_set_sort(int which, int v);
