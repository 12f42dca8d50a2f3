#include "erp/connection.h"

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <string>

#include "base/import_error.h"

namespace erp {

namespace {

// Errors after which the client handle is of no further use: the server went
// away, the link broke or timed out, or the session was killed.
bool MeansConnectionLost(unsigned error) {
  switch (error) {
    case CR_CONNECTION_ERROR:
    case CR_CONN_HOST_ERROR:
    case CR_SERVER_GONE_ERROR:
    case CR_SERVER_LOST:
    case CR_COMMANDS_OUT_OF_SYNC:
    case CR_SERVER_LOST_EXTENDED:
    case ER_SERVER_SHUTDOWN:
    case ER_CONNECTION_KILLED:
      return true;
    default:
      return false;
  }
}

// Gives the handle `mysql` the option `option` (named `name` in the error).
// A refused option would leave the library's default in force (another
// character set, no time-out), so it fails the open instead: throws
// ImportError("SQL Error: The client library refused the option <name>").
void SetOption(MYSQL* mysql, mysql_option option, const void* value, const char* name) {
  if (mysql_options(mysql, option, value) != 0) {
    throw base::ImportError(std::string("SQL Error: The client library refused the option ") +
                            name);
  }
}

// True when `error`, from opening over a socket, means that no server
// answered there (no socket file, or nobody listening on it).
bool NothingAnswered(unsigned error) {
  return error == CR_CONNECTION_ERROR || error == CR_SOCKET_CREATE_ERROR;
}

// True when the client library reaches "localhost" through a socket file
// (its default one unless the settings name one). On Windows there is none:
// the library reaches "localhost" over TCP at the port, and the build refuses
// a socket setting.
constexpr bool LocalhostUsesSocket() {
#ifdef _WIN32
  return false;
#else
  return true;
#endif
}

// Opens `mysql` with `settings`. The host "localhost" without a socket means
// the server on this machine, whichever way it listens: where the library
// uses sockets, its default socket first and, when no server answers there,
// TCP to 127.0.0.1 at the port; on Windows, TCP at the port. Throws
// ImportError("SQL Error: <client text>"); after both ways failed, the text
// names both.
void Connect(MYSQL* mysql, const ConnectionSettings& settings) {
  const bool anywhere_local =
      LocalhostUsesSocket() && settings.host == "localhost" && settings.socket.empty();
  // No CLIENT_MULTI_STATEMENTS: every text is run by the server as exactly one
  // statement, whatever semicolons it holds. CLIENT_REMEMBER_OPTIONS keeps the
  // options for the second attempt.
  if (mysql_real_connect(mysql, settings.host.c_str(), settings.user.c_str(),
                         settings.password.c_str(), settings.database.c_str(), settings.port,
                         settings.socket.empty() ? nullptr : settings.socket.c_str(),
                         anywhere_local ? CLIENT_REMEMBER_OPTIONS : 0)) {
    return;
  }
  const std::string first = mysql_error(mysql);
  if (!anywhere_local || !NothingAnswered(mysql_errno(mysql))) {
    throw base::ImportError("SQL Error: " + first);
  }
  if (mysql_real_connect(mysql, "127.0.0.1", settings.user.c_str(), settings.password.c_str(),
                         settings.database.c_str(), settings.port, nullptr, 0)) {
    return;
  }
  throw base::ImportError("SQL Error: " + first + "; then over TCP to 127.0.0.1 port " +
                          std::to_string(settings.port) + ": " + mysql_error(mysql));
}

// What the server set for a new session before the importer changed
// anything.
struct SessionState {
  std::string sql_mode;
  // character_set_client, _connection and _results when all three are one
  // set, else "".
  std::string charset;
};

// Reads the new session's SQL mode and character sets, in one statement that
// every server from MySQL 5.0 on answers. Throws ImportError("SQL Error:
// <server text>").
SessionState ReadSession(MYSQL* mysql) {
  auto fail = [&] { throw base::ImportError(std::string("SQL Error: ") + mysql_error(mysql)); };
  static constexpr std::string_view kQuery =
      "SELECT @@SESSION.sql_mode, @@SESSION.character_set_client, "
      "@@SESSION.character_set_connection, @@SESSION.character_set_results";
  if (mysql_real_query(mysql, kQuery.data(), kQuery.size()) != 0) fail();
  std::unique_ptr<MYSQL_RES, decltype(&mysql_free_result)> result(mysql_store_result(mysql),
                                                                   &mysql_free_result);
  MYSQL_ROW row = result ? mysql_fetch_row(result.get()) : nullptr;
  if (row == nullptr || mysql_num_fields(result.get()) != 4) fail();
  SessionState state;
  state.sql_mode = row[0] != nullptr ? row[0] : "";
  if (row[1] != nullptr && row[2] != nullptr && row[3] != nullptr &&
      SameCharset(row[1], row[2]) && SameCharset(row[1], row[3])) {
    state.charset = row[1];
  }
  return state;
}

// Makes double quotes delimit strings for this session, as the statement
// texts need, whatever the server's global SQL mode `modes` (the session's,
// as read): drops ANSI_QUOTES and the combined modes that imply it, keeping
// every other mode the server set. Throws ImportError("SQL Error: <server
// text>").
void KeepDoubleQuotesForStrings(MYSQL* mysql, std::string_view modes) {
  static constexpr std::string_view kDropped[] = {"ANSI_QUOTES", "ANSI",       "DB2",
                                                  "MAXDB",       "MSSQL",      "ORACLE",
                                                  "POSTGRESQL"};
  std::string kept;
  bool changed = false;
  while (!modes.empty()) {
    const size_t comma = modes.find(',');
    const std::string_view mode = modes.substr(0, comma);
    modes = comma == std::string_view::npos ? std::string_view() : modes.substr(comma + 1);
    if (std::find(std::begin(kDropped), std::end(kDropped), mode) != std::end(kDropped)) {
      changed = true;
    } else {
      kept += (kept.empty() ? "" : ",") + std::string(mode);
    }
  }
  if (!changed) return;
  // Mode names are letters and underscores: nothing to escape.
  const std::string set = "SET SESSION sql_mode = '" + kept + "'";
  if (mysql_real_query(mysql, set.data(), set.size()) != 0) {
    throw base::ImportError(std::string("SQL Error: ") + mysql_error(mysql));
  }
}

// Gives the session of `mysql`, on a server of `version`, the character set
// `name` (SessionCharsetName). The client library names utf8 "utf8mb3" in its
// SET NAMES, which servers that know no utf8mb4 refuse: there the statement
// is sent as written, and the library keeps escaping as utf8mb4 does, which
// for texts of U+0000 to U+FFFF (all that such a session is sent) is exactly
// what utf8 does. Throws ImportError naming the set and the server's version
// when the server refuses it.
void SetSessionCharset(MYSQL* mysql, const std::string& name, const ServerVersion& version) {
  int failed;
  if (name == "utf8") {
    const std::string set = "SET NAMES " + name;
    failed = mysql_real_query(mysql, set.data(), set.size());
  } else {
    failed = mysql_set_character_set(mysql, name.c_str());
  }
  if (failed != 0) {
    throw base::ImportError("O servidor de banco de dados (versão " + version.text +
                            ") recusou o conjunto de caracteres " + name +
                            " para a conexão; nada foi gravado. SQL Error: " +
                            mysql_error(mysql));
  }
}

// Returns the column length `text` as the server wrote it (decimal digits),
// or nothing when it is NULL or not such a number.
std::optional<size_t> ParseLength(const char* text) {
  if (text == nullptr) return std::nullopt;
  const std::string_view digits(text);
  size_t length = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return length;
}

// Returns the values of `row`, the row of `result` just fetched, copied out
// of the client library; NULL stays apart from the empty text.
std::vector<std::optional<std::string>> RowValues(MYSQL_RES* result, MYSQL_ROW row) {
  const unsigned count = mysql_num_fields(result);
  const unsigned long* lengths = mysql_fetch_lengths(result);
  std::vector<std::optional<std::string>> values;
  values.reserve(count);
  for (unsigned c = 0; c < count; ++c) {
    values.push_back(row[c] ? std::optional<std::string>(std::in_place, row[c], lengths[c])
                            : std::nullopt);
  }
  return values;
}

}  // namespace

void Connection::MysqlDeleter::operator()(MYSQL* mysql) const { mysql_close(mysql); }

void Connection::ResultDeleter::operator()(MYSQL_RES* result) const { mysql_free_result(result); }

Connection::Connection(ConnectionSettings settings) : settings_(std::move(settings)) {}

Connection::~Connection() { Disconnect(); }

MYSQL* Connection::Handle() {
  if (mysql_) return mysql_.get();

  std::unique_ptr<MYSQL, MysqlDeleter> mysql(mysql_init(nullptr));
  if (!mysql) throw base::ImportError("SQL Error: Out of memory");
  // utf8mb4 until the columns' character sets are read (AdoptColumnCharsets).
  SetOption(mysql.get(), MYSQL_SET_CHARSET_NAME, "utf8mb4", "MYSQL_SET_CHARSET_NAME");
  SetOption(mysql.get(), MYSQL_OPT_CONNECT_TIMEOUT, &settings_.connect_timeout_s,
            "MYSQL_OPT_CONNECT_TIMEOUT");
  SetOption(mysql.get(), MYSQL_OPT_READ_TIMEOUT, &settings_.read_timeout_s,
            "MYSQL_OPT_READ_TIMEOUT");
  SetOption(mysql.get(), MYSQL_OPT_WRITE_TIMEOUT, &settings_.write_timeout_s,
            "MYSQL_OPT_WRITE_TIMEOUT");
  try {
    Connect(mysql.get(), settings_);
    ServerVersion version{mysql_get_server_version(mysql.get()),
                          mysql_get_server_info(mysql.get())};
    const SessionState session = ReadSession(mysql.get());
    KeepDoubleQuotesForStrings(mysql.get(), session.sql_mode);
    server_charset_ = session.charset;
    AdoptColumnCharsets(mysql.get(), version);
    ReadTableEngines(mysql.get(), version);
    version_ = std::move(version);
  } catch (const base::ImportError&) {
    last_open_error_ = mysql_errno(mysql.get());
    throw;
  }
  last_open_error_ = 0;
  mysql_ = std::move(mysql);
  ++generation_;
  return mysql_.get();
}

void Connection::AdoptColumnCharsets(MYSQL* mysql, const ServerVersion& version) {
  const auto fail = [mysql] {
    throw base::ImportError(std::string("SQL Error: ") + mysql_error(mysql));
  };
  // Every column named here exists in information_schema from MySQL 5.0 on.
  static const char kQuery[] =
      "SELECT TABLE_NAME, COLUMN_NAME, CHARACTER_SET_NAME, DATA_TYPE, CHARACTER_MAXIMUM_LENGTH, "
      "COLUMN_TYPE, NUMERIC_PRECISION, NUMERIC_SCALE "
      "FROM information_schema.COLUMNS "
      "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME IN "
      "('cidade', 'bairro', 'cliente', 'pedido', 'items_pedido', 'parcelas_pedido') AND "
      "(CHARACTER_SET_NAME IS NOT NULL OR "
      "(TABLE_NAME = 'pedido' AND COLUMN_NAME IN ('evento', 'id_integracao')))";
  if (mysql_real_query(mysql, kQuery, sizeof kQuery - 1) != 0) fail();
  const Result result(mysql_store_result(mysql));
  if (!result) fail();
  TextColumns columns;
  std::map<std::string, ColumnType> order_columns;
  while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
    if (row[0] == nullptr || row[1] == nullptr) continue;
    if (row[2]) {
      columns.Add(row[0], row[1], row[2], row[3] ? row[3] : "", ParseLength(row[4]));
    }
    const std::string table = LowerAscii(row[0]), column = LowerAscii(row[1]);
    if (table == "pedido" && (column == "evento" || column == "id_integracao")) {
      order_columns[column] =
          MakeColumnType(row[3] ? row[3] : "", row[5] ? row[5] : "", row[4], row[6], row[7]);
    }
  }
  // The handle was opened asking for utf8mb4; the server may have started
  // the session in another set (one that knows no utf8mb4, or one that
  // ignores what the client asks for). The escaping of every later text
  // follows the set given here.
  const std::string charset = SessionCharsetName(columns.ConnectionCharset(), version.number);
  if (charset != "utf8mb4" || !SameCharset(server_charset_, "utf8mb4")) {
    SetSessionCharset(mysql, charset, version);
  }
  columns_ = std::move(columns);
  order_columns_ = std::move(order_columns);
  charset_ = charset;
  repertoire_ = RepertoireOf(charset_);
}

void Connection::ReadTableEngines(MYSQL* mysql, const ServerVersion& version) {
  // The server itself says which engines support transactions; a view has
  // no engine, so its row finds none and counts as one that cannot. A server
  // without information_schema.ENGINES (before 5.1.5) names each table's
  // engine all the same: there InnoDB, which has had transactions in every
  // version, counts as having them, and every other engine as not (an
  // engine that cannot be known takes the path that is safe on all).
  static const char kQuery[] =
      "SELECT t.TABLE_NAME, e.TRANSACTIONS, t.ENGINE FROM information_schema.TABLES t "
      "LEFT JOIN information_schema.ENGINES e ON e.ENGINE = t.ENGINE "
      "WHERE t.TABLE_SCHEMA = DATABASE() AND t.TABLE_NAME IN "
      "('cidade', 'bairro', 'cliente', 'pedido', 'items_pedido', 'parcelas_pedido')";
  static const char kQueryWithoutEngines[] =
      "SELECT TABLE_NAME, IF(ENGINE = 'InnoDB', 'YES', 'NO'), ENGINE FROM information_schema.TABLES "
      "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME IN "
      "('cidade', 'bairro', 'cliente', 'pedido', 'items_pedido', 'parcelas_pedido')";
  const bool engines = HasEnginesTable(version.number);
  const char* query = engines ? kQuery : kQueryWithoutEngines;
  const size_t length = engines ? sizeof kQuery - 1 : sizeof kQueryWithoutEngines - 1;
  if (mysql_real_query(mysql, query, length) != 0) {
    throw base::ImportError(std::string("SQL Error: ") + mysql_error(mysql));
  }
  const Result result(mysql_store_result(mysql));
  if (!result) throw base::ImportError(std::string("SQL Error: ") + mysql_error(mysql));
  std::map<std::string, Table> tables;
  while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
    if (row[0] == nullptr) continue;
    tables[LowerAscii(row[0])] = Table{row[2] != nullptr ? row[2] : "",
                          row[1] != nullptr && std::string_view(row[1]) == "YES"};
  }
  tables_ = std::move(tables);
}

bool Connection::IsTransactional(std::string_view table) {
  Handle();
  const auto found = tables_.find(std::string(table));
  return found == tables_.end() || found->second.transactional;
}

std::string Connection::Engine(std::string_view table) {
  Handle();
  const auto found = tables_.find(std::string(table));
  return found != tables_.end() ? found->second.engine : "";
}

std::optional<ColumnType> Connection::OrderColumn(std::string_view column) {
  Handle();
  const auto found = order_columns_.find(std::string(column));
  if (found == order_columns_.end()) return std::nullopt;
  return found->second;
}

ServerVersion Connection::Version() {
  Handle();
  return version_;
}

std::string Connection::ServerSessionCharset() {
  Handle();
  return server_charset_;
}

void Connection::Disconnect() { mysql_.reset(); }

unsigned long Connection::ThreadId() const { return mysql_ ? mysql_thread_id(mysql_.get()) : 0; }

std::string Connection::ClientCharset() { return mysql_character_set_name(Handle()); }

Connection::Result Connection::Run(std::string_view sql) {
  MYSQL* mysql = Handle();
  if (mysql_real_query(mysql, sql.data(), sql.size()) != 0) ThrowLastError();
  Result result(mysql_store_result(mysql));
  if (!result && mysql_field_count(mysql) != 0) ThrowLastError();
  return result;
}

uint64_t Connection::Execute(std::string_view sql) {
  Run(sql);
  return mysql_affected_rows(mysql_.get());
}

std::optional<QueryResult> Connection::Query(std::string_view sql) {
  const Result result = Run(sql);
  if (!result) return std::nullopt;
  QueryResult out;
  const unsigned count = mysql_num_fields(result.get());
  const MYSQL_FIELD* fields = mysql_fetch_fields(result.get());
  for (unsigned c = 0; c < count; ++c) {
    out.columns.emplace_back(fields[c].name, fields[c].name_length);
  }
  // Only the first row is ever read; the client has the others already.
  if (MYSQL_ROW row = mysql_fetch_row(result.get())) out.row = RowValues(result.get(), row);
  return out;
}

std::vector<std::vector<std::optional<std::string>>> Connection::QueryRows(std::string_view sql) {
  const Result result = Run(sql);
  if (!result) throw base::ImportError("A instrução não retornou um conjunto de resultados");
  std::vector<std::vector<std::optional<std::string>>> rows;
  while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
    rows.push_back(RowValues(result.get(), row));
  }
  return rows;
}

std::string Connection::HostInfo() { return mysql_get_host_info(Handle()); }

bool Connection::BackslashEscapes() const {
  if (!mysql_) return true;
  unsigned status = 0;
  mariadb_get_infov(mysql_.get(), MARIADB_CONNECTION_SERVER_STATUS, &status);
  return (status & SERVER_STATUS_NO_BACKSLASH_ESCAPES) == 0;
}

bool Connection::TextColumn(std::string_view table, std::string_view column) {
  Handle();
  return columns_.Has(table, column);
}

std::string Connection::Charset() {
  Handle();
  return charset_;
}

std::string Connection::QuoteText(std::string_view text, char quote, std::string_view table,
                                  std::string_view column) {
  std::string out;
  AppendQuotedText(out, text, quote, table, column);
  return out;
}

void Connection::AppendQuotedText(std::string& out, std::string_view text, char quote,
                                  std::string_view table, std::string_view column) {
  AppendQuotedText(out, text, quote, TextFitting(table, column));
}

TextColumns::Fitting Connection::TextFitting(std::string_view table, std::string_view column) {
  Handle();
  return columns_.FittingOf(table, column);
}

void Connection::AppendQuotedText(std::string& out, std::string_view text, char quote,
                                  const TextColumns::Fitting& fitting) {
  Handle();
  // The connection's set is the columns' own set or the widest the server
  // knows, so a text fitted to its column holds only characters the
  // connection carries; the session's own repertoire is applied as well, for
  // a server whose utf8 stops at U+FFFF. Only latin1 needs other bytes than
  // UTF-8.
  std::string& fitted = fitted_;
  TextColumns::Fit(text, fitting, fitted);
  if (repertoire_ != Repertoire::kAll) fitted = FitText(fitted, repertoire_);
  if (charset_ == "latin1") fitted = EncodeText(fitted, charset_);
  text = fitted;
  const size_t start = out.size();
  if (BackslashEscapes()) {
    // Escapes both quote kinds, backslash, NUL, CR, LF and Ctrl-Z, as the
    // client library does. The connection's set is ASCII, latin1 or UTF-8
    // (TextColumns::ConnectionCharset), where every byte of a character
    // beyond ASCII is 0x80 or above: byte by byte is the same escaping.
    out.reserve(start + text.size() + 8);
    out += quote;
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      char escape;
      switch (text[i]) {
        case '\0': escape = '0'; break;
        case '\n': escape = 'n'; break;
        case '\r': escape = 'r'; break;
        case '\032': escape = 'Z'; break;
        case '\\': case '\'': case '"': escape = text[i]; break;
        default: continue;
      }
      out.append(text.substr(run, i - run));
      out += '\\';
      out += escape;
      run = i + 1;
    }
    out.append(text.substr(run));
    out += quote;
  } else {
    // The server reads a backslash as itself: the only character that can end
    // the literal is its own quote, written twice.
    out.reserve(start + text.size() + 2);
    out += quote;
    for (size_t i = 0; i < text.size();) {
      const size_t next = text.find(quote, i);
      if (next == std::string_view::npos) {
        out.append(text.substr(i));
        break;
      }
      out.append(text.substr(i, next + 1 - i));
      out += quote;
      i = next + 1;
    }
    out += quote;
  }
}

void Connection::StartTransaction() {
  Execute("START TRANSACTION");
  transaction_generation_ = generation_;
}

void Connection::Commit() {
  const unsigned long started = transaction_generation_;
  transaction_generation_ = 0;
  if (started != 0 && (!mysql_ || started != generation_)) {
    // The connection that held the transaction is gone and the server rolled
    // it back; committing on a new connection would report lost rows as saved.
    throw base::ImportError(
        "SQL Error: Lost connection to server during transaction; nothing was committed");
  }
  if (mysql_commit(Handle()) != 0) ThrowLastError();
}

void Connection::Rollback() noexcept {
  transaction_generation_ = 0;
  if (!mysql_) return;
  // A session whose rollback failed may still hold the transaction, and the
  // next START TRANSACTION on it would commit that half-written work. Closing
  // the session makes the server roll it back.
  if (mysql_rollback(mysql_.get()) != 0) mysql_.reset();
}

bool Connection::TryLock(std::string_view name) {
  const Result result = Run("SELECT GET_LOCK(" + QuoteText(name, '\'') + ", 0)");
  if (!result) ThrowLastError();
  MYSQL_ROW row = mysql_fetch_row(result.get());
  return row != nullptr && row[0] != nullptr && std::string_view(row[0]) == "1";
}

std::optional<unsigned long> Connection::LockHolder(std::string_view name) {
  const std::optional<QueryResult> result =
      Query("SELECT IS_USED_LOCK(" + QuoteText(name, '\'') + ")");
  if (!result || !result->row || !(*result->row)[0]) return std::nullopt;
  const std::string& id = *(*result->row)[0];
  unsigned long holder = 0;
  std::from_chars(id.data(), id.data() + id.size(), holder);
  return holder;
}

void Connection::ReleaseLock(std::string_view name) noexcept {
  if (!mysql_) return;
  try {
    Execute("DO RELEASE_LOCK(" + QuoteText(name, '\'') + ")");
  } catch (const std::exception&) {
    // A session that could not release the lock may still hold it; closing
    // the session frees it.
    mysql_.reset();
  }
}

void Connection::ThrowLastError() {
  if (!mysql_) throw base::ImportError("SQL Error: Not connected");
  // The server words its messages in the connection's character set.
  const std::string message =
      "SQL Error: " + DecodeText(mysql_error(mysql_.get()), charset_);
  if (MeansConnectionLost(mysql_errno(mysql_.get()))) mysql_.reset();
  throw base::ImportError(message);
}

}  // namespace erp
