// Per-build data of the one stock build this library is made for: its build-id, where its
// note lies, and the offsets (from the stock load address) of every stock function, data word
// and patch site the library touches. The table of the simulated build is generated from the
// linked stand-in by core/builds/gen_build.py; a real build would carry a hand-checked table.
#pragma once
#include <type_traits>

#include "core/builds/layout.h"
#include "core/common.h"

// Stock functions and objects, reached as base + offset.
#define STOCK_FUNCTIONS(X)   \
  X(stock_post_to_ui)        \
  X(stock_handle_cc)         \
  X(stock_handle_note)       \
  X(stock_gain_stage)        \
  X(stock_audition_entry)    \
  X(stock_audition_play)     \
  X(stock_audition_stop)     \
  X(stock_path_is_file)      \
  X(stock_string_free)       \
  X(stock_get_selected_file) \
  X(stock_dispatch_midi)     \
  X(stock_midi_in_receive)   \
  X(stock_midi_in_dispatch)  \
  X(stock_midi_in_note_off)  \
  X(stock_all_notes_off)     \
  X(stock_set_shutdown_request) \
  X(stock_stop_dispatch_loop) \
  X(stock_string_make)       \
  X(stock_popup_lookup)      \
  X(stock_show_popup)        \
  X(stock_takeover_set_mode) \
  X(stock_eraser_emit)       \
  X(stock_erase_listener_notify) \
  X(stock_draw_label)        \
  X(stock_text_width)        \
  X(stock_param_value)       \
  X(stock_draw_text)         \
  X(stock_draw_text_fit)     \
  X(stock_draw_fitted_text)  \
  X(stock_draw_single_line)  \
  X(stock_draw_multi_line)   \
  X(stock_label_create)      \
  X(stock_label_balanced)    \
  X(stock_label_draw)        \
  X(stock_label_format)      \
  X(stock_editor_paint)      \
  X(stock_screen_paint)      \
  X(stock_set_input_source)  \
  X(stock_param_normalized)  \
  X(stock_setter_set_param)  \
  X(stock_input_render)      \
  X(stock_set_bool)          \
  X(stock_set_chop_type)     \
  X(stock_chop_enter)        \
  X(stock_chop_tap)          \
  X(stock_chop_tap_play)     \
  X(stock_chop_k3)           \
  X(stock_chop_k3_update)    \
  X(stock_chop_reset)        \
  X(stock_chop_save)         \
  X(stock_chop_type_name)    \
  X(stock_slices_whole)      \
  X(stock_monitor_act)       \
  X(stock_monitor_sync)      \
  X(stock_main_volume_knob)  \
  X(stock_speaker_rule)      \
  X(stock_speaker_update)    \
  X(stock_monitor_listener)  \
  X(stock_insert_process)    \
  X(stock_app_load_project)  \
  X(stock_load_project)      \
  X(stock_new_project)       \
  X(stock_save_project)     \
  X(stock_gadget_ctor)       \
  X(stock_gadget_open)       \
  X(stock_gadget_read)       \
  X(stock_gadget_write)      \
  X(stock_out_buffers_ctor)  \
  X(stock_resize_out_buffers)  \
  X(stock_padlight_set)      \
  X(stock_padbank_paint)     \
  X(stock_padbank_select_mode) \
  X(stock_padentry_set)      \
  X(stock_pad_led_colour)    \
  X(stock_make_led_colour)   \
  X(stock_ppl_paint_pad)     \
  X(stock_ppl_paint_focus)   \
  X(stock_ppl_repaint_all)   \
  X(stock_stepedit_pad_light) \
  X(stock_sample_led_job)    \
  X(stock_light_refresh)     \
  X(stock_padfx_led_set)     \
  X(stock_pad_press)         \
  X(stock_padbank_hold)      \
  X(stock_select_sequence)   \
  X(stock_sequence_change)   \
  X(stock_play_start)        \
  X(stock_play)              \
  X(stock_stop)              \
  X(stock_play_with)         \
  X(stock_locate_invoker)    \
  X(stock_locate_manager)    \
  X(stock_set_loop_bars)     \
  X(stock_set_i64)           \
  X(stock_bar_tick)          \
  X(stock_save_snapshot)     \
  X(stock_set_button_light)  \
  X(stock_padbank_light)     \
  X(stock_shift_light)       \
  X(stock_select_track)      \
  X(stock_mute_mode)         \
  X(stock_responder_enable)  \
  X(stock_project_save_step) \
  X(stock_sequence_at)       \
  X(stock_release_ref)       \
  X(stock_set_clip)          \
  X(stock_set_string)        \
  X(stock_string_append)     \
  X(stock_copyseq_perform)   \
  X(stock_copyseq_undo)      \
  X(stock_copyseq_dtor)      \
  X(stock_copyseq_dtord)     \
  X(stock_clearseq_perform)  \
  X(stock_clearseq_undo)     \
  X(stock_clearseq_dtor)     \
  X(stock_clearseq_dtord)    \
  X(stock_convseq_perform)   \
  X(stock_convseq_undo)      \
  X(stock_convseq_dtor)      \
  X(stock_convseq_dtord)     \
  X(stock_submit_command)    \
  X(stock_command_ctor)      \
  X(stock_string_copy)       \
  X(stock_undo_group_begin)  \
  X(stock_undo_group_end)    \
  X(stock_undo)              \
  X(stock_redo)              \
  X(stock_knobfx_sync)       \
  X(stock_add_drum_track)    \
  X(stock_delete_tracks)     \
  X(stock_track_position)    \
  X(stock_move_track)        \
  X(stock_duplicate_track)   \
  X(stock_rename_track)      \
  X(stock_set_track_param)   \
  X(stock_set_pad_param)     \
  X(stock_program_by_name)   \
  X(stock_set_universal_colour) \
  X(stock_padcolour_clear)   \
  X(stock_padcolour_option_a) \
  X(stock_padcolour_option_b) \
  X(stock_set_layer_loop)    \
  X(stock_layer_region)      \
  X(stock_qlink_owner_release) \
  X(stock_qlink_owner_find)  \
  X(stock_event_list)        \
  X(stock_pad_sample_set)    \
  X(stock_evset_free)        \
  X(stock_evset_insert)      \
  X(stock_edit_events)       \
  X(stock_make_automation_event) \
  X(stock_program_param)     \
  X(stock_set_list_swing)    \
  X(stock_count_inserts)     \
  X(stock_get_insert)        \
  X(stock_set_output_route)  \
  X(stock_erase_pad_mask)    \
  X(stock_track_sync)        \
  X(stock_pad_in_use)        \
  X(stock_first_free_pad)    \
  X(stock_set_int)           \
  X(stock_open_subscreen)    \
  X(stock_leave_to)          \
  X(stock_name_entry_show)   \
  X(stock_name_entry_show_eb) \
  X(stock_ssave_may_enter)   \
  X(stock_softkey_refresh)   \
  X(stock_set_track_name)    \
  X(stock_set_sequence_name) \
  X(stock_erase_pad_press)   \
  X(stock_erase_pad)         \
  X(stock_select_pad)        \
  X(stock_srec_pad_press)    \
  X(stock_srec_pad_press_spb) \
  X(stock_stepedit_erase_question) \
  X(stock_mute_pad_press_spb) \
  X(stock_pad_mute_undo)     \
  X(stock_seq_pad_press)     \
  X(stock_set_pad_colour)    \
  X(stock_pads_set_all_colours) \
  X(stock_padcolour_repaint) \
  X(stock_reset_pad_colours) \
  X(stock_main_screen_update) \
  X(stock_pad_sample_name)   \
  X(stock_question_set_text) \
  X(stock_mute_reset)        \
  X(stock_mute_program)      \
  X(stock_sample_label)      \
  X(stock_sample_label_build) \
  X(stock_sample_b1_page)    \
  X(stock_label_list_clear)  \
  X(stock_label_list_add)    \
  X(stock_content_refresh)   \
  X(stock_voice_active)      \
  X(stock_voice_done)        \
  X(stock_set_bounds)        \
  X(stock_component_repaint) \
  X(stock_theme_colour)      \
  X(stock_set_colour)        \
  X(stock_graphics_save)     \
  X(stock_graphics_scale)    \
  X(stock_graphics_restore)  \
  X(stock_ic_source_label)   \
  X(stock_sr_source_label)   \
  X(stock_source_to_param)   \
  X(stock_source_from_param) \
  X(stock_ic_bind)           \
  X(stock_sr_bind)           \
  X(stock_input_tap)         \
  X(stock_stage_block)       \
  X(stock_copy_samples)      \
  X(stock_add_samples)       \
  X(stock_set_knob_value)    \
  X(stock_set_knob_range)    \
  X(stock_knob_pass_through) \
  X(stock_looper_render)     \
  X(stock_looper_push)       \
  X(stock_looper_pulse)      \
  X(stock_seq_tick_to_frame)  \
  X(stock_countin_at_start)  \
  X(stock_takeover_int)      \
  X(stock_takeover_float)    \
  X(stock_takeover_double)   \
  X(stock_takeover_a0)       \
  X(stock_takeover_e0)       \
  X(stock_takeover_c0)       \
  X(stock_takeover_70)       \
  X(stock_takeover_68)       \
  X(stock_takeover_pair)  \
  X(stock_set_param)         \
  X(stock_param_command)     \
  X(stock_apply_param)       \
  X(stock_refresh_lights)    \
  X(stock_switch_mode)       \
  X(stock_padfx_button)      \
  X(stock_stpc_ctor)         \
  X(stock_stpc_do)           \
  X(stock_stpc_undo)         \
  X(stock_sppc_ctor)         \
  X(stock_sppc_do)           \
  X(stock_sppc_undo)         \
  X(stock_stpc_merge)        \
  X(stock_sppc_merge)        \
  X(stock_clip_lookup)       \
  X(stock_perseq_ctor)       \
  X(stock_perseq_flag_set)   \
  X(stock_perseq_set_sequence) \
  X(stock_perseq_write)      \
  X(stock_all_mutes)  \
  X(stock_pad_label)         \
  X(stock_load_sample)       \
  X(stock_erase_all_pads)    \
  X(stock_pad_name_index)    \
  X(stock_copy_pad)          \
  X(stock_swap_pads)         \
  X(stock_copy_screen_refresh) \
  X(stock_copying_pad_screen) \
  X(stock_label_text)        \
  X(stock_clear_pool)        \
  X(stock_kitload_perform)   \
  X(stock_clip_replace)      \
  X(stock_pad_param_set)     \
  X(stock_mute_pad_press)    \
  X(stock_sequence_restore)  \
  X(stock_track_destroy)     \
  X(stock_effect_set_param)  \
  X(stock_load_file)         \
  X(stock_set_param_ex)      \
  X(stock_fader_menu_select) \
  X(stock_fader_menu_rows)   \
  X(stock_fader_row_make)    \
  X(stock_fader_rows_emplace) \
  X(stock_midi_map)          \
  X(stock_midi_note_on)      \
  X(stock_midi_note_off)     \
  X(stock_midi_aftertouch)   \
  X(stock_program_render)    \
  X(stock_midi_flush)        \
  X(stock_midi_send)         \
  X(stock_set_track_ports)   \
  X(stock_set_choice)        \
  X(stock_rec_release)       \
  X(stock_rec_close)         \
  X(stock_rec_job)           \
  X(stock_rec_writer)        \
  X(stock_rec_in_list)       \
  X(stock_rec_in_pending)    \
  X(stock_rec_merge_one)     \
  X(stock_program_note)      \
  X(stock_add_pad_event)     \
  X(stock_l16_map_pad)       \
  X(stock_l16_play_pad)      \
  X(stock_note_off)          \
  X(stock_note_release)      \
  X(stock_note_held_clear)   \
  X(stock_note_repeat_send)  \
  X(stock_l16_cycle)         \
  X(stock_chop_pad_light)    \
  X(stock_chop_pad_paint)    \
  X(stock_chop_lights_repaint) \
  X(stock_l16_button)        \
  X(stock_l16_hold)          \
  X(stock_l16_pad_light)     \
  X(stock_l16_pad_input)     \
  X(stock_arp_trigger)       \
  X(stock_nr_arp_step)       \
  X(stock_set_u32)           \
  X(stock_erase_filter_match) \
  X(stock_song_target)       \
  X(stock_convert_song)      \
  X(stock_song_convert)      \
  X(stock_erase_events)      \
  X(stock_stepedit_locate)   \
  X(stock_stepedit_select_pad) \
  X(stock_stepedit_delete)   \
  X(stock_add_event)         \
  X(stock_replace_event)     \
  X(stock_set_note_tune)     \
  X(stock_set_note_variation) \
  X(stock_set_time_correct)  \
  X(stock_set_float)         \
  X(stock_rq_toggle)         \
  X(stock_rq_toggle_post)    \
  X(stock_rec_snap)          \
  X(stock_snap_divs)         \
  X(stock_snap_repeat)       \
  X(stock_snap_tick)         \
  X(stock_tc_pass)           \
  X(stock_tc_value)          \
  X(stock_q_text)            \
  X(stock_set_pad_bank)      \
  X(stock_event_copy)        \
  X(stock_evset_find)        \
  X(stock_extract)           \
  X(stock_set_pad_slice)     \
  X(stock_event_push)        \
  X(stock_event_pairs_free)  \
  X(stock_insert_enabled)    \
  X(stock_playstate_method)  \
  X(stock_ducker_process)    \
  X(stock_comp_process)      \
  X(stock_dynmeter_method)   \
  X(stock_effect_process)    \
  X(stock_vint_process)      \
  X(stock_duck_routine)      \
  X(stock_move_insert)       \
  X(stock_set_insert)        \
  X(stock_load_insert)       \
  X(stock_knobfx_load_row)   \
  X(stock_knobfx_row_of)     \
  X(stock_set_insert_enabled) \
  X(stock_effect_listen) \
  X(stock_effect_start) \
  X(stock_effect_set_state) \
  X(stock_knobfx_attach) \
  X(stock_knobfx_knob_turn) \
  X(stock_knobfx_bypassed) \
  X(stock_knobfx_knobs_refresh) \
  X(stock_knobfx_set_bypass) \
  X(stock_knobfx_toggle) \
  X(stock_knobfx_record_input) \
  X(stock_knobfx_route_all) \
  X(stock_knobfx_route_v16) \
  X(stock_knobfx_route_plv10) \
  X(stock_knobfx_pad_select) \
  X(stock_knobfx_turn) \
  X(stock_knobfx_list_encoder) \
  X(stock_refill_row2) \
  X(stock_refill_padfx) \
  X(stock_refill_flexbeat) \
  X(stock_refill_colorcomp) \
  X(stock_recundo_undo) \
  X(stock_recundo_redo) \
  X(stock_list_pick_master) \
  X(stock_list_pick_submix) \
  X(stock_list_pick_track) \
  X(stock_list_pick_pad) \
  X(stock_undo_popup) \
  X(stock_redo_popup) \
  X(stock_padfx_creator)     \
  X(stock_flexbeat_creator)  \
  X(stock_effect_creator)    \
  X(stock_set_automation_mode) \
  X(stock_master_program_ctor) \
  X(stock_insert_chain_ctor) \
  X(stock_insert_handler_ctor) \
  X(stock_insert_handler_dtor0) \
  X(stock_insert_handler_dtor1) \
  X(stock_padfx_props_ctor) \
  X(stock_padfx_props_dtor0) \
  X(stock_padfx_props_dtor1) \
  X(stock_compressor_setup) \
  X(stock_cscreen_show) \
  X(stock_cscreen_meter) \
  X(stock_cview_set_effect) \
  X(stock_cview_program) \
  X(stock_program_ref) \
  X(stock_ref_acquire) \
  X(stock_ref_release) \
  X(stock_inserts_dtor) \
  X(stock_knobfx_button) \
  X(stock_flexbeat_props_ctor) \
  X(stock_padfx_props_reset) \
  X(stock_padfx_props_scan) \
  X(stock_padfx_press) \
  X(stock_padfx_release) \
  X(stock_padfx_pressure) \
  X(stock_padfx_leave) \
  X(stock_padfx_process) \
  X(stock_padfx_param) \
  X(stock_padfx_set_param) \
  X(stock_file_resource_write) \
  X(stock_chop_leave_write) \
  X(stock_insert_handler_reset) \
  X(stock_insert_handler_refresh) \
  X(stock_flexbeat_restart)  \
  X(stock_mixer_clear)       \
  X(stock_bus_resolve)       \
  X(stock_mix_buses)         \
  X(stock_mix_into_bus)      \
  X(stock_end_clear)         \
  X(stock_stem_writer)       \
  X(stock_recorder_ctor)     \
  X(stock_mixer_create)      \
  X(stock_program_sum)       \
  X(stock_program_dtor)      \
  X(stock_load_issue)        \
  X(stock_clear_channel)     \
  X(stock_mixer_attach_bus)  \
  X(stock_mixer_reset)       \
  X(stock_mixer_rate)        \
  X(stock_mixer_pass)        \
  X(stock_render_probe)      \
  X(stock_add_bus_track)     \
  X(stock_remove_bus_track)  \
  X(stock_delete_track)  \
  X(stock_take_start)        \
  X(stock_take_pad_tap)      \
  X(stock_take_chop)         \
  X(stock_take_stop)         \
  X(stock_take_finish)       \
  X(stock_take_commit)       \
  X(stock_take_complete)     \
  X(stock_take_seqnote)      \
  X(stock_rec_start_now)     \
  X(stock_rec_start_after)   \
  X(stock_midi_pad_on)       \
  X(stock_midi_pad_off)      \
  X(stock_guess_tempo)       \
  X(stock_set_sample_tempo)  \
  X(stock_evlist_dtor)       \
  X(stock_evlist_notify)     \
  X(stock_metro_tick)        \
  X(stock_metro_gate)        \
  X(stock_metro_tap)         \
  X(stock_set_metro_sound)   \
  X(stock_song_row_bpm)      \
  X(stock_song_row_tempo)    \
  X(stock_song_reset)        \
  X(stock_stepedit_switch)   \
  X(stock_fader_map_plain)   \
  X(stock_fader_map_record)  \
  X(stock_select_seq_request) \
  X(stock_select_seq_job)    \
  /* the automation probes */   \
  X(stock_apply_automation_event) \
  X(stock_set_automation_state) \
  X(stock_shift_sample)       \
  X(stock_srec_stop)         \
  X(stock_padrec_stop)       \
  X(stock_write_sample_file) \
  X(stock_event_dispatch)    \
  X(stock_render_report)     \
  X(stock_render_options_init) \
  X(stock_render_options_free) \
  X(stock_set_bar_pos)       \
  X(stock_set_value32)       \
  X(stock_set_value64a)      \
  X(stock_set_value64b)      \
  X(stock_path_from_string)  \
  X(stock_render_start)      \
  X(stock_show_screen)       \
  X(stock_voice_release)     \
  X(stock_voice_render)      \
  X(stock_release_prep)      \
  X(stock_post_event) \
  X(stock_rec_stop)          \
  X(stock_take_load)         \
  X(stock_make_slice) \
  X(stock_slice_free) \
  X(stock_slice_holder_copy) \
  X(stock_slice_holder_append) \
  X(stock_slice_holder_free) \
  X(stock_sample_set_slices) \
  X(stock_erase_filter_invoke) \
  X(stock_param_per_pad)       \
  X(stock_seq_pads_paint)      \
  X(stock_seq_pad_colour)      \
  X(stock_pad_led_set) \
  X(stock_make_sequences)    \
  X(stock_sequence_ctor)     \
  X(stock_tslist_new)        \
  X(stock_tslist_copy)       \
  X(stock_tslist_assign)     \
  X(stock_tslist_free)       \
  X(stock_tslist_read)       \
  X(stock_looper_timesig)    \
  X(stock_swing_perform)     \
  X(stock_swing_undo)        \
  X(stock_set_swing)         \
  X(stock_seqcopy_timesig)   \
  X(stock_write_param)       \
  X(stock_meter_take)        \
  X(stock_meter_release)     \
  X(stock_meter_reset)       \
  X(stock_param_change)      \
  X(stock_pad_reset)         \
  X(stock_list_pool_samples) \
  X(stock_pool_find)         \
  X(stock_sample_ready)      \
  X(stock_sample_audio)      \
  X(stock_audio_read)        \
  X(stock_sample_set_key)    \
  X(stock_ctl_sample_key)    \
  X(stock_key_guess_start)   \
  X(stock_sample_load)       \
  X(stock_param_registry)    \
  X(stock_param_descriptor)  \
  X(stock_string_assign)     \
  X(stock_erase_unknown_name) \
  X(stock_fsel_set_kind)     \
  X(stock_fsel_open)         \
  X(stock_list_fill_icons)   \
  X(stock_image_clone)       \
  X(stock_shared_assign)     \
  X(stock_fsel_fill)         \
  X(stock_list_set_rows)     \
  X(stock_list_count)        \
  X(stock_list_move)         \
  X(stock_fsel_relist)       \
  X(stock_fsel_compare)      \
  X(stock_fsel_enable)       \
  X(stock_set_label_text)    \
  X(stock_set_visible)       \
  X(stock_fsel_update_labels) \
  X(stock_fsel_enable_part)  \
  X(stock_fsel_set_drive)    \
  X(stock_path_assign)       \
  X(stock_fsel_open_folder) \
  X(stock_set_editor_text)   \
  X(stock_editor_home)       \
  X(stock_editor_step)       \
  X(stock_editor_refresh)    \
  X(stock_project_name_changed) \
  X(stock_eject)              \
  X(stock_autosave_tick)      \
  X(stock_new_sample_name)    \
  X(stock_name_number) \
  X(stock_xpj_list_pool)      \
  X(stock_purge_candidates)   \
  X(stock_used_samples)       \
  X(stock_sample_set_free)    \
  X(stock_get_editor_text)    \
  X(stock_save_sample)        \
  X(stock_sample_file_exists) \
  X(stock_sample_file_path)   \
  X(stock_psave_save)         \
  X(stock_psave_prepare_folder) \
  X(stock_project_dir_path)   \
  X(stock_question_show)     \
  X(stock_question_answer)   \
  X(stock_fsel_entry_filter) \
  X(stock_fsel_selection_changed) \
  X(stock_ask_autorun)       \
  X(stock_psave_enable)      \
  X(stock_psave_enable_part) \
  X(stock_update_project_save_screen) \
  X(stock_undo_keep_newest)  \
  X(stock_undo_history_changed) \
  X(stock_engine_running)    \
  X(stock_engine_set_running) \
  X(stock_memmon_update)     \
  X(stock_update_save_screen) \
  X(stock_pad_hit)           \
  X(stock_resample_pad)      \
  X(stock_resample_done)     \
  X(stock_resample_dest_track) \
  X(stock_render_kind2)      \
  X(stock_render_kind3)      \
  X(stock_render_pad_event)  \
  X(stock_handle_init)       \
  X(stock_set_pad_trigger)   \
  X(stock_set_pad_slot_int)  \
  X(stock_set_pad_slot_float) \
  X(stock_set_pad_level)     \
  X(stock_set_inserts_on)

// Stock data: the I2S playback buffer (frames per period, then period count), the temp-project
// folder literal, two tables whose addresses mark the audition and takeover objects, and the
// TrueType font of the stock screens.
#define STOCK_DATA(X)             \
  X(stock_i2s_playback_buffer)    \
  X(stock_temp_project_literal)   \
  X(stock_audition_config)        \
  X(stock_takeover_table)         \
  X(stock_group_vtable)           \
  X(stock_evlist_vtable)          \
  X(stock_font)                   \
  X(stock_ssave_mode_vtable)  \
  X(stock_kitload_vtable)  \
  X(stock_pad_class)  \
  X(stock_submix_vtables) \
  X(stock_fader_map_vtable) \
  X(stock_comp_detector_vtable) \
  X(stock_peq_vtable) \
  X(stock_command_factory_vtable) \
  X(stock_fsel_project_filter) \
  X(stock_fsel_sample_filter) \
  X(stock_fsel_project_text) \
  X(stock_fsel_sample_text) \
  X(stock_software_image_vtable) \
  X(stock_fsel_list_vtables) \
  X(stock_intcmd_vtable) \
  X(stock_intcmd_listener_vtable) \
  X(stock_intcmd_control_vtable) \
  X(stock_name_chars) \
  X(stock_chop_settings_class) \
  X(stock_chop_lights_vtable) \
  X(stock_chop_pads_class)   \
  X(stock_resample_title) \
  X(stock_resample_undo_label) \
  X(stock_sample_file_command_vtable) \
  X(stock_path_command_vtables) \
  X(stock_master_bus)

// Stock classes, by the address point of their vtable (the word an object's first 8 bytes hold).
#define STOCK_VTABLES(X)          \
  X(Sequencer)                    \
  X(SequencerClock)               \
  X(SequencerTransport)           \
  X(SongModel)                    \
  X(PluginManager)                \
  X(PluginScanner)                \
  X(SampleFileAudition)           \
  X(AutomationParameterSetter)    \
  X(AutomationEraseListener)      \
  X(StepEditController)           \
  X(StepEditModel)                \
  X(TrackPlayer)                  \
  X(ClipPlayer)                   \
  X(PlayerCursor)                 \
  X(VazMidiHandler)               \
  X(ControlParser)                \
  X(MidiInputPort)                \
  X(AC50KnobFxInserts)            \
  X(KnobFxChain)                  \
  X(KnobFxParams)                 \
  X(PopupText)                    \
  X(AC50FileManagement)           \
  X(AC50MidiSettings)             \
  X(PadBankControls)              \
  X(PadBankLeds)                  \
  X(SoftTakeoverResponder)        \
  X(AC50FaderResponder)           \
  X(FaderCurve)                   \
  X(FaderTarget)                  \
  X(VazMemoryUsageMonitor)        \
  X(MemoryProbe)                  \
  X(AC50ControlSurfaceBehaviour)  \
  X(PadLevelHolder)              \
  X(TextEditor)                   \
  X(DrumProgram)                  \
  X(SubmixProgram)                \
  X(PadLightPainter)              \
  X(StepEditLights)               \
  X(MasterProgram)                \
  X(ProgramHolder)                \
  X(CompressorScreen)             \
  X(CompressorMeter)              \
  X(FlexBeatProperties)          \
  X(PadFxProcessor)              \
  X(PadFxPadTable)               \
  X(PadRecordMode)                \
  X(LevelLights)                  \
  X(LevelPads)

// The 30 stock screen classes. Each screen object's sub-object word holds its class's second
// vtable, which lies this_build.screen_sub_distance bytes after the first.
#define STOCK_SCREENS(X)          \
  X(SampleSelectScreen)           \
  X(MidiConfigScreen)             \
  X(ResampleScreen)               \
  X(SampleRecordScreen)           \
  X(SampleScreen)                 \
  X(QuestionScreen)               \
  X(MessagePopup)                 \
  X(ProjectSaveLoadScreen)        \
  X(SaveSampleScreen)             \
  X(StepEditScreen)               \
  X(KnobFxScreen)                 \
  X(NoteRepeatScreen)             \
  X(FaderMenuScreen)              \
  X(MainScreen)                   \
  X(TrackEditScreen)              \
  X(ProgramEditScreen)            \
  X(PadMixScreen)                 \
  X(PadFxScreen)                  \
  X(SongScreen)                   \
  X(LooperScreen)                 \
  X(ListEditScreen)               \
  X(XyFxScreen)                   \
  X(ChannelMixerScreen)           \
  X(PreferencesScreen)            \
  X(SaveProjectScreen)            \
  X(TempoScreen)                  \
  X(MetronomeScreen)              \
  X(TrackMuteScreen)              \
  X(CopyPadScreen)                \
  X(InsertEffectScreen)

// Single instructions patched in place: the site, the stock word and the replacement. The
// drum-track limits (three) and the Half/Double Seq track spans (five) are loads of a field;
// the Sample Record erase moves its instruction into a veneer (replacement: the same word);
// the six mute-flag loads of the voice engine are where veneers go.
#define STOCK_INSNS(X)           \
  X(tapled)                      \
  X(track_limit)                 \
  X(track_load_limit)            \
  X(track_canadd_limit)          \
  X(seqtracks_half_length)       \
  X(seqtracks_half_events)       \
  X(seqtracks_double_length)     \
  X(seqtracks_double_events)     \
  X(seqtracks_double_automation) \
  X(clearpad_sr)                 \
  X(padevmute_voice)             \
  X(padevmute_ramp)              \
  X(padevmute_rampreset)         \
  X(padevmute_mix)               \
  X(padevmute_mixreset)          \
  X(mutefade)                    \
  X(trackvol_target)             \
  X(trackvol_scope)              \
  X(trackvol_level)              \
  X(seqpads_cp2)                 \
  X(seqpads_cp4) \
  X(chopflash_paint)             \
  X(tsperseq_looper_add)         \
  X(tsperseq_looper_call)        \
  X(tsperseq_copy)               \
  X(tsperseq_load)               \
  X(tsperseq_k2)                 \
  /* Chop mode: the 17 slice limits (index masks, forced flags, the count, the last index, the */ \
  /* bank-end tests), K3's range (its double's upper half, a compare, two float moves), the */    \
  /* threshold limit's compare and the zero-snap word */                                           \
  X(chop_limit1) X(chop_limit2) X(chop_limit3) X(chop_limit4) X(chop_limit5) X(chop_limit6)       \
  X(chop_limit7) X(chop_limit8) X(chop_limit9) X(chop_limit10) X(chop_limit11) X(chop_limit12)    \
  X(chop_limit13) X(chop_limit14) X(chop_limit15) X(chop_limit16) X(chop_limit17)                 \
  X(chop_k3_double) X(chop_k3_cmp) X(chop_k3_fmov1) X(chop_k3_fmov2) X(chop_thrmax) X(chop_zerosnap)        \
  /* Scale mode: the Tune popup's branch to the scale name; the 16 Levels pad input's BLR */     \
  X(scale_tune_text) X(scale_chord_pad_blr)

// Call sites: the one BL to `callee` inside the stock function `caller`, or where a build's
// caller holds several, the BL at a label of its own (gen_build.py's CALL_SITES_<build>).
#define STOCK_CALLS(X)                                              \
  X(knob_label, stock_knob_label, stock_draw_label)                 \
  X(gadget_ctor, stock_gadget_setup, stock_gadget_ctor)             \
  X(padled_msel1, stock_ppl_paint_pad, stock_pad_led_colour)        \
  X(padled_msel2, stock_ppl_paint_focus, stock_pad_led_colour)      \
  X(padled_msel3, stock_ppl_paint_pad, stock_pad_led_colour)        \
  X(padled_msel4, stock_ppl_paint_focus, stock_pad_led_colour)      \
  X(padled_pv, stock_stepedit_pad_light, stock_pad_led_colour)      \
  X(trksel_label, stock_sample_label_build, stock_sample_label)     \
  X(trksel_loadname, stock_load_sequence_name, stock_set_string)   \
  X(trksel_song, stock_song_row, stock_string_append)               \
  X(trksel_paint, stock_text_label_paint, stock_draw_fitted_text)   \
  X(trksel_lbounds, stock_sample_label_bounds, stock_set_bounds)    \
  X(trksel_nbounds, stock_sample_name_bounds, stock_set_bounds)  \
  X(countin_start, stock_play_start, stock_countin_at_start)  \
  X(newtrack_tp, stock_delete_tracks, stock_qlink_owner_release)   \
  X(newtrack_tpf, stock_delete_tracks, stock_qlink_owner_find)    \
  X(newtrack_loop, stock_pad_assign, stock_pad_sample_set)  \
  X(trkmute_allmutes, stock_all_mutes_action, stock_all_mutes)    \
  X(trkmute_eprefix, stock_erase_prefix_text, stock_string_make)   \
  X(trkmute_etitle, stock_erase_title_text, stock_string_make)     \
  X(trkmute_epadname, stock_erase_pad_text, stock_pad_label)      \
  X(stepedit, stock_stepedit_erase_question, stock_question_set_text) \
  X(mute_undo, stock_mute_pad_press, stock_pad_mute_undo)              \
  X(mute_undo_spb, stock_mute_pad_press_spb, stock_pad_mute_undo) \
  X(copyx, stock_copy_do_it, stock_submit_command)              \
  X(copyx_busy, stock_copy_do_it, stock_copying_pad_screen)     \
  X(copyx_text, stock_copy_dest_label, stock_pad_label)         \
  X(copyx_src, stock_copy_src_label, stock_pad_label)           \
  X(copyx_none, stock_copy_none_label, stock_label_text) \
  X(fadercc_show1, stock_fader_menu_open, stock_fader_menu_rows)  \
  X(fadercc_show2, stock_fader_menu_back, stock_fader_menu_rows)  \
  X(fadercc_show3, stock_fader_menu_refresh, stock_fader_menu_rows) \
  X(master_out12, stock_out12_master_make, stock_master_program_ctor) \
  X(master_mixable, stock_mixable_program_ctor, stock_insert_chain_ctor) \
  X(submix_global_ob, stock_mixer_create, stock_out_buffers_ctor) \
  X(submix_track_ob, stock_track_stage_make, stock_out_buffers_ctor) \
  X(submix_bus_ob, stock_bus_stage_make, stock_out_buffers_ctor) \
  X(kfx_get_attach, stock_knobfx_attach, stock_get_insert) \
  X(kfx_get_knob, stock_knobfx_knob_turn, stock_get_insert) \
  X(kfx_get_refresh, stock_knobfx_knobs_refresh, stock_get_insert) \
  X(kfx_en_bypassed, stock_knobfx_bypassed, stock_insert_enabled) \
  X(kfx_en_toggle, stock_knobfx_toggle, stock_insert_enabled) \
  X(kfx_refill_row2, stock_refill_row2, stock_get_insert) \
  X(kfx_fxselect, stock_knobfx_load_row, stock_load_insert) \
  X(kfx_refill1, stock_refill_padfx, stock_load_insert) \
  X(kfx_refill2, stock_refill_flexbeat, stock_load_insert) \
  X(kfx_refill3, stock_refill_colorcomp, stock_load_insert) \
  X(kfx_list1, stock_list_pick_master, stock_set_insert) \
  X(kfx_list2, stock_list_pick_submix, stock_set_insert) \
  X(kfx_list3, stock_list_pick_track, stock_set_insert) \
  X(kfx_list4, stock_list_pick_pad, stock_set_insert) \
  X(undocount, stock_undo_popup, stock_show_popup) \
  X(padhit_select, stock_pad_hit, stock_select_pad) \
  X(redocount, stock_redo_popup, stock_show_popup) \
  X(tseq_replace, stock_add_event, stock_edit_events)            \
  X(tseq_undo, stock_take_commit, stock_submit_command)          \
  X(tseq_metro, stock_metro_tick, stock_metro_gate)              \
  X(metro_popup, stock_metro_tap, stock_show_popup)              \
  X(songbpm, stock_song_row_bpm, stock_song_row_tempo)           \
  X(tseq_tempo, stock_guess_tempo, stock_set_sample_tempo)      \
  X(faderstep_label, stock_fader_mapping_label, stock_string_make) \
  X(tplquestion, stock_question_show, stock_string_copy) \
  X(nrstep1, stock_nr_base_mode, stock_responder_enable)          \
  X(nrstep2, stock_nr_top_mode, stock_responder_enable)           \
  X(selrace_reassert, stock_select_seq_reassert, stock_select_seq_request) \
  X(recq_popup, stock_rq_toggle, stock_show_popup)                 \
  X(recq_popup_post, stock_rq_toggle_post, stock_show_popup)       \
  X(recq_rec_snap, stock_rec_note, stock_rec_snap)                 \
  X(recq_nr_divs, stock_nr_repeat, stock_snap_divs)                \
  X(recq_nr_snap, stock_nr_repeat, stock_snap_repeat)              \
  X(recq_tc_snap, stock_tc_pass, stock_snap_tick)                  \
  X(tempofix, stock_sample_tempo_rewrite, stock_write_sample_file) \
  X(chopfix_stop, stock_chop_leave_write, stock_write_sample_file) \
  X(rs_track, stock_resample_done, stock_resample_dest_track) \
  X(notechoke1, stock_seq_play_events, stock_event_dispatch)       \
  X(notechoke2, stock_seq_loop_events, stock_event_dispatch)       \
  X(notechoke3, stock_seq_chase_events, stock_event_dispatch) \
  X(kchord_voice, stock_note_release, stock_voice_release) \
  X(kchord_held, stock_note_off, stock_note_held_clear) \
  X(kchord_src1, stock_seq_note_end, stock_note_off) \
  X(kchord_src2, stock_pad_note_end, stock_note_off) \
  X(kchord_src3, stock_midi_note_end, stock_note_off) \
  X(keys_nrsend, stock_note_repeat_step, stock_note_repeat_send) \
  X(keys_recfind1, stock_rec_in_list, stock_evset_find) \
  X(keys_recfind2, stock_rec_in_pending, stock_evset_find) \
  X(keys_recfind3, stock_rec_merge_one, stock_evset_find) \
  X(overdub_trim, stock_rec_stop, stock_make_slice) \
  X(eraseall, stock_erase_dialog_erase, stock_erase_events)       \
  X(seqpads1, stock_seq_pads_paint, stock_sequence_at)             \
  X(seqpads2, stock_seq_pads_paint, stock_sequence_at)             \
  X(seqpads_cp1, stock_seq_pad_colour, stock_sequence_at)          \
  X(seqpads_cp3, stock_seq_pad_colour, stock_make_led_colour)      \
  X(seqpads_cp4d, stock_seq_pad_colour, stock_pad_led_set) \
  X(chopflash_paintd, stock_chop_pad_light, stock_chop_pad_paint) \
  X(tsperseq_ctor, stock_make_sequences, stock_sequence_ctor) \
  X(keyset_guess, stock_sample_arrived, stock_key_guess_start) \
  X(eq_eunknown, stock_erase_unknown_name, stock_string_make) \
  X(eq_stereo1, stock_voice_block, stock_voice_render) \
  X(eq_stereo2, stock_voice_block, stock_voice_render) \
  X(eq_mono1, stock_voice_block, stock_voice_render) \
  X(eq_mono2, stock_voice_block, stock_voice_render) \
  X(namepick1, stock_chop_sample_name, stock_new_sample_name) \
  X(namepick2, stock_resample_name, stock_new_sample_name) \
  X(namepick3, stock_record_sample_name, stock_new_sample_name) \
  X(namepick4, stock_extract_sample_name, stock_new_sample_name) \
  X(namepick5, stock_copy_sample_name, stock_new_sample_name) \
  X(namepick6, stock_convert_sample_name, stock_new_sample_name) \
  X(namepick7, stock_normalize_sample_name, stock_new_sample_name) \
  X(namepick8, stock_reverse_sample_name, stock_new_sample_name) \
  X(namepick9, stock_crop_sample_name, stock_new_sample_name) \
  X(namepick10, stock_stretch_sample_name, stock_new_sample_name) \
  X(namepick11, stock_pitch_sample_name, stock_new_sample_name) \
  X(scale_colour, stock_l16_pad_light, stock_make_led_colour) \
  X(scale_arp, stock_nr_arp_step, stock_arp_trigger) \
  X(scale_rec_close, stock_rec_release, stock_rec_close) \
  X(scale_chord_pad, stock_l16_pad_input, stock_add_pad_event) \
  X(savelist, stock_xpj_list_pool, stock_list_pool_samples) \
  X(sf_sample_exists, stock_save_sample, stock_sample_file_exists) \
  X(sf_sample_path, stock_save_sample, stock_sample_file_path) \
  X(sf_project_save, stock_psave_save, stock_psave_prepare_folder) \
  X(sf_project_dir, stock_psave_prepare_folder, stock_project_dir_path)

// What each build lacks of the lists above: its table holds 0 there, and the modules ask
// stock_has_* before they hook it. A name listed above and not here must be in the build.
#define STOCK_LACKS_CURRENT(X) \
  X(padled_msel3)              \
  X(padled_msel4)              \
  X(trackvol_level)            \
  X(seqpads_cp4d) \
  X(chopflash_paintd)          \
  X(stock_seqcopy_timesig)     \
  X(tsperseq_copy)             \
  X(tsperseq_load)             \
  X(tsperseq_k2)               \
  X(namepick10)                \
  X(namepick11)                \
  X(scale_chord_pad)
#define STOCK_LACKS_130(X)  \
  X(AC50MidiSettings)       \
  X(VazMemoryUsageMonitor)  \
  X(MemoryProbe)            \
  X(track_canadd_limit)     \
  X(trksel_loadname)        \
  X(stock_take_seqnote)     \
  X(stock_fader_map_plain)  \
  X(stock_fader_map_record) \
  X(stock_fader_map_vtable) \
  X(stock_param_per_pad)    \
  X(seqpads_cp4)            \
  X(chopflash_paint)         \
  X(stock_l16_hold)         \
  X(scale_tune_text)        \
  X(scale_chord_pad_blr)

enum stock_sym : int {
#define X(name) SYM_##name,
  STOCK_FUNCTIONS(X) STOCK_DATA(X)
#undef X
  SYM_COUNT
};

enum stock_class : int {
#define X(name) VT_##name,
  STOCK_VTABLES(X) STOCK_SCREENS(X)
#undef X
  VT_COUNT
};
constexpr int VT_FIRST_SCREEN = VT_SampleSelectScreen;
constexpr int SCREEN_CLASSES = VT_COUNT - VT_FIRST_SCREEN;

enum stock_insn : int {
#define X(name) INSN_##name,
  STOCK_INSNS(X)
#undef X
  INSN_COUNT
};

enum stock_call : int {
#define X(name, caller, callee) CALL_##name,
  STOCK_CALLS(X)
#undef X
  CALL_COUNT
};

struct stock_call_site {
  uintptr_t site;  // offset of the BL
  uint32_t word;   // the BL as the stock build holds it
};

struct stock_insn_site {
  uintptr_t site;     // offset of the instruction
  uint32_t stock;     // the word the stock build holds there
  uint32_t patched;   // the word the library writes
};

// Runs of instruction words a module compares whole before it changes one of them: the first
// word's offset and the words the stock build holds there.
#define STOCK_BLOCKS(X) X(stepmap, stock_shift_sample, 20) X(srstop, stock_srec_stop, 12)
constexpr int kStockBlockWords = 20;
enum stock_block : int {
#define X(name, function, words) BLOCK_##name,
  STOCK_BLOCKS(X)
#undef X
  BLOCK_COUNT
};
struct stock_code_block {
  uintptr_t site;
  uint32_t words[kStockBlockWords];
};

struct stock_build {
  const char* build_id;    // 40 lower-case hex digits
  uintptr_t note_offset;   // the GNU build-id note, from the first mapping
  uintptr_t off[SYM_COUNT];
  stock_insn_site insn[INSN_COUNT];
  uintptr_t vt[VT_COUNT];           // vtable address points
  uintptr_t screen_sub_distance;   // a screen's second vtable minus its first
  stock_call_site call[CALL_COUNT];
  stock_code_block block[BLOCK_COUNT];
  int simulated;                   // 1 for the stand-in's build: test switches are honoured
  stock_layout::build_traits traits;  // layout values and behaviours that differ by build
};

extern const stock_build this_build;

inline uintptr_t stock_addr(uintptr_t base, stock_sym s) { return base + this_build.off[s]; }
inline uintptr_t stock_vtable(uintptr_t base, stock_class c) { return base + this_build.vt[c]; }
inline bool stock_has(stock_sym s) { return this_build.off[s] != 0; }
inline bool stock_has_class(stock_class c) { return this_build.vt[c] != 0; }
inline bool stock_has_insn(stock_insn i) { return this_build.insn[i].site != 0; }
inline bool stock_has_call(stock_call c) { return this_build.call[c].site != 0; }
// A stock function of this build, as a pointer of its C type: F is the function type or the
// pointer type.
template <typename F>
  requires std::is_function_v<std::remove_pointer_t<F>>
std::remove_pointer_t<F>* stock_fn(uintptr_t base, stock_sym s) {
  return reinterpret_cast<std::remove_pointer_t<F>*>(stock_addr(base, s));
}
// The same into a slot, or null where this build's table lacks the function.
template <typename F>
void stock_bind(F& slot, uintptr_t base, stock_sym s) {
  slot = stock_has(s) ? stock_fn<F>(base, s) : nullptr;
}
