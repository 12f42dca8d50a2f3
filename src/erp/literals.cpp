#include "erp/literals.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/import_error.h"

namespace erp {

namespace {

// Significant digits written for a decimal.
constexpr int kDecimalDigits = 15;

}  // namespace

std::string IntegerLiteral(int64_t value) {
  // std::to_chars never consults the locale.
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

std::string DecimalLiteral(double value) {
  if (!std::isfinite(value)) {
    throw base::ImportError("Valor decimal sem representação em SQL: " +
                            std::string(std::isnan(value) ? "NaN" : "infinito"));
  }
  if (value == 0) return "0";  // also -0

  // Round to 15 significant digits once, in scientific form: d.dddddddddddddde±x.
  // std::to_chars is locale-independent, so the separator is always a point.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                    std::chars_format::scientific, kDecimalDigits - 1);
  const std::string_view rounded(buffer, result.ptr - buffer);
  const size_t e = rounded.find('e');
  std::string digits;
  for (char c : rounded.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::from_chars(rounded.data() + e + 1 + (rounded[e + 1] == '+' ? 1 : 0),
                  rounded.data() + rounded.size(), exponent);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out = value < 0 ? "-" : "";
  if (exponent >= kDecimalDigits || exponent < -4) {
    // Scientific: 1.5E-5, 1E16.
    out += digits[0];
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += "E" + std::to_string(exponent);
  } else if (exponent >= 0) {
    const size_t whole = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= whole) {
      out += digits + std::string(whole - digits.size(), '0');
    } else {
      out += digits.substr(0, whole) + "." + digits.substr(whole);
    }
  } else {
    out += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
  }
  return out;
}

std::string DateTimeLiteral(const DateTime& value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "'%04d-%02d-%02d %02d:%02d:%02d'", value.year,
                value.month, value.day, value.hour, value.minute, value.second);
  return buffer;
}

}  // namespace erp
