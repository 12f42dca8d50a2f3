// Two importers on one ERP database, in one process: each with its own
// components and its own connection, the second started at a yield of the
// first. Whoever holds the database's import lock imports; the other fails
// through its error path with the lock message; every order is written once.
#include <string>
#include <vector>

#include "import/import_fixture.h"
#include "test_env.h"

namespace {

const std::string kLockMessage =
    std::string(kErrorPrefix) + "Outra importação de pedidos está em andamento "
    "neste banco de dados. Uma nova tentativa será feita em seguida";

// A second importer: the window's components, built anew, on the same feed
// server and database as the fixture's.
struct SecondImporter {
  SecondImporter(unsigned short feed_port, const erp::ConnectionSettings& settings)
      : rig(shell, FeedSettings(feed_port), settings) {}

  RecordingShell shell;
  test_support::ImportRig rig;
};

class TwoImportersTest : public ImportFixture {
 protected:
  TwoImportersTest() : ImportFixture("erp_reliability") {}

  // Serves, to every fetch, six orders of three customers, each with two
  // items and two instalments.
  void ServeSixOrders() {
    std::vector<std::string> orders;
    for (int i = 1; i <= 6; ++i) {
      orders.push_back(OrderXml(
          std::to_string(700 + i),
          ClienteXml("cpf-" + std::to_string(i % 3), "", "Cliente " + std::to_string(i % 3),
                     "Cidade " + std::to_string(i % 2)) +
              "<Itens>" + ItemXml(1, 10 + i) + ItemXml(2, 20 + i) + "</Itens><Parcelas>" +
              ParcelaXml(1, "75.25", "2026-12-01") + ParcelaXml(2, "75.25", "2027-01-01") +
              "</Parcelas>"));
    }
    const std::string feed = Feed(orders);
    server.SetResponder([feed](const std::string&) {
      return test_support::ScriptedResponse::Ok(feed, "Content-Type: text/xml\r\n");
    });
  }

  // Checks that each of the six orders is in the ERP once, with all of its
  // rows, and only the customers, cities and neighbourhoods they need.
  void ExpectEveryOrderOnce(const std::string& trace) {
    using Rows = std::vector<std::vector<std::string>>;
    EXPECT_EQ(test_support::OrdersWithTheirRows(db),
              (Rows{{"701", "2", "2"}, {"702", "2", "2"}, {"703", "2", "2"},
                    {"704", "2", "2"}, {"705", "2", "2"}, {"706", "2", "2"}}))
        << trace;
    EXPECT_EQ(db.Count("items_pedido"), 12) << trace;
    EXPECT_EQ(db.Count("parcelas_pedido"), 12) << trace;
    EXPECT_EQ(db.Count("cliente"), 3) << trace;
    EXPECT_EQ(db.Count("cidade"), 2) << trace;
    EXPECT_EQ(db.Count("bairro"), 1) << trace;
  }
};

TEST_F(TwoImportersTest, SecondStartedAtAYieldOfTheFirst) {
  // Yields of the first run: 1 before its first order (it holds no lock yet),
  // 2 and 3 between the first order's items (its transaction open), 4 before
  // the second order, 18 between the last order's items.
  struct Case {
    int yield;
    bool second_imports;  // the lock is free at that yield
  } cases[] = {{1, true}, {2, false}, {3, false}, {4, false}, {18, false}};
  ServeSixOrders();
  for (const Case& c : cases) {
    const std::string trace = "second started at yield " + std::to_string(c.yield);
    for (const char* table :
         {"pedido", "items_pedido", "parcelas_pedido", "cliente", "cidade", "bairro"}) {
      db.Execute(std::string("delete from ") + table);
    }
    shell = RecordingShell();
    SecondImporter second(server.port(), db.Settings());
    bool second_ran = false;
    shell.on_yield = [&] {
      if (shell.yields != c.yield) return;
      second_ran = second.rig.run.Execute();
    };

    ASSERT_TRUE(RunImport()) << trace;
    ASSERT_TRUE(second_ran) << trace;
    EXPECT_TRUE(shell.messages.empty()) << trace << ": " << shell.messages[0];
    EXPECT_EQ(shell.end_requests, 1) << trace;
    if (c.second_imports) {
      EXPECT_TRUE(second.shell.messages.empty()) << trace;
      EXPECT_EQ(second.shell.end_requests, 1) << trace;
    } else {
      EXPECT_EQ(second.shell.messages, std::vector<std::string>{kLockMessage}) << trace;
      EXPECT_EQ(second.shell.end_requests, 0) << trace;
      EXPECT_FALSE(second.rig.conexao.Connected()) << trace;
    }
    ExpectEveryOrderOnce(trace);

    // The loser's next tick finds everything imported and ends.
    second.shell.messages.clear();
    ASSERT_TRUE(second.rig.run.Execute()) << trace;
    EXPECT_TRUE(second.shell.messages.empty()) << trace << ": " << second.shell.messages[0];
    EXPECT_GE(second.shell.end_requests, 1) << trace;
    ExpectEveryOrderOnce(trace);
  }
}

TEST_F(TwoImportersTest, LockOfAnImporterWhoseConnectionDroppedIsFree) {
  // An importer that vanishes mid-order (its connection cut by the server)
  // leaves neither its lock nor half an order behind.
  ServeSixOrders();
  SecondImporter second(server.port(), db.Settings());
  shell.on_yield = [&] {
    if (shell.yields != 6) return;  // between the second order's items
    const auto id = db.Value(
        "select id from information_schema.processlist where user = '" + db.name() + "'");
    ASSERT_TRUE(id.has_value());
    db.Execute("kill connection " + *id);
    // KILL returns before the killed session has ended and freed its lock.
    ASSERT_TRUE(db.WaitUntilSessionGone(std::stoull(*id))) << "session " << *id;
    EXPECT_TRUE(second.rig.run.Execute());
  };
  ASSERT_TRUE(RunImport());
  EXPECT_TRUE(second.shell.messages.empty()) << second.shell.messages[0];
  EXPECT_EQ(second.shell.end_requests, 1) << "the second importer got the lock and imported";
  ASSERT_EQ(shell.messages.size(), 1u) << "the first one's next statement fails";
  EXPECT_EQ(shell.messages[0].rfind(kErrorPrefix, 0), 0u)
      << shell.messages[0];
  ExpectEveryOrderOnce("connection killed at yield 6");
}

}  // namespace
