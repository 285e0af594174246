// The overlay's regions: every owner names its regions from this one table. Each row is
// X(name, x, y, w, h, paint), paint being the plain copy of the owner's content, the step
// grid's band, a painter of the owner's that draws into the frame itself, or a region of one
// build only that its installer joins with its painter. A region added here is also placed in
// the stacking order below.
#pragma once

#define OVERLAY_REGIONS(X)                          \
  X(monitor, 0, 0, 320, 13, copy)                   \
  X(settings_page, 0, 13, 320, 227, copy)           \
  X(rsui_b2, 106, 13, 214, 22, custom)              \
  X(rsui_row, 0, 46, 320, 26, copy)                 \
  X(tseq_b2, 106, 13, 107, 22, custom)              \
  X(settings_b2, 119, 9, 201, 28, custom)           \
  X(eq_b3, 214, 13, 106, 27, copy)                  \
  X(eq_body, 0, 76, 320, 164, copy)                 \
  X(eq_meter, 240, 32, 52, 5, copy)                 \
  X(eraseall_b2, 115, 15, 88, 18, custom)           \
  X(eraseall_msg, 20, 136, 290, 50, custom)         \
  X(overdub_b3, 213, 13, 107, 22, custom)           \
  X(fxfilter_list, 0, 38, 320, 164, copy)           \
  X(fxfilter_b2, 118, 15, 84, 18, copy)             \
  X(chop, 214, 200, 92, 40, copy)                   \
  X(dialog, 0, 4, 320, 236, copy)                   \
  X(scale_bottom, 0, 200, 320, 40, copy)            \
  X(keys, 0, 212, 210, 26, copy)                    \
  X(tail_bottom, 0, 200, 320, 40, copy)             \
  X(tail_marker, 14, 82, 292, 114, custom)          \
  X(scale_body, 0, 76, 320, 124, copy)              \
  X(scale_b2, 106, 6, 107, 32, copy)                \
  X(browse, 309, 230, 8, 8, copy)                   \
  X(stepscr_grid, 0, 4, 320, 236, band)             \
  X(stepscr_b2, 115, 15, 88, 18, copy)              \
  X(mix_top, 0, 9, 320, 31, copy)                   \
  X(mix_middle, 0, 40, 320, 160, copy)              \
  X(mix_bottom, 0, 200, 320, 40, copy)              \
  X(padmix_b2, 106, 9, 107, 28, copy)               \
  X(trkmute_top, 0, 9, 320, 31, copy)               \
  X(trkmute_middle, 0, 40, 320, 160, copy)          \
  X(trkmute_bottom, 0, 200, 320, 40, copy)          \
  X(mix_strips, 0, 70, 320, 106, copy)              \
  X(trkname_keys, 0, 13, 320, 27, copy)             \
  X(trkname_rows, 0, 40, 320, 160, copy)            \
  X(trkname_rows_low, 0, 200, 320, 40, copy)        \
  X(trkname_swatch, 0, 206, 100, 32, copy)          \
  X(export_top, 0, 9, 320, 31, copy)                \
  X(export_middle, 0, 40, 320, 160, copy)           \
  X(export_bottom, 0, 200, 320, 40, copy)           \
  X(export_b3, 214, 9, 106, 21, custom)             \
  X(padmix_b3, 213, 9, 107, 28, copy)               \
  X(rsui_bar, 12, 164, 296, 22, copy)               \
  X(selgrid_top, 0, 9, 320, 31, copy)               \
  X(selgrid_tab, 106, 9, 107, 31, copy)             \
  X(selgrid_middle, 0, 40, 320, 160, copy)          \
  X(selgrid_bottom, 0, 200, 320, 40, copy)          \
  X(sspads, 6, 200, 300, 40, copy)                  \
  X(newfolder, 213, 9, 107, 28, copy)               \
  X(rsui_corner, 8, 210, 92, 28, copy)              \
  X(stereo, 214, 200, 92, 40, copy)                 \
  X(songclr, 106, 9, 107, 28, copy)                 \
  X(tuner_top, 0, 9, 320, 31, copy)                 \
  X(tuner_middle, 0, 40, 320, 160, copy)            \
  X(tuner_bottom, 0, 200, 320, 40, copy)            \
  X(kfxpick, 213, 9, 107, 28, copy)                 \
  X(splitui_top, 0, 9, 320, 31, copy)               \
  X(splitui_middle, 0, 40, 320, 160, copy)          \
  X(splitui_bottom, 0, 200, 320, 40, copy)          \
  X(multisel_bar, 5, 74, 310, 11, copy)             \
  X(padmix_b1, 0, 9, 106, 28, copy)                 \
  X(midilearn, 6, 51, 308, 146, copy)               \
  X(eq_tab, 222, 9, 88, 4, copy)                    \
  X(copyx_events, 213, 200, 107, 40, copy)          \
  X(volume, 228, 213, 74, 21, joined)

enum overlay_region_id : int {
#define X(name, x, y, w, h, paint) REGION_##name,
  OVERLAY_REGIONS(X)
#undef X
  kOverlayRegions
};

// Bottom to top: the step grid lies lowest, then Sample Select's quick-settings panel with the
// volume bar above it (on stock 1.3.0 the panel is wide enough to reach under the bar), the Step
// Edit B2 label highest.
#define OVERLAY_STACK                                                                                   \
  REGION_stepscr_grid, REGION_sspads, REGION_volume, REGION_eq_tab, REGION_monitor, REGION_settings_page,              \
      REGION_rsui_b2, REGION_rsui_row, REGION_rsui_bar, REGION_rsui_corner, REGION_tseq_b2,             \
      REGION_overdub_b3, REGION_settings_b2, REGION_eq_b3, REGION_eq_body, REGION_eq_meter,             \
      REGION_fxfilter_b2, REGION_chop, REGION_stereo, REGION_keys,                       \
      REGION_scale_bottom, REGION_tail_bottom, REGION_tail_marker, REGION_scale_body,                   \
      REGION_scale_b2, REGION_export_top, REGION_export_middle, REGION_export_bottom,                   \
      REGION_export_b3, REGION_browse, REGION_mix_top, REGION_mix_middle, REGION_mix_strips,            \
      REGION_mix_bottom, REGION_padmix_b2, REGION_padmix_b3, REGION_padmix_b1, REGION_newfolder,        \
      REGION_songclr, REGION_trkmute_top, REGION_trkmute_middle, REGION_trkmute_bottom,                 \
      REGION_selgrid_top, REGION_selgrid_tab, REGION_selgrid_middle, REGION_selgrid_bottom,             \
      REGION_trkname_swatch, REGION_trkname_keys, REGION_trkname_rows, REGION_trkname_rows_low,         \
      REGION_tuner_top, REGION_tuner_middle, REGION_tuner_bottom, REGION_splitui_top,                   \
      REGION_splitui_middle, REGION_splitui_bottom, REGION_kfxpick, REGION_multisel_bar,                \
      REGION_midilearn, REGION_copyx_events, REGION_fxfilter_list, REGION_dialog, REGION_eraseall_b2,   \
      REGION_eraseall_msg, REGION_stepscr_b2
