// Wall-clock times as the system's traces and reports print them: ISO 8601 in UTC with
// milliseconds, "2026-12-22T07:30:12.345Z". Worked out from the count of days, since the
// system's gmtime refuses times before 1970 on Windows.
#pragma once
#include <chrono>
#include <string>

namespace plat {

namespace isotime_detail {

struct Date {
  long long year;
  unsigned month, day;
};

// The proleptic Gregorian date of a day counted from 1970-01-01, before or after it.
constexpr Date CivilFromDays(long long days) {
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
  const unsigned day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  const unsigned month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  return {static_cast<long long>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// The floor of a / b for b > 0.
constexpr long long FloorDiv(long long a, long long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// value's decimal digits, at least `width` of them (value is never negative here: the clock's
// range lies well within the years 1 to 9999).
inline void Append(std::string& out, long long value, int width) {
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  for (int i = n; i < width; ++i) out += '0';
  while (n > 0) out += digits[--n];
}

}  // namespace isotime_detail

inline std::string IsoTime(std::chrono::system_clock::time_point time) {
  using namespace isotime_detail;
  constexpr long long kMsPerDay = 86400000;
  const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  const long long days = FloorDiv(ms, kMsPerDay);
  const long long ofDay = ms - days * kMsPerDay;
  const Date date = CivilFromDays(days);
  std::string text;
  text.reserve(24);
  Append(text, date.year, 4);
  text += '-';
  Append(text, date.month, 2);
  text += '-';
  Append(text, date.day, 2);
  text += 'T';
  Append(text, ofDay / 3600000, 2);
  text += ':';
  Append(text, ofDay / 60000 % 60, 2);
  text += ':';
  Append(text, ofDay / 1000 % 60, 2);
  text += '.';
  Append(text, ofDay % 1000, 3);
  text += 'Z';
  return text;
}

}  // namespace plat
