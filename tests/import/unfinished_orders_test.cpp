// Orders on ERP tables that cannot roll back (MyISAM, Aria, or a mix with
// InnoDB): an order that fails part of the way, or whose connection is cut,
// is never left for later runs to pass over half-written, the removal touches
// no row the importer did not leave unfinished, and tables that roll back get
// the very statements they always got.
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "erp/catalogue.h"
#include "import/import_fixture.h"
#include "support/sql_client.h"

namespace {

using Lines = std::vector<std::string>;
using Rows = std::vector<std::vector<std::string>>;

constexpr const char* kTables[] = {"cidade", "bairro", "cliente",
                                   "pedido", "items_pedido", "parcelas_pedido"};

// The engine of each of kTables, in that order.
struct Layout {
  const char* name;
  const char* engines[6];
};

const Layout kAllMyIsam = {"all MyISAM",
                           {"MyISAM", "MyISAM", "MyISAM", "MyISAM", "MyISAM", "MyISAM"}};
const Layout kOrderRowMyIsam = {"pedido MyISAM, the rest InnoDB",
                                {"InnoDB", "InnoDB", "InnoDB", "MyISAM", "InnoDB", "InnoDB"}};
const Layout kLinesNot = {"pedido InnoDB, items Aria, instalments MyISAM",
                          {"InnoDB", "InnoDB", "InnoDB", "InnoDB", "Aria", "MyISAM"}};
const Layout kAllInnoDb = {"all InnoDB",
                           {"InnoDB", "InnoDB", "InnoDB", "InnoDB", "InnoDB", "InnoDB"}};

// A trigger on the test database, dropped when the object goes, also when an
// assertion has failed.
class Trigger {
 public:
  Trigger(test_support::SqlClient& db, const std::string& definition) : db_(db) {
    if (!definition.empty()) {
      db_.Execute("CREATE TRIGGER fault " + definition);
      made_ = true;
    }
  }
  ~Trigger() { Drop(); }
  void Drop() {
    if (made_) db_.Execute("DROP TRIGGER fault");
    made_ = false;
  }

 private:
  test_support::SqlClient& db_;
  bool made_ = false;
};

class UnfinishedOrdersTest : public ImportFixture {
 protected:
  // Empties the six tables, gives each its engine in `layout`, and drops the
  // importer's connection, which learns the engines when it opens.
  void UseEngines(const Layout& layout) {
    conexao.Disconnect();
    for (int t = 0; t < 6; ++t) {
      db.Execute(std::string("delete from ") + kTables[t]);
      db.Execute(std::string("alter table ") + kTables[t] + " engine = " + layout.engines[t]);
    }
    shell = RecordingShell();
  }

  // Returns the rows that belong to no order: items and instalments whose
  // `pedido` is not a `pedido` row.
  int64_t Orphans() {
    return db.Count("items_pedido", "pedido not in (select codigo from pedido)") +
           db.Count("parcelas_pedido", "pedido not in (select codigo from pedido)");
  }
};

// Order `code` with a customer of its own, two items and two instalments;
// `valor`, the second item's unit value and the second instalment's value as
// given.
std::string Order(int code, const std::string& valor = "150.50",
                  const std::string& second_unitario = "3",
                  const std::string& second_parcela = "69.75") {
  return OrderXml(std::to_string(code),
                  ClienteXml(std::to_string(100 + code)) + "<Itens>" + ItemXml(1, 501) +
                      ItemXml(2, 502, "1.5", second_unitario, "4.5") + "</Itens><Parcelas>" +
                      ParcelaXml(1, "70.25", "2027-01-10") +
                      ParcelaXml(2, second_parcela, "2027-02-10") + "</Parcelas>",
                  valor);
}

// Where an order fails, and how: a value for the bad order, or a trigger.
struct FailurePoint {
  const char* name;
  std::string valor, second_unitario, second_parcela;
  std::string trigger;  // "%" stands for the bad order's feed code
  std::string message;  // likewise
};

std::string WithCode(std::string text, int code) {
  for (size_t at; (at = text.find('%')) != std::string::npos;) {
    text.replace(at, 1, std::to_string(code));
  }
  return text;
}

const FailurePoint kFailurePoints[] = {
    // name, Valor, second ValorUnitario, second instalment's Valor, trigger, message
    {"the order insert", "1E20", "3", "69.75", "",
     "SQL Error: Out of range value for column 'subtotal' at row 1"},
    // The row is written for another customer, so the new-order lookup finds
    // nothing.
    {"the new-order lookup", "150.50", "3", "69.75",
     "BEFORE INSERT ON pedido FOR EACH ROW IF NEW.evento = % THEN "
     "SET NEW.cliente = NEW.cliente + 1000; END IF",
     "Pedido % gravado não foi encontrado no banco de dados"},
    {"the second item", "150.50", "1E20", "69.75", "",
     "SQL Error: Out of range value for column 'valor' at row 1"},
    {"the second instalment", "150.50", "3", "1E20", "",
     "SQL Error: Out of range value for column 'valor' at row 1"},
};

TEST_F(UnfinishedOrdersTest, AFailedOrderLeavesNoRowAndTheRepairedFeedImportsItWhole) {
  const Rows all_three = {{"1", "2", "2"}, {"2", "2", "2"}, {"3", "2", "2"}};
  for (const Layout* layout : {&kAllMyIsam, &kOrderRowMyIsam, &kLinesNot}) {
    for (const FailurePoint& point : kFailurePoints) {
      for (const int bad : {1, 2}) {
        const std::string trace = std::string(layout->name) + ", at " + point.name +
                                  " of order " + std::to_string(bad);
        UseEngines(*layout);
        Trigger trigger(db, WithCode(point.trigger, bad));
        std::vector<std::string> orders;
        for (int code = 1; code <= 3; ++code) {
          orders.push_back(code == bad ? Order(code, point.valor, point.second_unitario,
                                               point.second_parcela)
                                       : Order(code));
        }
        ServeFeed(Feed(orders));
        RunImport();
        EXPECT_EQ(shell.messages, Lines{kErrorPrefix + WithCode(point.message, bad)}) << trace;
        EXPECT_EQ(test_support::OrdersWithTheirRows(db), bad == 1 ? Rows{} : Rows{all_three[0]})
            << trace;
        EXPECT_EQ(db.Count("pedido", "evento = " + std::to_string(bad)), 0) << trace;
        EXPECT_EQ(Orphans(), 0) << trace;

        trigger.Drop();
        ServeFeed(Feed({Order(1), Order(2), Order(3)}));
        RunImport();
        EXPECT_EQ(shell.messages.size(), 1u) << trace << ": " << shell.messages.back();
        EXPECT_EQ(shell.end_requests, 1) << trace;
        EXPECT_EQ(test_support::OrdersWithTheirRows(db), all_three) << trace;
        EXPECT_EQ(db.Count("cliente"), 3) << trace;

        TakeStatements();
        ServeFeed(Feed({Order(1), Order(2), Order(3)}));
        RunImport();
        EXPECT_EQ(shell.end_requests, 2) << trace;
        for (const std::string& statement : TakeStatements()) {
          EXPECT_EQ(statement.rfind("select ", 0), 0u) << trace << ": the second run wrote "
                                                       << statement;
        }
        EXPECT_EQ(test_support::OrdersWithTheirRows(db), all_three) << trace;
      }
    }
  }
}

// The importer's connection is cut between the second order's items, as when
// the program is killed there: nothing can remove the half-written order at
// that moment, and the message says so. The next run removes it first and
// imports it whole.
TEST_F(UnfinishedOrdersTest, AnOrderCutShortIsRemovedByTheNextRun) {
  for (const Layout* layout : {&kAllMyIsam, &kLinesNot}) {
    const std::string trace = layout->name;
    UseEngines(*layout);
    shell.on_yield = [&] {
      if (shell.yields != 6) return;  // orders 1 (yields 1 to 3), 2 (4, 5, 6: before item 2)
      const auto id = db.Value(
          "select id from information_schema.processlist where user = '" + db.name() + "'");
      ASSERT_TRUE(id.has_value());
      db.Execute("kill connection " + *id);
    };
    ServeFeed(Feed({Order(1), Order(2), Order(3)}));
    RunImport();
    ASSERT_EQ(shell.messages.size(), 1u) << trace;
    const std::string left =
        ". O pedido 2 ficou gravado pela metade e não pôde ser removido: "
        "a conexão com o banco de dados foi perdida";
    EXPECT_EQ(shell.messages[0].rfind(std::string(kErrorPrefix) + "SQL Error: ", 0), 0u)
        << trace << ": " << shell.messages[0];
    EXPECT_TRUE(shell.messages[0].ends_with(left)) << trace << ": " << shell.messages[0];
    // Order 2 is there, marked unfinished, with its first item: the
    // order-exists lookup does not find it.
    EXPECT_EQ(test_support::OrdersWithTheirRows(db),
              (Rows{{std::to_string(erp::UnfinishedMark(2)), "1", "0"}, {"1", "2", "2"}}))
        << trace;

    shell.on_yield = nullptr;
    ServeFeed(Feed({Order(1), Order(2), Order(3)}));
    RunImport();
    EXPECT_EQ(shell.messages.size(), 1u) << trace << ": " << shell.messages.back();
    EXPECT_EQ(shell.end_requests, 1) << trace;
    EXPECT_EQ(test_support::OrdersWithTheirRows(db),
              (Rows{{"1", "2", "2"}, {"2", "2", "2"}, {"3", "2", "2"}}))
        << trace;
    EXPECT_EQ(Orphans(), 0) << trace;
  }
}

// The importer's account with exactly the rights that README gives.
enum class Rights {
  kTransactional,        // the list for order tables with transactions
  kWithoutTransactions,  // the list for order tables without
  kWithoutDelete,        // that list without DELETE
};

class RightsTest : public UnfinishedOrdersTest {
 protected:
  // Gives the importer's account exactly `rights`, by whichever host it
  // connects (the socket's localhost, or 127.0.0.1 over TCP).
  void Grant(Rights rights) {
    const std::string on = "`" + db.name() + "`.";
    const bool marks = rights != Rights::kTransactional;
    const std::string remove = rights == Rights::kWithoutTransactions ? ", DELETE" : "";
    // A delete's condition reads the column it names.
    const std::string lines = marks ? "SELECT (pedido), INSERT" + remove : "INSERT";
    for (const char* host : {"localhost", "127.0.0.1"}) {
      const std::string user = "'" + db.name() + "'@'" + host + "'";
      db.Execute("REVOKE ALL PRIVILEGES, GRANT OPTION FROM " + user);
      db.Execute("GRANT SELECT, INSERT" + (marks ? ", UPDATE" + remove : "") + " ON " + on +
                 "pedido TO " + user);
      db.Execute("GRANT SELECT, INSERT ON " + on + "cliente TO " + user);
      db.Execute("GRANT SELECT, INSERT ON " + on + "cidade TO " + user);
      db.Execute("GRANT SELECT, INSERT ON " + on + "bairro TO " + user);
      db.Execute("GRANT " + lines + " ON " + on + "items_pedido TO " + user);
      db.Execute("GRANT " + lines + " ON " + on + "parcelas_pedido TO " + user);
    }
    conexao.Disconnect();
  }
};

TEST_F(RightsTest, WithoutDeleteTheHalfWrittenOrderIsNamedUntilItCanBeRemoved) {
  UseEngines(kAllMyIsam);
  Grant(Rights::kWithoutDelete);
  ServeFeed(Feed({Order(1), Order(2, "150.50", "1E20"), Order(3)}));
  RunImport();
  const std::string denied = "SQL Error: DELETE command denied to user '" + db.name() +
                             "'@'" + test_support::ImporterClientHost() + "' for table `" + db.name() +
                             "`.`items_pedido`";
  EXPECT_EQ(shell.messages,
            Lines{kErrorPrefix +
                  std::string("SQL Error: Out of range value for column 'valor' at row 1. "
                              "O pedido 2 ficou gravado pela metade e não pôde ser removido: ") +
                  denied});

  // The next runs do not pass over it: each stops before any order, naming it.
  for (int run = 0; run < 2; ++run) {
    ServeFeed(Feed({Order(1), Order(2), Order(3)}));
    RunImport();
    EXPECT_EQ(shell.messages.back(),
              kErrorPrefix + std::string("O pedido 2 ficou gravado pela metade e não pôde ser "
                                         "removido: ") + denied)
        << "run " << run;
    EXPECT_EQ(test_support::OrdersWithTheirRows(db),
              (Rows{{std::to_string(erp::UnfinishedMark(2)), "1", "0"}, {"1", "2", "2"}}))
        << "run " << run;
  }

  Grant(Rights::kWithoutTransactions);
  ServeFeed(Feed({Order(1), Order(2), Order(3)}));
  RunImport();
  EXPECT_EQ(shell.end_requests, 1) << shell.messages.back();
  EXPECT_EQ(test_support::OrdersWithTheirRows(db),
            (Rows{{"1", "2", "2"}, {"2", "2", "2"}, {"3", "2", "2"}}));
  EXPECT_EQ(Orphans(), 0);
}

// Each list suffices for its engine: a failed order, then the repaired feed.
TEST_F(RightsTest, TheReadmeRightsSuffice) {
  struct Case {
    const Layout* layout;
    Rights rights;
  } cases[] = {{&kAllInnoDb, Rights::kTransactional},
               {&kAllMyIsam, Rights::kWithoutTransactions}};
  for (const Case& c : cases) {
    UseEngines(*c.layout);
    Grant(c.rights);
    ServeFeed(Feed({Order(1), Order(2, "150.50", "3", "1E20"), Order(3)}));
    RunImport();
    EXPECT_EQ(shell.messages,
              Lines{kErrorPrefix +
                    std::string("SQL Error: Out of range value for column 'valor' at row 1")})
        << c.layout->name;
    EXPECT_EQ(test_support::OrdersWithTheirRows(db), (Rows{{"1", "2", "2"}})) << c.layout->name;
    ServeFeed(Feed({Order(1), Order(2), Order(3)}));
    RunImport();
    EXPECT_EQ(shell.end_requests, 1) << c.layout->name << ": " << shell.messages.back();
    EXPECT_EQ(test_support::OrdersWithTheirRows(db),
              (Rows{{"1", "2", "2"}, {"2", "2", "2"}, {"3", "2", "2"}}))
        << c.layout->name;
  }
}

// Rows that other writers put into `pedido` and that a removal must leave
// alone, next to rows that the importer left unfinished, each with an item
// and an instalment.
TEST_F(UnfinishedOrdersTest, TheRemovalTakesOnlyTheImportersUnfinishedRows) {
  struct Row {
    const char* what;
    std::string id_integracao, evento, usuario, realizado;
    bool removed;
  };
  const auto mark = [](int32_t code) { return std::to_string(erp::UnfinishedMark(code)); };
  const std::vector<Row> integer_rows = {
      {"unfinished 57", mark(57), "57", "46", "46", true},
      {"unfinished 0 (feed code 00)", mark(0), "0", "46", "46", true},
      {"unfinished -58", mark(-58), "-58", "46", "46", true},
      {"unfinished largest code", mark(INT_MAX), std::to_string(INT_MAX), "46", "46", true},
      {"unfinished smallest code", mark(INT_MIN), std::to_string(INT_MIN), "46", "46", true},
      {"finished 57", "57", "57", "46", "46", false},
      {"no feed code, evento 57", "NULL", "57", "46", "46", false},
      {"another user's -1 and 0", "-1", "0", "12", "12", false},
      {"realizado by another user", mark(58), "58", "46", "12", false},
      {"usuario another user", mark(59), "59", "12", "46", false},
      {"the code's negative", "-57", "57", "46", "46", false},
  };
  // In a text column, texts that read as the number of a mark are not it.
  const std::vector<Row> text_rows = {
      {"unfinished 57", "'" + mark(57) + "'", "57", "46", "46", true},
      {"empty text, evento -1", "''", "-1", "46", "46", false},
      {"a word, evento -1", "'abc'", "-1", "46", "46", false},
      {"leading zero", "'-058'", "57", "46", "46", false},
      {"trailing word", "'-58x'", "57", "46", "46", false},
  };
  struct Case {
    const char* column;
    const std::vector<Row>* rows;
  } cases[] = {{"int null", &integer_rows}, {"varchar(20) null", &text_rows}};
  for (const Case& c : cases) {
    UseEngines(kAllMyIsam);
    db.Execute(std::string("alter table pedido modify id_integracao ") + c.column);
    for (const Row& row : *c.rows) {
      db.Execute("insert into pedido(id_integracao, evento, usuario, realizado, status) values(" +
                 row.id_integracao + ", " + row.evento + ", " + row.usuario + ", " +
                 row.realizado + ", 'A')");
      db.Execute("insert into items_pedido(pedido, item) values(last_insert_id(), 1)");
      db.Execute("insert into parcelas_pedido(pedido, parcela) select max(codigo), 1 from pedido");
    }
    ServeFeed(Feed({Order(1)}));
    RunImport();
    EXPECT_EQ(shell.end_requests, 1) << c.column << ": " << shell.messages.back();
    for (const Row& row : *c.rows) {
      const std::string trace = std::string(c.column) + ": " + row.what;
      const std::string where = "id_integracao <=> " + row.id_integracao +
                                " and evento = " + row.evento + " and usuario = " + row.usuario +
                                " and realizado = " + row.realizado;
      EXPECT_EQ(db.Count("pedido", where), row.removed ? 0 : 1) << trace;
    }
    EXPECT_EQ(Orphans(), 0) << c.column;
    EXPECT_EQ(db.Count("pedido", "id_integracao = '1'"), 1) << c.column;
    db.Execute("delete from pedido");
    db.Execute("alter table pedido modify id_integracao int null");
  }
}

// Tables that roll back get the statements they always got; tables that
// cannot, one lookup per run and a finishing update per order in place of
// the transaction.
TEST_F(UnfinishedOrdersTest, StatementsOfOneRunPerEngine) {
  const auto kinds = [](const Lines& statements) {
    Lines out;
    for (const std::string& s : statements) {
      if (s.rfind("insert into ", 0) == 0) {
        out.push_back(s.substr(0, s.find('(')));
      } else if (s.rfind("select ", 0) == 0 || s.rfind("update ", 0) == 0) {
        out.push_back(s.substr(0, s.find(" where ")));
      } else {
        out.push_back(s);
      }
    }
    return out;
  };
  const Lines one_order = {
      "select codigo from cliente",
      "insert into pedido",
      "select max(codigo) as codigo from pedido",
      "insert into items_pedido",
      "insert into items_pedido",
      "insert into parcelas_pedido",
      "insert into parcelas_pedido",
  };
  struct Case {
    const Layout* layout;
    Lines expected;
  } cases[] = {
      {&kAllInnoDb, {}},
      {&kOrderRowMyIsam, {"select codigo, evento from pedido"}},
  };
  for (int code = 1; code <= 2; ++code) {
    cases[0].expected.push_back("select codigo from pedido");
    cases[0].expected.push_back("START TRANSACTION");
    cases[0].expected.insert(cases[0].expected.end(), one_order.begin(), one_order.end());
    cases[0].expected.push_back("COMMIT");
    cases[1].expected.push_back("select codigo from pedido");
    cases[1].expected.insert(cases[1].expected.end(), one_order.begin(), one_order.end());
    cases[1].expected.push_back("update pedido set id_integracao = " + std::to_string(code));
  }
  for (const Case& c : cases) {
    UseEngines(*c.layout);
    for (int code = 1; code <= 2; ++code) {
      db.Execute("insert into cliente(cpf) values('" + std::to_string(100 + code) + "')");
    }
    TakeStatements();
    ServeFeed(Feed({Order(1), Order(2)}));
    RunImport();
    EXPECT_EQ(shell.end_requests, 1) << c.layout->name;
    EXPECT_EQ(kinds(TakeStatements(true)), c.expected) << c.layout->name;
    EXPECT_EQ(test_support::OrdersWithTheirRows(db), (Rows{{"1", "2", "2"}, {"2", "2", "2"}}))
        << c.layout->name;
  }
}

}  // namespace
