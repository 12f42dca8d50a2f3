// What the ERP's tables are made of and what the importer's account may do
// on them, as the server's information_schema shows them to that account:
// the tables with their engines and sizes, the columns with their types,
// nullability and defaults, the columns that lead an index, and the rights
// the account holds. Everything here only reads. The installation check
// compares it with what the importer's statements need.
#ifndef IMPORTER_ERP_SCHEMA_H_
#define IMPORTER_ERP_SCHEMA_H_

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "erp/catalogue.h"

namespace erp {

class Connection;

struct TableFacts {
  std::string name;              // as the server spells it
  std::string engine;            // as the server names it; empty for a view
  std::optional<uint64_t> rows;  // the server's estimate (exact for MyISAM)
};

// Returns the tables of the connection's database whose names are one of
// kErpTables when compared without regard to case, in the server's order.
// Opens the connection when closed; throws ImportError("SQL Error: ...").
std::vector<TableFacts> ReadTables(Connection& connection);

struct ColumnFacts {
  std::string table;        // lower case
  std::string column;       // lower case
  std::string data_type;    // lower case: "int", "varchar", "date", ...
  std::string column_type;  // lower case, in full: "int(10) unsigned", ...
  bool nullable = true;
  // The default as the server writes it; nothing when the column has none
  // (and for a nullable column whose default is NULL, on some servers).
  std::optional<std::string> default_value;
  bool auto_increment = false;
  bool generated = false;  // computed by the server (a generated column)
};

// Returns the columns of the tables of kErpTables (any case) in the
// connection's database. Opens the connection when closed; throws
// ImportError("SQL Error: ...").
std::vector<ColumnFacts> ReadColumns(Connection& connection);

// Returns (table, column), both lower case, of every column that is the first
// column of an index of one of kErpTables: the columns by which the server
// finds rows without reading the whole table. Opens the connection when
// closed; throws ImportError("SQL Error: ...").
std::set<std::pair<std::string, std::string>> IndexLeaders(Connection& connection);

// Returns (table, column), both lower case, of every column that a trigger
// run before each insert into one of kErpTables names as NEW.column: a
// column the ERP may fill itself. Triggers that the account is not allowed
// to see are not counted. Opens the connection when closed; throws
// ImportError("SQL Error: ...").
std::set<std::pair<std::string, std::string>> ColumnsNamedByInsertTriggers(
    Connection& connection);

// Returns those of `needed` that the account of the session (CURRENT_USER())
// does not hold on the connection's database, neither for the whole server,
// nor the database (a grant whose database name is a pattern counts where it
// matches), nor the table, nor (for a right on a column) the column. Rights
// that the account holds through a role are not seen: see UsesRoles. Opens
// the connection when closed; throws ImportError("SQL Error: ...").
std::vector<Right> MissingRights(Connection& connection, const std::vector<Right>& needed);

// Returns true when the session has roles enabled, whose rights MissingRights
// does not see; false also on servers that know no roles. Opens the
// connection when closed; throws ImportError("SQL Error: ...") only when the
// connection cannot be opened.
bool UsesRoles(Connection& connection);

// Returns the account the server matched the session with (CURRENT_USER(),
// "pedweb@localhost") and the user and host it knows the session by (USER(),
// "pedweb@127.0.0.1"). Opens the connection when closed; throws
// ImportError("SQL Error: ...").
std::pair<std::string, std::string> SessionAccount(Connection& connection);

// Returns the session's SQL mode, as the importer's statements run under it.
// Opens the connection when closed; throws ImportError("SQL Error: ...").
std::string SessionSqlMode(Connection& connection);

// Returns true when `sql_mode` makes the server refuse, rather than adjust, a
// value an insert cannot store (a missing default, a date it cannot read):
// STRICT_TRANS_TABLES or STRICT_ALL_TABLES, given or implied by TRADITIONAL.
// For the importer's one-row inserts both modes act alike on every engine.
bool IsStrict(std::string_view sql_mode);

// Returns true when the server reads `literal`, a quoted text as a statement
// would carry it, as a value of the temporal type `data_type` ("date",
// "datetime", "timestamp") without a warning: the text an insert into such a
// column stores as it is. Opens the connection when closed; throws
// ImportError("SQL Error: ...").
bool ReadsAsTemporal(Connection& connection, std::string_view literal,
                     std::string_view data_type);

}  // namespace erp

#endif  // IMPORTER_ERP_SCHEMA_H_
