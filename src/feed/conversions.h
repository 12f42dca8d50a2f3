// The text conversions the importer applies to feed values: the integer rule,
// the decimal rule and ASCII upper-casing. None of them depends on the C
// library's locale-sensitive formatting; only the decimal rule reads the
// decimal separator of the process's regional settings (LC_NUMERIC).
#ifndef IMPORTER_FEED_CONVERSIONS_H_
#define IMPORTER_FEED_CONVERSIONS_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace feed {

// Integer rule. Returns the signed 32-bit value of `text`: leading blanks
// (U+0020 only), an optional sign, then decimal digits within the 32-bit range
// or a hexadecimal number ("$", "x", "X", "0x", "0X" and at most eight digits,
// read as signed 32 bits). Nothing may follow.
// Throws ImportError("'<text>' is not a valid integer value") otherwise.
int32_t StrToInt(std::string_view text);

// Decimal rule. Returns the value of `text` in 80-bit extended precision:
// leading blanks, an optional sign, digits with at most one decimal separator
// (the one character LC_NUMERIC gives at the moment of the call), an optional
// exponent, trailing blanks. No thousands separator. Overflow of the extended
// range fails.
// Throws ImportError("'<text>' is not a valid floating point value") otherwise.
long double StrToFloat(std::string_view text);

// Returns `text` with the ASCII letters a-z replaced by A-Z; every other byte,
// and so every non-ASCII character of UTF-8 text, is unchanged.
std::string UpperCase(std::string_view text);

}  // namespace feed

#endif  // IMPORTER_FEED_CONVERSIONS_H_
