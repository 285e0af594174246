// The stock's sequencer thread, on which it restores each track's parameters for a sequence
// (at a sequence change and when PLAY starts), and the players the restore plays clips through.
#pragma once

struct StockClip;
struct StockTrack;
struct RestoreContext;

// Every track of the project restored for the sequence on the sequencer thread; the caller waits.
// `asked`: the per-sequence restore is asked for (bit 0 of the restore's flags).
void restore_tracks(int sequence, bool asked);
// What the stock restore does before the stored values: plays through the slot's and the clip's
// players (a decoy there is a stock fault), lists the clip's parameter events and sets the
// program's volume to the first point of the clip's volume lane. False after a fault.
bool restore_players(RestoreContext* r);
