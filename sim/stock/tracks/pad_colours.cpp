/*
 * Sets pad colours through undoable commands and reports them for the "pad-colours" command. A
 * colour change stores the pad's old and new value in a command and submits it to the manager in
 * the context's first slot; perform and undo then write one or the other into the block. The reset
 * overwrites the whole block directly, so it submits no command to undo. Repaints are only counted
 * here.
 */
#include "sim/stock/tracks/pad_colours.h"

#include <cstdio>
#include <string>

#include "sim/stock/commands.h"
#include "sim/stock/project/undo.h"

namespace {

struct PadColourCommand : StockCommand {
  PadColourBlock* block;
  int32_t pad;
  uint32_t before, after;
};

int repaints;  // UI thread

// "pad-colours N": track N's (from 1) colour mode, its one colour, the pads' own colours and the
// repaints so far.
int pad_colours_command(const char* args) {
  // Static because the lambda captures nothing, so it can reach them on the UI thread.
  static int n;
  static std::string text;
  if (sscanf(args, "%d", &n) != 1) return 0;
  ui_run([](void*) {
    StockProject* p = stock_app().project;
    text = "pad-colours " + std::to_string(n);
    // A track out of range or without a program leaves the reply at just "pad-colours N".
    if (n < 1 || n > int(p->tracks.size()) || !p->tracks[size_t(n - 1)]->program) return;
    const PadColourBlock& b = p->tracks[size_t(n - 1)]->program->colours;
    char part[40];
    snprintf(part, sizeof part, " mode=%d universal=%06x own=", b.option_a, unsigned(b.universal));
    text += part;
    std::string own;
    // Zero counts as no own colour and is skipped; pad 17 prints as B02 (17 / 16 = 1, 17 % 16 + 1
    // = 2).
    for (int pad = 0; pad < 128; pad++)
      if (b.pad[pad]) {
        snprintf(part, sizeof part, "%s%c%02d:%06x", own.empty() ? "" : ",", 'A' + pad / 16, pad % 16 + 1, unsigned(b.pad[pad]));
        own += part;
      }
    text += (own.empty() ? "-" : own) + " repaints=" + std::to_string(repaints);
  }, nullptr);
  printf("%s\n", text.c_str());
  return 1;
}

}  // namespace

STOCK uint64_t stock_padcolour_perform(PadColourCommand* c) { return c->block->pad[c->pad] = c->after, 0; }
STOCK uint64_t stock_padcolour_undo(PadColourCommand* c) { return c->block->pad[c->pad] = c->before, 0; }
STOCK uint64_t stock_padcolour_dtord(PadColourCommand* c) { return delete c, 0; }

STOCK void stock_set_pad_colour(void* const* ctx, PadColourBlock* b, int pad, uint32_t rgb) {
  static const void* const vtable[] = {reinterpret_cast<const void*>(stock_padcolour_perform),
                                       reinterpret_cast<const void*>(stock_padcolour_undo), nullptr,
                                       reinterpret_cast<const void*>(stock_padcolour_dtord), nullptr};
  if (!ctx || !b || pad < 0 || pad > 127) return;
  auto* c = new PadColourCommand{};
  c->vtable = vtable;
  c->refs = 1;
  c->block = b;
  c->pad = pad;
  // Read before the submit, since perform overwrites this value and undo needs it.
  c->before = b->pad[pad];
  // Keeps the low 24 bits: 0xff102030 is stored as 0x102030.
  c->after = rgb & 0xffffff;
  stock_submit_command(static_cast<StockCommandManager*>(ctx[0]), c, nullptr);
  // Gives up the reference from refs = 1; c must not be used afterwards.
  command_release(c);
}

STOCK void stock_padcolour_repaint(PadColourBlock*) { repaints++; }

STOCK void stock_pads_set_all_colours(void* const* ctx, PadColourBlock* b, uint32_t rgb) {
  // One command and one repaint per pad, so a call adds 128 to the count.
  for (int pad = 0; pad < 128; pad++) {
    stock_set_pad_colour(ctx, b, pad, rgb);
    stock_padcolour_repaint(b);
  }
}

STOCK void stock_reset_pad_colours(PadColourBlock* b) {
  asm volatile("" : : "r"(b) : "memory");  // a frame the library can wrap
  *b = PadColourBlock{};
  stock_padcolour_repaint(b);
}

const sim_command pad_colours_commands[] = {{"pad-colours", pad_colours_command}, {nullptr, nullptr}};
