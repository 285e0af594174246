// Stock object layout of the supported build: object sizes and the byte offsets of the fields
// the locator checks and the context queries read. The stand-in checks its classes against it.
#pragma once
#include <cstddef>
#include <cstdint>

namespace stock_layout {

// Every stock screen: the sub-object word (its second vtable) and the 16-bit state word.
constexpr size_t screen_sub = 8;
constexpr size_t screen_state = 16;  // bit 1: shown
constexpr size_t screen_flags = 18;  // Sample Select: bit 1, the selected entry is audio
constexpr size_t screen_size = 24;
// The Knob FX's FX Select screen: the Knob FX object it picks for and its list widget, which
// holds its owner screen, the highlighted row (32-bit) and flags (bit 8: the list wraps).
constexpr size_t fxsel_knobfx = 24, fxsel_list = 32;
constexpr size_t fxlist_owner = 0, fxlist_highlight = 8, fxlist_flags = 12;

// Sequencer: its clock (second vtable), transport and song (two pointed-to stock objects),
// and the position offset that counts while its source is set.
constexpr size_t seq_clock = 8;
constexpr size_t seq_transport = 16;
constexpr size_t seq_song = 24;
constexpr size_t seq_offset = 32;
constexpr size_t seq_offset_source = 40;
constexpr size_t seq_sequences = 48;      // its sequences: a vector (begin, end) of pointers
constexpr size_t seq_current = 72;        // 32-bit index of the current sequence
constexpr size_t seq_mute_options = 80;  // -> the two mute options (bool cells)
constexpr size_t seq_perseq = 88;        // -> the per-sequence properties
constexpr size_t seq_playstates = 96;    // -> the play-state container
constexpr size_t seq_playhead_word = 104;  // 32-bit, in its playhead part: set, a start is a plain start
// The song position the stock Song screen leaves set (32-bit step, 64-bit offset) and its
// song-play reference (empty while no song plays).
constexpr size_t seq_song_step = 120, seq_song_offset = 128, seq_song_play = 136;
// The index of the sequence the Sequencer plays (32-bit), and the source of a second playhead
// (set while something other than the sequence drives the playhead).
constexpr size_t seq_playing = 144, seq_secondary_source = 152;
constexpr size_t seq_size = 160;
// The play-state container: its record object (the REC button's 32-bit armed word) and its
// play-state object (slot 3 of its vtable the stock's play-state method, the playing bit in its
// state byte).
constexpr size_t playstates_record = 8, playstates_play = 24;
constexpr size_t record_armed = 12;
constexpr size_t playstate_method_slot = 3, playstate_state = 12;
constexpr uint8_t playstate_playing = 1;
constexpr size_t muteopt_first = 0, muteopt_second = 8;
constexpr size_t transport_position = 8;  // 64-bit ticks
constexpr size_t transport_running = 16;  // bit 0
constexpr uint32_t transport_record_bit = 2;  // in the running word: the sequencer records

constexpr size_t plugins_list = 8;        // the PluginManager's scanner
constexpr size_t plugins_size = 16;
// The scanner's group list (begin, end) of 32-byte groups {entries, 32-bit count}.
constexpr size_t scanner_groups = 16;
constexpr size_t group_entries = 0, group_count = 8;

constexpr size_t fsel_list = 24;          // browser list of Sample Select
constexpr size_t fsel_mode = 36;          // 32-bit: 0 the Sample Select browser, 1 Load Project
constexpr size_t fsel_labels = 40;        // its soft-button labels: B1, then B3
constexpr size_t fsel_storage = 48;       // its storage state: bit 0 the card can be used, bit 1 internal
constexpr size_t fsel_drive_toggle = 56;  // the drive choice cell (1 External)
constexpr size_t fsel_model = 64;         // the browser model, whose current-folder holder is below
constexpr size_t fsel_enable_part = 176;  // what the enable function's second entry is given
constexpr size_t fsel_size = 192;         // its last 32-bit word is 0
constexpr size_t labels_b1 = 0;           // a label: a stock text label, then a shown byte
constexpr size_t labels_b3 = 80;
constexpr size_t label_visible = 72;
constexpr size_t list_selected_row = 8;   // 32-bit
constexpr size_t list_kind = 12;          // 32-bit: the kind the list was given (1 Sample Select)
constexpr size_t list_stock_icons = 32;   // two shared pointers: a file row's two stock icons
constexpr size_t list_folder = 64;        // the folder it lists, 256 bytes of text
constexpr size_t list_entries = 320;      // what the last listing found, in its order: begin, end
constexpr size_t list_comparator = 344;   // its comparator object
constexpr size_t list_current = 352;      // the model's current-folder holder (a stock path)
constexpr size_t entry_path = 0;          // a listed entry: StockString path
constexpr size_t entry_folder = 32;       // byte: 1 a folder
constexpr size_t entry_name = 40;         // StockString name
constexpr size_t entry_date = 72;         // int64: newer is larger
constexpr size_t rows_begin = 0;          // the rows handed to the icon fill: begin, end
constexpr size_t rows_end = 8;
constexpr size_t row_size = 88;
constexpr size_t row_name = 0;            // StockString: the file name
constexpr size_t row_icons = 40;          // two shared pointers {object, control block}
constexpr size_t image_width = 8;         // 32-bit width, height, bytes per pixel, row stride
constexpr size_t image_height = 12;
constexpr size_t image_bpp = 16;
constexpr size_t image_stride = 20;
constexpr size_t image_pixels = 24;

constexpr size_t sfa_config = 8;          // the stock audition table
constexpr size_t sfa_playing = 16;        // 32-bit: it plays
constexpr size_t sfa_size = 280;
constexpr size_t sfa_volume = 276;        // f32 preview volume, 0 to 1 (stock 1.3.0 only)

constexpr size_t setter_pointers = 8;     // three consecutive pointers
constexpr size_t setter_selection = 8;    // the first: the selection object
constexpr size_t setter_size = 40;
constexpr size_t setter_commands = 32;    // the command manager: the controller's own while current
constexpr size_t selection_program = 0;   // the current drum program
constexpr size_t selection_pad = 8;       // 32-bit selected pad, -1 none
constexpr size_t program_pads_begin = 8;  // vector of pad instrument pointers
constexpr size_t program_pads_end = 16;
constexpr size_t instr_params = 8;        // the pad's parameter block
constexpr size_t params_values = 0;       // its f32 values, one per parameter id
constexpr int params_count = 1200;        // ids below this
constexpr size_t padreset_pad = 0;        // the pad menu Reset's request: the pad instrument
constexpr size_t chain_on = 0;            // byte, bit 0: the chain is on
constexpr size_t stage_blocks = 0;        // the input stage's block list (stock_stage_block)

// The Source knobs of the Input Config and Sample Record screens. A bound screen page begins with
// the recording properties, then its Source knob (Input Config) or parameter (Sample Record);
// the Sample Record screen holds its page. The Input Config knob: methods table (slot 2 converts a
// choice into the cell's value), range minimum and maximum (doubles), value cell (f32). The
// Sample Record parameter: its range {minimum, maximum, step, fourth} (doubles), a converter
// object (methods table first), value cell (f32).
constexpr size_t page_props = 0;
constexpr size_t page_source = 8;
constexpr size_t srscreen_page = 24;
constexpr size_t knob_methods = 0;
constexpr size_t knob_min = 8;
constexpr size_t knob_max = 16;
constexpr size_t knob_cell = 24;
constexpr size_t methods_convert = 16;
constexpr size_t srparam_range = 0;
constexpr size_t srparam_converter = 32;
constexpr size_t srparam_cell = 48;

// Input monitoring's objects: the stock Monitor (its bool cell's value byte), the argument of
// the monitor activation (a record of the monitor and the recording properties), the main
// volume, the speaker rule (two flag bytes, a record holding the recording properties, and
// three pointers that end a fixed distance into the monitor object) and the monitor listener's
// closure (an owner with the auto flag byte).
constexpr size_t monitor_cell = 8;
constexpr size_t monitor_chain_distance = 8;
constexpr size_t act_monitor = 0;
constexpr size_t act_props = 8;
constexpr size_t volume_value = 4;        // f32, linear
constexpr size_t rule_speaker = 0;
constexpr size_t rule_attenuate = 1;      // set: the main monitor gain is 4.5 dB lower
constexpr size_t rule_record = 8;
constexpr size_t record_props = 0;
constexpr size_t rule_chain = 16;
constexpr size_t listener_owner = 0;
constexpr size_t owner_auto_flag = 8;

constexpr size_t eraser_listener_eraser = 8;  // the AutomationEraser
constexpr size_t eraser_listener_notify = 16; // the stock notify function
constexpr size_t eraser_listener_size = 24;
constexpr size_t eraser_interface = 16;       // the eraser's listener interface

constexpr size_t stepedit_model = 16;
constexpr size_t stepedit_size = 136;
constexpr size_t midihandler_port = 8;
constexpr size_t midihandler_size = 16;
constexpr size_t parser_port = 8;  // the control port's MidiInputPort
constexpr size_t parser_size = 48;
constexpr size_t knobfx_chain = 8;
constexpr size_t knobfx_params = 16;
constexpr size_t knobfx_recording = 24;   // AudioRecordingProperties
constexpr size_t knobfx_size = 32;
constexpr size_t rec_input_selection = 0; // 32-bit each: InputSelection, monitor mode, monitor route
constexpr size_t rec_monitor_mode = 4;
constexpr size_t rec_route = 8;

constexpr size_t smode_popups = 24;       // Sample screen: its popup manager
constexpr size_t smode_touch_x = 32;      // last touch point, 32-bit each
constexpr size_t smode_touch_y = 36;
constexpr size_t smode_label = 40;        // its pad label and name field components
constexpr size_t smode_name = 48;
constexpr size_t smode_knob_view = 56;  // 32-bit: 0 Keys, 1 Stereo
constexpr size_t smode_b3_page = 60;    // 32-bit: B3's page, 0 to 2
constexpr size_t smode_chop = 64;        // its Chop mode: flag (bit 0), B1 page, state word, view, engine
constexpr size_t smode_b1 = 72;          // its B1 page row: the page index (32-bit), then the label list
constexpr size_t smode_content = 80;     // its content: widget list, area, waveform view
constexpr size_t smode_size = 88;
// The B1 page row: its page index and label list (begin, end of 32-byte stock strings).
constexpr size_t b1row_page = 0, b1row_labels_begin = 8, b1row_labels_end = 16;
// A placed view: its box in its parent (32-bit x, y, w, h) and its parent (0 at the top).
constexpr size_t view_x = 8, view_y = 12, view_w = 16, view_h = 20, view_parent = 24;
// The Sample screen's content (a view): its widget list (begin, end of pointers) and its
// waveform link (build_traits::wave_holder: through a holder view, else the view itself); a
// widget's virtual visibility setter (bool) and the holder's view.
constexpr size_t content_widgets_begin = 32, content_widgets_end = 40, content_wave = 56;
constexpr size_t widget_set_visible = 40, holder_view = 32;  // the setter: a byte offset in the vtable
constexpr size_t chopm_flag = 0, chopm_b1 = 4, chopm_state = 8, chopm_view = 16, chopm_engine = 24;
constexpr size_t chopview_type = 0, chopview_instr = 8;       // the Chop view: type (0 Manual), pad
constexpr size_t chopview_slice_index = 16, chopview_slice = 24;  // selected slice index (129: one chop), slice
constexpr size_t chopeng_link = 0, chopeng_snap = 8;          // the engine's two bool cells
constexpr size_t chopset_type = 8, chopset_second = 16;       // StockChopSettings' cells
constexpr size_t chopsaved_second = 4;                        // the saved record's second field
constexpr size_t k3ctl_view = 0;                              // the K3 control: its Chop view
constexpr size_t choptap_amount = 0, choptap_sample = 8;      // a tap record: f32 amount, sample
constexpr size_t choptapplay_slice = 0;                       // a played tap: 32-bit slice index
constexpr size_t main_seq_label = 88;     // Main screen: its sequence label component
constexpr size_t popups_mutex = 0;        // pthread mutex of the popup manager
constexpr int message_popup_key = 7;      // type key of the message popup

constexpr size_t message_text = 24;       // Message popup: its text part
constexpr size_t message_size = 32;

constexpr size_t filemgmt_root = 8;
constexpr size_t filemgmt_midi = 16;        // -> the MIDI settings
// Its two file resources, which its write-and-reopen takes.
constexpr size_t filemgmt_resource_a = 32, filemgmt_resource_b = 40;
constexpr size_t filemgmt_project = 48, filemgmt_engine = 56;  // the current project, the audio engine
constexpr size_t filemgmt_size = 64;
constexpr size_t midisettings_channel = 8;  // byte: program-change receive channel
constexpr size_t midisettings_mode = 12;    // 32-bit, 0..2
constexpr size_t midisettings_shared = 0;   // stock 1.3.0, no vtable: the file management's root
constexpr size_t midiout_notes = 8;         // MIDI out: -> the note state, 16 channel records
constexpr int notestate_channels = 16;
constexpr size_t notestate_slots = 0;       // 128 x 32-bit, 0x7ffffffc when silent; the rest by build
constexpr unsigned notestate_silent = 0x7ffffffc;
constexpr size_t padbank_leds = 8;
constexpr size_t padbank_controller = 16;  // its pad LED controller
constexpr size_t padbank_held = 24;        // bit 0: the stock holds PAD BANK
constexpr size_t padbank_combination = 25; // 1: the hold was used in a combination
constexpr size_t padbank_bank = 32;        // -> the bank object
constexpr size_t bank_index = 0;           // 32-bit, the current pad bank 0..7
constexpr size_t bank_repaint = 4;         // byte: 1 makes the stock repaint the bank
constexpr size_t padbank_size = 40;

// The pad LED controller: the bank-mode byte (bit 0 while the stock shows its bank selection),
// the lit byte (bit 0 while the bank selection or the library's colours are on the pads; the
// stock clears it when it paints its pad colours), the light array, and 16 pad entries. Entries and lights lie
// pad_stride apart; the first light lies lights_first into the array.
constexpr size_t ledctl_bank_mode = 0;
constexpr size_t ledctl_lit = 1;
constexpr size_t ledctl_lights = 8;
constexpr size_t ledctl_entries = 16;
constexpr size_t pad_stride = 296;
constexpr size_t lights_first = 32;
// The virtual repaint method of the pad-light painters and of the Pad View lighting.
constexpr size_t painter_repaint_slot = 32;
constexpr int pad_paint_pad_reg = 20;      // holds the pad at the per-pad LED colour calls
constexpr size_t pvlights_active = 8;      // Pad View lighting: bit 0 while it lights the pads
constexpr size_t pvlights_events = 16;     // 128-bit set of the pads with events
constexpr size_t ledjob_state = 0;         // SAMPLE LED job: 32-bit state
constexpr size_t refresh_screen = 0;       // light refresh: its screen
constexpr size_t refresh_track = 8;        // ... and its track
constexpr size_t track_fx_state = 0;       // bit 0: PAD FX LED value 3 on Pad Mix
// The surface's light state (two state bits) and its PAD BANK light cell; the mode object's
// PAD BANK flag (bit 0).
constexpr size_t surface_bits = 0;
constexpr size_t surface_pad_bank = 8;
constexpr size_t surface_mode_pad_bank = 0;

// A sequence: its clip table, a sorted red-black tree keyed by track (its header is a node base:
// parent = root, left = leftmost), whose nodes hold {track, clip, control block}; the control
// block's 32-bit use count; the sequence's name and index.
constexpr size_t seq_clip_tree = 8;
constexpr size_t sequence_name = 48;      // a stock string
constexpr size_t sequence_index = 80;     // 32-bit
constexpr size_t rb_parent = 8, rb_left = 16, rb_right = 24;
constexpr size_t clip_node_track = 32, clip_node_clip = 40, clip_node_control = 48;
constexpr size_t control_use_count = 8;
// A clip's per-sequence values: its pthread mutex and the list of nodes {next, 32-bit parameter
// id, 32-bit target, f32 value}; the clip look-up's key {track, sequence, 32-bit create}.
constexpr size_t clip_mutex = 8;
constexpr size_t clip_values = 56;
constexpr size_t value_next = 0, value_id = 8, value_target = 12, value_value = 16;
constexpr size_t clipkey_track = 0, clipkey_sequence = 8, clipkey_create = 16, clipkey_size = 24;
// A sequence's length in ticks (64-bit).
constexpr size_t sequence_length = 88;
// Songs: the project's current song index (32-bit, below 0 its own song), its own song and its
// song array (a vector of songs); a song's steps (a vector of {32-bit sequence, 32-bit repeats}).
// The conversion command's target sequence; the Song screen's conversion step object {project,
// command manager, parameter writer}.
constexpr size_t project_song_index = 176, project_song = 184, project_songs = 208;
constexpr size_t song_size = 24, song_steps = 0, song_step_size = 8;
constexpr size_t songconv_target = 16;
constexpr size_t songstep_project = 0, songstep_commands = 8, songstep_writer = 16;
// The Song screen additions: the screen's owner (the application, whose project lies at
// app_project), the project's global-tempo flags (bit 0: in use) and tempo (a float), and the
// song reset's record {project, song}.
constexpr size_t songscr_owner = 24, project_tempo_flags = 320, project_global_tempo = 324;
constexpr size_t songreset_project = 0, songreset_song = 8;

// Stock commands: the perform entry's slot in the vtable, the 32-bit kind field (1: a command the
// track sync performs at once) and the event-list edit command's list.
constexpr size_t command_perform_slot = 0;
constexpr size_t command_kind = 8;
constexpr size_t evlist_command_list = 16;
// ... and its set of events to remove: a sorted tree whose header (a node base) and size follow.
constexpr size_t evlist_command_remove = 24;
constexpr size_t evset_header = 8;
constexpr size_t evset_size = 40;
// The sequence commands' fields: Copy's project and destination index (32-bit), the sequence
// Clear and Convert hold.
// The command manager: undo groups open (32-bit), the history (a vector of commands: begin, end)
// and the position (64-bit) where done steps end and the redo tail begins. A compound step (an
// undo group) holds its children in a vector of 16-byte {command, control block}.
// The PAD FX mode manager: sub-screens open over the top layer (their count, then their ids, the
// top one last); its base and top mode words are below (modes_current, modes_top).
constexpr size_t mgr_depth = 8;           // 32-bit
constexpr size_t mgr_open = 16;           // 32-bit ids
constexpr int mgr_open_max = 8;
// The Save Sample screen's name entry: its manager, text field (a TextEditor), title and B1/B3
// soft-key labels (stock strings) and its two buttons' enabled bytes.
constexpr size_t ssave_manager = 24;
constexpr size_t ssave_field = 32;
constexpr size_t ssave_title = 40;
constexpr size_t ssave_b1 = 72;
constexpr size_t ssave_b3 = 104;
constexpr size_t ssave_buttons = 136;
constexpr size_t ssave_external = 138;  // byte: the sample is saved to the SD card
constexpr size_t ssave_mode_slot = 16;    // the SampleSaveMode check: vtable slot 2
// A stock string handle in a table of them (the name entry's characters); its text pointer first.
constexpr size_t string_handle_size = 32;
// The Save Project screen: its name field (a TextEditor) and its B3 soft-key label.
constexpr size_t psave_field = 24;
constexpr size_t psave_b3 = 32;
// The project save/load screen (ProjectSaveLoadScreen): the controller (the project loader) its
// loads go through.
constexpr size_t psave_ctrl = 72;
constexpr size_t psave_external = 80;      // byte: the save goes to the SD card
constexpr size_t psave_enable_part = 176;  // what the enable function's second entry is given
// Both save screens' widget blocks, and in one the two widgets that say where the stock saves (a
// line and its drive), which the Save Folder page hides.
constexpr size_t ssave_widgets = 144, psave_widgets = 88;
constexpr size_t widgets_folder = 0, widgets_drive = 8;
// A stock question record: title (a stock string), the answer count, two layout words, a second
// count word, then the answer texts (stock strings).
constexpr size_t question_title = 0, question_count = 32, question_layout = 36, question_count2 = 44;
constexpr size_t question_answers = 48;
// The main SEQ screen: its manager and B3 soft-key cell (text, two fields, refresh method).
constexpr size_t main_manager = 24;
constexpr size_t main_b3 = 32;
// The main SEQ screen serves as the services screen of this build: its popup manager and the
// render generator follow the sequence label; the screen manager is its manager.
constexpr size_t services_popups = 96, services_generator = 104, services_manager = main_manager;
// The render options: a 2312-byte record and the offsets of its eleven cells, in the order the
// export sets them (flag, start and end positions, tail, master effects, mixdown, flag, path, a
// 32-bit cell and two 64-bit cells).
constexpr size_t renderopt_size = 2312;
constexpr size_t renderopt_flag1 = 16, renderopt_start = 32, renderopt_end = 48, renderopt_tail = 64,
                 renderopt_mfx = 80, renderopt_mix = 88, renderopt_flag7 = 96, renderopt_path = 112,
                 renderopt_value32 = 160, renderopt_value64a = 168, renderopt_value64b = 176;
constexpr int render_screen_id = 12542;  // the stock render screen
constexpr size_t softkey_fields = 32;
constexpr size_t softkey_refresh = 48;
// The AutomationEraser's pad context, which leads to the command manager.
constexpr size_t eraser_context = 8;
constexpr size_t padctx_pad = 8;        // 32-bit; the context is a pad selection
constexpr size_t padctx_sequence = 12;  // 32-bit, from 0
constexpr size_t padctx_manager = 16;
// The eraser's current object (what its question erases from): its program and its clip.
constexpr size_t eraser_current = 240, ecur_program = 0, ecur_clip = 8;
// The stock ERASE + pad handler: its screen id (12416: a top layer over the main mode), its own
// ERASE flag (bit 0), the transport and the command manager.
constexpr size_t erh_screen_id = 0;
constexpr size_t erh_main_mode = 4;
constexpr size_t erh_erase = 8;
constexpr size_t erh_transport = 16;
constexpr size_t erh_manager = 24;
// Registers of stock code: the stock erase keeps its request in x19 and compares the handler's
// mode (w2) with the Sample screen's; the Step Edit erase question's text is x1 at its hand-over.
constexpr int erase_request_reg = 19;
constexpr int erase_mode_reg = 2;
constexpr int stepedit_text_reg = 1;
// The command manager: its group depth, its undo history (the standard library's double-ended
// queue of 24-byte entries, the step's command first, 21 to a block), the position, the open
// group (null when none) and the busy word.
constexpr size_t cmdmgr_depth = 0;
constexpr size_t cmdmgr_history = 8;
constexpr size_t history_queue_size = 80;
constexpr size_t history_entry_size = 24;
constexpr size_t history_block_entries = 21;
constexpr size_t cmdmgr_position = 88;
constexpr size_t cmdmgr_open_group = 96;
constexpr size_t cmdmgr_busy = 104;
constexpr size_t group_children = 16;
constexpr size_t group_child_size = 16;
constexpr size_t copyseq_project = 16;
constexpr size_t copyseq_to = 28;
constexpr size_t clearseq_sequence = 16;
constexpr size_t convseq_sequence = 24;

constexpr size_t responder_props = 8;     // SoftTakeoverProperties + takeover_fader_part
constexpr size_t responder_table = 16;    // the stock takeover table
constexpr size_t responder_size = 24;
constexpr size_t takeover_fader_part = 64;
constexpr size_t takeover_mode = 8;       // 32-bit, in the knob part and in the fader part

// A stock soft-takeover record, one per soft-taken-over control: the caught flag (byte), the
// control's last position (f32, 0 to 1, -1 none) and a second position (f32).
constexpr size_t strec_caught = 0;
constexpr size_t strec_last = 4;
constexpr size_t strec_second = 8;
constexpr size_t strec_size = 12;
// Where the owners handed to the stock takeover functions hold their records (the pair owner
// holds two).
constexpr size_t stowner_a0 = 0xa0;
constexpr size_t stowner_e0 = 0xe0;
constexpr size_t stowner_c0 = 0xc0;
constexpr size_t stowner_70 = 0x70;
constexpr size_t stowner_68 = 0x68;
constexpr size_t stowner_pair_first = 0x158;
constexpr size_t stowner_pair_second = 0x164;

constexpr size_t fader_curve = 8;
constexpr size_t fader_component = 16;    // what stock_responder_enable switches (value at +0)
constexpr size_t fader_target = 32;
constexpr size_t fader_menu = 40;
constexpr size_t fader_owner = 48;        // the object the responder belongs to
constexpr size_t fader_flags = 56;        // 32-bit; bit 24: active
constexpr size_t fader_size = 64;
// The Step Edit switch object: the fader responder and the step-fader responder (laid out as
// the fader responder, without a menu).
constexpr size_t fswitch_fader = 8;
constexpr size_t fswitch_step_fader = 16;
// The fader-mapping vtable's slot that applies a move.
constexpr size_t fmap_apply_slot = 0;
// A sequence-selection job {selection object, generation, index} and the object's generation.
constexpr size_t seljob_object = 0;
constexpr size_t seljob_generation = 8;
constexpr size_t seljob_index = 12;
constexpr size_t selobj_generation = 8;
constexpr size_t fowner_flags = 8;        // 32-bit; bit 24: active
constexpr uint32_t fader_active_bit = 0x1000000;
// The fader menu: its flag word, the mapping the fader drives (6 Track Volume), the selected
// row and the row list (a vector of rows: begin, end, capacity).
constexpr size_t fmenu_flags = 0;
constexpr size_t fmenu_mapping = 4;
constexpr size_t fmenu_selected = 8;      // 32-bit, a plain field
constexpr size_t fmenu_rows = 16;
constexpr size_t fmenu_size = 40;
constexpr size_t fmrow_name = 0;          // a stock string
constexpr size_t fmrow_mapping = 32;
constexpr size_t fmrow_size = 40;

constexpr size_t memmon_probe = 8;
constexpr size_t memmon_level = 16;  // float 0..1
constexpr size_t memmon_size = 24;

constexpr size_t beh_levels = 8;          // -> holder (stock vtable) -> pad-level settings
constexpr size_t levels_settings = 8;
constexpr size_t level_mode = 0;          // 32-bit: 2 full level, 1 fixed velocity
constexpr size_t level_fixed_velocity = 4;  // 32-bit float
constexpr size_t beh_modes = 16;          // -> the PAD FX mode manager
constexpr size_t beh_shift = 24;          // -> the SHIFT holder
constexpr size_t beh_size = 32;

// The stock MIDI message: 16 bytes of storage (up to 8 bytes inline, else a pointer), then the
// signed 32-bit byte count. Byte 0 is the status byte.
constexpr size_t midi_storage = 0;
constexpr size_t midi_count = 16;
constexpr size_t midi_size = 32;

constexpr size_t stock_string_size = 32;  // the stock string record
constexpr size_t string_data = 0;         // its text (pointer) and length
constexpr size_t string_size = 8;
constexpr size_t string_local = 16;       // a short text, kept inside the record

// The knob-label routine's objects: a parameter (its name, a stock string, and its text method,
// value -> stock string, at a byte offset of its vtable), and the drawing context's font.
constexpr size_t param_name = 8;
constexpr size_t param_text_slot = 0;
constexpr int knob_label_param_reg = 19;  // holds the parameter at the label call site
constexpr size_t drawctx_fonts = 8;
constexpr size_t fonts_current = 8;
constexpr size_t erase_record_ids = 32;   // erase request: label string, then a list of 32-bit ids

// The stock text functions' objects: a component (its box-visibility method at a byte offset of
// its vtable, its size), the graphics context (target component, transform of 3 ints and 6
// floats), a label (kind, text, format with its decimal position) and the text editor widget.
constexpr size_t component_visible_slot = 16;
constexpr size_t component_w = 16;
constexpr size_t component_h = 20;
constexpr size_t graphics_target = 0;
constexpr size_t graphics_transform = 8;
constexpr size_t graphics_font_size = 60;  // 32-bit, 1/64 px
constexpr size_t graphics_font = 72;       // the typeface; null while none is set
constexpr float font_normal_size = 768;    // the size the stock text width measures at scale 1
constexpr int theme_text_colour = 0x1000281;
constexpr int label_paint_component_reg = 19;  // holds the label at the label paint's text call
constexpr size_t label_kind = 0;
constexpr size_t label_text = 8;
constexpr size_t label_format = 40;
constexpr size_t format_decimal = 0;
constexpr size_t editor_text = 24;
constexpr size_t editor_cursor = 56;

// The project model: the application object (the project-load function's object), the project
// loader with its current-project record, the project's list of all tracks (a vector: begin,
// end), a track's program, a program's mixer strip and the strip's output route record.
constexpr size_t app_project = 16;
constexpr size_t loader_current_path = 0;  // a stock string
constexpr size_t loader_project = 32;
constexpr size_t project_tracks = 0;
constexpr int project_tracks_read = 64;   // the most tracks a walk of that vector reads
constexpr size_t project_current_track = 24;
constexpr size_t track_arm = 48;           // the record-arm cell: 32-bit value (bit 0), then
constexpr size_t arm_filter = 8;           // its value filter (value -> value), or null
constexpr size_t save_current_index = 0;   // the save step's current-track index (32-bit)
constexpr size_t track_name = 0;           // a stock string
constexpr size_t track_type = 32;          // 32-bit: 0 plain, 7 to 11 buses
constexpr size_t track_program = 40;
constexpr size_t track_colour = 64;        // a value cell, the colour in its low 24 bits
constexpr size_t value_cell_value = 0;     // a stock value cell's 32-bit value
constexpr size_t program_strip = 56;
// The command context (the setter's third pointer; the application object holds it too): the
// project, the Sequencer, the command manager, two program factories, two services (the first the
// Q-Link X object), then the class word of its command-factory part. The application's track
// service. The project's non-bus tracks (a vector), a track's mute byte (bit 0), a program's mute
// cell (a bool cell) and pad colour block (the Universal colour, two options, then each pad's own
// colour, 32-bit each).
constexpr size_t setter_controller = 24;
constexpr size_t app_controller = 32;
constexpr size_t app_track_service = 40;
constexpr size_t controller_project = 0;
constexpr size_t controller_sequencer = 8;
constexpr size_t controller_commands = 16;
constexpr size_t controller_factories = 24;
constexpr size_t controller_services = 40;
constexpr size_t controller_class = 56;
// The Q-Link X object (the first service): the project it works in, and the reference the stock's
// insert commands and track deletes read (the build for 1.3.0 never sets it).
constexpr size_t qlink_project = 8, qlink_ref = 0x90;
constexpr size_t project_nonbus = 32;
constexpr size_t track_mute = 72;
constexpr size_t track_mute_control = 72;  // its mute control: a bool cell whose value is that byte
constexpr size_t program_name = 24;       // a stock string
constexpr size_t program_mute = 96;
constexpr size_t program_colours = 104;
constexpr size_t colours_universal = 0;  // the one colour of every pad
constexpr size_t colours_mode = 4;       // 0 Universal (that colour on every pad), 1 Single Pad
constexpr size_t colours_option_b = 8;
constexpr size_t colours_pad = 12;
// A pad instrument: its sample byte, loop mode byte (bit 0), layer count (32-bit) and first layer:
// a flag byte (bit 0: the stock keeps its loop), the loop flag cell (a bool cell), the loop cell
// (32-bit) and its region (the loop value, 32-bit, at region_loop).
constexpr size_t instr_sample = 16;
constexpr size_t instr_loop_mode = 17;
constexpr size_t instr_layers = 20;
constexpr size_t instr_layer1 = 24;
// Each of a pad's 8 layers' sample object (0: none).
constexpr size_t instr_layer_samples = 288;
constexpr int instr_layer_count = 8;
constexpr size_t layer_flags = 0;
constexpr size_t layer_loop_flag = 1;
// The region record stock_layer_region answers: its start and end frames (32-bit); the tail's
// fields, the start-relative byte and layers 2 to 8 are per build (build_traits::tail_*).
constexpr size_t region_start = 0, region_end = 8;
constexpr size_t instr_more_layers = 640;
// What a Resample Pad render keeps of a pad: its trigger cell (0 One Shot), four indexed integer
// and four indexed float cells, a parameter cell (f32), an integer cell, and its
// mute-override responder; its mute flag word (second byte after it) is mix_mute.
constexpr size_t instr_trigger = 528, instr_slot_ints = 536, instr_slot_floats = 568, instr_param_cell = 600,
                 instr_int_cell = 608, instr_mute_override = 624;
constexpr size_t cell_stride = 8;  // the indexed cells lie 8 bytes apart
// The resample controller (project, destination pad, the screen's tail in seconds), a render pad
// event (scope, pad, bus) and the route to the master bus (its object after four words).
constexpr size_t rsctl_project = 0, rsctl_dest_pad = 8, rsctl_tail = 12;
constexpr size_t rsev_scope = 0, rsev_pad = 4, rsev_bus = 8;
constexpr size_t route_bus_object = 16;
constexpr size_t layer_loop = 4;
constexpr size_t region_loop = 4;
// The parameter commands: the track command ("stpc") and the program and pad command ("sppc"):
// object, parameter, new and old value (f32), first-execution flag (bit 0), a byte the stock
// leaves free, and the program command's origin code, target and volume-curve byte.
constexpr size_t stpc_track = 16;
constexpr size_t stpc_param = 24;
constexpr size_t stpc_value = 28;
constexpr size_t stpc_old = 32;
constexpr size_t stpc_first = 36;
constexpr size_t stpc_bound = 37;
constexpr size_t sppc_program = 16;
constexpr size_t sppc_origin = 24;
constexpr size_t sppc_target = 28;
constexpr size_t sppc_param = 32;
constexpr size_t sppc_value = 36;
constexpr size_t sppc_old = 40;
constexpr size_t sppc_first = 44;
constexpr size_t sppc_bound = 45;
constexpr size_t sppc_curve = 46;

// The light routine's controller (light set, MUTE light, mode and first objects' flag bytes, the
// 32-bit screen) and the stock mode switcher's current mode (32-bit).
constexpr size_t mutelights_set = 0;
constexpr size_t mutelights_cell = 8;
constexpr size_t mutelights_mode = 16;
constexpr size_t mutelights_first = 24;
constexpr size_t mutelights_screen = 32;
constexpr size_t modes_current = 0;       // the base mode
constexpr size_t modes_top = 4;           // 32-bit: the top mode (12416 none)
constexpr size_t shift_bits = 0;          // the SHIFT holder's 32-bit word, bit 0: held
constexpr size_t padfx_latch = 24;        // the stock Pad FX screen's latch byte (bit 0)

// Per-sequence mutes: the properties (flag byte, bit 0: the stock keeps mutes per sequence; its
// sequencer; the argument object the writer is made with) and the writer object the library
// allocates (its project; busy byte, bit 0).
constexpr size_t perseq_flag = 0;
constexpr size_t perseq_sequencer = 8;
constexpr size_t perseq_arg = 16;
constexpr size_t perseq_writer_size = 232;
constexpr size_t perseq_project = 0;
constexpr size_t perseq_busy = 8;
constexpr size_t strip_route = 8;
constexpr size_t route_type = 0;           // 32-bit: 0 track, 1 submix, 2 output group
constexpr size_t route_index = 4;          // 32-bit
constexpr size_t route_mode = 8;           // 64-bit: 3 stereo, 1 left, 2 right
constexpr size_t route_source_left = 16;   // 32-bit source-channel selectors
constexpr size_t route_source_right = 20;
constexpr size_t route_gain = 24;          // 32-bit float
constexpr size_t route_size = 32;

// Explode and the submix routes: a drum program's pad note numbers (32-bit each) and insert
// chain; a pad instrument's insert chain and Out route record; an insert chain (on byte, 32-bit
// slot count, then up to 8 effect pointers); the program's pad-name method (vtable slot: the
// program, a stock string to fill, the pad); the program's own chain lies where the build's
// traits say. A clip's RT Swing (a 64-bit value and two f32).
constexpr size_t project_submixes = 152;   // the submix programs: a vector (begin, end)
constexpr size_t program_pad_notes = 628;
constexpr size_t program_pad_name_slot = 3;
constexpr size_t instr_inserts = 168;
constexpr size_t instr_out = 240;
constexpr size_t inserts_on = 0;
constexpr size_t inserts_count = 4;
constexpr size_t inserts_slots = 8;
constexpr size_t clip_swing = 112;
constexpr size_t swing_size = 16;

// Loading: the project's sample pool (a vector of 32-byte entries), the stock kit command's
// name (a stock string), and the clip-replacing command: its slot {clip, control block}, its
// project and its clip key.
constexpr size_t project_pool = 128;
constexpr size_t pool_entry_size = 32;
// The project's command manager and the mutex its pool is changed under; a sample-file command's
// sample and its control block (whose weak count follows the use count, its destroy entry in
// slot 1).
constexpr size_t project_pool_lock = 8;  // after the command manager (build_traits)
constexpr size_t samplecmd_sample = 16, samplecmd_control = 24, samplectl_weak = 12;
constexpr int samplectl_destroy_slot = 1;
// The engine's state record on stock 1.3.0: {state, engine, control block}.
constexpr size_t engine_state_record = 24;
constexpr size_t kitcmd_name = 16;
constexpr size_t cliprep_slot = 16;
constexpr size_t cliprep_project = 32;
constexpr size_t cliprep_key = 40;
constexpr size_t clipref_control = 8;

// The USB gadget's audio object: its PCMs, the pointers that mark each side active, buffer
// sizes in frames (64-bit), fill targets (32-bit), each side's state (32-bit, 2: running) and
// the capture level (64-bit). Its configuration starts with the playback channel count.
constexpr size_t gadget_capture = 0;
constexpr size_t gadget_playback = 8;
constexpr size_t gadget_capture_active = 16;
constexpr size_t gadget_playback_active = 24;
constexpr size_t gadget_play_buffer = 32;
constexpr size_t gadget_play_period = 40;
constexpr size_t gadget_capture_target = 48;
constexpr size_t gadget_playback_target = 52;
constexpr size_t gadget_capture_buffer = 56;
constexpr size_t gadget_capture_state = 64;
constexpr size_t gadget_playback_state = 68;
constexpr size_t gadget_capture_level = 72;
constexpr size_t gadget_size = 88;
constexpr size_t gadget_cfg_playback_channels = 0;
constexpr int gadget_running = 2;

// The global set of output buffers: an array of entries made by new[] (an 8-byte element count
// before it) and a 32-bit count. An entry: channel and frame counts (32-bit), the per-channel
// float pointers, the sample storage, a still-empty flag.
constexpr size_t outset_array = 0;
constexpr size_t outset_count = 8;
constexpr size_t outbuf_channels = 0;
constexpr size_t outbuf_frames = 4;
constexpr size_t outbuf_pointers = 8;
constexpr size_t outbuf_storage = 16;
constexpr size_t outbuf_empty = 24;
constexpr size_t outbuf_size = 304;
// Every output-buffer set's header: the array and count above, the set flag (32-bit) and the
// route {type, index} of the program sum in progress; the main mixer's set (the global set)
// keeps eight bus records inline after it.
constexpr size_t outset_flag = 12;
constexpr size_t outset_route = 16;
constexpr size_t outset_header = 24;
constexpr size_t outset_buses = 24;
constexpr int outset_bus_records = 8;
// The stock mixer: its output-buffer set and its bus list (a vector of program pointers:
// begin, end, capacity); the configuration's frame count (32-bit); a program's output stage:
// its program and its output-buffer set.
constexpr size_t mixer_outset = 8;
constexpr size_t mixer_buses = 16;
constexpr size_t audiocfg_frames = 4;
constexpr size_t stage_program = 0;
constexpr size_t stage_outset = 8;
// The class-table words a program object carries, from its start (the stock submix class
// lists nine; this build's program objects hold the first).
constexpr int program_class_words = 1;

// The stock Looper: its sample rate (f32), take counter, two take-buffer pointers (they differ
// while a new take replaces the last) and its record position (frames into the take).
constexpr size_t looper_rate = 8;
constexpr size_t looper_takes = 12;
constexpr size_t looper_take_buffers = 16;
constexpr size_t looper_record_position = 32;
// A pad instrument's voices, for the looper's hand-off: its sample, then a list of voice
// records {sample, start frame, fade-out frames (32-bit), stop flag (32-bit)}.
constexpr size_t instr_sample_ref = 40;
constexpr size_t instr_voices = 48;        // pointer to the first voice record
constexpr size_t instr_voice_count = 56;   // 32-bit
constexpr size_t voice_sample = 0;
constexpr size_t voice_start = 8;
constexpr size_t voice_fade = 16;
constexpr size_t voice_stop = 20;
constexpr size_t voice_size = 24;

// The stock restore of one track's parameters for a sequence is handed its context's embedded
// part (stock 1.3.0: the context itself); the context holds the track and a vector of clip slots
// (16 bytes each: the clip whose values and events it restores, the restored sequence's first,
// then the track's player), and the clip links its own player and keeps a list of references to
// its parameter events (libstdc++ list: header {next, prev, size}, nodes {next, prev, event}).
constexpr size_t restore_track = 0;
constexpr size_t restore_values = 8;  // begin, end
constexpr size_t restore_part = 32;
constexpr size_t restore_slot_size = 16, restore_slot_clip = 0, restore_slot_player = 8;
constexpr size_t clip_player = 128;
constexpr size_t clip_refs = 136;
constexpr size_t refs_node_next = 0, refs_node_event = 16;

// COPY PAD: its screen's sub-screen id (12527 while the copy page shows) and the mode under it
// (32-bit each); the stock copy command's program, source pad (32-bit), 128-bit destination mask
// and selection object; the use count (32-bit) of a shared pointer's control block.
constexpr size_t copyscr_sub_id = 24;
constexpr size_t copyscr_main_mode = 28;
constexpr size_t copyscr_source = 40;  // the pad copied from (32-bit) and the 128-bit pick
constexpr size_t copyscr_mask = 48;
constexpr size_t copycmd_program = 16;
constexpr size_t copycmd_pad = 24;
constexpr size_t copycmd_mask = 32;
constexpr size_t copycmd_selection = 48;
constexpr size_t control_uses = 8;
// The stock recorder: its list of pending notes, each node with two identity values, the note
// number (32-bit), a time (64-bit), a tuned flag with its tune byte (tune + 120) and a slice
// flag with its slice number. The record-close call passes the note as its fourth argument.
constexpr size_t rec_nodes = 0;
constexpr size_t recnode_next = 0;
constexpr size_t recnode_id1 = 8;
constexpr size_t recnode_id2 = 16;
constexpr size_t recnode_note = 24;
constexpr size_t recnode_time = 32;
constexpr size_t recnode_tuned = 40;
constexpr size_t recnode_tune = 41;
constexpr size_t recnode_sliced = 42;
constexpr size_t recnode_slice = 43;
constexpr size_t recnode_size = 48;
constexpr int rec_close_note_arg = 3;
// MIDI out of drum tracks: a pad's MIDI channel and mode (32-bit each) and its key root cell (a
// value cell, 0 default, 2-128 the root + 1); a program's note table (the pad of each incoming
// note, 32-bit each: 258 is pad 0, other values of 128 and above no pad; then its pad vector);
// a track's MIDI output port (a value cell) and input choice (a choice cell). The stock note
// event: the note (byte), a 32-bit value handed back to the note-off, flags (bit 0: tuned) and the
// tune byte (semitones + 120).
constexpr size_t instr_midi_channel = 272;
constexpr size_t instr_midi_mode = 276;
constexpr size_t instr_polymono = 280;  // the pad's Poly/Mono value: Poly 0, Mono 1
constexpr size_t instr_key_root = 456;
// The key root cell's listener list head (a node: its vtable, back pointer to the word that
// points to it, next node). The stock's integer value-change command, built in place after a
// shared-pointer control block {vtable, uses, weak}: the base command (vtable, kind, refs, name,
// two flags), its listener node, target cell, new and old value and a second string.
constexpr size_t cell_listeners = 8;
constexpr size_t listener_back = 8, listener_next = 16;
constexpr size_t intcmd_block_size = 144, intcmd_block_command = 16;
constexpr size_t block_vtable = 0, block_uses = 8, block_weak = 12;
constexpr size_t cmd_name = 16, cmd_flags = 48;
constexpr size_t intcmd_listener = 56, intcmd_target = 80, intcmd_value = 88, intcmd_old = 92, intcmd_second = 96;
constexpr size_t intcmd_size = 128;
constexpr size_t program_note_table = 1216;
constexpr size_t notetable_pads = 0;
constexpr size_t notetable_pads_begin = 512;
constexpr size_t notetable_pads_end = 520;
constexpr int notetable_pad_zero = 258;
// The pad a note-table entry plays, 0..127, or -1 for none (258 is no pad on builds that say so).
constexpr int notetable_pad(uint32_t entry, bool pad_zero_is_none) {
  return entry == uint32_t(notetable_pad_zero) ? (pad_zero_is_none ? -1 : 0) : entry < 128 ? int(entry) : -1;
}
constexpr size_t track_midi_out = 76;
constexpr size_t track_midi_in = 84;
constexpr size_t noteev_note = 0;
constexpr size_t noteev_value = 4;
constexpr size_t noteev_flags = 8;
constexpr size_t noteev_tune = 9;
constexpr size_t noteev_slice = 10;  // with flags bit 1
constexpr size_t noteev_size = 12;
constexpr int midi_param_mode = 1018;
constexpr int midi_param_channel = 1019;

// The voice engine's mixer objects (pads and programs) keep their mute byte at one offset; a pad
// (the class stock_pad_class marks) also a hold count (32-bit, tested on its low 31 bits), its
// program and its route type (32-bit). An engine voice: its pad, its fade flag byte and fade
// counter (32-bit). The mix pass keeps its object in its frame at x29 + mixpass_owner, where
// the mix reset still sees it.
constexpr size_t mix_mute = 96;
constexpr size_t pad_hold = 60;
constexpr size_t pad_program = 64;
constexpr size_t pad_route = 72;
constexpr size_t pvoice_owner = 0;
constexpr size_t pvoice_fade = 40;
constexpr size_t pvoice_counter = 44;
constexpr size_t pvoice_fresh = 56;  // 32-bit: 0 while the voice renders its first block
constexpr size_t mixpass_owner = 24;

// The erase filter: its closure's payload {parameter ids begin, end, program, 32-bit pad}.
constexpr size_t efilter_ids_begin = 0;
constexpr size_t efilter_ids_end = 8;
// Then the program and the pad the filter erases for; stock 1.3.0 (erase_id_alone) holds one
// 32-bit id in place of the list.
constexpr size_t efilter_id = 0, efilter_program = 16, efilter_pad = 24, efilter_size = 32;
// Erase-all automation: the eraser's dialog object and its shown word; the filter closure's state
// (the address its captured bytes begin with) and its function slot.
constexpr size_t eraser_dialog = 248, edialog_shown = 0;
constexpr size_t fclosure_state = 0, fclosure_fn = 24;
// Sequence pads: the SEQ pad-mode object (flag word, bit 0 open; the screen id it belongs to,
// 32-bit; the project; three 32-bit colour words: current, used, the current's blink), the
// screen id of that mode, a sequence record's used byte and size, and the registers that hold the
// mode at the paint's calls and the object tested at the pad colour's LED call (x28 in 1.3.0).
constexpr size_t seqmode_flags = 0, seqmode_screen = 4, seqmode_project = 8, seqmode_colours = 16;
constexpr uint32_t seqmode_open_bit = 1;
constexpr int seqmode_screen_id = 8364;
constexpr size_t sequence_used = 144, sequence_size = 152;
constexpr int seqpads_paint_reg = 19, seqpads_led_reg = 19, seqpads_led_reg_130 = 28, seqpads_led_call_reg = 3;

// Step editing. A clip's event list is an ordered red-black tree (libstdc++: its header, a node
// base with parent = root, left = leftmost, right = rightmost, then the 64-bit node count); each
// node holds a 56-byte event record after its node base (rb_value). Equal ticks may stack.
constexpr size_t clip_evheader = 72;
constexpr size_t clip_evcount = 104;
constexpr size_t rb_value = 32;
// The event record: 64-bit tick; kind byte (3 note, 2 automation point, 0-1 other parameter
// events) with its flag byte after it (bit 0: the anchor); the variation kind byte (15 after a
// slice variation, 0 after a tune); f32 velocity, or a parameter event's 32-bit target; the 16-bit
// variation mask (bit k: a variation of kind k) and one byte per kind after it (kind 0 the tune,
// semitones + 120; kind 15 the slice); f32 value; 64-bit length; the note word (low 7 bits the
// note, its third byte the play byte, 0 muted); 32-bit parameter id.
constexpr size_t ev_tick = 0, ev_kind = 8, ev_flag = 9, ev_varkind = 10, ev_velocity = 12, ev_target = 12,
                 ev_varmask = 16, ev_varbytes = 18, ev_value = 36, ev_length = 40, ev_note = 48, ev_play = 50,
                 ev_param = 52, ev_size = 56;
constexpr size_t ev_tag = 34;  // the record tag and its check byte
// The record writer: its ordered map (libstdc++ layout: the header 8 bytes in, the count 32 after
// it; each node's key, the list, and its pending event set after the node base) from an event
// list to the list's pending set; a list's tick bound for the writer.
constexpr size_t recwriter_map = 8, map_header = 8, map_count = 32, clip_tick_bound = 160;
// SixteenLevels: its on byte, the type (0 Velocity, 1 Tune, 2 Filter, 3 Layer) in two words (the
// note path reads the second), the source pad, the stock's scale choice, the base pad and the
// state bits; its owner holds it and a 32-bit counter.
constexpr size_t l16_on = 8, l16_type = 12, l16_type_copy = 16, l16_source = 20, l16_scale = 24, l16_base = 28,
                 l16_state = 32;
constexpr size_t l16owner_levels = 0, l16owner_counter = 8;
// Chop mode's pad lights: the object's pad container (class word, 32-bit pad count) and its paint
// target; the repaint of one pad is the seventh slot of its vtable.
constexpr size_t choplights_pads = 8, choplights_paint = 16, chopcontainer_count = 8;
constexpr size_t padlights_repaint_slot = 6;
// The 16 Levels pad lights: the object's SixteenLevels and pad container; the container's pad
// count; the repaint-one-pad and repaint-all methods' vtable slots.
constexpr size_t l16light_levels = 8, l16light_pads = 16, l16pads_count = 8;
constexpr int l16light_repaint_slot = 6, l16light_repaint_all_slot = 7;
// The arpeggiator's state: one f32 per held entry (above 0: held).
constexpr size_t arp_held = 0;
constexpr int arp_held_count = 64;
constexpr int ev_kind_note = 3, ev_kind_point = 2;
constexpr int var_tune = 0, var_filter = 1, var_slice = 15;
// The StepEditController: current step and selection index (32-bit), its command host, edited
// clip and list, position, step length (the Time Correct's), note length and sequence length in
// ticks (64-bit), the events at the position (a vector of record pointers), its quantiser (f32
// divisions per bar; a pointer to its settings, whose flag byte's bit 0 is the record quantiser,
// the Time Correct, on) and the Time Correct holder (its 32-bit value 0..14; the setter takes the
// holder plus 8).
constexpr size_t stepedit_step = 8, stepedit_selection = 12, stepedit_host = 24, stepedit_clip = 32,
                 stepedit_list = 40, stepedit_position = 48, stepedit_step_ticks = 56, stepedit_note_ticks = 64,
                 stepedit_seq_ticks = 72, stepedit_events_begin = 80, stepedit_events_end = 88,
                 stepedit_quantiser = 96, stepedit_tc_holder = 104;
constexpr size_t quant_divisions = 0, quant_settings = 8, qsettings_flags = 4;
// The record quantiser's float cells (each {f32 value, ...}, set through `stock_set_float`): swing
// 0..1 (percent = swing x 25 + 50), window and strength in percent; then its 32-bit tick offset.
constexpr size_t quant_swing = 16, quant_window = 24, quant_strength = 32, quant_tick_offset = 40, fcell_value = 0;
constexpr size_t tcholder_value = 16, tcholder_setter_this = 8;
// The command host the controller edits through: its command manager and Sequencer.
constexpr size_t host_sequencer = 8, host_manager = 16;
// The project's current sequence, sequence count (32-bit) and current pad (32-bit, the pad
// played last).
constexpr size_t project_current_sequence = 232, project_sequence_count = 240, project_current_pad = 244;
// A sequence's playback loop (64-bit start and end ticks) and its time-signature pair {list,
// control block}; the list is a vector of entries {32-bit numerator, 32-bit beat ticks, 64-bit
// start tick}, shared by every sequence.
constexpr size_t sequence_loop_start = 96, sequence_loop_end = 104, sequence_timesig = 112;
// The loop's tick fields are 64-bit value cells (`stock_set_i64` sets the value); beside them the
// sequence's bar count and its loop in bars (32-bit each: the first bar, from 0, and the first
// bar after the loop).
constexpr size_t i64cell_value = 0;
constexpr size_t sequence_bars = 128, sequence_loop_bar_start = 132, sequence_loop_bar_end = 136;
// The sequence's own tempo (a float, BPM), which it plays at while the project's global tempo is off.
constexpr size_t sequence_tempo = 140;
// The record a project save writes for a sequence: bar count, loop start and end bars (32-bit),
// loop start and end ticks (64-bit).
constexpr size_t snapshot_bars = 0, snapshot_loop_bar_start = 4, snapshot_loop_bar_end = 8,
                 snapshot_loop_start = 16, snapshot_loop_end = 24, snapshot_size = 32;
constexpr size_t timesig_begin = 0, timesig_end = 8;
constexpr size_t tsentry_numerator = 0, tsentry_beat = 4, tsentry_size = 16;
// Time signature per sequence and swing copy: a temporary list the stock copy fills (bytes); the
// stock swing command's list, new swing {64-bit float strength, 64-bit pulses} and old swing; a
// list's swing keeps its pulses (64-bit) and its strength (32-bit float) in its RT Swing record.
constexpr size_t tslist_size = 24;
constexpr size_t swingcmd_list = 16, swingcmd_new = 24, swingcmd_old = 40;
constexpr size_t swing_pulses = 0, swing_strength = 8;
// Stock 1.3.0 keeps a time-signature list per sequence: the sequence points to a list whose
// sentinel head {next, previous} comes first (empty: next is the head), each entry {next,
// previous, 32-bit numerator, 32-bit beat ticks}; and to its time-signature property, whose third
// virtual slot sets (property, bar, numerator, denominator code). The project's sequence array
// (pointers) and its 32-bit count.
constexpr size_t seq130_tslist = 152, seq130_tsprop = 160, tsnode_next = 0, tsnode_numerator = 16,
                 tsnode_beat = 20, tsprop_set_slot = 2, project130_sequences = 328, project130_sequence_count = 336;
// Its sequence copy's list store and the stock code after it that the copy veneer skips (in
// words); the register that holds the project on the load's bit-0 branch, and the project and
// the loop's end in the K2 time-signature loop.
constexpr int tscopy_skipped_words = 15, tsload_project_reg = 19, tsk2_project_reg = 19, tsk2_end_reg = 23;
// A program's second flag word (bit 0: silenced); a pad's play range in its first layer (32-bit
// start and end frames); a sample's slices (a vector of {32-bit start, end and loop}); layer 1's
// chop index (32-bit) and reverse bit, kept past the pad instrument's other fields.
constexpr size_t program_flags2 = 100;
constexpr size_t layer_play_start = 328, layer_play_end = 332;
constexpr size_t sample_slices = 64;
constexpr size_t slice_start = 0, slice_end = 4, slice_loop = 8, slice_size = 12;
constexpr size_t instr_chop_index = 448, instr_reverse = 452, instr_chop_settings = 512;
constexpr size_t slice_holder_size = 24;  // a slice holder (the vector of a sample's slices)
// A stock event set as a whole (comparator, header, count at evset_size), and the replacement
// list an event-list edit takes: a map from old to new record of the same shape.
constexpr size_t evset_object = 48;
constexpr size_t evpairs_object = 48;

// Recording fixes. The Sample Record STOP handler's object: its screen object (whose mode word
// is the mode manager's current mode), the mode word it stores and its PadRecordMode pointer. A
// drum program's voices (build_traits::drum_voices: a vector of voice pointers, begin and end,
// then the listener list its notifications go to); an engine voice's state word (6: released);
// a pad instrument's release-preparation object (or null) and pad index word. A
// dispatched event is the event record above; the dispatch target's track.
constexpr size_t srstop_screen = 8, srstop_mode = 16, srstop_padrec = 24;
constexpr uint32_t srstop_mode_sample = 8360, srstop_mode_record = 8361;
constexpr size_t drum_voices_end = 8, drum_listeners = 16;
constexpr size_t pvoice_state = 52;
constexpr uint32_t pvoice_released = 6;
// Chord voices: an engine voice's program note (32-bit), owner value (64-bit), active byte (bit
// 0) and tone (18 bytes: a note event's variation block from ev_varmask); a drum program's voice
// part, the owner a note-off names: its program, its voice vector (begin, end), the 128-bit set of
// held notes and its 32-bit count, a flag word that must be clear, and the held-note record a
// known caller leaves for the note it ends (32-bit note, then its tone).
constexpr size_t pvoice_note = 84, pvoice_value = 88, pvoice_active = 41, pvoice_tone = 96, tone_size = 18;
// Note Repeat's sender: its per-note source table (int32 per note, at note + 128; null: none).
constexpr size_t nrsend_sources = 8;
constexpr size_t vpart_program = 0, vpart_voices = 8, vpart_voices_end = 16, vpart_held = 24, vpart_held_count = 40,
                 vpart_flag = 44, vpart_ending_note = 48, vpart_ending_tone = 52;
constexpr size_t instr_release_prep = 400, instr_pad_index = 408;
constexpr size_t dispatch_player_track = 8;

// What differs between the supported stock builds beyond offsets: layout values and stock
// behaviours. The library reads its build's own from the table (this_build.traits), so a module
// compiles once for both; each stand-in asserts its classes against its own.
// Programs as the mixer strips see them: the parameter owner sub-object (linear gain and the
// volume position it comes from), the automation-mode cell and the program-type word (8: a
// submix); a pad instrument's own gain and volume; the project's bus tracks (a vector, begin and
// end). The program holder the Knob FX object links to (its class identity is its vtable): its
// master and submix lists (begin, end) and the input program; where these lie differs by build.
constexpr size_t program_owner = 1744;
constexpr size_t owner_gain = 8, owner_volume = 12;
constexpr size_t program_automode = 1760;
constexpr size_t program_type = 1764;
constexpr size_t instr_gain = 360, instr_volume = 364;
constexpr size_t project_bus_tracks = 248;
constexpr size_t inserts_enabled = 1;  // a bit per slot
constexpr int program_type_submix = 8;
// Within a program's bus fields (build_traits::program_bus): pan (f32), solo (bit 0), the level
// word (32-bit, 0 once silent), three meters {enabled byte, f32 left, f32 right} and the rate of
// its output stage (f32).
constexpr size_t bus_pan = 0, bus_solo = 4, bus_level = 8, bus_meters = 12, bus_rate = 48;
constexpr size_t meter_enabled = 0, meter_left = 4, meter_right = 8, meter_size = 12;
constexpr int bus_meter_count = 3;
// Mixer channels as the mixer views read them: a pad instrument is one, a program holds its own
// (its mute at mix_mute, solo and pan in its bus fields, gain and level in its owner, its route
// in its strip). A channel's tail: solo and silent bytes (bit 0), then the meter {user count
// (int32), peak L, peak R, hold L, hold R (f32)}, then a pad's pan (f32); a pad's lies at
// instr_chan, a program's chan_after_bus past its bus fields (build_traits::program_bus).
constexpr size_t chan_solo = 0, chan_silent = 1, chan_meter = 4, chan_pan = 24, chan_size = 40;
constexpr size_t instr_chan = 472;
constexpr float volume_unity = 0.70794576f;  // the volume position of gain 1.0
// An insert effect's class entries (vtable slots): parameter count, value, own setter, the
// 96-byte descriptor (seven stock-string handles, the uid at byte 72) and a parameter's name (a
// stock string); the last two return their records by value.
constexpr size_t effect_count_slot = 2, effect_value_slot = 3, effect_set_slot = 4, effect_describe_slot = 5,
                 effect_name_slot = 6;
// The one entry the stock refill of the master's rows asks of an effect: a 16-byte value.
constexpr size_t effect_refill_slot = 7;
// A parameter's value text (a stock string by value) and its step count (INT_MAX: continuous).
constexpr size_t effect_text_slot = 8, effect_steps_slot = 9;
constexpr size_t effect_desc_size = 96, effect_desc_strings = 7, effect_desc_uid = 72;
// An effect's location record: the program owning its chain, the target (257 or the pad), the slot.
constexpr size_t effect_location = 8, location_owner = 0, location_target = 8, location_slot = 12;
// An effect's start: its start byte, fade state (1 fading in) and fade position (float), its
// ready word (1 once it plays), and the list its listeners are registered in.
constexpr size_t effect_started = 336, effect_fade_state = 340, effect_fade_position = 344, effect_ready = 348,
                 effect_listeners = 352;
// Pad Mix's effect-page meters: an effect's DSP object, whose class entry at dsp_class_slot tells
// its kind; a ducker's gain reduction (float, dB); a compressor's detector, whose level (linear),
// threshold (log10) and ratio word (floats) give the gain reduction; a dynamics meter's blocks
// (begin, end) of four levels ((v - 1) x 100 dB) and a gain reduction (x -100 dB), floats,
// dynblock_size bytes each.
constexpr size_t effect_dsp = 392, dsp_class_slot = 7;
constexpr size_t ducker_level = 8;
constexpr size_t comp_detector = 8, detector_level = 8, detector_threshold = 12, detector_ratio = 16;
constexpr size_t dynmeter_begin = 8, dynmeter_end = 16, dynblock_levels = 0, dynblock_gr = 16, dynblock_size = 32;
// The processing objects (DSP words) of the stock parametric EQ ('ACVg') and the Vintage
// Emulator ('VINT'): their class entry at proc_get_slot is the parameter getter (object, index);
// the EQ's object holds the identity word peq_identity at peq_identity_at and its effect the
// processing state (32-bit, 2 once running) at effect_proc_state; the Vintage Emulator's
// processor holds its state word (1 to 3 while it plays) at vint_state.
constexpr size_t effect_proc_state = 400, proc_get_slot = 1, peq_identity_at = 8, vint_state = 8;
constexpr uint32_t peq_identity = 0x50455132u;
// A Mother Ducker half's ducking instance: its group (32-bit, 0 to 7) and the object its group
// shares, which holds a cycle_active byte per group, then a cycle_done byte per group.
constexpr size_t duck_group = 0, duck_shared = 8, duck_active = 0, duck_done = 8;

// The objects that keep a pointer to the effect they serve: an insert handler (its effect, the
// inner object it resets, its owner), the Pad FX properties (their effect), the COMPRESSOR screen
// (its insert handler and its meter, a member), the meter (its effect) and the Flex Beat
// properties (the link through which their effect is reached).
constexpr size_t handler_effect = 8, handler_inner = 16, handler_owner = 24;
constexpr size_t padfx_effect = 8;
// The Pad FX effect's processor (its DSP object): its pad table and parameter count; a table's
// slots, one per pad: flags (bit 0 keeps the pad momentary), activity (above 0: active), depth.
constexpr size_t pfxproc_table = 8, pfxproc_count = 16;
constexpr size_t pfxtab_slots = 8, pfxslot_flags = 0, pfxslot_activity = 4, pfxslot_size = 12;
constexpr size_t cscreen_handler = 24, cscreen_meter = 32, meter_effect = 8;
// The COMPRESSOR screen's view (its effect reference and program), the meter's program field,
// and the use count of a program's reference entry.
constexpr size_t cscreen_view = 56, view_effect = 0, view_program = 8, meter_program = 16, ref_uses = 0;
// The KNOB FX button: the mode manager it opens screens on, its shifted flag (byte) and its
// state word (bit 0: its Knob FX screen is open, so a plain press leaves it).
constexpr size_t kfxbutton_modes = 0, kfxbutton_shifted = 8, kfxbutton_state = 12;
constexpr size_t flexbeat_link = 8, link_effect = 0;

// A Looper take (To Seq): the StockLooper's recorder, its transport (the Sequencer's), its tempo
// object and its sequence bit (a byte). The recorder's state (32-bit: 0 idle, 1 and 2 before the
// recording begins, 3 recording). The transport's counting-in byte, count-in ticks left (64-bit)
// and its sequence view, whose end tick lies at sequence_length. The tempo object: two floats
// and a source word (1: the second float counts). The Sequencer's metronome and its count-in
// mode word (0..2). The controller's edit fields are the stepedit_* ones.
constexpr size_t looper_recorder = 64, looper_transport = 72, looper_tempo = 80, looper_seqbit = 88;
constexpr size_t recorder_state = 8;
// The stock's take alignment words that To Seq's log lines show: a byte and four 64-bit words of
// the looper, a 32-bit word and a 64-bit word of the recorder (the stand-in keeps them 0).
constexpr size_t looper_align_flag = 0x849, looper_align_a = 0x840, looper_align_b = 0x868, looper_align_c = 0x870,
                 looper_align_d = 0x878, looper_align_end = 0x880;
constexpr size_t recorder_align_a = 0x848, recorder_align_b = 0x840, recorder_align_end = 0x850;
constexpr size_t transport_counting = 17, transport_countin_left = 24, transport_view = 32;
constexpr size_t tempo_first = 0, tempo_second = 4, tempo_source = 8;
constexpr size_t seq_metronome = 112, metro_countin_mode = 8;
// The metronome popup: the metronome's button mode (32-bit, 0..3), its click sound (32-bit,
// 0..7), the choice holder that sets the sound and its volume (a float cell, 0..1); the stock
// metronome button handler's object leads to the metronome.
constexpr size_t metro_mode = 12, metro_sound = 16, metro_sound_choice = 24, metro_volume = 40;
constexpr size_t metrotap_metronome = 8;
// The take completion command's pads (a vector of 32-bit pads after the command's header) and
// the pad-tap record: its StockLooper and the flag byte To Seq clears to stop a take.
constexpr size_t takecmd_pads_begin = 16, takecmd_pads_end = 24;
// A pad instrument's eight layer start Offsets (32-bit frames, the voice starts there) and a
// sample's frame count (64-bit).
constexpr size_t instr_layer_offsets = 368, sample_frames = 8;
constexpr size_t padtap_looper = 0, padtap_flag = 8;
// Automation states (the automation probes): a byte per parameter id in a vector (begin, end),
// a program's right after its bus fields (build_traits::program_bus), a pad instrument's after
// its layer offsets.
constexpr size_t bus_fields_size = 56;
constexpr size_t instr_autostates = 416;
constexpr size_t autostates_begin = 0, autostates_end = 8;
constexpr size_t chan_after_bus = bus_fields_size + 24;  // a program's channel tail, past its states

// Take folding (overdub): the take result record that stock_rec_stop gets (its sample meta, the
// take's frame count, its in-memory float frames {begin, end, capacity}, its file string and its
// loader); the meta (channels in the low 16 bits of word 0, frames, rate, bits); the loader's meta;
// the recorder's slice vector {begin, end}; a layer sample's path string (a StockString: text
// pointer first); the Looper's K2 value object through the Knob FX object's recording properties
// (its mode in the low bit of byte 0: 1 Seq, 0 Free).
constexpr size_t takerec_meta = 0, takerec_frames = 8, takerec_data_begin = 16, takerec_data_end = 24,
                 takerec_data_cap = 32, takerec_file = 40, takerec_loader = 48;
constexpr size_t takemeta_channels = 0, takemeta_frames = 8, takemeta_rate = 16, takemeta_bits = 20;
constexpr size_t takeloader_meta = 8;
constexpr size_t recorder_slices_begin = 0x878, recorder_slices_end = 0x880;
constexpr size_t sample_path = 96;
// A sample's changed flag (bit 0 of a byte), its control block's use count (32-bit); the
// Chop-off write's caller context (its shared reference to the sample: object, control block),
// kept in a register across the write.
constexpr size_t sample_changed = 40, samplectl_uses = 8;
constexpr size_t sample_warp = 41, sample_warp_mode = 42;  // bit 0 warp on; the mode (13 pitch warp)
constexpr int warp_mode_pitch = 13;
constexpr size_t cftask_sample = 8, cftask_control = 16;
constexpr int chopfix_task_reg = 19;
// A sample's information record: format, key (pitch 0-11 from A, mode 1 major 2 minor, has-key
// byte), tempo and name (a StockString); a sample audio object's format {channels u16, frames
// u32, rate u32}.
constexpr size_t sample_rate = 16, sample_channels = 20, sample_key_pitch = 24, sample_key_mode = 28,
                 sample_has_key = 32, sample_tempo = 36, sample_name = 128;
constexpr size_t audio_format = 8, format_channels = 0, format_frames = 4, format_rate = 8;
constexpr size_t filemgmt_modified = 24;
constexpr size_t descriptor_name = 8;  // a parameter descriptor's display name (a StockString)  // byte: the project has unsaved edits
constexpr size_t recprops_looper_k2 = 16, k2_mode = 0;
constexpr int make_slice_end_reg = 3;  // stock_make_slice (slice out, start, loop, end, 0, 0)

struct build_traits {
  int stock_130;        // the build for stock 1.3.0 (log lines name it)
  int askonce;          // gate 115 exists
  int usb48_row;        // the Settings page holds "USB 48 kHz (Beta)"
  int timesig_latched;  // "Time Sig" is latched at start-up and a change of it noticed
  int limit_compared;   // the drum-track limits are compared constants, not loaded fields
  int ram_warn_80;      // Warn Only also warns while 80 % of RAM is used
  int note_258_no_pad;  // a note table's 258 is no pad (else pad 0); 0 is pad 0 either way
  int erase_id_alone;   // the automation eraser takes a label and one id (else a list), and so
                        // does its filter record
  size_t takeover_float_owner;  // the float takeover's record within its owner (0: a record alone)
  // The pad lights' colour calls: where a light notes the pad it shows, the calls being plain
  // (0: the paint keeps the pad in pad_paint_pad_reg).
  size_t padlight_pad;
  int midisettings_by_root;  // the MIDI settings have no vtable: their shared pointer is the root's
  // A channel record of the note state after its slots: the 64-bit words (0 when idle), their
  // count, the 32-bit last word (silent when idle) and the record's size.
  size_t notestate_words;
  int notestate_word_count;
  size_t notestate_last;
  size_t notestate_record;
  int songconv_by_root;  // the song conversion's extras follow the target's new list, not its use
  int stepgrid_top;      // the step grid's region reaches from this screen row to the bottom
  // The Knob FX table: its rows' size and the bound of the list, whether the list (begin, end)
  // lies in the Knob FX object itself or in the owner it links to, and where.
  size_t kfx_row_size;
  size_t kfx_row_bound;
  int kfx_rows_in_object;
  size_t kfx_owner;  // the object's link to the owner
  size_t kfx_rows;   // begin and end within the object or the owner
  int no_vstcheck;   // the effect list shows no plugin check notice
  int vint_ring_knob;  // the effect page's Vintage Emulator knob 2 follows the effect's ring
  size_t kfx_holder;  // the Knob FX object's link to the program holder
  // The Knob FX object's table row (32-bit), its copy of the effect it drives, its listener
  // member and its pad set (16 bytes).
  size_t kfx_row, kfx_effect, kfx_listener, kfx_padset;
  size_t kfx_pad_page;  // the pad-set page the pad selection is called on, within the object
  size_t holder_masters, holder_submixes, holder_input;
  size_t program_inserts;  // a program's track insert chain
  // The sequence restore: whether it takes the context and a word (no flag bit), and the players
  // its guard checks. A player carries its class word at 0 and its cursor's at player_second; the
  // slot's player link points player_slot into one, the clip's player_clip into one.
  int restore_two_args;
  size_t player_second, player_slot, player_clip;
  size_t master_program_size;  // a MasterProgram object
  size_t program_bus;          // what the bus pass keeps of a program (pan, solo, level, meters, rate)
  size_t drum_voices;          // a drum program's voice vector and listener list
  int first_free_plain;        // stock_first_free_pad answers a plain index (else {pad, engaged})
  int l16_in_owner;            // SixteenLevels lies in its owner itself, which keeps no counter
  // The tail of a layer: the region's Tail Length and Tail Start (f32), the layer's
  // start-relative byte (bit 0), the slot of layers 2 to 8; the waveform view behind a holder.
  size_t tail_length, tail_start, tail_relative, tail_layer_slot;
  int wave_holder;
  int ref_acquire_counts;      // a program's reference entry's acquire raises its use count itself
  int kchord_class_check;      // the release filter checks the voice part's program class
  size_t project_commands;     // the project's command manager, the pool's mutex 8 bytes after
  int sspads_w;                // the Sample Select quick-settings panel's width (region 47)
  int savelist_writer_reg;     // the register that holds the project writer's object at its pool-list call
};

constexpr build_traits build_current = {
    .stock_130 = 0,
    .askonce = 1,
    .usb48_row = 1,
    .timesig_latched = 1,
    .limit_compared = 0,
    .ram_warn_80 = 0,
    .note_258_no_pad = 0,
    .erase_id_alone = 0,
    .takeover_float_owner = 0,
    .padlight_pad = 0,
    .midisettings_by_root = 0,
    .notestate_words = 512,
    .notestate_word_count = 4,
    .notestate_last = 544,
    .notestate_record = 552,
    .songconv_by_root = 0,
    .stepgrid_top = 4,
    .kfx_row_size = 352,
    .kfx_row_bound = 360799,
    .kfx_rows_in_object = 0,
    .kfx_owner = 32,
    .kfx_rows = 8,
    .no_vstcheck = 0,
    .vint_ring_knob = 0,
    .kfx_holder = 40,
    .kfx_row = 48,
    .kfx_effect = 56,
    .kfx_listener = 64,
    .kfx_padset = 72,
    .kfx_pad_page = 16,
    .holder_masters = 8,
    .holder_submixes = 32,
    .holder_input = 56,
    .program_inserts = 1144,
    .restore_two_args = 0,
    .player_second = 0x370,
    .player_slot = 0x2e0,
    .player_clip = 0x130,
    .master_program_size = 1888,
    .program_bus = 1768,
    .drum_voices = 1888,
    .first_free_plain = 0,
    .l16_in_owner = 0,
    .tail_length = 12,
    .tail_start = 16,
    .tail_relative = 2,
    .tail_layer_slot = 16,
    .wave_holder = 1,
    .ref_acquire_counts = 0,
    .kchord_class_check = 1,
    .project_commands = 328,
    .sspads_w = 210,
    .savelist_writer_reg = 21,
};

constexpr build_traits build_130 = {
    .stock_130 = 1,
    .askonce = 0,
    .usb48_row = 0,
    .timesig_latched = 0,
    .limit_compared = 1,
    .ram_warn_80 = 1,
    .note_258_no_pad = 1,
    .erase_id_alone = 1,
    .takeover_float_owner = 0x90,
    .padlight_pad = 12,
    .midisettings_by_root = 1,
    .notestate_words = 520,
    .notestate_word_count = 2,
    .notestate_last = 512,
    .notestate_record = 536,
    .songconv_by_root = 1,
    .stepgrid_top = 13,
    .kfx_row_size = 344,
    .kfx_row_bound = 352599,
    .kfx_rows_in_object = 1,
    .kfx_owner = 0,
    .kfx_rows = 32,
    .no_vstcheck = 1,
    .vint_ring_knob = 1,
    .kfx_holder = 48,
    .kfx_row = 56,
    .kfx_effect = 64,
    .kfx_listener = 72,
    .kfx_padset = 80,
    .kfx_pad_page = 8,
    .holder_masters = 24,
    .holder_submixes = 48,
    .holder_input = 72,
    .program_inserts = 1768,
    .restore_two_args = 1,
    .player_second = 0x390,
    .player_slot = 0x2e0,
    .player_clip = 0x130,
    .master_program_size = 1960,
    .program_bus = 1840,
    .drum_voices = 1960,
    .first_free_plain = 1,
    .l16_in_owner = 1,
    .tail_length = 16,
    .tail_start = 12,
    .tail_relative = 3,
    .tail_layer_slot = 24,
    .wave_holder = 0,
    .ref_acquire_counts = 1,
    .kchord_class_check = 0,
    .project_commands = 392,
    .sspads_w = 300,
    .savelist_writer_reg = 23,
};

#ifdef VAZ_STOCK_130
inline constexpr const build_traits& stand_in = build_130;
#else
inline constexpr const build_traits& stand_in = build_current;
#endif

}  // namespace stock_layout
