// COPY PAD across tracks: the encoder on the stock COPY PAD screen picks a destination drum track,
// the copy goes to that track's pads, a question asks before used pads are overwritten and
// offers a swap for a single one; each copy or swap is one named stock undo step.
#pragma once
#include "core/common.h"
#include "core/peek.h"

// ---- texts and plans (copyx_text.cpp) ----

void copyx_pad_name(int pad, char out[4]);  // "A01" .. "H16"
// The destination among `drum_tracks`: the current one moved by offset, kept in range.
int copyx_dest_index(int current, int offset, int drum_tracks);
int copyx_encoder_step(int value);  // the encoder's two's-complement 7-bit step
// "Track 02 A05, A06" for the used pads of the set (at most 33 characters of pad names, " ..."
// past three pads); the number of used pads.
int copyx_used_list(int track_no, const uint64_t used[2], char* out, size_t size);
// A pad free for a swap across tracks: the source program's from pad 127 down (not the source
// pad), else the destination's (not the swap pad). *on_dest says whose; -1 none.
int copyx_free_pad(const uint64_t source_used[2], int source_pad, const uint64_t dest_used[2], int swap_pad,
                   int* on_dest);
// The three copies of a swap across tracks through the free pad: program 0 the source's, 1 the
// destination's.
struct copyx_copy {
  int from_program, from_pad, to_program, to_pad;
};
void copyx_swap_plan(int source_pad, int swap_pad, int free_pad, int free_on_dest, copyx_copy out[3]);
// The undo step's two parts: "Copy A01" and "to T02 A05 +1" (dest_track_no 0: the same track).
void copyx_step_names(int source_pad, int dest_track_no, int first_dest, int more, char* verb, size_t verb_size,
                      char* object, size_t object_size);

// ---- the module (copyx.cpp) ----

BKN_EXPORT int copyx_active() BKN_WEAK;  // the stock COPY PAD screen shows its copy page
int copyx_note(int note, int velocity, int shift) BKN_WEAK;
int copyx_cc(int controller, int value) BKN_WEAK;

// What the module calls of the stock (copyx_a64.cpp binds it).
struct copyx_stock {
  stock_post_fn post;
  void (*copy_pad)(uintptr_t context, uintptr_t from, uintptr_t to, int from_pad, int to_pad);
  int (*pad_in_use)(uintptr_t program, int pad);
  void (*select_track)(uintptr_t project, uintptr_t track);
  void (*select_pad)(uintptr_t selection, int pad);
  int (*submit)(uintptr_t manager, uintptr_t command, uintptr_t control);  // the stock's own
  int (*undo)(uintptr_t manager);
  void (*release_ref)(uintptr_t control);
  void (*swap_pads)(uintptr_t context, uintptr_t program, int a, int b);
  void (*erase_pad_mask)(uintptr_t context, uintptr_t program, const uint64_t mask[2]);
  void (*set_pad_colour)(const uintptr_t* ctx, uintptr_t block, int pad, uint32_t rgb);  // ctx {manager, factory}
  void (*screen_refresh)(uintptr_t screen);
  void (*string_make)(void* out, const char* text);
  void (*string_free)(void* s);
  uintptr_t drum_program_vt;
  uintptr_t screen_vt;  // the COPY PAD screen's class
};
void copyx_use_stock(const copyx_stock* stock);
// The five redirected stock calls.
int copyx_submit(uintptr_t manager, uintptr_t command, uintptr_t control);
void copyx_dest_label(void* out, int pad, void (*stock)(void* out, int pad));
void copyx_none_label(void* out, const char* text, void (*stock)(void* out, const char* text));
void copyx_busy(uintptr_t screen, int show, void (*stock)(uintptr_t screen, int show));
void copyx_init(uintptr_t base);  // copyx_a64.cpp
