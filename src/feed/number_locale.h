// The two steps of reading a decimal number that differ by platform: handing
// the normalised "C" form to the C library, and finding the regional decimal
// separator. number_locale_posix.cpp and number_locale_windows.cpp hold them;
// the build compiles the one for its platform.
#ifndef IMPORTER_FEED_NUMBER_LOCALE_H_
#define IMPORTER_FEED_NUMBER_LOCALE_H_

#include <string>
#include <string_view>

namespace feed {

// Reads `normal`, a number in the "C" form ("-123.45e6": a point, no blanks),
// into `value`, rounded correctly to long double. Returns false when the C
// library does not take the whole text (`value` is then unspecified); errno
// tells of range (ERANGE on overflow and underflow).
bool ReadCNumber(const std::string& normal, long double& value);

// Returns the decimal separator of the regional settings as they stand now:
// on Windows the user's own (Region, "Decimal symbol"), elsewhere the
// process's LC_NUMERIC. Never empty: "." when none is found. The view holds
// until the next call on the same thread or the next change of the locale.
std::string_view CurrentDecimalSeparator();

}  // namespace feed

#endif  // IMPORTER_FEED_NUMBER_LOCALE_H_
