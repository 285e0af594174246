// One 30 ms turn of the Export screen's thread: the label on the project screen, the pages'
// three bands and the folder page, drawn only when something changed.
#pragma once
#include <cstdint>
#include <ctime>

#include "files/export/export_draw.h"

// What the turn asks of the stock, the overlay and the neighbours; tests give their own.
struct export_cycle_env {
  int (*project_shown)();
  int (*cover)();  // export_cover_code of the stock's screens
  int (*update)(int region, const uint32_t* pixels, int show);
  void (*title)(const char* text);  // the page text's screen title
  void (*yield)();                  // the Save Folder page gives the bands up
  int (*sd_folder_exists)();        // the SD card's folder, checked every 16th turn
  void (*timers)();                 // the chain's switch wait and next-render timer
  void (*folder_log)(const char* folder);
  const char* (*project)();         // the project name, "" never saved
  // the screen reader's texts drawn in rows y..y+h of the buffer belong to that band's pixels
  void (*band)(const uint32_t* buffer, int y, int h, const uint32_t* pixels);
};

struct export_cycle_state {
  int label = -1;     // the label's shown flag as last set (-1 never)
  int bands = 0;      // the bands shown
  uint32_t drawn = 0;  // the change counter drawn
  int drawn_code = -1;
  int drawn_page = -1;
  int turns = 0;
  int sd = -1;
  uint32_t pixels[kExportBufWidth * kExportBufHeight];
};

void export_cycle(export_ui* s, export_cycle_state* c, const export_cycle_env* env, time_t now);
