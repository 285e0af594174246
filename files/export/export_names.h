// Export file names: the five-slot template, the clean-up of names, the range suffix, the
// mixdown and stem paths and the "Keep Both" alternatives.
#pragma once
#include <cstddef>
#include <ctime>

#include "core/common.h"

enum export_slot_kind : int { kSlotNone = 0, kSlotProject, kSlotSequence, kSlotBpm, kSlotYymmdd, kSlotYyDate, kSlotKinds };
constexpr int kExportSlots = 5;
constexpr size_t kExportPathMax = 379;  // longest path written
constexpr size_t kExportPathSize = 384;
constexpr size_t kExportFolderMax = 375;  // the project folder is shorter than 376
constexpr int kExportBaseChars = 60;
constexpr int kExportTrackChars = 32;

BKN_EXPORT extern const char* const kExportSlotLong[kSlotKinds];

// The five kinds of a template value (0: the default, whose slot 3 is BPM when `bpm`).
void export_template_kinds(int value, int bpm, int kinds[kExportSlots]);
// The template of the settings.
void export_template_now(int kinds[kExportSlots]);
// The separator of setting 6: " - " or "_".
const char* export_separator();

BKN_EXPORT void export_name_template(char* out, size_t size, const char* project, const char* label,
                                     const char* sep, time_t now, float tempo);
BKN_EXPORT void export_slot_step(int slot, int direction);
BKN_EXPORT void export_sanitize(char* text);
// The first line of `n` bytes of a file (up to CR, LF or NUL) into `out`, cut on a character
// boundary to fit, sanitized.
void export_first_line(const char* text, size_t n, char* out, size_t size);
BKN_EXPORT void export_trim_name(char* text, int limit);
// "S%02d %s", or "S%02d" for an empty or stock default name.
BKN_EXPORT void export_seq_label(char* out, size_t size, int index, const char* name);
// An export's base name into kExportPathSize bytes: the free name when one was typed, else the
// template name; cleaned, cut to 60 characters, "Export" when empty.
void export_base_name(char* out, const char* free_name, const char* project, const char* label, const char* sep,
                      time_t now, float tempo);
// The "File Name" row: short names of the set slots joined by "+", at most 47 characters.
void export_name_summary(char* out, size_t size);
// The suffix of a range that does not cover the whole sequence (start bar 0-based, end bar
// 1-based inclusive), else "".
void export_range_suffix(char* out, size_t size, const char* sep, int start_bar, int end_bar, int bars);
// A track's part of a stem name: its name (up to 63 bytes) or "Track", cleaned, cut to 32.
void export_track_name(char* out, size_t size, const char* name);
// The paths, into kExportPathSize bytes: 0, or -1 when longer than kExportPathMax.
int export_mix_path(char* out, const char* folder, const char* base, const char* suffix);
int export_stem_path(char* out, const char* folder, const char* stems, const char* base, const char* suffix,
                     const char* sep, int track_no, const char* track);
// Replaces `path` by its first free "-N.wav" alternative (N 2..99): 0, or -1 when all are taken
// or too long (the path stays).
int export_keep_both(char* path);
