// The literal forms of bound values, independent of the regional settings.
#include "erp/literals.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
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
  };
  for (const Case& c : cases) EXPECT_EQ(DateTimeLiteral(c.value), c.literal) << c.literal;
}

}  // namespace
}  // namespace erp
