// A lookup of one row's code: the statement texts that find a customer, a
// city, a neighbourhood or an order all answer with a `codigo` column, read
// from their first row.
#ifndef IMPORTER_ERP_LOOKUP_H_
#define IMPORTER_ERP_LOOKUP_H_

#include <cstdint>
#include <optional>
#include <string_view>

namespace erp {

class Statement;

// Runs the lookup `sql` on `statement`: ends what it held, replaces its text
// and opens it; the statement stays open on the result. Returns the `codigo`
// of the first row (0 when it is NULL), or nothing when the lookup finds no
// row. Throws ImportError as Statement::Open, when the result has no `codigo`
// column, or when its value is not an integer.
std::optional<int32_t> LookupCode(Statement& statement, std::string_view sql);

}  // namespace erp

#endif  // IMPORTER_ERP_LOOKUP_H_
