// The zone table against worked cases and against the system's zone database, which only this
// test reads.
#include "files/tzone.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Compares tzone_local with fixed cases and with the C library's own conversion. Both sides are
// formatted as text, so a mismatch shows the two local times. The database tests get a zone name
// and a table number as a pair, point TZ at the name, and put the same moment through both. Zones
// with daylight time are checked around each change, the others at regular samples. This helper
// builds the UTC moments with timegm, which does not depend on TZ.
time_t utc(int y, int mo, int d, int h, int mi, int s) {
  struct tm tm = {};
  tm.tm_year = y - 1900, tm.tm_mon = mo - 1, tm.tm_mday = d, tm.tm_hour = h, tm.tm_min = mi, tm.tm_sec = s;
  return timegm(&tm);
}

std::string local(time_t t, int zone) {
  struct tm tm;
  if (!tzone_local(t, zone, &tm)) return "null";
  char buf[32];
  strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// At 01:00 UTC zone 2 jumps from 01:59:59 to 03:00:00. At 06:00 UTC zone 11 falls back from
// 01:59:59 to 01:00:00. Zone 5 is 5:30 ahead in both January and July, and the numbers 0, 15 and
// 99 give plain UTC.
TEST(Tzone, WorkedCases) {
  struct {
    time_t t;
    int zone;
    const char* want;
  } cases[] = {
      {utc(2024, 3, 31, 0, 59, 59), 2, "2024-03-31 01:59:59"},
      {utc(2024, 3, 31, 1, 0, 0), 2, "2024-03-31 03:00:00"},
      {utc(2024, 11, 3, 5, 59, 59), 11, "2024-11-03 01:59:59"},
      {utc(2024, 11, 3, 6, 0, 0), 11, "2024-11-03 01:00:00"},
      {utc(2024, 4, 6, 15, 59, 59), 8, "2024-04-07 02:59:59"},
      {utc(2024, 4, 6, 16, 0, 0), 8, "2024-04-07 02:00:00"},
      {utc(2024, 7, 1, 12, 0, 0), 5, "2024-07-01 17:30:00"},
      {utc(2024, 1, 1, 12, 0, 0), 5, "2024-01-01 17:30:00"},
      {utc(2024, 7, 1, 12, 0, 0), 99, "2024-07-01 12:00:00"},
      {utc(2024, 7, 1, 12, 0, 0), 15, "2024-07-01 12:00:00"},
      {utc(2024, 7, 1, 12, 0, 0), 0, "2024-07-01 12:00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(local(c.t, c.zone), c.want) << "zone " << c.zone;
}

// The database's local time of t in the zone of TZ.
std::string db_local(time_t t) {
  // localtime_r need not read TZ itself, so this relies on the tzset in SetUp.
  struct tm tm;
  localtime_r(&t, &tm);
  char buf[32];
  strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

long db_offset(time_t t) {
  struct tm tm;
  localtime_r(&t, &tm);
  return tm.tm_gmtoff;
}

// gtest allows only letters, digits and underscores in a test name, so Europe/London becomes
// Europe_London.
std::string zone_test_name(const testing::TestParamInfo<std::pair<const char*, int>>& info) {
  std::string n = info.param.first;
  for (char& c : n)
    if (c == '/') c = '_';
  return n;
}

struct Db : testing::TestWithParam<std::pair<const char*, int>> {
  void SetUp() override {
    std::string file = std::string("/usr/share/zoneinfo/") + GetParam().first;
    struct stat st;
    // The C library falls back to UTC for a zone it cannot find, without an error. This check
    // stops the test with a clear message instead.
    ASSERT_EQ(stat(file.c_str(), &st), 0) << file << " missing: tzdata is not installed";
    setenv("TZ", (std::string(":") + GetParam().first).c_str(), 1);
    tzset();
  }
  void TearDown() override {
    unsetenv("TZ");
    tzset();
  }
};

// Every transition of 2008-2037, with a second either side of it.
TEST_P(Db, Transitions) {
  int zone = GetParam().second;
  time_t end = utc(2038, 1, 1, 0, 0, 0);
  int seen = 0;
  for (time_t t = utc(2008, 1, 1, 0, 0, 0); t < end; t += 86400) {
    // Only the two ends of a day are compared, so a change and its reversal within the same day
    // would go unseen.
    if (db_offset(t) == db_offset(t + 86400)) continue;
    time_t lo = t, hi = t + 86400;  // offset(lo) != offset(hi)
    // Halves the day while lo keeps the old offset and hi a different one. After at most 17 rounds
    // they are one second apart, and hi is the first second of the new offset.
    while (hi - lo > 1) {
      time_t mid = lo + (hi - lo) / 2;
      (db_offset(mid) == db_offset(lo) ? lo : hi) = mid;
    }
    for (time_t s : {hi - 1, hi, hi + 1}) ASSERT_EQ(local(s, zone), db_local(s)) << GetParam().first << " at " << s;
    seen++;
  }
  // 30 years with two changes each. This also fails when no change is found, which would leave the
  // loop with nothing to compare.
  EXPECT_EQ(seen, 60) << "two transitions a year";
}

INSTANTIATE_TEST_SUITE_P(Zones, Db,
                         testing::Values(std::make_pair("Europe/London", 1), std::make_pair("Europe/Berlin", 2),
                                         std::make_pair("Europe/Athens", 3), std::make_pair("America/New_York", 11),
                                         std::make_pair("America/Chicago", 12), std::make_pair("America/Denver", 13),
                                         std::make_pair("America/Los_Angeles", 14),
                                         std::make_pair("Australia/Sydney", 8), std::make_pair("Pacific/Auckland", 9)),
                         zone_test_name);

// A type of its own, so that these zones get their own test body and list while sharing Db's TZ
// handling.
struct Fixed : Db {};

// Zones without daylight time, sampled every few days from the year their offset holds.
TEST_P(Fixed, Sampled) {
  int zone = GetParam().second;
  // Zone 4 is Moscow and zone 10 São Paulo. Both changed their rules after 2008, so earlier years
  // would not match a fixed offset.
  int from = zone == 4 ? 2015 : zone == 10 ? 2020 : 2008;
  // Each step is five days and 3,607 seconds, so the time of day moves on by about an hour per
  // sample and does not stay at 03:00:17.
  for (time_t t = utc(from, 1, 1, 0, 0, 0) + 3 * 3600 + 17; t < utc(2038, 1, 1, 0, 0, 0); t += 5 * 86400 + 3607)
    ASSERT_EQ(local(t, zone), db_local(t)) << GetParam().first << " at " << t;
}

INSTANTIATE_TEST_SUITE_P(Zones, Fixed,
                         testing::Values(std::make_pair("Asia/Kolkata", 5), std::make_pair("Asia/Shanghai", 6),
                                         std::make_pair("Asia/Tokyo", 7), std::make_pair("Europe/Moscow", 4),
                                         std::make_pair("America/Sao_Paulo", 10)),
                         zone_test_name);

}  // namespace
