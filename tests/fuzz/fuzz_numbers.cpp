// Fuzz target for the integer rule, the decimal rule and upper-casing, each
// under the "C" decimal point and under the Brazilian comma. A text is
// accepted exactly when it follows the grammar written in
// feed/conversions.h; an accepted value is checked against an independent
// reading of the same text.
#include <locale.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "base/import_error.h"
#include "feed/conversions.h"
#include "fuzz_check.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// True when the error's message is `expected`. what() ends at a NUL byte, so
// a text holding one is compared up to there (no element text holds one).
bool SameMessage(const base::ImportError& e, const std::string& expected) {
  return std::strcmp(e.what(), expected.c_str()) == 0;
}

size_t SkipBlanks(std::string_view text, size_t i) {
  while (i < text.size() && text[i] == ' ') ++i;
  return i;
}

// Returns the count of digits (of the kind `is_digit`) from `i` on.
template <typename Predicate>
size_t CountWhile(std::string_view text, size_t i, Predicate is_digit) {
  size_t n = 0;
  while (i + n < text.size() && is_digit(text[i + n])) ++n;
  return n;
}

// Checks StrToInt on `text` against the grammar and an independent reading.
void CheckInteger(std::string_view text) {
  size_t i = SkipBlanks(text, 0);
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::string_view rest = text.substr(i);

  bool expect_ok = false;
  int64_t expected = 0;
  size_t prefix = 0;
  if (rest.starts_with("0x") || rest.starts_with("0X")) {
    prefix = 2;
  } else if (!rest.empty() && (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X')) {
    prefix = 1;
  }
  if (prefix != 0) {
    const std::string_view hex = rest.substr(prefix);
    if (!hex.empty() && hex.size() <= 8 && CountWhile(hex, 0, IsHexDigit) == hex.size()) {
      uint32_t bits = 0;
      std::from_chars(hex.data(), hex.data() + hex.size(), bits, 16);
      if (negative) bits = 0u - bits;
      expect_ok = true;
      expected = static_cast<int32_t>(bits);
    }
  } else if (!rest.empty() && CountWhile(rest, 0, IsDigit) == rest.size()) {
    // Leading zeros are skipped so that from_chars sees at most a few digits.
    const size_t first = rest.find_first_not_of('0');
    const std::string_view digits = first == std::string_view::npos ? "0" : rest.substr(first);
    uint64_t magnitude = 0;
    if (digits.size() <= 10) {
      std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
      const int64_t value = negative ? -static_cast<int64_t>(magnitude)
                                     : static_cast<int64_t>(magnitude);
      if (value >= INT32_MIN && value <= INT32_MAX) {
        expect_ok = true;
        expected = value;
      }
    }
  }

  try {
    const int32_t value = feed::StrToInt(text);
    FUZZ_CHECK(expect_ok);
    FUZZ_CHECK(value == expected);
    // The decimal rendering of an accepted value reads back the same.
    FUZZ_CHECK(feed::StrToInt(std::to_string(value)) == value);
  } catch (const base::ImportError& e) {
    FUZZ_CHECK(!expect_ok);
    FUZZ_CHECK(SameMessage(e, "'" + std::string(text) + "' is not a valid integer value"));
  }
}

// Returns the "C" form of `text` ("-12.5e3") when it follows the decimal
// grammar with `separator`, or an empty string when it does not.
std::string DecimalGrammar(std::string_view text, char separator) {
  std::string normal;
  size_t i = SkipBlanks(text, 0);
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) normal += text[i++];
  const size_t whole = CountWhile(text, i, IsDigit);
  normal.append(text.substr(i, whole));
  i += whole;
  size_t fraction = 0;
  if (i < text.size() && text[i] == separator) {
    fraction = CountWhile(text, ++i, IsDigit);
    normal += '.';
    normal.append(text.substr(i, fraction));
    i += fraction;
  }
  if (whole + fraction == 0) return "";
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    normal += 'e';
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) normal += text[i++];
    const size_t exponent = CountWhile(text, i, IsDigit);
    if (exponent == 0) return "";
    normal.append(text.substr(i, exponent));
    i += exponent;
  }
  if (SkipBlanks(text, i) != text.size()) return "";
  return normal;
}

// Checks StrToFloat on `text` under the current LC_NUMERIC, whose decimal
// separator is `separator`.
void CheckDecimal(std::string_view text, char separator) {
  const std::string normal = DecimalGrammar(text, separator);
  long double expected = 0;
  bool expect_ok = false;
  if (!normal.empty()) {
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    expected = strtold_l(normal.c_str(), nullptr, c_locale);
    expect_ok = !std::isinf(expected);
  }
  try {
    const long double value = feed::StrToFloat(text);
    FUZZ_CHECK(expect_ok);
    FUZZ_CHECK(std::isfinite(value));
    FUZZ_CHECK(value == expected);
    // Nothing outside the grammar's characters was accepted.
    for (char c : text) {
      FUZZ_CHECK(IsDigit(c) || c == ' ' || c == '+' || c == '-' || c == 'e' || c == 'E' ||
                 c == separator);
    }
  } catch (const base::ImportError& e) {
    FUZZ_CHECK(!expect_ok);
    FUZZ_CHECK(SameMessage(e, "'" + std::string(text) + "' is not a valid floating point value"));
  }
}

void CheckUpperCase(std::string_view text) {
  const std::string upper = feed::UpperCase(text);
  FUZZ_CHECK(upper.size() == text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    FUZZ_CHECK(upper[i] == (c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (std::setlocale(LC_NUMERIC, "pt_BR.UTF-8") == nullptr) {
    std::fprintf(stderr, "fuzz_numbers: the locale pt_BR.UTF-8 is missing\n");
    std::abort();
  }
  std::setlocale(LC_NUMERIC, "C");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckInteger(text);
  CheckUpperCase(text);

  std::setlocale(LC_NUMERIC, "C");
  CheckDecimal(text, '.');
  std::setlocale(LC_NUMERIC, "pt_BR.UTF-8");
  CheckDecimal(text, ',');
  std::setlocale(LC_NUMERIC, "C");
  return 0;
}
