// A fresh ERP database on the shared MariaDB test server, for the tests of
// every layer: made from the ERP schema when constructed, dropped when
// destroyed, with root access for setting up rows and reading them back.
#ifndef IMPORTER_TESTS_SUPPORT_TEST_DATABASE_H_
#define IMPORTER_TESTS_SUPPORT_TEST_DATABASE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "erp/connection.h"
#include "test_env.h"

typedef struct st_mysql MYSQL;

namespace test_support {

class TestDatabase {
 public:
  // Connects as root over `socket` (by default the shared test server's),
  // drops any database named `name`, creates it (utf8mb4) and loads the ERP
  // schema into it. `name` must begin with "erp" (the account pedweb has
  // rights on erp* only) and must not be used by another test executable
  // running at the same time. Throws std::runtime_error with the server's
  // text when any step fails.
  explicit TestDatabase(std::string name, std::string socket = test_env::kDbSocket);
  // Drops the database; never throws.
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  const std::string& name() const { return name_; }

  // Returns settings for the account pedweb on this database over the
  // server's socket, with time-outs short enough for tests.
  erp::ConnectionSettings Settings() const;

  // Runs `sql` (one statement) as root on this database, discarding any
  // result. Throws std::runtime_error("<server text> in: <sql>").
  void Execute(std::string_view sql);

  // Returns every row of `sql`'s result, run as root; NULL is std::nullopt.
  // Throws as Execute, and when `sql` yields no result set.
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

 private:
  struct MysqlDeleter {
    void operator()(MYSQL* mysql) const;
  };
  [[noreturn]] void Fail(std::string_view sql);

  std::string name_;
  std::string socket_;
  std::unique_ptr<MYSQL, MysqlDeleter> root_;
};

}  // namespace test_support

#endif  // IMPORTER_TESTS_SUPPORT_TEST_DATABASE_H_
