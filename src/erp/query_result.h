// What a lookup hands back to its statement: the names of the result's
// columns and its first row, copied out of the client library, so that they
// stay readable whatever later happens to the connection.
#ifndef IMPORTER_ERP_QUERY_RESULT_H_
#define IMPORTER_ERP_QUERY_RESULT_H_

#include <optional>
#include <string>
#include <vector>

namespace erp {

struct QueryResult {
  std::vector<std::string> columns;
  // The first row, one value per column (none for NULL); none when the result
  // has no row. Only the first row is ever read.
  std::optional<std::vector<std::optional<std::string>>> row;
};

}  // namespace erp

#endif  // IMPORTER_ERP_QUERY_RESULT_H_
