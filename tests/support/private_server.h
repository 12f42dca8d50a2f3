// A MariaDB server of one test's own, under the build's test-server folder,
// on its own port and socket, so that the test can stop and start it. Made
// with tests/support/mariadb-instance; stopped when destroyed.
#ifndef IMPORTER_TESTS_SUPPORT_PRIVATE_SERVER_H_
#define IMPORTER_TESTS_SUPPORT_PRIVATE_SERVER_H_

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "erp/connection.h"
#include "test_env.h"

namespace test_support {

class PrivateServer {
 public:
  // A server on the shared test server's port plus `port_offset` (so that
  // builds side by side do not meet), with its data in its own folder.
  explicit PrivateServer(unsigned port_offset)
      : port_(test_env::kDbPort + port_offset),
        dir_(std::string(test_env::kServersDir) + "/private-mariadb-" + std::to_string(port_)),
        socket_("/tmp/importer-test-" + std::to_string(port_) + ".sock") {}
  ~PrivateServer() {
    try {
      Stop();
    } catch (const std::exception&) {
      // Already down.
    }
  }
  PrivateServer(const PrivateServer&) = delete;
  PrivateServer& operator=(const PrivateServer&) = delete;

  // Start makes the server and its ERP account the first time; each throws
  // std::runtime_error naming the command when the script fails.
  void Start() { Run("start"); }
  void Stop() { Run("stop"); }

  unsigned port() const { return port_; }
  const std::string& socket() const { return socket_; }

  // Returns settings for the account pedweb on `database` of this server,
  // with time-outs short enough for tests.
  erp::ConnectionSettings Settings(const std::string& database = "erp") const {
    erp::ConnectionSettings settings;
    settings.host = "localhost";
    settings.port = port_;
    settings.socket = socket_;
    settings.database = database;
    settings.connect_timeout_s = 10;
    settings.read_timeout_s = 60;
    settings.write_timeout_s = 60;
    return settings;
  }

 private:
  void Run(const std::string& action) {
    const std::string command = std::string("'") + test_env::kMariadbInstanceScript + "' " +
                                action + " '" + dir_ + "' " + std::to_string(port_) + " '" +
                                socket_ + "' >/dev/null";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
  }

  unsigned port_;
  std::string dir_, socket_;
};

}  // namespace test_support

#endif  // IMPORTER_TESTS_SUPPORT_PRIVATE_SERVER_H_
