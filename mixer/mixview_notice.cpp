// The mixer views' notice that nothing can be erased: the library's dialog with one OK.
#include "mixer/mixview.h"
#include "ui/dialog.h"

void mixview_erase_notice(const char* text) {
  dialog_spec d{};
  d.title = "ERASE AUTOMATION";
  d.lines[0] = text;
  d.b3_label = "OK";
  d.b3_highlight = 1;
  d.answer = [](int) {};
  dialog_ask(&d);
}
