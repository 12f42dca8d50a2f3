// The type of an ERP column as information_schema.COLUMNS describes it, and
// which whole numbers the column stores exactly: the importer checks with it
// that a feed code and its unfinished mark survive the trip into `pedido`,
// since a server outside strict mode stores a number that does not fit as
// another one, without an error.
#ifndef IMPORTER_ERP_COLUMN_TYPE_H_
#define IMPORTER_ERP_COLUMN_TYPE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace erp {

struct ColumnType {
  std::string data_type;    // DATA_TYPE, lower case: "int", "bigint", "varchar", ...
  std::string column_type;  // COLUMN_TYPE as the server writes it: "int(10) unsigned"
  std::optional<uint64_t> max_chars;   // CHARACTER_MAXIMUM_LENGTH of a text column
  std::optional<unsigned> precision;   // NUMERIC_PRECISION of a decimal column
  std::optional<unsigned> scale;       // NUMERIC_SCALE of a decimal column
};

// Returns `data_type`, `column_type`, and the lengths read from the server's
// texts (decimal digits; nothing for NULL or anything else). Never fails.
ColumnType MakeColumnType(std::string_view data_type, std::string_view column_type,
                          const char* max_chars, const char* precision, const char* scale);

// Returns true for the integer types (tinyint, smallint, mediumint, int,
// integer, bigint). Never fails.
bool IsIntegerType(const ColumnType& type);

// Returns true for the text types that store a number as its decimal digits
// (char, varchar and the text types). Never fails.
bool IsTextType(const ColumnType& type);

// Returns true when the column is UNSIGNED. Never fails.
bool IsUnsigned(const ColumnType& type);

// Returns the number of bits of an integer type (8 to 64), 0 for another type.
// Never fails.
int IntegerBits(const ColumnType& type);

// Returns true when the column stores `value` exactly and compares equal to
// it afterwards: an integer or decimal within its range, a text long enough
// for its decimal digits (of unknown length: any). False for every other type.
// Never fails.
bool StoresExactly(const ColumnType& type, int64_t value);

}  // namespace erp

#endif  // IMPORTER_ERP_COLUMN_TYPE_H_
