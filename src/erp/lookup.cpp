/*
 * Reuses the caller's statement to run a lookup and read `codigo` from its first row.
 */
#include "erp/lookup.h"

#include "erp/statement.h"

namespace erp {

std::optional<int32_t> LookupCode(Statement& statement, std::string_view sql) {
  statement.Close();
  statement.SetSQL(sql);
  statement.Open();
  if (statement.IsEmpty()) return std::nullopt;
  return statement.FieldByName("codigo").AsInteger();
}

}  // namespace erp
