/*
 * Wraps one MariaDB client connection for test set-up and checks. The constructor picks a socket
 * or TCP and throws if it cannot connect. `Execute` and `Query` send text through
 * `mysql_real_query`, and `Rows`, `Value` and `Count` build on `Query`, turning values into
 * strings. Every failure goes through `Fail`, which throws with the server's text and the SQL.
 * `mysql_` owns the handle and closes it through its deleter, while `ResultPtr` frees each result
 * set as it goes out of scope.
 */
#include "support/sql_client.h"

#include <mysql.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "test_env.h"

namespace test_support {

namespace {

// Reads the whole file through its stream buffer; throws when the file cannot be opened.
std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(std::string("cannot read ") + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct ResultDeleter {
  void operator()(MYSQL_RES* result) const { mysql_free_result(result); }
};
using ResultPtr = std::unique_ptr<MYSQL_RES, ResultDeleter>;

// True when a client given `socket` connects over TCP: always on Windows,
// which has no socket files; elsewhere when no socket is given.
bool OverTcp(const std::string& socket) {
#ifdef _WIN32
  (void)socket;
  return true;
#else
  return socket.empty();
#endif
}

}  // namespace

void SqlClient::MysqlDeleter::operator()(MYSQL* mysql) const { mysql_close(mysql); }

SqlClient::SqlClient(const std::string& socket, const std::string& database,
                     const std::string& user, const std::string& password, unsigned tcp_port)
    : mysql_(mysql_init(nullptr)) {
  if (!mysql_) throw std::runtime_error("mysql_init failed");
  // Asked for before connecting, with connects given up on after 30 seconds.
  mysql_options(mysql_.get(), MYSQL_SET_CHARSET_NAME, "utf8mb4");
  unsigned timeout = 30;
  mysql_options(mysql_.get(), MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  std::string way;
  bool connected = false;
  if (OverTcp(socket)) {
    // The test server's accounts over TCP: root with the password the server
    // gives it for that (tests/support/mariadb-instance).
    const std::string tcp_password =
        password.empty() && user == "root" ? test_env::kDbRootTcpPassword : password;
    const unsigned port = tcp_port != 0 ? tcp_port : test_env::kDbPort;
    way = "TCP port " + std::to_string(port);
    // `CLIENT_MULTI_STATEMENTS` lets one text hold several statements. `Execute` walks their
    // results, and the schema load depends on this.
    connected = mysql_real_connect(mysql_.get(), "127.0.0.1", user.c_str(), tcp_password.c_str(),
                                   database.empty() ? nullptr : database.c_str(), port, nullptr,
                                   CLIENT_MULTI_STATEMENTS) != nullptr;
  } else {
    way = socket;
    // An empty password is passed as null, meaning no password.
    connected = mysql_real_connect(mysql_.get(), "localhost", user.c_str(),
                                   password.empty() ? nullptr : password.c_str(),
                                   database.empty() ? nullptr : database.c_str(), 0,
                                   socket.c_str(), CLIENT_MULTI_STATEMENTS) != nullptr;
  }
  if (!connected) {
    throw std::runtime_error("cannot connect as " + user + " over " + way + ": " +
                             mysql_error(mysql_.get()));
  }
  // Set again after connecting, so both ends agree even if the option was not honoured in the
  // greeting.
  if (mysql_set_character_set(mysql_.get(), "utf8mb4") != 0) {
    throw std::runtime_error(std::string("SET NAMES utf8mb4: ") + mysql_error(mysql_.get()));
  }
}

SqlClient::~SqlClient() = default;

void SqlClient::Fail(std::string_view sql) {
  throw std::runtime_error(std::string(mysql_error(mysql_.get())) + " in: " + std::string(sql));
}

uint64_t SqlClient::Execute(std::string_view sql) {
  if (mysql_real_query(mysql_.get(), sql.data(), sql.size()) != 0) Fail(sql);
  // Walk every result so that a failure in any of the statements is seen.
  uint64_t rows = 0;
  for (;;) {
    // A null result with field count 0 is a statement without rows, such as an INSERT, while a
    // nonzero count means fetching failed. For example, "INSERT ...; SELECT 1" returns 0 + 1 = 1.
    ResultPtr result(mysql_store_result(mysql_.get()));
    if (result) {
      rows += mysql_num_rows(result.get());
    } else if (mysql_field_count(mysql_.get()) != 0) {
      Fail(sql);
    }
    // `mysql_next_result` gives 0 when there is another result, -1 when there are none, and above
    // 0 when a later statement failed.
    const int next = mysql_next_result(mysql_.get());
    if (next > 0) Fail(sql);
    if (next < 0) return rows;
  }
}

std::vector<std::vector<std::optional<std::string>>> SqlClient::Query(std::string_view sql) {
  if (mysql_real_query(mysql_.get(), sql.data(), sql.size()) != 0) Fail(sql);
  ResultPtr result(mysql_store_result(mysql_.get()));
  if (!result) {
    if (mysql_field_count(mysql_.get()) != 0) Fail(sql);
    throw std::runtime_error("no result set from: " + std::string(sql));
  }
  const unsigned columns = mysql_num_fields(result.get());
  std::vector<std::vector<std::optional<std::string>>> rows;
  // Values are copied by their fetched lengths, so embedded zero bytes are kept.
  while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
    const unsigned long* lengths = mysql_fetch_lengths(result.get());
    auto& out = rows.emplace_back();
    for (unsigned i = 0; i < columns; ++i) {
      if (row[i] == nullptr) {
        out.emplace_back(std::nullopt);
      } else {
        out.emplace_back(std::string(row[i], lengths[i]));
      }
    }
  }
  return rows;
}

std::vector<std::vector<std::string>> SqlClient::Rows(std::string_view sql) {
  std::vector<std::vector<std::string>> rows;
  for (const auto& row : Query(sql)) {
    auto& out = rows.emplace_back();
    // A NULL and the text "NULL" come out the same here.
    for (const auto& value : row) out.push_back(value.value_or("NULL"));
  }
  return rows;
}

std::optional<std::string> SqlClient::Value(std::string_view sql) {
  const auto rows = Query(sql);
  if (rows.empty() || rows[0].empty()) return std::nullopt;
  return rows[0][0];
}

int64_t SqlClient::Count(std::string_view table, std::string_view where) {
  std::string sql = "SELECT COUNT(*) FROM `" + std::string(table) + "`";
  if (!where.empty()) sql += " WHERE " + std::string(where);
  // The table name is back-quoted, and `where` is appended as given. COUNT(*) always yields a row,
  // so `value_or` only covers a NULL.
  return std::stoll(Value(sql).value_or("0"));
}

bool SqlClient::WaitUntilSessionGone(uint64_t id) {
  const std::string query =
      "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + std::to_string(id);
  // 200 polls 50 ms apart, about ten seconds, then one last check.
  for (int wait = 0; wait < 200; ++wait) {
    if (Value(query) == "0") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return Value(query) == "0";
}

void SqlClient::CreateErpDatabase(const std::string& name) {
  Execute("DROP DATABASE IF EXISTS `" + name + "`");
  Execute("CREATE DATABASE `" + name + "` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci");
  // Selecting the new database makes the schema's unqualified statements land in it.
  if (mysql_select_db(mysql_.get(), name.c_str()) != 0) Fail("USE " + name);
  Execute(ReadFile(test_env::kSchemaFile));
}

std::vector<std::vector<std::string>> OrdersWithTheirRows(SqlClient& client) {
  // Correlated subqueries count each order's items and instalments; "order by 1" sorts by
  // `id_integracao`.
  return client.Rows(
      "select p.id_integracao, (select count(*) from items_pedido i where i.pedido = "
      "p.codigo), (select count(*) from parcelas_pedido x where x.pedido = p.codigo) "
      "from pedido p order by 1");
}

}  // namespace test_support
