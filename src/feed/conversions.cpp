// The integer rule, the decimal rule and ASCII upper-casing.
//
// Both rules scan the text by hand so that what they accept never depends on
// the C library's locale. The decimal rule reads a plain decimal of up to 19
// digits itself, exactly; anything else it hands as a normalised copy
// ("-123.45e6") to the C library's strtold in its "C" form. Both round the
// value correctly into long double.
#include "feed/conversions.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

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

// Sets `value` to `digits` / 10^`places`, negated when `negative`, rounded
// once to the nearest long double (ties to even) as strtold rounds it, and
// returns true; returns false, leaving the work to strtold, where long double
// is not the x87 extended format or the decimal is beyond the bounds below. The bits are
// made with integer arithmetic and written whole, so the result never depends
// on the x87 precision setting, which some Windows runtimes lower to 53 bits.
bool ExactDecimal(bool negative, uint64_t digits, int places, long double& value) {
#if defined(__x86_64__) && defined(__GNUC__)
  static_assert(std::numeric_limits<long double>::digits == 64);
  __extension__ using Wide = unsigned __int128;
  constexpr int kMaxPlaces = 18;  // 10^18 < 2^60, so that digits * 2^shift fits in 128 bits
  if (places > kMaxPlaces) return false;
  if (digits == 0) {
    value = negative ? -0.0L : 0.0L;
    return true;
  }
  uint64_t scale = 1;
  for (int i = 0; i < places; ++i) scale *= 10;
  // q = digits * 2^shift / scale, with shift chosen so that q has 64 bits.
  const int digit_bits = 64 - std::countl_zero(digits);
  const int scale_bits = 64 - std::countl_zero(scale);
  int shift = 63 - digit_bits + scale_bits;
  Wide numerator = static_cast<Wide>(digits) << shift;
  Wide quotient = numerator / scale;
  if (quotient < (static_cast<Wide>(1) << 63)) {
    ++shift;
    numerator <<= 1;
    quotient = numerator / scale;
  }
  const Wide remainder = numerator % scale;
  uint64_t significand = static_cast<uint64_t>(quotient);
  int exponent = 63 - shift;  // the value is significand * 2^(exponent - 63)
  if (2 * remainder > scale || (2 * remainder == scale && (significand & 1) != 0)) {
    if (++significand == 0) {  // rounded up to 2^64
      significand = uint64_t{1} << 63;
      ++exponent;
    }
  }
  // x87 extended: 64-bit significand with its leading bit, then sign and
  // 15-bit exponent biased by 16383.
  unsigned char bytes[sizeof(long double)] = {};
  std::memcpy(bytes, &significand, 8);
  const uint16_t sign_exponent =
      static_cast<uint16_t>((negative ? 0x8000 : 0) | (exponent + 16383));
  std::memcpy(bytes + 8, &sign_exponent, 2);
  std::memcpy(&value, bytes, sizeof value);
  return true;
#else
  (void)negative, (void)digits, (void)places, (void)value;
  return false;
#endif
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
  // The mantissa's digits as a whole number and how many follow the
  // separator, while they fit (at most 19 digits).
  uint64_t digits = 0;
  int places = 0;
  bool digits_fit = true;
  const auto add_digit = [&](char c) {
    normal.push_back(c);
    if (digits == 0 && c == '0') return;  // a leading zero adds nothing
    if (digits >= uint64_t{1000000000000000000}) {
      digits_fit = false;
    } else {
      digits = digits * 10 + static_cast<uint64_t>(c - '0');
    }
  };

  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    if (negative) normal.push_back('-');
    ++i;
  }

  // Mantissa: digits, optionally the separator and more digits; at least one
  // digit in all ("5", ",5" and "5," under a comma separator).
  size_t mantissa_digits = 0;
  while (i < text.size() && IsDigit(text[i])) {
    add_digit(text[i++]);
    ++mantissa_digits;
  }
  if (text.substr(i).starts_with(separator)) {
    i += separator.size();
    normal.push_back('.');
    while (i < text.size() && IsDigit(text[i])) {
      add_digit(text[i++]);
      ++places;
      ++mantissa_digits;
    }
  }
  if (mantissa_digits == 0) ThrowNotFloat(text);

  // Exponent: "E" or "e", an optional sign, at least one digit.
  bool has_exponent = false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    has_exponent = true;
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
  // Amounts are plain decimals of a few digits: read exactly here, without
  // the C library's general (and, on some runtimes, locked) conversion.
  if (!has_exponent && digits_fit && ExactDecimal(negative, digits, places, value)) return value;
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
