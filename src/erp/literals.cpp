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

// Appends `value` (finite, not zero) as a plain decimal, "-123.45", and
// returns true when it is the double nearest to a decimal of at most 4 places
// and at most 15 significant digits, as amounts are: that decimal is then the
// value rounded to 15 digits, because a double lies nearer to it than half a
// unit of its 15th digit. Returns false, `out` unchanged, otherwise.
bool AppendPlainDecimal(std::string& out, double value) {
  for (const int64_t scale : {100, 10000}) {
    const double scaled = std::round(value * static_cast<double>(scale));
    if (!(std::fabs(scaled) < 1e15)) return false;
    // Both exact, so the quotient is rounded once: to `value` only when
    // `value` is the double nearest to scaled / scale.
    if (scaled / static_cast<double>(scale) != value) continue;
    const int64_t units = static_cast<int64_t>(std::fabs(scaled));
    if (value < 0) out += '-';
    AppendIntegerLiteral(out, units / scale);
    int64_t fraction = units % scale;
    if (fraction != 0) {
      int places = scale == 100 ? 2 : 4;
      while (fraction % 10 == 0) fraction /= 10, --places;
      char digits[4];
      for (int i = places - 1; i >= 0; --i, fraction /= 10) {
        digits[i] = static_cast<char>('0' + fraction % 10);
      }
      out += '.';
      out.append(digits, static_cast<size_t>(places));
    }
    return true;
  }
  return false;
}

}  // namespace

std::string IntegerLiteral(int64_t value) {
  std::string out;
  AppendIntegerLiteral(out, value);
  return out;
}

void AppendIntegerLiteral(std::string& out, int64_t value) {
  // std::to_chars never consults the locale.
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, end);
}

std::string DecimalLiteral(double value) {
  std::string out;
  AppendDecimalLiteral(out, value);
  return out;
}

void AppendDecimalLiteral(std::string& out, double value) {
  if (!std::isfinite(value)) {
    throw base::ImportError("Valor decimal sem representação em SQL: " +
                            std::string(std::isnan(value) ? "NaN" : "infinito"));
  }
  if (value == 0) {  // also -0
    out += '0';
    return;
  }

  if (AppendPlainDecimal(out, value)) return;

  // Round to 15 significant digits once, in scientific form: d.dddddddddddddde±x.
  // std::to_chars is locale-independent, so the separator is always a point.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                    std::chars_format::scientific, kDecimalDigits - 1);
  const std::string_view rounded(buffer, result.ptr - buffer);
  const size_t e = rounded.find('e');
  char digits[kDecimalDigits];
  size_t count = 0;
  for (char c : rounded.substr(0, e)) {
    if (c != '.') digits[count++] = c;
  }
  int exponent = 0;
  std::from_chars(rounded.data() + e + 1 + (rounded[e + 1] == '+' ? 1 : 0),
                  rounded.data() + rounded.size(), exponent);
  while (count > 1 && digits[count - 1] == '0') --count;

  if (value < 0) out += '-';
  if (exponent >= kDecimalDigits || exponent < -4) {
    // Scientific: 1.5E-5, 1E16.
    out += digits[0];
    if (count > 1) {
      out += '.';
      out.append(digits + 1, count - 1);
    }
    out += 'E';
    AppendIntegerLiteral(out, exponent);
  } else if (exponent >= 0) {
    const size_t whole = static_cast<size_t>(exponent) + 1;
    if (count <= whole) {
      out.append(digits, count);
      out.append(whole - count, '0');
    } else {
      out.append(digits, whole);
      out += '.';
      out.append(digits + whole, count - whole);
    }
  } else {
    out += "0.";
    out.append(static_cast<size_t>(-exponent - 1), '0');
    out.append(digits, count);
  }
}

std::string DateTimeLiteral(const DateTime& value) {
  std::string out;
  AppendDateTimeLiteral(out, value);
  return out;
}

void AppendDateTimeLiteral(std::string& out, const DateTime& value) {
  const auto in = [](int v, int below) { return v >= 0 && v < below; };
  if (!in(value.year, 10000) || !in(value.month, 100) || !in(value.day, 100) ||
      !in(value.hour, 100) || !in(value.minute, 100) || !in(value.second, 100)) {
    // Out of the usual widths: printf's own padding and signs.
    char buffer[96];
    const int length =
        std::snprintf(buffer, sizeof buffer, "'%04d-%02d-%02d %02d:%02d:%02d'", value.year,
                      value.month, value.day, value.hour, value.minute, value.second);
    out.append(buffer, static_cast<size_t>(length));
    return;
  }
  char text[] = "'0000-00-00 00:00:00'";
  const auto put = [&text](size_t at, int v, int width) {
    for (int i = width - 1; i >= 0; --i, v /= 10) text[at + i] = static_cast<char>('0' + v % 10);
  };
  put(1, value.year, 4);
  put(6, value.month, 2);
  put(9, value.day, 2);
  put(12, value.hour, 2);
  put(15, value.minute, 2);
  put(18, value.second, 2);
  out.append(text, sizeof text - 1);
}

}  // namespace erp
