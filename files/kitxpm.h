// Drum kit files (".xpm" program, ".xtd" track, gzip JSON or legacy XML) read into a flat list
// of (pad, sample file) pairs. Only reads; only WAV samples; only drum programs.
#pragma once
#include "core/common.h"

struct kit_info {
  char name[128];          // program name, UTF-8
  char folder[512];        // where the sample files were looked up
  int32_t count;           // entries, 0..128
  int32_t pad[128];        // pad index 0..127 of each entry
  char sample[128][256];   // file name of each entry, spelled as in the folder
  int32_t missing;         // instruments naming a sample whose file was not found
};
static_assert(sizeof(kit_info) == 33928);

enum kitxpm_result { kKitRead = 0, kKitUnreadable = 1, kKitNotDrum = 2 };

// Fills `kit` (zeroed first). After 1 or 2 the record may be partly filled and must not be used.
BKN_EXPORT int kitxpm_parse(const char* path, kit_info* kit);

// The pieces, exposed for tests.
constexpr size_t kKitJsonCap = size_t(64) << 20;  // the decompressed text stays below this
constexpr size_t kKitXmlCap = size_t(32) << 20;   // an XML kit is at most this
const char* kitxpm_json_skip(const char* p, const char* end);
const char* kitxpm_json_find(const char* object, const char* end, const char* key);
bool kitxpm_json_string(const char* p, const char* end, char* buf, size_t size);
void kitxpm_xml_text(const char* p, const char* end, char* buf, size_t size, bool trim);
bool kitxpm_find_wav(const char* folder, const char* name, char out[256]);
