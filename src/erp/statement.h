// A statement object (`qaux`, `qcliente`, ...): a statement text with named
// parameters (":name"), run over a Connection as one plain statement text with
// the parameter values written in as literals.
#ifndef IMPORTER_ERP_STATEMENT_H_
#define IMPORTER_ERP_STATEMENT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "erp/character_set.h"
#include "erp/date_time.h"
#include "erp/query_result.h"

namespace erp {

class Connection;

// One named parameter of the current text. Unset until bound; a value stays
// until the parameter is bound again.
class Param {
 public:
  explicit Param(std::string name) : name_(std::move(name)) {}
  void AsString(std::string value) { value_ = std::move(value); }
  void AsInteger(int32_t value) { value_ = value; }
  // A whole number beyond 32 bits (an unfinished mark above 2^31).
  void AsLargeInt(int64_t value) { value_ = value; }
  void AsFloat(double value) { value_ = value; }
  void AsDateTime(const DateTime& value) { value_ = value; }

  const std::string& name() const { return name_; }
  using Value = std::variant<std::monostate, std::string, int32_t, int64_t, double, DateTime>;
  const Value& value() const { return value_; }

 private:
  std::string name_;
  Value value_;
};

// A column of the current row of an open result. It reads the statement's
// copy of that row: valid until the statement is closed (ExecSQL closes it
// too), opened again, given a new text, or destroyed, whichever comes first;
// it does not follow the statement to a later result. Take it, read it, let
// it go.
class Field {
 public:
  explicit Field(const std::optional<std::string>* value) : value_(value) {}
  // Returns the value as a signed 32-bit integer; 0 for NULL and when there
  // is no current row. Throws ImportError when the value is not an integer.
  int32_t AsInteger() const;

 private:
  const std::optional<std::string>* value_;
};

// A statement must be destroyed before its connection.
class Statement {
 public:
  explicit Statement(Connection& connection) : connection_(connection) {}
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Ends the open result, if any. Text and parameter values stay.
  void Close();

  // Replaces the text. The same text changes nothing; a different text closes
  // the statement and drops its parameters and what was prepared.
  void SetSQL(std::string_view text);
  const std::string& SQL() const { return text_; }

  // Returns the parameter named `name` (without the colon; exact case).
  // Throws ImportError when the current text has no such parameter.
  Param& ParamByName(std::string_view name);

  // Returns the current text's parameters, in the order their markers first
  // appear, with the values bound so far. Never throws.
  const std::vector<Param>& Params() const { return params_; }

  // Runs a statement that returns no rows. Closes first; opens the connection
  // when closed. Throws ImportError("SQL Error: <text>") when the server
  // rejects it (nothing written by it) or the connection fails.
  void ExecSQL();

  // Returns how many rows the last successful ExecSQL changed (an update
  // that leaves a row as it was does not count it); 0 before any.
  uint64_t RowsAffected() const { return rows_affected_; }

  // Runs a lookup, fetches the whole result and makes its first row current.
  // Throws ImportError("SQL Error: <text>") as ExecSQL, and ImportError when
  // the text yields no result set (the server has run it all the same).
  void Open();

  // Returns true while a result is open: from a successful Open until Close,
  // a new text, or the end of the connection it was read on (Disconnect, or a
  // lost connection, even when a later statement has opened a new one).
  bool Active() const;
  // Returns true when the open result has no row (or nothing is open).
  bool IsEmpty() const { return !Active() || !result_.row; }

  // Returns column `name` (compared without regard to case, as the server
  // does) of the current row. Throws ImportError when the open result has no
  // such column, or nothing is open.
  Field FieldByName(std::string_view name) const;

  // Returns the text that ExecSQL or Open sends: every parameter marker
  // replaced by its literal. Opens the connection (text escaping needs it).
  std::string RenderedSQL();

 private:
  // Splits the text at its parameter markers, as the current server session
  // reads it, and adds a parameter for every new marker name.
  void Prepare();
  // Returns RenderedSQL(), kept in `rendered_` (the text itself when it has
  // no marker) and valid until the next call or a new text. Throws as
  // RenderedSQL.
  const std::string& Render();

  Connection& connection_;
  std::string text_;
  // The table that the text inserts into, empty for any other text. A text
  // parameter of an insert goes into the column of its own name (so it is in
  // every insert of the catalogue) and is fitted to what that column holds.
  std::string insert_table_;
  // The connection's Generation() when the text was split: a new session may
  // read backslashes in literals otherwise, so the text is split again.
  unsigned long split_generation_ = 0;
  // The text split at its markers: pieces_[i], then marker i, then pieces_[i+1]...
  std::vector<std::string> pieces_;
  std::vector<size_t> marker_params_;  // index into params_ for each marker
  std::vector<Param> params_;
  std::string rendered_;  // the text last sent, its buffer reused
  // For each parameter, how its text is fitted (its column in an insert),
  // found at the first rendering after a split; empty until then.
  std::vector<TextColumns::Fitting> fittings_;
  bool active_ = false;
  uint64_t rows_affected_ = 0;  // by the last successful ExecSQL
  // The connection's Generation() when the result was read: a result from an
  // earlier session is closed.
  unsigned long open_generation_ = 0;
  // The open result: its columns and current (first) row.
  QueryResult result_;
};

}  // namespace erp

#endif  // IMPORTER_ERP_STATEMENT_H_
