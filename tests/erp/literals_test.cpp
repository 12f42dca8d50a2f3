// The literal forms of bound values, independent of the regional settings.
#include "erp/literals.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "base/import_error.h"
#include "support/test_helpers.h"

namespace erp {
namespace {

TEST(LiteralsTest, Integers) {
  struct Case {
    int32_t value;
    const char* literal;
  };
  const Case cases[] = {
      {0, "0"}, {57, "57"}, {-1, "-1"}, {INT32_MAX, "2147483647"}, {INT32_MIN, "-2147483648"},
  };
  test_support::NumericLocale comma("pt_BR.UTF-8");
  ASSERT_TRUE(comma.ok()) << "the pt_BR.UTF-8 locale is missing (scripts/install-deps)";
  for (const Case& c : cases) EXPECT_EQ(IntegerLiteral(c.value), c.literal) << c.literal;
}

TEST(LiteralsTest, DecimalsInGeneralFormWithFifteenDigits) {
  struct Case {
    double value;
    const char* literal;
  };
  const Case cases[] = {
      {150.5, "150.5"},
      {140, "140"},
      {0.25, "0.25"},
      {0, "0"},
      {-0.0, "0"},
      {-150.5, "-150.5"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {9.9999999999999999, "10"},
      {999999999999999, "999999999999999"},  // 15 digits before the point
      {123456789012345.6, "123456789012346"},
      {1e15, "1E15"},  // 16 digits
      {1e16, "1E16"},
      {123456789012345678.0, "1.23456789012346E17"},
      {0.0001, "0.0001"},
      {0.00012345, "0.00012345"},
      {0.00009, "9E-5"},
      {1.5e-5, "1.5E-5"},
      {-2.5e-7, "-2.5E-7"},
      {1.1e-10, "1.1E-10"},
      {5e-324, "4.94065645841247E-324"},
      {std::numeric_limits<double>::max(), "1.79769313486232E308"},
      {1234567.891, "1234567.891"},
      {0.07, "0.07"},
  };
  test_support::NumericLocale comma("pt_BR.UTF-8");
  ASSERT_TRUE(comma.ok()) << "the pt_BR.UTF-8 locale is missing (scripts/install-deps)";
  for (const Case& c : cases) EXPECT_EQ(DecimalLiteral(c.value), c.literal) << c.literal;
}

// Most amounts are written from their shortest form; whatever the path, the
// literal is the value rounded once to 15 significant digits. Two decimals of
// at most 15 digits never read as the same double, so comparing them as
// doubles compares the digits.
TEST(LiteralsTest, DecimalsAreTheValueRoundedToFifteenDigits) {
  std::mt19937_64 random(20261214);
  const auto read = [](std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    EXPECT_TRUE(error == std::errc() && end == text.data() + text.size()) << text;
    return value;
  };
  for (int i = 0; i < 200000; ++i) {
    double value;
    switch (i % 4) {
      case 0:  // any bit pattern: every magnitude, subnormals included
        value = std::bit_cast<double>(random());
        if (!std::isfinite(value)) continue;
        break;
      case 1:  // an amount in cents
        value = static_cast<double>(random() % 100000000) / 100;
        break;
      case 2:  // a quantity with three decimals, times a price
        value = static_cast<double>(random() % 100000) / 1000 *
                (static_cast<double>(random() % 1000000) / 100);
        break;
      default:  // a difference of two amounts, near 15 and 16 digits
        value = static_cast<double>(random() % 10000000000000000) / 100 -
                static_cast<double>(random() % 1000) / 100;
        break;
    }
    char expected[64];
    const auto end = std::to_chars(expected, expected + sizeof expected, value,
                                   std::chars_format::scientific, 14).ptr;
    const std::string literal = DecimalLiteral(value);
    ASSERT_EQ(read(literal), read({expected, static_cast<size_t>(end - expected)}))
        << literal << " for " << std::string_view(expected, end - expected);
    const std::string_view mantissa = std::string_view(literal).substr(0, literal.find('E'));
    if (mantissa.find('.') != std::string_view::npos) {
      ASSERT_TRUE(mantissa.back() != '0' && mantissa.back() != '.') << literal;
    }
  }
}

TEST(LiteralsTest, DecimalsWithoutLiteralAreErrors) {
  const double refused[] = {
      std::numeric_limits<double>::quiet_NaN(),
      std::numeric_limits<double>::infinity(),
      -std::numeric_limits<double>::infinity(),
  };
  for (double value : refused) EXPECT_THROW(DecimalLiteral(value), base::ImportError) << value;
}

TEST(LiteralsTest, DateTimesDropTheFraction) {
  struct Case {
    DateTime value;
    const char* literal;
  };
  const Case cases[] = {
      {{2019, 5, 6, 14, 3, 27, 950}, "'2019-05-06 14:03:27'"},
      {{2024, 12, 31, 23, 59, 59, 999}, "'2024-12-31 23:59:59'"},
      {{2000, 1, 1, 0, 0, 0, 0}, "'2000-01-01 00:00:00'"},
      {{}, "'1899-12-30 00:00:00'"},
      {{12, 3, 4, 5, 6, 7, 0}, "'0012-03-04 05:06:07'"},
      {{9999, 12, 31, 23, 59, 59, 0}, "'9999-12-31 23:59:59'"},
      // Beyond the usual widths every field is written whole, as printf does.
      {{10000, 1, 1, 0, 0, 0, 0}, "'10000-01-01 00:00:00'"},
      {{-1, 1, 1, 0, 0, 0, 0}, "'-001-01-01 00:00:00'"},
      {{2024, 1, 1, 100, 0, 0, 0}, "'2024-01-01 100:00:00'"},
  };
  for (const Case& c : cases) EXPECT_EQ(DateTimeLiteral(c.value), c.literal) << c.literal;
}

// A statement is rendered by appending literal after literal to its text.
TEST(LiteralsTest, AppendingKeepsTheTextBefore) {
  std::string text = "values(";
  AppendIntegerLiteral(text, -57);
  text += ',';
  AppendDecimalLiteral(text, 0.00009);
  text += ',';
  AppendDateTimeLiteral(text, {2019, 5, 6, 14, 3, 27, 950});
  EXPECT_EQ(text, "values(-57,9E-5,'2019-05-06 14:03:27'");
  EXPECT_THROW(AppendDecimalLiteral(text, std::numeric_limits<double>::quiet_NaN()),
               base::ImportError);
  EXPECT_EQ(text, "values(-57,9E-5,'2019-05-06 14:03:27'") << "a refused value appends nothing";
}

}  // namespace
}  // namespace erp
