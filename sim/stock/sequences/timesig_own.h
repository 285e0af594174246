// Stock 1.3.0's time signatures: every sequence keeps a list of its own and a time-signature
// property that sets it, but a K2 edit, a load and a sequence copy give them all one time
// signature (timesig_own.cpp, timesig_own.S).
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct StockSequence;
struct StockProject;

// A list node; the sentinel head's numerator and beat are unused (empty: next is the head).
struct TsNode130 {
  TsNode130* next;
  TsNode130* prev;
  int32_t numerator;
  int32_t beat;  // ticks a beat
};
// The property: its third virtual slot sets (property, bar, numerator, denominator code); it
// shows the time signature it was last set to.
struct TsProperty130 {
  const void* const* vtable;
  StockSequence* sequence;
  int32_t numerator, beat;
};

// A new sequence's own 4/4 list and its property.
void timesig_own_give(StockSequence* q);
// A project file's "timesig S NUM/BEAT ..." line: kept for the sequences the load makes.
using TimeSigsLoaded = std::map<int, std::vector<std::pair<int, int>>>;  // by sequence index: {numerator, beat}
bool timesig_own_parse(const std::string& line, TimeSigsLoaded* loaded);
// After a load: the kept lists become the sequences' own, then the stock's one time signature.
void timesig_own_loaded(StockProject* p);

extern "C" {
TsNode130* tslist130_clone(const TsNode130* head);
void tslist130_free(TsNode130* head);
// Sequence 1's first time signature set on every sequence.
void timesig130_one_for_all(StockProject* p);
// Hand-written (timesig_own.S). The list part of the sequence copy: the destination takes a copy
// of the source's list, then its bar count.
uint64_t stock_seqcopy_timesig(StockSequence* to, StockSequence* from);
// The end of a load: with bit 0 of flags, sequence 1's time signature for all.
void stock_load_timesig(StockProject* p, uint32_t flags);
// A K2 time-signature edit: every sequence's setter, bar 0.
void stock_k2_timesig(StockProject* p, int numerator, int code);
}

// "ts-own S": sequence S's own list and its property, "ts-own S NUM/BEAT ... shown=NUM/BEAT";
// "ts-edit NUM BEAT": the K2 time-signature edit.
int timesig_own_command(const char* args);
int timesig_edit_command(const char* args);
