// What the simulated display shows and records, for the stand-in's commands and for tests.
// The "panel" is what a user would see: it changes only when a frame is committed and inside
// the dirty rectangles sent for the frame on display.
#pragma once
#include <xf86drmMode.h>

#include <cstdint>

constexpr int kPanelWidth = 320, kPanelHeight = 240;
// The one plane and CRTC of the display.
constexpr uint32_t kPlaneId = 31, kCrtcId = 41;

struct simdrm_commit {
  uint32_t flags, fb;
  int result;
  uint32_t sum;  // simdrm_checksum of the committed framebuffer's pixels at the commit
};

enum simdrm_failure { kFailCommit, kFailAddFb, kFailMap, kFailFlip, kFailKinds };

void simdrm_fail(simdrm_failure what, int times);              // the next `times` such calls fail
void simdrm_panel(uint32_t* out);                              // kPanelWidth x kPanelHeight pixels
int simdrm_commits();                                          // how many commits and flips so far
simdrm_commit simdrm_commit_at(int i);                         // one of the last 256
int simdrm_dirty_rects();                                      // how many dirty rectangles so far
drmModeClip simdrm_dirty_at(int i);                            // one of the last 1024
int simdrm_framebuffers();                                     // framebuffers added
uint32_t simdrm_checksum(const uint32_t* pixels, int stride);  // over kPanelWidth x kPanelHeight
