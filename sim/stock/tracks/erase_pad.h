// ERASE + pad on the Sample screen: the stock erase handler erases the pad's sample at once, as
// one undo step. Elsewhere (Sample Record) the handler gets the pad but erases nothing.
#pragma once
#include <cstdint>

#include "sim/stock/objects.h"
#include "sim/stock/stock.h"

constexpr int kSampleMode = 8360, kSampleRecordMode = 8361;

struct SequencerTransport;
struct StockCommandManager;
// The erase handler: the screen it serves (12416: a top layer over main_mode), its own ERASE
// flag, the transport and the command manager.
struct ErasePadHandler {
  int32_t screen_id;
  int32_t main_mode;
  uint32_t erase;  // bit 0: ERASE held
  uint32_t reserved;
  SequencerTransport* transport;
  StockCommandManager* manager;
};
// What the stock erase takes: {handler, absolute pad, 0}.
struct ErasePadArgs {
  ErasePadHandler* handler;
  int32_t pad;
  int32_t zero;
};
static_assert(sizeof(ErasePadArgs) == 16);

STOCK void stock_erase_pad_press(ErasePadHandler* h, int pad, float velocity);
// Erases only in the Sample screen's mode (hand-written, erase_pad.S).
extern "C" void stock_erase_pad(const ErasePadArgs* args);
STOCK int stock_erase_handler_mode(const ErasePadHandler* h);
// The stock's ERASE state and ERASE + pad (pad 0-15 of the current bank).
void erase_on_note(int note, int velocity);
bool erase_on_pad(int pad, int velocity);  // true: the pad was an erase
