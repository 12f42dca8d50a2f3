// A root client of a MariaDB test server, for the tests and the benchmark
// tools: runs SQL over the server's socket and reads rows back as texts. The
// one place where test code opens a connection of its own with the client
// library (the importer's connections are the core library's).
#ifndef IMPORTER_TESTS_SUPPORT_SQL_CLIENT_H_
#define IMPORTER_TESTS_SUPPORT_SQL_CLIENT_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct st_mysql MYSQL;

namespace test_support {

class SqlClient {
 public:
  // Connects over `socket` as `user` (root by default, which needs no
  // password over the socket) with the character set utf8mb4 (set by SET
  // NAMES too, for a server that ignores the client's set in its greeting),
  // selecting `database` unless it is empty. Over TCP to 127.0.0.1 at
  // `tcp_port` (0: the shared test server's) where `socket` is empty, and
  // always on Windows, which has no socket files.
  // Several statements may be sent in one text. Throws std::runtime_error
  // with the client's text when it cannot connect. The connection is closed
  // when the client is destroyed.
  explicit SqlClient(const std::string& socket, const std::string& database = "",
                     const std::string& user = "root", const std::string& password = "",
                     unsigned tcp_port = 0);
  ~SqlClient();
  SqlClient(const SqlClient&) = delete;
  SqlClient& operator=(const SqlClient&) = delete;

  // Runs `sql` (one statement, or several separated by semicolons) and
  // fetches every result whole. Returns the number of rows of the result
  // sets it yielded (0 when none). Throws std::runtime_error("<server text>
  // in: <sql>") when any of the statements fails.
  uint64_t Execute(std::string_view sql);

  // Returns every row of `sql`'s result; NULL is std::nullopt. Throws as
  // Execute, and when `sql` yields no result set.
  std::vector<std::vector<std::optional<std::string>>> Query(std::string_view sql);

  // Returns the rows of `sql` as texts, NULL written as "NULL": handy in
  // EXPECT_EQ. Throws as Query.
  std::vector<std::vector<std::string>> Rows(std::string_view sql);

  // Returns the first column of the first row of `sql`; std::nullopt when it
  // is NULL or there is no row. Throws as Query.
  std::optional<std::string> Value(std::string_view sql);

  // Returns the number of rows of `table`, optionally only those matching
  // the SQL condition `where`. Throws as Query.
  int64_t Count(std::string_view table, std::string_view where = {});

  // Waits, ten seconds at most, until the session `id` is gone from the
  // server's process list: a session killed or closed by its client goes on
  // for a moment, holding its named locks and its transaction, until the
  // server has ended it. Returns true once it is gone. Throws as Query.
  bool WaitUntilSessionGone(uint64_t id);

  // Drops any database named `name`, creates it (utf8mb4), selects it and
  // loads the ERP schema of the test fixtures into it. Throws as Execute,
  // and std::runtime_error when the schema cannot be read.
  void CreateErpDatabase(const std::string& name);

 private:
  struct MysqlDeleter {
    void operator()(MYSQL* mysql) const;
  };
  [[noreturn]] void Fail(std::string_view sql);

  std::unique_ptr<MYSQL, MysqlDeleter> mysql_;
};

// Returns, for every order in the ERP database that `client` has selected,
// its feed code and its numbers of items and instalments, ordered by feed
// code: what the checks that every order was written whole compare.
std::vector<std::vector<std::string>> OrdersWithTheirRows(SqlClient& client);

}  // namespace test_support

#endif  // IMPORTER_TESTS_SUPPORT_SQL_CLIENT_H_
