// The connection against real servers: lazy opening, failed opens, lost
// connections that come back by themselves, Disconnect, time-outs and
// transactions.
#include "erp/connection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <regex>
#include <chrono>
#include <string>
#include <thread>

#include "base/import_error.h"
#include "erp/lookup.h"
#include "erp/statement.h"
#include "support/private_server.h"
#include "support/test_database.h"
#include "support/test_helpers.h"
#include "support/test_sockets.h"
#include "test_env.h"

namespace erp {
namespace {

using test_support::ErrorOf;


bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

// Returns the server's id of the session that `statement`'s connection holds.
int32_t SessionId(Statement& statement) {
  return LookupCode(statement, "select connection_id() as codigo").value_or(0);
}

class ConnectionTest : public ::testing::Test {
 protected:
  ConnectionTest() : db_("erp_t_connection") {}
  ~ConnectionTest() override { db_.Execute("DROP DATABASE IF EXISTS erp_t_later"); }

  test_support::TestDatabase db_;
};

TEST_F(ConnectionTest, OpensAtFirstStatementOnly) {
  Connection conexao(db_.Settings());
  Statement qaux(conexao);
  qaux.SetSQL("select 1 as codigo");
  EXPECT_FALSE(conexao.Connected());
  qaux.Open();
  EXPECT_TRUE(conexao.Connected());
  // Auto-commit as the server gives it, utf8mb4, the configured database.
  EXPECT_EQ(db_.Value("select 1"), "1");
  EXPECT_EQ(LookupCode(qaux, "select @@autocommit as codigo").value_or(0), 1);
}

TEST_F(ConnectionTest, FailedOpenStaysClosedAndNextStatementTriesAgain) {
  db_.Execute("DROP DATABASE IF EXISTS erp_t_later");
  ConnectionSettings settings = db_.Settings();
  settings.database = "erp_t_later";
  Connection conexao(settings);
  Statement qaux(conexao);
  qaux.SetSQL("select 1 as codigo");
  EXPECT_EQ(ErrorOf([&] { qaux.Open(); }), "SQL Error: Unknown database 'erp_t_later'");
  EXPECT_FALSE(conexao.Connected());
  EXPECT_FALSE(qaux.Active());

  db_.Execute("CREATE DATABASE erp_t_later");
  qaux.Open();
  EXPECT_TRUE(conexao.Connected());
  EXPECT_EQ(qaux.FieldByName("codigo").AsInteger(), 1);
}

TEST_F(ConnectionTest, RefusedAccountIsSqlError) {
  ConnectionSettings settings = db_.Settings();
  settings.password = "wrong";
  Connection conexao(settings);
  Statement qaux(conexao);
  qaux.SetSQL("insert into bairro(nome, empresa)values('x',1)");
#ifdef _WIN32
  const std::string client_host = "127.0.0.1";  // over TCP: no socket on Windows
#else
  const std::string client_host = "localhost";  // over the socket
#endif
  EXPECT_EQ(ErrorOf([&] { qaux.ExecSQL(); }),
            "SQL Error: Access denied for user 'pedweb'@'" + client_host +
                "' (using password: YES)");
  EXPECT_FALSE(conexao.Connected());
  EXPECT_EQ(db_.Count("bairro"), 0);
}

// Returns a TCP port on 127.0.0.1 where nothing listens (one just released).
unsigned ClosedPort() {
  int fd = test_support::OpenTcpSocket();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  unsigned port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  test_support::CloseSocket(fd);
  return port;
}

// The client library's default socket, which CTest points at a path of its
// choosing (MYSQL_UNIX_PORT) so that no test depends on what listens at the
// machine's own default.
std::string DefaultSocket() {
  const char* path = std::getenv("MYSQL_UNIX_PORT");
  return path != nullptr ? path : "";
}

// Returns 1 when `statement`'s session reached the server over TCP, 0 over
// the socket.
int32_t OverTcp(Statement& statement) {
  return LookupCode(statement,
                    "select host like '127.0.0.1:%' as codigo from information_schema.processlist "
                    "where id = connection_id()")
      .value_or(0);
}

// A socket path as the client library's messages show it: at most its first
// 64 characters, so that the expected texts hold wherever the build lives.
std::string AsShown(const std::string& path) { return path.substr(0, 64); }

TEST_F(ConnectionTest, LocalhostWithoutSocketFallsBackToTcp) {
  SKIP_ON_WINDOWS("no socket files; LocalhostIsTcpAtThePort covers localhost there");
  const std::string default_socket = DefaultSocket();
  if (default_socket.empty() || default_socket == test_env::kDbSocket) {
    GTEST_SKIP() << "run with MYSQL_UNIX_PORT naming a socket where nothing listens";
  }
  const unsigned closed = ClosedPort();
  ASSERT_NE(closed, 0u);
  const std::string nobody = std::string(test_env::kServersDir) + "/nobody.sock";
  const struct Case {
    std::string host, socket;
    unsigned port;
    std::string outcome;  // "tcp", "socket" or the error
  } cases[] = {
      {"localhost", "", test_env::kDbPort, "tcp"},
      {"localhost", "", closed,
       "SQL Error: Can't connect to local server through socket '" + AsShown(default_socket) +
           "' (n); then over TCP to 127.0.0.1 port " + std::to_string(closed) +
           ": Can't connect to server on '127.0.0.1' (n)"},
      // An explicit socket, or another host, is the only way tried.
      {"localhost", test_env::kDbSocket, closed, "socket"},
      {"localhost", nobody, test_env::kDbPort,
       "SQL Error: Can't connect to local server through socket '" + AsShown(nobody) + "' (n)"},
      {"127.0.0.1", "", closed, "SQL Error: Can't connect to server on '127.0.0.1' (n)"},
  };
  for (const Case& c : cases) {
    const std::string row = c.host + " " + c.socket + " " + std::to_string(c.port);
    ConnectionSettings settings = db_.Settings();
    settings.host = c.host;
    settings.socket = c.socket;
    settings.port = c.port;
    Connection conexao(settings);
    Statement qaux(conexao);
    std::string outcome;
    const std::string error = ErrorOf([&] { outcome = OverTcp(qaux) == 1 ? "tcp" : "socket"; });
    // The system error numbers in the client's texts vary: "(n)" stands for each.
    if (error != "<no error>") {
      outcome = std::regex_replace(error, std::regex("\\(\\d+\\)"), "(n)");
    }
    EXPECT_EQ(outcome, c.outcome) << row;
    EXPECT_EQ(conexao.Connected(), c.outcome == "tcp" || c.outcome == "socket") << row;
  }
}

TEST_F(ConnectionTest, LocalhostWithoutSocketUsesTheDefaultSocketWhenItAnswers) {
  SKIP_ON_WINDOWS("no socket files");
  if (DefaultSocket() != test_env::kDbSocket) {
    GTEST_SKIP() << "run with MYSQL_UNIX_PORT naming the test server's socket";
  }
  ConnectionSettings settings = db_.Settings();
  settings.socket.clear();
  settings.port = ClosedPort();  // never needed
  Connection conexao(settings);
  Statement qaux(conexao);
  EXPECT_EQ(OverTcp(qaux), 0);
}

#ifdef _WIN32
// On Windows "localhost" is the server over TCP at the port, tried once: no
// socket first, and no second way.
TEST_F(ConnectionTest, LocalhostIsTcpAtThePort) {
  const unsigned closed = ClosedPort();
  ASSERT_NE(closed, 0u);
  const struct Case {
    unsigned port;
    std::string outcome;  // "tcp" or the error
  } cases[] = {
      {test_env::kDbPort, "tcp"},
      {closed, "SQL Error: Can't connect to server on 'localhost' (n)"},
  };
  for (const Case& c : cases) {
    ConnectionSettings settings = db_.Settings();
    settings.host = "localhost";
    settings.socket.clear();
    settings.port = c.port;
    Connection conexao(settings);
    Statement qaux(conexao);
    std::string outcome;
    const std::string error = ErrorOf([&] { outcome = OverTcp(qaux) == 1 ? "tcp" : "other"; });
    if (error != "<no error>") {
      outcome = std::regex_replace(error, std::regex("\\(\\d+\\)"), "(n)");
    }
    EXPECT_EQ(outcome, c.outcome) << c.port;
  }
}
#endif

TEST_F(ConnectionTest, DisconnectClosesStatementsAndNextStatementReopens) {
  Connection conexao(db_.Settings());
  conexao.Disconnect();  // closed: nothing happens
  EXPECT_FALSE(conexao.Connected());

  Statement qaux(conexao), qcliente(conexao);
  const int32_t first = SessionId(qaux);
  qcliente.SetSQL("select :x as codigo");
  qcliente.ParamByName("x").AsInteger(9);
  qcliente.Open();
  conexao.Disconnect();
  EXPECT_FALSE(conexao.Connected());
  EXPECT_FALSE(qaux.Active());
  EXPECT_FALSE(qcliente.Active());
  conexao.Disconnect();

  qcliente.Open();  // text and value kept
  EXPECT_EQ(qcliente.FieldByName("codigo").AsInteger(), 9);
  EXPECT_NE(SessionId(qaux), first);
}

TEST_F(ConnectionTest, KilledSessionFailsOnceThenReconnects) {
  Connection conexao(db_.Settings());
  Statement qaux(conexao);
  const int32_t session = SessionId(qaux);
  db_.Execute("KILL " + std::to_string(session));

  qaux.Close();
  qaux.SetSQL("insert into bairro(nome, empresa)values('x',1)");
  const std::string error = ErrorOf([&] { qaux.ExecSQL(); });
  EXPECT_TRUE(StartsWith(error, "SQL Error: ") && error.size() > 11) << error;
  EXPECT_FALSE(conexao.Connected()) << error;
  EXPECT_EQ(db_.Count("bairro"), 0);

  qaux.ExecSQL();
  EXPECT_EQ(db_.Count("bairro"), 1);
  EXPECT_NE(SessionId(qaux), session);
}

// A result read before the connection was lost is closed with it, also once
// another statement has opened a new connection: no old row is read as if
// it were current.
TEST_F(ConnectionTest, LostConnectionClosesTheResultsReadOnIt) {
  Connection conexao(db_.Settings());
  Statement qaux(conexao), qcliente(conexao);
  const int32_t session = SessionId(qaux);
  qcliente.SetSQL("select :x as codigo");
  qcliente.ParamByName("x").AsInteger(9);
  qcliente.Open();
  ASSERT_TRUE(qcliente.Active());
  db_.Execute("KILL " + std::to_string(session));

  qaux.Close();
  qaux.SetSQL("insert into bairro(nome, empresa)values('x',1)");
  const std::string error = ErrorOf([&] { qaux.ExecSQL(); });
  ASSERT_FALSE(conexao.Connected()) << error;
  EXPECT_FALSE(qcliente.Active()) << "link down";
  EXPECT_TRUE(qcliente.IsEmpty()) << "link down";
  EXPECT_EQ(ErrorOf([&] { qcliente.FieldByName("codigo"); }), "Campo codigo não encontrado")
      << "link down";

  qaux.ExecSQL();  // a new connection
  ASSERT_TRUE(conexao.Connected());
  EXPECT_FALSE(qcliente.Active()) << "new connection";
  EXPECT_TRUE(qcliente.IsEmpty()) << "new connection";
  EXPECT_EQ(ErrorOf([&] { qcliente.FieldByName("codigo"); }), "Campo codigo não encontrado")
      << "new connection";

  qcliente.Open();  // text and value kept
  EXPECT_TRUE(qcliente.Active());
  EXPECT_EQ(qcliente.FieldByName("codigo").AsInteger(), 9);
}

TEST_F(ConnectionTest, ReadTimeoutEndsAWaitingStatement) {
  ConnectionSettings settings = db_.Settings();
  settings.read_timeout_s = 1;
  Connection conexao(settings);
  Statement qaux(conexao);
  qaux.SetSQL("select sleep(5) as codigo");
  const std::string error = ErrorOf([&] { qaux.Open(); });
  EXPECT_TRUE(StartsWith(error, "SQL Error: ")) << error;
  EXPECT_FALSE(conexao.Connected()) << error;

  qaux.SetSQL("select 3 as codigo");
  qaux.Open();
  EXPECT_EQ(qaux.FieldByName("codigo").AsInteger(), 3);
}

// A TCP port on loopback whose connections are queued but never served: the
// client's connect succeeds and the server's greeting never comes. After
// `give_up` it closes, which resets the queued connections, so that a client
// without a time-out ends too (with another error).
class SilentListener {
 public:
  explicit SilentListener(std::chrono::seconds give_up) : fd_(test_support::OpenTcpSocket()) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(fd_, 8) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port_ = ntohs(address.sin_port);
    }
    closer_ = std::thread([this, give_up] {
      const auto end = std::chrono::steady_clock::now() + give_up;
      while (!stop_ && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      test_support::CloseSocket(fd_);
      closed_ = true;
    });
  }
  ~SilentListener() {
    stop_ = true;
    closer_.join();
  }
  unsigned port() const { return port_; }
  // True once the listener has given up and closed.
  bool closed() const { return closed_; }

 private:
  int fd_;
  unsigned port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> closed_{false};
  std::thread closer_;
};

TEST_F(ConnectionTest, ConnectTimeoutEndsAnUnansweredOpen) {
  SilentListener listener(std::chrono::seconds(30));
  ASSERT_NE(listener.port(), 0u);
  ConnectionSettings settings = db_.Settings();
  settings.host = "127.0.0.1";
  settings.socket.clear();
  settings.port = listener.port();
  settings.connect_timeout_s = 1;
  settings.read_timeout_s = 0;  // none: only the connect time-out can end the wait early
  settings.write_timeout_s = 0;
  Connection conexao(settings);
  Statement qaux(conexao);
  qaux.SetSQL("select 1 as codigo");
  const std::string error = ErrorOf([&] { qaux.Open(); });
  const std::string lost =
      "SQL Error: Lost connection to server at 'handshake: reading initial communication "
      "packet', system error: ";
#ifdef _WIN32
  // Winsock's number here is no time-out code; that the listener is still
  // open shows that the time-out ended the wait.
  EXPECT_TRUE(error.starts_with(lost)) << error;
  EXPECT_FALSE(listener.closed()) << error;
#else
  // 110 is ETIMEDOUT: the time-out ended it, not the listener closing.
  EXPECT_EQ(error, lost + "110");
#endif
  EXPECT_FALSE(conexao.Connected()) << error;
}

TEST_F(ConnectionTest, EndOfConnectionClosesTheSession) {
  int32_t session = 0;
  {
    Connection conexao(db_.Settings());
    Statement qaux(conexao);
    session = SessionId(qaux);
  }
  // The server drops the session when it reads the client's goodbye; give it
  // a moment (bounded) to do so.
  const std::string query =
      "select count(*) from information_schema.processlist where id = " + std::to_string(session);
  for (int wait = 0; wait < 200 && db_.Value(query) != "0"; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(db_.Value(query), "0") << "session " << session;
}

TEST_F(ConnectionTest, TransactionsCommitRollBackAndNeverCommitAfterALoss) {
  Connection conexao(db_.Settings());
  conexao.Rollback();  // closed: nothing happens
  Statement qaux(conexao);
  qaux.SetSQL("insert into bairro(nome, empresa)values(:nome,1)");

  conexao.StartTransaction();
  qaux.ParamByName("nome").AsString("rolled back");
  qaux.ExecSQL();
  conexao.Rollback();
  conexao.StartTransaction();
  qaux.ParamByName("nome").AsString("committed");
  qaux.ExecSQL();
  conexao.Commit();
  EXPECT_EQ(db_.Rows("select nome from bairro"), (std::vector<std::vector<std::string>>{{"committed"}}));

  Statement probe(conexao);
  const int32_t session = SessionId(probe);
  conexao.StartTransaction();
  qaux.ParamByName("nome").AsString("lost");
  qaux.ExecSQL();
  db_.Execute("KILL " + std::to_string(session));
  qaux.ParamByName("nome").AsString("failed");
  EXPECT_TRUE(StartsWith(ErrorOf([&] { qaux.ExecSQL(); }), "SQL Error: "));
  qaux.ParamByName("nome").AsString("after");
  qaux.ExecSQL();  // a new connection, in auto-commit
  EXPECT_EQ(ErrorOf([&] { conexao.Commit(); }),
            "SQL Error: Lost connection to server during transaction; nothing was committed");
  EXPECT_EQ(db_.Rows("select nome from bairro order by codigo"),
            (std::vector<std::vector<std::string>>{{"committed"}, {"after"}}));
}

TEST(ServerStoppedTest, StatementsFailWhileDownAndReconnectWhenBack) {
  SKIP_ON_WINDOWS("stops and starts a server of its own with a Linux shell script");
  test_support::PrivateServer server(10);
  ASSERT_NO_THROW(server.Start());
  Connection conexao(server.Settings());
  Statement qaux(conexao), count(conexao);
  count.SetSQL("select count(*) as codigo from bairro");
  qaux.SetSQL("delete from bairro");
  qaux.ExecSQL();
  qaux.SetSQL("insert into bairro(nome, empresa)values('x',1)");

  ASSERT_NO_THROW(server.Stop());
  const std::string lost = ErrorOf([&] { qaux.ExecSQL(); });
  EXPECT_TRUE(StartsWith(lost, "SQL Error: ") && lost.size() > 11) << lost;
  EXPECT_FALSE(conexao.Connected()) << lost;
  const std::string down = ErrorOf([&] { qaux.ExecSQL(); });
  EXPECT_TRUE(StartsWith(down, "SQL Error: Can't connect")) << down;
  EXPECT_FALSE(conexao.Connected()) << down;

  ASSERT_NO_THROW(server.Start());
  count.Open();
  EXPECT_EQ(count.FieldByName("codigo").AsInteger(), 0) << "written while down";
  qaux.ExecSQL();
  count.Close();
  count.Open();
  EXPECT_EQ(count.FieldByName("codigo").AsInteger(), 1);
}

}  // namespace
}  // namespace erp
