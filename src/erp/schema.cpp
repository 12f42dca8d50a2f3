/*
 * Reads from information_schema what the importer checks about the ERP's database: tables,
 * columns, index leaders, BEFORE INSERT triggers, the account's rights and the session's settings.
 * Each function runs its own queries through the Connection and turns rows of optional texts into
 * plain values, sharing no state, so they may be called in any order. Table queries are limited to
 * the current database and, through ErpTable, to the names of kErpTables in any case. The column,
 * index and trigger functions lower the names they return, while ReadTables keeps the server's
 * spelling.
 */
#include "erp/schema.h"

#include <charconv>

#include "base/import_error.h"
#include "erp/connection.h"

namespace erp {
namespace {

using Rows = std::vector<std::vector<std::optional<std::string>>>;

// Returns the condition that a column of table names, written as `name`,
// names one of kErpTables whatever its case: on a server whose table names
// are case-sensitive, information_schema compares them with their case.
std::string ErpTable(std::string_view name) {
  // The separator goes before every entry but the first, found by the text still ending in '(':
  // two tables a and b give LOWER(TABLE_NAME) IN ('a', 'b').
  std::string condition = "LOWER(" + std::string(name) + ") IN (";
  for (const std::string_view table : kErpTables) {
    if (condition.back() != '(') condition += ", ";
    condition += "'" + std::string(table) + "'";
  }
  return condition + ")";
}

// Only ASCII letters change, so bytes of other characters, such as those of UTF-8 names, stay as
// they are.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// ASCII only, as Lower.
std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Returns the text of `value`, "" for NULL.
std::string Text(const std::optional<std::string>& value) { return value.value_or(""); }

// Returns the first value of the first row of `sql`'s result, nothing when
// it is NULL or there is no row.
std::optional<std::string> Value(Connection& connection, std::string_view sql) {
  const std::optional<QueryResult> result = connection.Query(sql);
  // No result set, which Query reports as nothing, also gives nothing here.
  if (!result || !result->row || result->row->empty()) return std::nullopt;
  return (*result->row)[0];
}

// The account of the session as information_schema's GRANTEE names it:
// 'user'@'host'.
constexpr char kGrantee[] =
    "CONCAT('''', SUBSTRING_INDEX(CURRENT_USER(), '@', 1), '''@''', "
    "SUBSTRING_INDEX(CURRENT_USER(), '@', -1), '''')";

}  // namespace

std::vector<TableFacts> ReadTables(Connection& connection) {
  const Rows rows = connection.QueryRows(
      "SELECT TABLE_NAME, ENGINE, TABLE_ROWS FROM information_schema.TABLES "
      "WHERE TABLE_SCHEMA = DATABASE() AND " + ErpTable("TABLE_NAME"));
  std::vector<TableFacts> tables;
  for (const auto& row : rows) {
    TableFacts table{Text(row[0]), Text(row[1]), std::nullopt};
    // TABLE_ROWS is NULL for a view, and rows then stays nothing.
    if (row[2]) {
      uint64_t count = 0;
      const std::string& text = *row[2];
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
      // Only a text that is a whole unsigned number becomes the estimate; "12x", or a number
      // beyond uint64_t (result_out_of_range), leaves rows unset.
      if (error == std::errc() && end == text.data() + text.size()) table.rows = count;
    }
    tables.push_back(std::move(table));
  }
  return tables;
}

std::vector<ColumnFacts> ReadColumns(Connection& connection) {
  // ORDER BY keeps each table's columns together, in the order they are declared.
  const Rows rows = connection.QueryRows(
      "SELECT TABLE_NAME, COLUMN_NAME, DATA_TYPE, COLUMN_TYPE, IS_NULLABLE, COLUMN_DEFAULT, EXTRA "
      "FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND " +
      ErpTable("TABLE_NAME") + " ORDER BY TABLE_NAME, ORDINAL_POSITION");
  std::vector<ColumnFacts> columns;
  for (const auto& row : rows) {
    ColumnFacts column;
    column.table = Lower(Text(row[0]));
    column.column = Lower(Text(row[1]));
    column.data_type = Lower(Text(row[2]));
    column.column_type = Lower(Text(row[3]));
    // IS_NULLABLE is compared exactly with "YES"; any other text, NULL included, counts as not
    // nullable.
    column.nullable = Text(row[4]) == "YES";
    // Kept as an optional, so a NULL default stays apart from an empty-text default.
    column.default_value = row[5];
    const std::string extra = Lower(Text(row[6]));
    // EXTRA may hold several words, so each flag is found by a substring search in its lowered
    // text.
    column.auto_increment = extra.find("auto_increment") != std::string::npos;
    column.generated = extra.find("generated") != std::string::npos;
    columns.push_back(std::move(column));
  }
  return columns;
}

std::set<std::pair<std::string, std::string>> IndexLeaders(Connection& connection) {
  // SEQ_IN_INDEX = 1 keeps only the first column of each index; the set holds a column that leads
  // several indexes once.
  const Rows rows = connection.QueryRows(
      "SELECT TABLE_NAME, COLUMN_NAME FROM information_schema.STATISTICS "
      "WHERE TABLE_SCHEMA = DATABASE() AND SEQ_IN_INDEX = 1 AND " + ErpTable("TABLE_NAME"));
  std::set<std::pair<std::string, std::string>> leaders;
  for (const auto& row : rows) leaders.emplace(Lower(Text(row[0])), Lower(Text(row[1])));
  return leaders;
}

std::set<std::pair<std::string, std::string>> ColumnsNamedByInsertTriggers(
    Connection& connection) {
  const Rows rows = connection.QueryRows(
      "SELECT EVENT_OBJECT_TABLE, ACTION_STATEMENT FROM information_schema.TRIGGERS "
      "WHERE EVENT_OBJECT_SCHEMA = DATABASE() AND EVENT_MANIPULATION = 'INSERT' "
      "AND ACTION_TIMING = 'BEFORE' AND " + ErpTable("EVENT_OBJECT_TABLE"));
  // The body is lowered before it is scanned, so upper-case letters need no test here.
  const auto is_name = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
  };
  std::set<std::pair<std::string, std::string>> named;
  for (const auto& row : rows) {
    const std::string table = Lower(Text(row[0]));
    const std::string body = Lower(Text(row[1]));
    // Each search resumes past the four characters of "new.", so every occurrence in the body is
    // visited once.
    for (size_t at = body.find("new."); at != std::string::npos; at = body.find("new.", at + 4)) {
      if (at > 0 && is_name(body[at - 1])) continue;  // "renew.", not NEW
      size_t start = at + 4;
      // A backquoted name runs to the closing backquote: "new.`my col`" gives "my col", while "set
      // new.total = 0" gives "total".
      const bool quoted = start < body.size() && body[start] == '`';
      if (quoted) ++start;
      size_t end = start;
      while (end < body.size() && (quoted ? body[end] != '`' : is_name(body[end]))) ++end;
      // A "new." at the end of the body, or before a character that starts no name, adds nothing.
      if (end > start) named.emplace(table, body.substr(start, end - start));
    }
  }
  return named;
}

std::vector<Right> MissingRights(Connection& connection, const std::vector<Right>& needed) {
  // One row per right held: its level, table, column and privilege.
  const std::string grantee = kGrantee;
  // An empty table marks a grant on the whole server or database; LIKE lets a database grant whose
  // name holds % or _ match as a pattern.
  const Rows rows = connection.QueryRows(
      "SELECT '', '', PRIVILEGE_TYPE FROM information_schema.USER_PRIVILEGES "
      "WHERE GRANTEE = " + grantee +
      " UNION ALL SELECT '', '', PRIVILEGE_TYPE FROM information_schema.SCHEMA_PRIVILEGES "
      "WHERE GRANTEE = " + grantee + " AND DATABASE() LIKE TABLE_SCHEMA"
      " UNION ALL SELECT LOWER(TABLE_NAME), '', PRIVILEGE_TYPE "
      "FROM information_schema.TABLE_PRIVILEGES "
      "WHERE GRANTEE = " + grantee + " AND TABLE_SCHEMA = DATABASE()"
      " UNION ALL SELECT LOWER(TABLE_NAME), LOWER(COLUMN_NAME), PRIVILEGE_TYPE "
      "FROM information_schema.COLUMN_PRIVILEGES "
      "WHERE GRANTEE = " + grantee + " AND TABLE_SCHEMA = DATABASE()");
  std::vector<Right> missing;
  for (const Right& right : needed) {
    bool held = false;
    for (const auto& row : rows) {
      const std::string table = Text(row[0]), column = Text(row[1]);
      // An empty table covers any right; otherwise the table must match, and a column grant covers
      // only its own column. The rows carry lowered names, so only a lower-case right.table
      // matches.
      const bool covers = table.empty() ||
                          (table == right.table && (column.empty() || column == right.column));
      // The privilege is upper-cased first, so a row reading "Select" holds the right "SELECT".
      if (covers && Upper(Text(row[2])) == right.privilege) held = true;
    }
    // A right listed twice in `needed` and not held is returned twice.
    if (!held) missing.push_back(right);
  }
  return missing;
}

bool UsesRoles(Connection& connection) {
  // Opened before the try, so that a failure to connect is thrown and not taken for a server
  // without roles.
  connection.Open();
  try {
    // MariaDB lists one row of NULL when no role is enabled.
    return Value(connection, "SELECT COUNT(ROLE_NAME) FROM information_schema.ENABLED_ROLES")
               .value_or("0") != "0";
  } catch (const base::ImportError&) {
    // A server without roles has no such table.
    return false;
  }
}

std::pair<std::string, std::string> SessionAccount(Connection& connection) {
  const std::optional<QueryResult> result = connection.Query("SELECT CURRENT_USER(), USER()");
  // Returns an empty pair when there is no result, no row or fewer than two values.
  if (!result || !result->row || result->row->size() < 2) return {};
  return {Text((*result->row)[0]), Text((*result->row)[1])};
}

std::string SessionSqlMode(Connection& connection) {
  return Value(connection, "SELECT @@SESSION.sql_mode").value_or("");
}

bool IsStrict(std::string_view sql_mode) {
  // Walks the comma-separated list one mode at a time, in upper case:
  // "no_zero_date,strict_trans_tables" is strict at its second mode, and empty entries match
  // nothing.
  while (!sql_mode.empty()) {
    const size_t comma = sql_mode.find(',');
    const std::string mode = Upper(std::string(sql_mode.substr(0, comma)));
    if (mode == "STRICT_TRANS_TABLES" || mode == "STRICT_ALL_TABLES" || mode == "TRADITIONAL") {
      return true;
    }
    // After the last mode the view is emptied, which ends the loop.
    sql_mode = comma == std::string_view::npos ? std::string_view() : sql_mode.substr(comma + 1);
  }
  return false;
}

bool ReadsAsTemporal(Connection& connection, std::string_view literal,
                     std::string_view data_type) {
  // Any type other than "date", "timestamp" included, is cast as DATETIME.
  const char* type = data_type == "date" ? "DATE" : "DATETIME";
  const std::optional<std::string> value =
      Value(connection, "SELECT CAST(" + std::string(literal) + " AS " + type + ")");
  // SHOW COUNT(*) WARNINGS counts the warnings of the statement just before it, so it must follow
  // the CAST at once. A NULL cast skips it and gives false, as does a count that is not read as
  // "0".
  return value && Value(connection, "SHOW COUNT(*) WARNINGS").value_or("1") == "0";
}

}  // namespace erp
