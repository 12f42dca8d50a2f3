/*
 * Splits a statement text at its :name markers and, on each run, rebuilds one plain text by
 * joining the pieces with literals of the bound values, then sends it through the Connection.
 * SetSQL stores the text and calls Prepare, which splits it and makes one Param per distinct name.
 * Render splits again whenever the connection's Generation has changed, and looks up the text
 * fittings of the parameters once after each split. Open keeps the whole result in result_, and a
 * Field reads that copy through a pointer.
 */
#include "erp/statement.h"

#include <charconv>

#include "base/import_error.h"
#include "erp/connection.h"
#include "erp/literals.h"
#include "erp/parameter_markers.h"

namespace erp {

namespace {

// Only ASCII letters are folded; texts of different lengths fail at once.
bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Returns the table named by a text that begins "insert into <table>" (any
// letter case, blanks between the words); empty for any other text.
std::string InsertedTable(std::string_view text) {
  const auto is_blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  const auto is_name = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  // Each word is the run of name characters after the blanks and may be empty, so "insert into
  // `t`" gives an empty table, since a backquote is no name character.
  std::string_view words[3];
  for (std::string_view& word : words) {
    while (!text.empty() && is_blank(text[0])) text.remove_prefix(1);
    size_t end = 0;
    while (end < text.size() && is_name(text[end])) ++end;
    word = text.substr(0, end);
    text.remove_prefix(end);
  }
  if (!SameNameIgnoringCase(words[0], "insert") || !SameNameIgnoringCase(words[1], "into")) {
    return {};
  }
  return std::string(words[2]);
}

}  // namespace

int32_t Field::AsInteger() const {
  // A null pointer stands for no current row: FieldByName passes it when the result has no row.
  if (value_ == nullptr || !value_->has_value()) return 0;
  const std::string& text = **value_;
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number within int32_t: "12 ", "+5" and "3000000000" all throw.
  if (error != std::errc() || end != text.data() + text.size()) {
    throw base::ImportError("'" + text + "' não é um valor inteiro válido");
  }
  return value;
}

void Statement::Close() {
  active_ = false;
  // Replacing the result ends the row that Fields taken from it point into.
  result_ = QueryResult();
}

bool Statement::Active() const {
  // A reconnect gives a new Generation, so an earlier result reads as inactive although active_ is
  // still true.
  return active_ && connection_.Connected() && open_generation_ == connection_.Generation();
}

void Statement::SetSQL(std::string_view text) {
  // The same text returns early, keeping the parameters and their bound values.
  if (text == text_) return;
  Close();
  text_ = text;
  insert_table_ = InsertedTable(text_);
  // Cleared before Prepare, so that the parameters come from the new text only.
  params_.clear();
  Prepare();
}

Param& Statement::ParamByName(std::string_view name) {
  for (Param& param : params_) {
    if (param.name() == name) return param;
  }
  throw base::ImportError("Parâmetro " + std::string(name) + " não encontrado");
}

void Statement::Prepare() {
  // Recorded on the path without markers too, so that Render does not split this text again in the
  // same session.
  split_generation_ = connection_.Generation();
  fittings_.clear();
  marker_params_.clear();
  if (text_.find(':') == std::string::npos) {
    // No marker, as in most lookups: the one piece is the text, in the
    // buffer the last text had.
    pieces_.resize(1);
    pieces_[0] = text_;
    return;
  }
  // Whether the session reads backslashes as escapes decides where quoted literals end, and so
  // which colons are markers.
  MarkedText marked = SplitAtMarkers(text_, connection_.BackslashEscapes());
  for (const std::string& name : marked.names) {
    // A repeated name reuses its Param: ":a and :a" gives one parameter and marker_params_ {0, 0}.
    // Parameters kept from before a re-split keep their values.
    size_t index = 0;
    while (index < params_.size() && params_[index].name() != name) ++index;
    if (index == params_.size()) params_.emplace_back(name);
    marker_params_.push_back(index);
  }
  pieces_ = std::move(marked.pieces);
}

const std::string& Statement::Render() {
  connection_.Open();
  // A new session may read backslashes otherwise, so the text is split again; the parameters and
  // their values stay.
  if (split_generation_ != connection_.Generation()) Prepare();
  if (marker_params_.empty()) return pieces_[0];
  // Prepare empties fittings_, so the sizes differ after every split; a text that inserts into
  // nothing asks the connection with an empty table name.
  if (fittings_.size() != params_.size()) {
    // The columns' fittings are the connection's: found once for the text.
    fittings_.clear();
    for (const Param& param : params_) {
      fittings_.push_back(connection_.TextFitting(insert_table_, param.name()));
    }
  }
  // The buffer is kept from one statement to the next, so that rendering
  // seldom allocates.
  std::string& sql = rendered_;
  // There is one more piece than there are markers, so pieces_[m + 1] follows marker m.
  sql.assign(pieces_[0]);
  for (size_t m = 0; m < marker_params_.size(); ++m) {
    const Param& param = params_[marker_params_[m]];
    const Param::Value& value = param.value();
    // Only text values are quoted through the connection with their column's fitting; numbers and
    // dates use the literal helpers, and an unset parameter becomes NULL.
    if (const auto* text = std::get_if<std::string>(&value)) {
      connection_.AppendQuotedText(sql, *text, '\'', fittings_[marker_params_[m]]);
    } else if (const auto* integer = std::get_if<int32_t>(&value)) {
      AppendIntegerLiteral(sql, *integer);
    } else if (const auto* large = std::get_if<int64_t>(&value)) {
      AppendIntegerLiteral(sql, *large);
    } else if (const auto* decimal = std::get_if<double>(&value)) {
      AppendDecimalLiteral(sql, *decimal);
    } else if (const auto* date_time = std::get_if<DateTime>(&value)) {
      AppendDateTimeLiteral(sql, *date_time);
    } else {
      sql += "NULL";
    }
    sql += pieces_[m + 1];
  }
  return sql;
}

std::string Statement::RenderedSQL() { return Render(); }

void Statement::ExecSQL() {
  Close();
  // Closed first, so a throwing Execute leaves no old result open and RowsAffected unchanged.
  rows_affected_ = connection_.Execute(Render());
}

void Statement::Open() {
  Close();
  // Closed first, so that after a throw Active() is false.
  std::optional<QueryResult> result = connection_.Query(Render());
  if (!result) throw base::ImportError("A instrução não retornou um conjunto de resultados");
  result_ = std::move(*result);
  open_generation_ = connection_.Generation();
  active_ = true;
}

Field Statement::FieldByName(std::string_view name) const {
  const std::vector<std::string> none;
  // With nothing open an empty column list is searched, so every name throws.
  const std::vector<std::string>& columns = Active() ? result_.columns : none;
  for (size_t c = 0; c < columns.size(); ++c) {
    if (SameNameIgnoringCase(columns[c], name)) {
      // The first column whose name matches in any case wins.
      return Field(result_.row ? &(*result_.row)[c] : nullptr);
    }
  }
  throw base::ImportError("Campo " + std::string(name) + " não encontrado");
}

}  // namespace erp
