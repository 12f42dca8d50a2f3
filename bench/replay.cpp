#include "replay.h"

#include <mysql.h>

#include <chrono>
#include <memory>
#include <stdexcept>

namespace bench {
namespace {

struct MysqlDeleter {
  void operator()(MYSQL* mysql) const { mysql_close(mysql); }
};
struct ResultDeleter {
  void operator()(MYSQL_RES* result) const { mysql_free_result(result); }
};
using MysqlPtr = std::unique_ptr<MYSQL, MysqlDeleter>;
using ResultPtr = std::unique_ptr<MYSQL_RES, ResultDeleter>;

MysqlPtr Connect(const ServerAddress& server) {
  MysqlPtr mysql(mysql_init(nullptr));
  if (!mysql) throw std::runtime_error("mysql_init failed");
  mysql_options(mysql.get(), MYSQL_SET_CHARSET_NAME, "utf8mb4");
  if (!mysql_real_connect(mysql.get(), "localhost", server.user.c_str(),
                          server.password.empty() ? nullptr : server.password.c_str(),
                          server.database.empty() ? nullptr : server.database.c_str(), 0,
                          server.socket.c_str(), 0)) {
    throw std::runtime_error(std::string("connect: ") + mysql_error(mysql.get()));
  }
  return mysql;
}

}  // namespace

std::vector<std::string> ReadLoggedStatements(const ServerAddress& server,
                                              unsigned long thread_id) {
  MysqlPtr mysql = Connect(server);
  // The CSV table keeps its rows in the order they were logged.
  const std::string sql =
      "SELECT argument FROM mysql.general_log WHERE command_type = 'Query' AND thread_id = " +
      std::to_string(thread_id);
  if (mysql_real_query(mysql.get(), sql.data(), sql.size()) != 0) {
    throw std::runtime_error(std::string("general log: ") + mysql_error(mysql.get()));
  }
  ResultPtr result(mysql_use_result(mysql.get()));
  if (!result) throw std::runtime_error(std::string("general log: ") + mysql_error(mysql.get()));
  std::vector<std::string> statements;
  while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
    const unsigned long* lengths = mysql_fetch_lengths(result.get());
    statements.emplace_back(row[0], lengths[0]);
  }
  return statements;
}

ReplayResult Replay(const ServerAddress& server, const std::vector<std::string>& statements) {
  ReplayResult r;
  const auto start = std::chrono::steady_clock::now();
  MysqlPtr mysql = Connect(server);
  for (const std::string& text : statements) {
    if (mysql_real_query(mysql.get(), text.data(), text.size()) != 0) {
      throw std::runtime_error(std::string(mysql_error(mysql.get())) + " in: " + text);
    }
    ResultPtr result(mysql_store_result(mysql.get()));
    if (result) {
      r.result_rows += static_cast<long>(mysql_num_rows(result.get()));
    } else if (mysql_field_count(mysql.get()) != 0) {
      throw std::runtime_error(std::string(mysql_error(mysql.get())) + " in: " + text);
    }
    ++r.statements;
  }
  mysql.reset();
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return r;
}

}  // namespace bench
