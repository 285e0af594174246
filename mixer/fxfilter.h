// The names, groups and icons of the Knob FX table's built-in rows, shared by the effect lists.
#pragma once
#include "core/common.h"

constexpr int kFxBuiltinRows = 28;
constexpr int kFxGroups = 7;
constexpr int kFxIconW = 26, kFxIconH = 22;

BKN_EXPORT const char* fxfilter_name(int row);  // "?" outside 0..27
BKN_EXPORT int fxfilter_group(int row);         // 0 negative, 7 above 27
BKN_EXPORT const char* fxfilter_group_name(int group);  // "" outside 1..7
// Blends group 1..7's icon in colour 0xRRGGBB into a w x h buffer of 0x00RRGGBB pixels showing
// the screen from (rx, ry); the icon's top-left lands at screen (x + 12, y + 2).
BKN_EXPORT void fxfilter_icon(uint32_t* px, int w, int h, int rx, int ry, int group, int x, int y, uint32_t rgb);
// An icon's coverage at (x, y), 0..255; 0 outside the icon or for an unknown group.
uint8_t fxfilter_icon_cover(int group, int x, int y);

// ---- the list filter over the stock FX Select screen ----
// Hidden rows of the Knob FX table leave the screen's list, and the highlight steps over them.

constexpr int kFxfilterShown = 6;           // entries the own list shows at once
constexpr uint32_t kFxfilterWrapBit = 0x100;  // the list widget wraps around
constexpr int kFxfilterNameChars = 47;

// What the filter reads of the stock. The library fills its own when it installs; tests give
// theirs. Offsets within the FX Select screen, its list widget and the Knob FX object.
struct fxfilter_stock {
  uintptr_t base;
  uintptr_t screen_class, kfx_class;  // vtable offsets
  size_t screen_state, screen_knobfx, screen_list, list_owner, list_highlight, list_flags, kfx_row;
  uintptr_t (*screen)();  // the recorded FX Select screen, or 0
  uintptr_t (*knobfx)();  // the located Knob FX object, or 0
  int (*rows)(uintptr_t kfx);
  int (*hidden)(int row);
  // the stock handlers the wraps go on to (null: the turn is dropped)
  void (*turn)(uintptr_t screen, int mode, int delta);
  void (*encoder)(uintptr_t list_interface, int delta);
};
void fxfilter_use(const fxfilter_stock* s);

BKN_EXPORT uintptr_t fxfilter_knobfx(uintptr_t ignored);
BKN_EXPORT int fxfilter_rows(uintptr_t kfx);
BKN_EXPORT int fxfilter_step(int row, int delta, int wrap, int count);
BKN_EXPORT int fxfilter_active();
// The delta that moves the screen's highlight over `delta` visible rows.
int fxfilter_skip(uintptr_t screen, int delta);
void fxfilter_on_turn(uintptr_t screen, int mode, int delta);
void fxfilter_on_encoder(uintptr_t list_interface, int delta);

// The own list: the rows it lists (at most 64; returns the length), the first entry shown after
// the highlighted entry g moved, and the scroll thumb (0 when the list has no thumb).
int fxfilter_entries(int rows, int current, int highlighted, uint32_t hidden_mask, int active, int* out);
int fxfilter_scroll(int first, int g, int length);
int fxfilter_thumb(int length, int first, int* top, int* size);
// The name the list shows for a row: the catalogue's, or a plugin row's own ("?" when
// unreadable), cut to 47 characters.
void fxfilter_row_name(uintptr_t kfx, int row, char* out, size_t n);
constexpr int kFxfilterW = 320, kFxfilterH = 164;
// Draws the list into a kFxfilterW x kFxfilterH buffer (cleared first).
void fxfilter_draw(uint32_t* px, uintptr_t kfx, const int* entries, int length, int first, int g, int current);

// What the list thread asks of its neighbours and shows with; tests give their own.
struct fxfilter_view {
  int (*pick_shown)();           // the quick pick wants the list
  int (*pick_target)(int row);   // its target from the current row
  int (*dialog_open)();
  int (*other_screen)(uintptr_t screen);
  void (*limit_notice)(uintptr_t kfx);
  void (*vstcheck)();  // null where the build has none
  int (*update)(int region, const uint32_t* px, int show);
};
// One cycle of the list thread (with the teardown lock held).
void fxfilter_cycle(const fxfilter_view& v);
void fxfilter_reset_for_test();

void fxfilter_init(uintptr_t base);  // fxfilter_a64.cpp
