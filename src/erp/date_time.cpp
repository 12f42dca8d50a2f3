#include "erp/date_time.h"

#include <chrono>
#include <ctime>

namespace erp {
namespace {

// Fills `local` with `seconds` in the machine's local time zone; thread-safe.
// On failure `local` is left as it was.
void ToLocalTime(std::time_t seconds, std::tm& local) {
#ifdef _WIN32
  localtime_s(&local, &seconds);
#else
  localtime_r(&seconds, &local);
#endif
}

}  // namespace

DateTime Now() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto since_second =
      now - std::chrono::system_clock::from_time_t(seconds);
  long long millisecond =
      std::chrono::duration_cast<std::chrono::milliseconds>(since_second).count();
  // to_time_t may round up; keep the millisecond within its second.
  if (millisecond < 0) millisecond = 0;
  if (millisecond > 999) millisecond = 999;

  std::tm local{};
  ToLocalTime(seconds, local);
  DateTime result;
  result.year = local.tm_year + 1900;
  result.month = local.tm_mon + 1;
  result.day = local.tm_mday;
  result.hour = local.tm_hour;
  result.minute = local.tm_min;
  result.second = local.tm_sec;
  result.millisecond = static_cast<int>(millisecond);
  return result;
}

}  // namespace erp
