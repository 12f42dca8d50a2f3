/*
 * Makes a throwaway ERP database on the test server as root, drops it on destruction, and gives
 * the pedweb account's settings for it; the root connection is opened before the name is checked.
 */
#include "support/test_database.h"

#include <stdexcept>

#include "test_env.h"

namespace test_support {

std::string TestDatabase::CheckedName(std::string name) {
  // A backtick is refused because the name is spliced between backticks in the destructor's DROP
  // statement.
  if (name.rfind("erp", 0) != 0 || name.find('`') != std::string::npos) {
    throw std::runtime_error("test database name must begin with erp: " + name);
  }
  return name;
}

// SqlClient gets `port` as passed, even 0; only `port_`, used by Settings(), falls back to the
// shared server's port.
TestDatabase::TestDatabase(std::string name, std::string socket, unsigned port)
    : SqlClient(socket, "", "root", "", port),
      name_(CheckedName(std::move(name))),
      socket_(std::move(socket)),
      port_(port != 0 ? port : test_env::kDbPort) {
  CreateErpDatabase(name_);
}

TestDatabase::~TestDatabase() {
  try {
    Execute("DROP DATABASE IF EXISTS `" + name_ + "`");
  } catch (const std::exception&) {
    // The server is gone; nothing to drop.
  }
}

erp::ConnectionSettings TestDatabase::Settings() const {
  erp::ConnectionSettings settings;
  settings.host = "localhost";
  settings.port = port_;
  settings.socket = socket_;
  settings.database = name_;
  settings.user = "pedweb";
  settings.password = "318265";
  settings.connect_timeout_s = 10;
  settings.read_timeout_s = 60;
  settings.write_timeout_s = 60;
  return settings;
}

}  // namespace test_support
