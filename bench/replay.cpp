/*
 * Reads back the statements one connection left in mysql.general_log and sends them again over a
 * new client connection, timing the replay. Both public functions open their own connection
 * through Connect, so reading the log and replaying never share a session.
 */
#include "replay.h"

#include <chrono>
#include <stdexcept>

#include "support/sql_client.h"

namespace bench {
namespace {

test_support::SqlClient Connect(const ServerAddress& server) {
  return test_support::SqlClient(server.socket, server.database, server.user, server.password,
                                 server.port);
}

}  // namespace

std::vector<std::string> ReadLoggedStatements(const ServerAddress& server,
                                              unsigned long thread_id) {
  // The CSV table keeps its rows in the order they were logged.
  std::vector<std::string> statements;
  for (auto& row : Connect(server).Query(
           "SELECT argument FROM mysql.general_log WHERE command_type = 'Query' AND "
           "thread_id = " + std::to_string(thread_id))) {
    statements.push_back(row[0].value_or(""));
  }
  return statements;
}

ReplayResult Replay(const ServerAddress& server, const std::vector<std::string>& statements) {
  ReplayResult r;
  const auto start = std::chrono::steady_clock::now();
  {
    test_support::SqlClient client = Connect(server);
    for (const std::string& text : statements) {
      r.result_rows += static_cast<long>(client.Execute(text));
      ++r.statements;
    }
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return r;
}

}  // namespace bench
