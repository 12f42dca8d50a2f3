// The integer rule, the decimal rule and ASCII upper-casing.
//
// Both rules scan the text by hand so that what they accept never depends on
// the C library's locale. The decimal rule then hands a normalised copy
// ("-123.45e6") to the C library's strtold in its "C" form, which rounds the
// value correctly into long double.
#include "feed/conversions.h"

#include <cmath>

#include "base/import_error.h"
#include "feed/number_locale.h"

namespace feed {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Returns the value of hexadecimal digit `c`, or -1 when it is none.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

[[noreturn]] void ThrowNotInteger(std::string_view text) {
  throw base::ImportError("'" + std::string(text) + "' is not a valid integer value");
}

[[noreturn]] void ThrowNotFloat(std::string_view text) {
  throw base::ImportError("'" + std::string(text) + "' is not a valid floating point value");
}

}  // namespace

int32_t StrToInt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }

  // A hexadecimal number: "$", "x", "X", "0x" or "0X", then 1..8 digits.
  size_t hex_start = std::string_view::npos;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    hex_start = i + 1;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex_start = i + 2;
  }
  if (hex_start != std::string_view::npos) {
    size_t digits = text.size() - hex_start;
    if (digits == 0 || digits > 8) ThrowNotInteger(text);
    uint32_t bits = 0;
    for (size_t k = hex_start; k < text.size(); ++k) {
      int v = HexValue(text[k]);
      if (v < 0) ThrowNotInteger(text);
      bits = (bits << 4) | static_cast<uint32_t>(v);
    }
    // The 32 bits are a two's complement value; a sign negates it modulo 2^32,
    // so "-$80000000" stays -2147483648.
    if (negative) bits = 0u - bits;
    return static_cast<int32_t>(bits);
  }

  if (i == text.size()) ThrowNotInteger(text);
  // Accumulate as a negative magnitude up to 2^31 so that the minimum fits.
  int64_t magnitude = 0;
  for (size_t k = i; k < text.size(); ++k) {
    if (!IsDigit(text[k])) ThrowNotInteger(text);
    magnitude = magnitude * 10 + (text[k] - '0');
    if (magnitude > int64_t{2147483648}) ThrowNotInteger(text);
  }
  int64_t value = negative ? -magnitude : magnitude;
  if (value > INT32_MAX) ThrowNotInteger(text);
  return static_cast<int32_t>(value);
}

long double StrToFloat(std::string_view text) {
  const std::string_view separator = CurrentDecimalSeparator();
  std::string normal;  // The accepted text in the "C" form strtold_l reads.
  normal.reserve(text.size() + 1);

  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') normal.push_back('-');
    ++i;
  }

  // Mantissa: digits, optionally the separator and more digits; at least one
  // digit in all ("5", ",5" and "5," under a comma separator).
  size_t mantissa_digits = 0;
  while (i < text.size() && IsDigit(text[i])) {
    normal.push_back(text[i++]);
    ++mantissa_digits;
  }
  if (text.substr(i).starts_with(separator)) {
    i += separator.size();
    normal.push_back('.');
    while (i < text.size() && IsDigit(text[i])) {
      normal.push_back(text[i++]);
      ++mantissa_digits;
    }
  }
  if (mantissa_digits == 0) ThrowNotFloat(text);

  // Exponent: "E" or "e", an optional sign, at least one digit.
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    normal.push_back('e');
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) normal.push_back(text[i++]);
    size_t exponent_digits = 0;
    while (i < text.size() && IsDigit(text[i])) {
      normal.push_back(text[i++]);
      ++exponent_digits;
    }
    if (exponent_digits == 0) ThrowNotFloat(text);
  }

  while (i < text.size() && text[i] == ' ') ++i;
  if (i != text.size()) ThrowNotFloat(text);

  long double value = 0;
  if (!ReadCNumber(normal, value)) ThrowNotFloat(text);
  // Overflow gives infinity with ERANGE and fails; underflow gives a
  // subnormal or zero (also with ERANGE) and is accepted.
  if (std::isinf(value)) ThrowNotFloat(text);
  return value;
}

std::string UpperCase(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

}  // namespace feed
