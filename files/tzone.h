// Local time of the export file names' dates, from a fixed table of 15 zones and four
// daylight-saving rules; no zone files are read.
#pragma once
#include <ctime>

#include "core/common.h"
#include "core/settings.h"

// Fills `out` with the local time of `utc` in zone `zone` (TZONE_NAMES' index; 15 or more is
// UTC) as gmtime_r fills it, and returns it.
BKN_EXPORT struct tm* tzone_local(time_t utc, int zone, struct tm* out);
