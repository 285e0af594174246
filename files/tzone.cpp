/*
 * Turns a UTC instant into local calendar fields from a constant table. The zone index picks a
 * standard offset and a daylight rule: the offset gives the local year, and the rule gives that
 * year's two changes as UTC instants. An instant within daylight time gets one hour more. Dates
 * are worked out as day counts from 1970, and no state is kept between calls.
 */
#include "files/tzone.h"

#include <cstdint>

namespace {

enum tzone_rule : int32_t { kNone = 0, kEU = 1, kUS = 2, kAustralia = 3, kNewZealand = 4 };

struct tzone_zone {
  int32_t offset_min;
  int32_t rule;
};

// Indexed like TZONE_NAMES.
constexpr tzone_zone tzone_rules[kTimeZoneCount] = {
    {0, kNone},    {0, kEU},      {60, kEU},     {120, kEU},         {180, kNone},
    {330, kNone},  {480, kNone},  {540, kNone},  {600, kAustralia},  {720, kNewZealand},
    {-180, kNone}, {-300, kUS},   {-360, kUS},   {-420, kUS},        {-480, kUS}};

constexpr int64_t kDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date.
constexpr int64_t day_number(int64_t y, int m, int d) {
  // January and February count as months of the year before, so a leap day comes last and needs no
  // special case. 1970-01-01 becomes year 1969: era 4, yoe 369, doy 306, doe 135080, and 4 *
  // 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// 0 = Sunday; day 0 was a Thursday.
constexpr int weekday(int64_t day) { return int(((day % 7) + 7 + 4) % 7); }

constexpr int64_t last_sunday_on_or_before(int64_t day) { return day - weekday(day); }
constexpr int64_t first_sunday_on_or_after(int64_t day) { return day + (7 - weekday(day)) % 7; }

// Midnight of `day` in standard time plus `hours`, as a UTC instant.
constexpr int64_t standard_instant(int64_t day, int hours, int32_t offset_min) {
  return day * kDay + hours * 3600 - int64_t(offset_min) * 60;
}

bool in_daylight(int64_t utc, int64_t year, const tzone_zone& z) {
  switch (z.rule) {
    case kEU: {
      // This rule changes at 01:00 UTC whatever the zone, so the offset plays no part.
      int64_t start = last_sunday_on_or_before(day_number(year, 3, 31)) * kDay + 3600;
      int64_t end = last_sunday_on_or_before(day_number(year, 10, 31)) * kDay + 3600;
      return utc >= start && utc < end;
    }
    case kUS: {
      int64_t start = standard_instant(first_sunday_on_or_after(day_number(year, 3, 1)) + 7, 2, z.offset_min);
      // 02:00 on the daylight clock is 01:00 standard, hence the 1; at offset -300 that is 06:00
      // UTC.
      int64_t end = standard_instant(first_sunday_on_or_after(day_number(year, 11, 1)), 1, z.offset_min);
      return utc >= start && utc < end;
    }
    case kAustralia:
    case kNewZealand: {
      // Standard time lies inside the year here: its start ends daylight time.
      int64_t end = standard_instant(first_sunday_on_or_after(day_number(year, 4, 1)), 2, z.offset_min);
      int64_t start = z.rule == kAustralia
                          ? standard_instant(first_sunday_on_or_after(day_number(year, 10, 1)), 2, z.offset_min)
                          : standard_instant(last_sunday_on_or_before(day_number(year, 9, 30)), 2, z.offset_min);
      return !(utc >= end && utc < start);
    }
    default:
      return false;
  }
}

}  // namespace

struct tm* tzone_local(time_t utc, int zone, struct tm* out) {
  const tzone_zone& z = tzone_rules[zone >= 0 && zone < kTimeZoneCount ? zone : 0];
  time_t local = utc + time_t(z.offset_min) * 60;
  struct tm standard;
  if (!gmtime_r(&local, &standard)) return nullptr;
  // The year is that of local standard time, since a zone can already be in the next year while
  // UTC is not.
  if (in_daylight(int64_t(utc), int64_t(standard.tm_year) + 1900, z)) local += 3600;
  return gmtime_r(&local, out);
}
