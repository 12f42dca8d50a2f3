/*
 * Turns the server's information_schema texts into a ColumnType, then judges from its lower-case
 * DATA_TYPE which whole numbers the column keeps unchanged. StoresExactly builds on IsUnsigned,
 * IntegerBits and IsTextType, and it checks the sign before the range.
 */
#include "erp/column_type.h"

#include "erp/character_set.h"

#include <charconv>

namespace erp {

namespace {

// Gives nothing for NULL, for an empty text, for any non-digit text (including a sign that T
// rejects), and for a value too large for T.
template <typename T>
std::optional<T> ParseNumber(const char* text) {
  if (text == nullptr) return std::nullopt;
  const std::string_view digits(text);
  T value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

ColumnType MakeColumnType(std::string_view data_type, std::string_view column_type,
                          const char* max_chars, const char* precision, const char* scale) {
  return ColumnType{LowerAscii(data_type), std::string(column_type),
                    ParseNumber<uint64_t>(max_chars), ParseNumber<unsigned>(precision),
                    ParseNumber<unsigned>(scale)};
}

int IntegerBits(const ColumnType& type) {
  const std::string& t = type.data_type;
  if (t == "tinyint") return 8;
  if (t == "smallint") return 16;
  if (t == "mediumint") return 24;
  if (t == "int" || t == "integer") return 32;
  if (t == "bigint") return 64;
  return 0;
}

bool IsIntegerType(const ColumnType& type) { return IntegerBits(type) != 0; }

bool IsTextType(const ColumnType& type) {
  const std::string& t = type.data_type;
  return t == "char" || t == "varchar" || t == "tinytext" || t == "text" || t == "mediumtext" ||
         t == "longtext";
}

bool IsUnsigned(const ColumnType& type) {
  return LowerAscii(type.column_type).find("unsigned") != std::string::npos;
}

bool StoresExactly(const ColumnType& type, int64_t value) {
  if (value < 0 && IsUnsigned(type)) return false;
  if (const int bits = IntegerBits(type)) {
    if (bits == 64) return true;  // every int64_t, and every non-negative one unsigned
    // Example: smallint gives span 65536, so signed holds -32768 to 32767 and unsigned holds 0 to
    // 65535.
    const int64_t span = int64_t{1} << bits;
    return IsUnsigned(type) ? value < span : value >= -span / 2 && value < span / 2;
  }
  if (type.data_type == "decimal" || type.data_type == "numeric") {
    if (!type.precision) return false;
    // Example: decimal(10,2) leaves 8 whole digits, so 123456789 (9 digits) fails.
    const unsigned whole_digits = *type.precision - type.scale.value_or(0);
    // Negating in unsigned arithmetic keeps INT64_MIN from overflowing.
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : value;
    unsigned digits = 0;
    for (; magnitude != 0; magnitude /= 10) ++digits;
    return digits <= whole_digits;
  }
  if (IsTextType(type)) {
    if (!type.max_chars) return true;
    // The minus sign counts, so -42 needs a length of 3.
    return std::to_string(value).size() <= *type.max_chars;
  }
  return false;
}

}  // namespace erp
