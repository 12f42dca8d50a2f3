// Number reading on POSIX: strtold_l with a "C" locale of its own, and the
// separator of the process's LC_NUMERIC.
#include "feed/number_locale.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace feed {
namespace {

// Returns the "C" locale used for every numeric conversion. Created once and
// kept for the life of the process. Returns (locale_t)0 if it cannot be made.
locale_t CLocale() {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c_locale;
}

}  // namespace

bool ReadCNumber(const std::string& normal, long double& value) {
  locale_t c_locale = CLocale();
  if (c_locale == static_cast<locale_t>(0)) return false;
  char* end = nullptr;
  errno = 0;
  value = strtold_l(normal.c_str(), &end, c_locale);
  return end == normal.c_str() + normal.size();
}

std::string_view CurrentDecimalSeparator() {
  const lconv* conv = std::localeconv();
  if (conv == nullptr || conv->decimal_point == nullptr || conv->decimal_point[0] == '\0') {
    return ".";
  }
  return conv->decimal_point;
}

}  // namespace feed
