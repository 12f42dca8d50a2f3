// The ERP's MariaDB server stopped in the middle of an import run and started
// again: the run fails through its error path with nothing half-written, a
// run while the server is down fails the same way, and a later run completes
// with every order once. The server is a private one of this test, started
// and stopped with tests/support/mariadb-instance.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "import/import_fixture.h"
#include "support/private_server.h"
#include "support/sql_client.h"
#include "test_env.h"

namespace {

const char kDatabase[] = "erp_restart";

// Starts the private server with a fresh database when constructed and stops
// it when destroyed, whatever the test's assertions did; in between, the
// window's components on that database.
class ServerStopTest : public ::testing::Test {
 protected:
  ServerStopTest() {
    mariadb.Start();
    test_support::SqlClient(mariadb.socket()).CreateErpDatabase(kDatabase);
  }
  ~ServerStopTest() override {
    rig.conexao.Disconnect();
    try {
      mariadb.Stop();
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }

  // Five orders of new customers, each with three items and two instalments.
  static std::string FiveOrders() {
    std::vector<std::string> orders;
    for (int i = 1; i <= 5; ++i) {
      orders.push_back(OrderXml(std::to_string(300 + i),
                                ClienteXml("cpf-" + std::to_string(i), "", "Cliente",
                                           "Cidade " + std::to_string(i)) +
                                    "<Itens>" + ItemXml(1, 10) + ItemXml(2, 20) + ItemXml(3, 30) +
                                    "</Itens><Parcelas>" + ParcelaXml(1, "75.25", "2026-12-01") +
                                    ParcelaXml(2, "75.25", "2027-01-01") + "</Parcelas>"));
    }
    return Feed(orders);
  }

  // Returns, per order in the ERP, its feed code and its numbers of items and
  // instalments.
  std::vector<std::vector<std::string>> Orders() {
    test_support::SqlClient client(mariadb.socket(), kDatabase);
    return test_support::OrdersWithTheirRows(client);
  }
  std::string CountOf(const std::string& table) {
    return test_support::SqlClient(mariadb.socket(), kDatabase)
        .Rows("select count(*) from " + table)[0][0];
  }

  void ServeFeed(const std::string& xml) {
    server.Enqueue(test_support::ScriptedResponse::Ok(xml, "Content-Type: text/xml\r\n"));
  }

  test_support::PrivateServer mariadb{1};
  test_support::HttpsTestServer server{test_support::TlsFile("server.pem"),
                                       test_support::TlsFile("server.key")};
  RecordingShell shell;
  test_support::ImportRig rig{shell, FeedSettings(server.port()), mariadb.Settings(kDatabase)};
};

using Rows = std::vector<std::vector<std::string>>;

TEST_F(ServerStopTest, StoppedMidRunAndStartedAgain) {
  // Yields of the run: each order element, then each of its three items.
  // Yield 9 comes before the third order; yield 11 between its items, with
  // its customer and order row written in the open transaction.
  struct Case {
    int stop_at_yield;
    const char* where;
  } cases[] = {{9, "before the third order"}, {11, "between the third order's items"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    test_support::SqlClient(mariadb.socket(), kDatabase)
        .Execute("delete from pedido; delete from items_pedido; delete from parcelas_pedido; "
                 "delete from cliente; delete from cidade; delete from bairro");
    shell = RecordingShell();
    shell.on_yield = [&] {
      if (shell.yields == c.stop_at_yield) mariadb.Stop();
    };
    ServeFeed(FiveOrders());
    ASSERT_TRUE(rig.run.Execute()) << c.where;
    shell.on_yield = nullptr;
    ASSERT_EQ(shell.messages.size(), 1u) << c.where;
    EXPECT_EQ(shell.messages[0].rfind(std::string(kErrorPrefix) + "SQL Error: ", 0), 0u)
        << c.where << " gave " << shell.messages[0];
    EXPECT_EQ(shell.end_requests, 0) << c.where;
    EXPECT_FALSE(rig.conexao.Connected()) << c.where;
    EXPECT_EQ(shell.yields, c.stop_at_yield) << c.where << ": the walk went on";

    // While the server is down, a run fails the same way, at once.
    ServeFeed(FiveOrders());
    ASSERT_TRUE(rig.run.Execute()) << c.where;
    ASSERT_EQ(shell.messages.size(), 2u) << c.where;
    EXPECT_EQ(shell.messages[1].rfind(std::string(kErrorPrefix) + "SQL Error: ", 0), 0u)
        << c.where << " gave " << shell.messages[1];
    EXPECT_EQ(shell.end_requests, 0) << c.where;

    mariadb.Start();
    EXPECT_EQ(Orders(), (Rows{{"301", "3", "2"}, {"302", "3", "2"}})) << c.where;
    EXPECT_EQ(CountOf("cliente"), "2") << c.where << ": the third customer was rolled back";
    EXPECT_EQ(CountOf("cidade"), "2") << c.where;
    EXPECT_EQ(CountOf("items_pedido"), "6") << c.where;

    ServeFeed(FiveOrders());
    ASSERT_TRUE(rig.run.Execute()) << c.where;
    EXPECT_EQ(shell.messages.size(), 2u) << c.where << ": " << shell.messages.back();
    EXPECT_EQ(shell.end_requests, 1) << c.where;
    EXPECT_EQ(Orders(), (Rows{{"301", "3", "2"},
                              {"302", "3", "2"},
                              {"303", "3", "2"},
                              {"304", "3", "2"},
                              {"305", "3", "2"}}))
        << c.where;
    EXPECT_EQ(CountOf("cliente"), "5") << c.where;
    EXPECT_EQ(CountOf("cidade"), "5") << c.where;
    EXPECT_EQ(CountOf("bairro"), "1") << c.where;
    EXPECT_EQ(CountOf("items_pedido"), "15") << c.where;
    EXPECT_EQ(CountOf("parcelas_pedido"), "10") << c.where;
  }
}

}  // namespace
