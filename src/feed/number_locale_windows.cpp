// Number reading on Windows: the C runtime's strtold, which has no _l form
// for long double, and the user's own decimal symbol from the regional
// settings.
#include "feed/number_locale.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <iterator>

#define WIN32_LEAN_AND_MEAN  // the locale calls alone
#include <windows.h>

namespace feed {

bool ReadCNumber(const std::string& normal, long double& value) {
  // strtold reads the separator of the runtime's numeric locale, which the
  // program never changes (so "C"); the point is swapped for that separator
  // to be sure.
  std::string text = normal;
  const lconv* conv = std::localeconv();
  const std::string_view runtime_point =
      conv != nullptr && conv->decimal_point != nullptr && conv->decimal_point[0] != '\0'
          ? std::string_view(conv->decimal_point)
          : std::string_view(".");
  if (const size_t point = text.find('.'); point != std::string::npos) {
    text.replace(point, 1, runtime_point);
  }
  char* end = nullptr;
  errno = 0;
  value = std::strtold(text.c_str(), &end);
  return end == text.c_str() + text.size();
}

std::string_view CurrentDecimalSeparator() {
  // Windows allows at most three characters and the terminator; each
  // takes at most four bytes in UTF-8.
  thread_local char utf8[16];
  wchar_t wide[8] = {};
  const int wide_length =
      GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, wide, std::size(wide));
  if (wide_length <= 1) return ".";
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide, wide_length - 1, utf8,
                                         static_cast<int>(sizeof utf8), nullptr, nullptr);
  if (length <= 0) return ".";
  return std::string_view(utf8, static_cast<size_t>(length));
}

}  // namespace feed
