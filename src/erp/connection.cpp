#include "erp/connection.h"

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>

#include <algorithm>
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
// TCP to 127.0.0.1 at the port; on Windows, TCP at the port. Throws ImportError("SQL Error: <client text>"); after both
// ways failed, the text names both.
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

// Makes double quotes delimit strings for this session, as the statement
// texts need, whatever the server's global SQL mode: drops ANSI_QUOTES and
// the combined modes that imply it, keeping every other mode the server set.
// Throws ImportError("SQL Error: <server text>").
void KeepDoubleQuotesForStrings(MYSQL* mysql) {
  auto fail = [&] { throw base::ImportError(std::string("SQL Error: ") + mysql_error(mysql)); };
  static constexpr std::string_view kQuery = "SELECT @@SESSION.sql_mode";
  if (mysql_real_query(mysql, kQuery.data(), kQuery.size()) != 0) fail();
  std::unique_ptr<MYSQL_RES, decltype(&mysql_free_result)> result(mysql_store_result(mysql),
                                                                   &mysql_free_result);
  MYSQL_ROW row = result ? mysql_fetch_row(result.get()) : nullptr;
  if (row == nullptr) fail();
  static constexpr std::string_view kDropped[] = {"ANSI_QUOTES", "ANSI",       "DB2",
                                                  "MAXDB",       "MSSQL",      "ORACLE",
                                                  "POSTGRESQL"};
  std::string kept;
  bool changed = false;
  std::string_view modes = row[0] != nullptr ? row[0] : "";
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
  if (mysql_real_query(mysql, set.data(), set.size()) != 0) fail();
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
  mysql_options(mysql.get(), MYSQL_SET_CHARSET_NAME, "utf8mb4");
  mysql_options(mysql.get(), MYSQL_OPT_CONNECT_TIMEOUT, &settings_.connect_timeout_s);
  mysql_options(mysql.get(), MYSQL_OPT_READ_TIMEOUT, &settings_.read_timeout_s);
  mysql_options(mysql.get(), MYSQL_OPT_WRITE_TIMEOUT, &settings_.write_timeout_s);
  Connect(mysql.get(), settings_);
  KeepDoubleQuotesForStrings(mysql.get());
  AdoptColumnCharsets(mysql.get());
  mysql_ = std::move(mysql);
  ++generation_;
  return mysql_.get();
}

void Connection::AdoptColumnCharsets(MYSQL* mysql) {
  const auto fail = [mysql] {
    throw base::ImportError(std::string("SQL Error: ") + mysql_error(mysql));
  };
  static const char kQuery[] =
      "SELECT TABLE_NAME, COLUMN_NAME, CHARACTER_SET_NAME FROM information_schema.COLUMNS "
      "WHERE TABLE_SCHEMA = DATABASE() AND CHARACTER_SET_NAME IS NOT NULL AND TABLE_NAME IN "
      "('cidade', 'bairro', 'cliente', 'pedido', 'items_pedido', 'parcelas_pedido')";
  if (mysql_real_query(mysql, kQuery, sizeof kQuery - 1) != 0) fail();
  const Result result(mysql_store_result(mysql));
  if (!result) fail();
  TextColumns columns;
  while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
    if (row[0] && row[1] && row[2]) columns.Add(row[0], row[1], row[2]);
  }
  // The handle was opened in utf8mb4; the escaping of every later text
  // follows the set given here.
  const std::string charset = columns.ConnectionCharset();
  if (charset != "utf8mb4" && mysql_set_character_set(mysql, charset.c_str()) != 0) fail();
  columns_ = std::move(columns);
  charset_ = charset;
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

void Connection::Execute(std::string_view sql) { Run(sql); }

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
  if (MYSQL_ROW row = mysql_fetch_row(result.get())) {
    const unsigned long* lengths = mysql_fetch_lengths(result.get());
    auto& values = out.row.emplace();
    values.reserve(count);
    for (unsigned c = 0; c < count; ++c) {
      // NULL stays apart from the empty text.
      values.push_back(row[c] ? std::optional<std::string>(std::in_place, row[c], lengths[c])
                              : std::nullopt);
    }
  }
  return out;
}

bool Connection::BackslashEscapes() const {
  if (!mysql_) return true;
  unsigned status = 0;
  mariadb_get_infov(mysql_.get(), MARIADB_CONNECTION_SERVER_STATUS, &status);
  return (status & SERVER_STATUS_NO_BACKSLASH_ESCAPES) == 0;
}

std::string Connection::Charset() {
  Handle();
  return charset_;
}

std::string Connection::QuoteText(std::string_view text, char quote, std::string_view table,
                                  std::string_view column) {
  MYSQL* mysql = Handle();
  // The connection's set is the columns' own set or utf8mb4, so a text fitted
  // to its column already holds only characters the connection carries; only
  // latin1 needs other bytes than UTF-8.
  std::string fitted = FitText(text, columns_.Of(table, column));
  if (charset_ == "latin1") fitted = EncodeText(fitted, charset_);
  text = fitted;
  std::string out(1, quote);
  if (BackslashEscapes()) {
    // Escapes both quote kinds, backslash, NUL, CR, LF and Ctrl-Z.
    std::string escaped(text.size() * 2 + 1, '\0');
    const unsigned long length =
        mysql_real_escape_string(mysql, escaped.data(), text.data(), text.size());
    out.append(escaped.data(), length);
  } else {
    // The server reads a backslash as itself: the only character that can end
    // the literal is its own quote, written twice.
    for (char c : text) {
      out += c;
      if (c == quote) out += c;
    }
  }
  out += quote;
  return out;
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
  if (mysql_rollback(mysql_.get()) != 0 && MeansConnectionLost(mysql_errno(mysql_.get()))) {
    mysql_.reset();
  }
}

bool Connection::TryLock(std::string_view name) {
  const Result result = Run("SELECT GET_LOCK(" + QuoteText(name, '\'') + ", 0)");
  if (!result) ThrowLastError();
  MYSQL_ROW row = mysql_fetch_row(result.get());
  return row != nullptr && row[0] != nullptr && std::string_view(row[0]) == "1";
}

void Connection::ReleaseLock(std::string_view name) noexcept {
  if (!mysql_) return;
  try {
    Execute("DO RELEASE_LOCK(" + QuoteText(name, '\'') + ")");
  } catch (const std::exception&) {
    // A connection that cannot release it has dropped, and the lock with it.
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
