// Samples as the stock keeps them: the information record a pad's WAV gives, the sample pool of
// {sample, control block} shared pointers, the audio decoded on a loader thread after the load,
// the two sample-key functions and the background key guess of a newly loaded sample.
#pragma once
#include <cstdint>

#include "sim/stock/project/project.h"
#include "sim/stock/stock.h"

struct SampleControl {
  const void* const* vtable;  // slot 0: dispose (the pool keeps its own use, so never reached)
  int32_t uses, weak;
  StockSample* sample;
};
struct PoolEntry {
  StockSample* sample;
  SampleControl* control;
};
struct PoolList {
  PoolEntry* begin;
  PoolEntry* end;
  PoolEntry* capacity;
};
// A sample's audio for a reader: the format and the sample it reads.
struct SampleFormat {
  uint16_t channels;
  uint16_t reserved;
  uint32_t frames;
  uint32_t rate;
};
struct SampleAudio {
  const void* const* vtable;
  SampleFormat format;
  StockSample* sample;
};
struct AudioHolder {
  void (*release)(SampleAudio* audio);
  SampleAudio* audio;
};
// What a read hands each chunk to: 0 stops the read.
struct ChunkClosure {
  int (*fn)(void* context, const float* interleaved, uint32_t frames);
  void* context;
};
struct SampleKey {
  uint64_t word;  // mode << 32 | pitch
  int32_t has;
  int32_t reserved;
};

// A set of samples as the stock hands it out: a list of nodes, each pointing to a sample.
struct SampleNode {
  SampleNode* next;
  StockSample* sample;
};
struct SampleSet {
  SampleNode* first;
  uint64_t count;
};

// A pad's sample was (re)loaded from the WAV at path: its record, its pool entry, its decoding.
void samples_loaded(StockSample* sample, const char* path);
void samples_pool_clear();
// The bytes the pool's decoded audio holds.
int64_t samples_pool_bytes();

STOCK PoolList stock_list_pool_samples(void* pool);
// The project writer's fetch of the pool list (its object, the project, kept in a register).
STOCK PoolList stock_xpj_list_pool(StockProject* project);
// The pool samples that the next purge deletes (no pad of the project uses them), and those in use.
STOCK SampleSet stock_purge_candidates(StockProject* project);
STOCK SampleSet stock_used_samples(StockProject* project);
STOCK void stock_sample_set_free(SampleSet* set);
STOCK PoolEntry stock_pool_find(void* pool, const StockString* key);
STOCK int stock_sample_ready(const StockSample* sample);
STOCK AudioHolder stock_sample_audio(StockSample* sample);
STOCK void stock_audio_read(SampleAudio* audio, uint32_t first, uint32_t frames, ChunkClosure* closure, uint32_t chunk);
STOCK void stock_sample_set_key(StockSample* sample, uint64_t word, int has);
STOCK void stock_ctl_sample_key(StockController* controller, const PoolEntry* entry, SampleKey key);
STOCK void stock_key_guess_start(StockSample* sample);
STOCK void stock_sample_arrived(StockSample* sample);
STOCK int stock_sample_load(StockProject* project, const StockString* path);
