// The accessibility text: a model of the texts the screen shows (stock text caught by wraps,
// the library's own text as the overlay shows it, titles and summaries of the mod's screens),
// written out as the page text that the screen mirror serves and its speech page reads aloud.
#pragma once
#include "core/common.h"
#include "core/hook.h"

// Installs the stock text wraps and the paint capture; the model runs once the capture is in.
void a11y_init(uintptr_t base);

// The file browser's report and mode (not built yet); its installer fills these.
struct a11y_upper {
  bkn_hook<void(char* out, int size)> browse_a11y;
  bkn_hook<int()> browse_is_load;  // 1: the browser loads a project
};
a11y_upper& a11y_up();

BKN_EXPORT void a11y_own_text(const uint32_t* pixels, int width, int x, int y, const char* text, int size) BKN_WEAK;
BKN_EXPORT void a11y_clear(const uint32_t* pixels, int width, int height, int x, int y, int w, int h);
BKN_EXPORT void a11y_band(const uint32_t* pixels, int width, int height, int x, int y, int w, int h,
                          const uint32_t* band);
BKN_EXPORT void a11y_summary(int region, const char* text);
BKN_EXPORT void a11y_screen(int region, const char* title);
BKN_EXPORT void a11y_region(int region, const uint32_t* pixels, int buf_x, int buf_y, int buf_w, int buf_h, int x,
                            int y, int w, int h);
// The page text; returns its length, 0 on error or for a size below 64.
BKN_EXPORT int a11y_format(char* out, size_t size, uint32_t* counter);

// ---- what the stock side (a11y_a64.cpp) records through ----

void a11y_run();  // the paint capture is in: the model is on
int a11y_running();
uintptr_t a11y_paint_object();
// 1 once the stock has painted a screen: its own start is over and its UI queue takes closures
// (the first paint hands over what was posted before, core/uipost.h).
int a11y_stock_painted();
// A stock text in screen pixels; cursor -1 for none.
void a11y_add_stock(int x, int y, int w, int h, const char* text, int cursor, char under);
void a11y_label_store(uint64_t key, const char* text);
int a11y_label_text(uint64_t key, char* out, size_t size);  // 1 when the key is known
// The start of a stock paint pass: forgets the stock items that the object reports visible
// (asked outside the model lock), then keeps the screen name and the browser text.
using a11y_visible_fn = int (*)(uintptr_t object, int x, int y, int w, int h);
void a11y_paint_begin(uintptr_t object, a11y_visible_fn visible, const char* screen, const char* browser);

// A screen's name from its class's type name (as the type information spells it).
void a11y_screen_name(const char* type_name, int browser_is_load, char* out, size_t size);

// The graphics transform of a stock draw; false when it rotates or shears.
struct a11y_transform {
  int32_t integer_only, dx, dy;
  float sx, shx, tx, shy, sy, ty;
};
bool a11y_apply_transform(const a11y_transform& t, int box[4]);
