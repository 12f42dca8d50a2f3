// The integer rule, the decimal rule (under "C" and under a comma decimal
// separator) and upper-casing.
#include "feed/conversions.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "base/import_error.h"
#include "feed/number_locale.h"
#include "support/test_helpers.h"

namespace {


using test_support::ErrorOf;
using test_support::NumericLocale;

// StrToInt takes optional leading spaces, one sign, then either decimal digits or a hex prefix ($,
// 0x, 0X, x or X). Hex is read as 32 bits, so "$FFFFFFFF" gives -1 and "0x80000000" gives
// INT32_MIN. A minus before hex negates that value. Leading zeros do not count against the decimal
// range, as "00000000002147483647" shows.
TEST(StrToIntTest, Accepted) {
  const struct {
    const char* text;
    int32_t value;
  } cases[] = {
      {"0", 0},
      {"12", 12},
      {"   12", 12},
      {"+12", 12},
      {"-12", -12},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"00000000002147483647", 2147483647},
      {"$1F", 31},
      {"0x1F", 31},
      {"0X1f", 31},
      {"x1F", 31},
      {"X1F", 31},
      {"$ff", 255},
      {"-$1F", -31},
      {"$7FFFFFFF", 2147483647},
      {"$FFFFFFFF", -1},
      {"0x80000000", INT32_MIN},
      {"-$80000000", INT32_MIN},
      {" -0x10", -16},
  };
  // Each text is checked on its own and named in the failure message, so one bad case does not
  // hide the others.
  for (const auto& c : cases) {
    EXPECT_EQ(feed::StrToInt(c.text), c.value) << c.text;
  }
}

// The message quotes the text exactly. Trailing spaces, tabs, newlines and fullwidth digits are
// all refused. Nine hex digits are refused even when the value would fit, as "0x000000001" shows.
TEST(StrToIntTest, Refused) {
  const char* cases[] = {
      "",        " ",        "12 ",      "1.0",       "1,0",        "2147483648",
      "-2147483649", "99999999999999999999", "+",  "-",  "+-1", "- 1",
      "\t12",    "12a",      "a12",      "$",          "0x",         "$123456789",
      "0x000000001", "$G",    "1e3",      "１２",       "12\n",       "0x1F ",
  };
  for (const char* text : cases) {
    EXPECT_EQ(ErrorOf([&] { feed::StrToInt(text); }),
              "'" + std::string(text) + "' is not a valid integer value")
        << "[" << text << "]";
  }
  // what() ends at a NUL, so only the refusal itself is checked here.
  EXPECT_THROW(feed::StrToInt(std::string("1\0" "2", 3)), base::ImportError);
}

// The expected value is a long double, so EXPECT_EQ compares every extended-precision bit, not a
// double rounding of it.
struct FloatCase {
  const char* text;
  long double value;
};

// value starts at 0, so a call that throws still reaches the equality check and reports both
// failures.
void ExpectAccepted(const FloatCase& c) {
  long double value = 0;
  std::string error = ErrorOf([&] { value = feed::StrToFloat(c.text); });
  EXPECT_EQ(error, "<no error>") << "[" << c.text << "]";
  EXPECT_EQ(value, c.value) << "[" << c.text << "]";
}

void ExpectRefused(const std::string& text) {
  EXPECT_EQ(ErrorOf([&] { feed::StrToFloat(text); }),
            "'" + text + "' is not a valid floating point value")
      << "[" << text << "]";
}

// The NumericLocale guard sets the decimal separator for its scope; ok() must hold or the cases
// would test the wrong separator. Unlike StrToInt, spaces are allowed on both sides.
TEST(StrToFloatTest, AcceptedUnderC) {
  NumericLocale c("C");
  ASSERT_TRUE(c.ok());
  const FloatCase cases[] = {
      {"0", 0.0L},
      {"150.5", 150.5L},
      {" 150.50 ", 150.5L},
      {"+1", 1.0L},
      {"-2.25", -2.25L},
      {".5", 0.5L},
      {"5.", 5.0L},
      {"1e3", 1000.0L},
      {"1E+3", 1000.0L},
      {"2.5e-1", 0.25L},
      {"007.50", 7.5L},
      // Correctly rounded in extended precision, not via double.
      {"0.1", 0.1L},
      {"123456789012345678", 123456789012345678.0L},
      {"1e4000", 1e4000L},
      // Underflow is accepted (denormal or zero).
      {"1e-5000", 0.0L},
      {"-0", -0.0L},
  };
  for (const auto& c : cases) ExpectAccepted(c);
  // -0.0L == 0.0L is true, so only signbit shows that the minus sign survived.
  EXPECT_TRUE(std::signbit(feed::StrToFloat("-0")));
}

// Plain decimals of up to 19 digits are read by integer arithmetic, anything
// else by the C library; both must give the very same long double, to the
// last bit and whatever the x87 precision setting.
TEST(StrToFloatTest, PlainDecimalsAsTheCLibraryReadsThem) {
  NumericLocale c("C");
  ASSERT_TRUE(c.ok());
  std::mt19937_64 random(20261214);
  // ASSERT inside the lambda returns only from the lambda, so the loop keeps checking the texts
  // that follow.
  const auto check = [](const std::string& text) {
    long double expected = 0;
    ASSERT_TRUE(feed::ReadCNumber(text, expected)) << text;
    const long double value = feed::StrToFloat(text);
    // memcmp over 10 bytes compares the sign, exponent and 64-bit significand of the x87 extended
    // format. It leaves out the padding bytes, and it tells -0 from 0 where == would not.
    ASSERT_EQ(std::memcmp(&value, &expected, 10), 0)
        << text << ": " << static_cast<double>(value) << " against "
        << static_cast<double>(expected);
  };
  // Halfway and near-halfway cases: 2^64 + 1 and its neighbours need a 65th
  // bit, and 0.5 units past the 64th bit must round to even.
  for (const char* text : {"18446744073709551617", "18446744073709551615", "9223372036854775809",
                           "9999999999999999999", "0.000000000000000001", "0.30000000000000000",
                           "1.000000000000000055", "-0.0", "0.0", "5", "0.5", "-7.25"}) {
    check(text);
  }
  // Lengths of 1 to 20 digits reach past the 19-digit integer path, so both readings get checked.
  // The point may fall at either end, giving forms like ".12" and "12.". The fixed seed makes a
  // failure repeat.
  for (int i = 0; i < 200000; ++i) {
    const int length = 1 + static_cast<int>(random() % 20);
    std::string digits;
    for (int d = 0; d < length; ++d) digits += static_cast<char>('0' + random() % 10);
    const size_t point = random() % (digits.size() + 1);
    std::string text = random() % 2 ? "-" : "";
    text += digits.substr(0, point) + "." + digits.substr(point);
    check(text);
  }
}

// "1e4933" is past the long double maximum (about 1.19e4932) and is refused, while an underflow
// such as "1e-5000" was accepted above. inf, nan and hex floats are refused too.
TEST(StrToFloatTest, RefusedUnderC) {
  NumericLocale c("C");
  ASSERT_TRUE(c.ok());
  const char* cases[] = {
      "",     " ",      ".",     "+",      "-",      "e3",    "1e",      "1e+",
      "1,5",  "1.5.2",  "1 000", "1,000.5", "--1",   "+ 1",   "\t1",     "1\t",
      "inf",  "nan",    "infinity", "0x1p3", "1e4933", "-1e5000", "1.5a",  "1..5",
      "$10",  "1e3.5",  "１",
  };
  for (const char* text : cases) ExpectRefused(text);
  EXPECT_THROW(feed::StrToFloat(std::string("1\0", 2)), base::ImportError);
}

TEST(StrToFloatTest, CommaDecimalSeparator) {
  NumericLocale brazil("pt_BR.UTF-8");
  ASSERT_TRUE(brazil.ok()) << "locale pt_BR.UTF-8 is missing (scripts/install-deps makes it)";
  // The separator must really be ",", or the refusals below would pass for the wrong reason.
  ASSERT_EQ(NumericLocale::Separator(), ",");
  const FloatCase accepted[] = {
      {" 150,50 ", 150.5L},
      {"150,5", 150.5L},
      {",25", 0.25L},
      {"-1,5e2", -150.0L},
      {"1234", 1234.0L},
      {"0,1", 0.1L},
  };
  for (const auto& c : accepted) ExpectAccepted(c);
  // Under a comma the dot is refused outright, whether as a point or as a grouping mark ("1.234").
  for (const char* text : {"150.50", "1.234,56", "1.234", "1,2,3", ","}) ExpectRefused(text);
}

// The guard restores the previous setting when it leaves scope. StrToFloat picks up each change
// because it reads the separator anew on every call.
TEST(StrToFloatTest, SeparatorIsReadAtEachCall) {
  {
    NumericLocale brazil("pt_BR.UTF-8");
    ASSERT_TRUE(brazil.ok());
    EXPECT_EQ(feed::StrToFloat("2,5"), 2.5L);
  }
  // Back under the previous (C) setting the comma is refused again.
  ExpectRefused("2,5");
  EXPECT_EQ(feed::StrToFloat("2.5"), 2.5L);
}

// Only ASCII a-z are raised. The bytes of a UTF-8 letter like ã pass unchanged, so "São" becomes
// "SãO".
TEST(UpperCaseTest, AsciiOnly) {
  const struct {
    const char* text;
    const char* upper;
  } cases[] = {
      {"", ""},
      {"abc xyz", "ABC XYZ"},
      {"Rua São João, 12", "RUA SãO JOãO, 12"},
      {"ç á ÿ", "ç á ÿ"},
      {"A-z_09{}", "A-Z_09{}"},
  };
  for (const auto& c : cases) EXPECT_EQ(feed::UpperCase(c.text), c.upper) << c.text;
}

}  // namespace
