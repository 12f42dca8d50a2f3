// A fresh ERP database on the shared MariaDB test server, for the tests of
// every layer: made from the ERP schema when constructed, dropped when
// destroyed, with root access (SqlClient) for setting up rows and reading
// them back.
#ifndef IMPORTER_TESTS_SUPPORT_TEST_DATABASE_H_
#define IMPORTER_TESTS_SUPPORT_TEST_DATABASE_H_

#include <string>

#include "erp/connection.h"
#include "support/sql_client.h"
#include "test_env.h"

namespace test_support {

class TestDatabase : public SqlClient {
 public:
  // Connects as root over `socket` (by default the shared test server's),
  // drops any database named `name`, creates it (utf8mb4) and loads the ERP
  // schema into it. `name` must begin with "erp" (the account pedweb has
  // rights on erp* only) and must not be used by another test executable
  // running at the same time. `port` is the server's TCP port (0: the shared
  // test server's), the way to it on Windows. Throws std::runtime_error with
  // the server's text when any step fails.
  explicit TestDatabase(std::string name, std::string socket = test_env::kDbSocket,
                        unsigned port = 0);
  // Drops the database; never throws.
  ~TestDatabase();

  const std::string& name() const { return name_; }

  // Returns settings for the account pedweb on this database over the
  // server's socket (over TCP at its port on Windows), with time-outs short
  // enough for tests.
  erp::ConnectionSettings Settings() const;

 private:
  static std::string CheckedName(std::string name);

  std::string name_;
  std::string socket_;
  unsigned port_;
};

}  // namespace test_support

#endif  // IMPORTER_TESTS_SUPPORT_TEST_DATABASE_H_
