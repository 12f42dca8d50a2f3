// The installation check against real installations: a table of them, each
// made on a fresh ERP database of the MariaDB test server and a feed served
// over HTTPS on loopback. For each: the report's line and the exit status;
// the ERP's rows the same after the check, whose statements in the server's
// general log only read; and the importer itself, run on the same
// installation, fails on what the check reported (or imports where it found
// nothing that stops an import): the two agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "check/installation_check.h"
#include "erp/connection.h"
#include "import/import_fixture.h"
#include "import/import_run.h"
#include "support/https_test_server.h"
#include "test_env.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

// What a case may change before the check runs.
struct Installation {
  importer::Settings settings;
  std::vector<std::string> feed;  // the order elements the feed serves
  std::unique_ptr<NumericLocale> locale;
  std::unique_ptr<test_support::HttpsTestServer> other_feed_server;
  std::unique_ptr<erp::Connection> other_importer;
};

using Setup = std::function<void(test_support::TestDatabase&, Installation&)>;

struct Case {
  const char* name;
  Setup setup;
  int status;                // the check's exit status
  std::string line;          // a line of the report begins with this
  std::string import_error;  // the import's failure contains this; empty: it imports
  std::string also = "";     // the report contains this too
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// One order with a new customer, two items and an instalment, its amounts
// written with a point.
std::string GoodOrder(const std::string& codigo = "501") {
  return OrderXml(codigo, ClienteXml("111.222.333-44") + "<Itens>" + ItemXml(1, 10) +
                              ItemXml(2, 11) + "</Itens><Parcelas>" +
                              ParcelaXml(1, "140.00", "2027-01-10") + "</Parcelas>");
}

// The same order with its date written day first.
std::string OrderDatedDayFirst() {
  std::string order = GoodOrder();
  const std::string iso = "<Data>2026-12-01</Data>";
  order.replace(order.find(iso), iso.size(), "<Data>01/12/2026</Data>");
  return order;
}

// Gives the importer's account, by both hosts it may come from, the
// grants `grants` ("SELECT, INSERT ON `erp_check`.pedido", ...) and no
// others. The account is made anew: a server keeps the grants on a table of
// a dropped database, and an earlier test's would stay.
void GrantOnly(test_support::TestDatabase& db, const std::vector<std::string>& grants) {
  for (const char* host : {"localhost", "127.0.0.1"}) {
    const std::string account = "'" + db.name() + "'@'" + host + "'";
    db.Execute("DROP USER IF EXISTS " + account);
    db.Execute("CREATE USER " + account + " IDENTIFIED BY '318265'");
    for (const std::string& grant : grants) db.Execute("GRANT " + grant + " TO " + account);
  }
}

// The grant `rights` on `table` of the test database.
std::string On(const test_support::TestDatabase& db, const std::string& rights,
             const std::string& table) {
  return rights + " ON `" + db.name() + "`." + table;
}

void AllTablesMyIsam(test_support::TestDatabase& db) {
  for (const char* table :
       {"cidade", "bairro", "cliente", "pedido", "items_pedido", "parcelas_pedido"}) {
    db.Execute(std::string("alter table ") + table + " engine = MyISAM");
  }
}

// Leaves the row that a kill in the middle of order 900 leaves on tables
// without transactions: its unfinished mark in id_integracao.
void LeaveUnfinishedOrder(test_support::TestDatabase& db) {
  db.Execute(
      "insert into pedido (cliente, evento, id_integracao, usuario, realizado) "
      "values (1, 900, -901, 46, 46)");
}

class InstallationCheckTest : public ImportFixture, public ::testing::WithParamInterface<Case> {
 protected:
  InstallationCheckTest() : ImportFixture("erp_check") {}

  // Returns every statement that `user`'s sessions sent since `mark`.
  std::vector<std::string> StatementsOf(const std::string& user, const std::string& mark) {
    std::vector<std::string> statements;
    for (const auto& row : db.Query(
             "select convert(argument using utf8mb4) from mysql.general_log "
             "where command_type = 'Query' and user_host like '" + user +
             "[%' and event_time > '" + mark + "' order by event_time")) {
      statements.push_back(row[0].value_or(""));
    }
    return statements;
  }

  std::string LogMark() {
    return db.Value("select coalesce(max(event_time), '2000-01-01') from mysql.general_log")
        .value_or("2000-01-01");
  }

  // Every row of the six tables, summed up.
  Rows Checksums() {
    return db.Rows(
        "checksum table cidade, bairro, cliente, pedido, items_pedido, parcelas_pedido");
  }
};

// True when `statement` only reads: a SELECT or SHOW, or the session's own
// settings that opening the connection makes. A named lock is not taken.
bool OnlyReads(const std::string& statement) {
  std::string head = statement.substr(0, 24);
  for (char& c : head) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (statement.find("GET_LOCK") != std::string::npos) return false;
  return head.rfind("SELECT ", 0) == 0 || head.rfind("SHOW ", 0) == 0 ||
         head.rfind("SET NAMES ", 0) == 0 || head.rfind("SET SESSION SQL_MODE", 0) == 0;
}

TEST_P(InstallationCheckTest, ReportsWhatStopsTheImportAndWritesNothing) {
  const Case& c = GetParam();
  Installation installation;
  installation.settings = {rig.http.settings(), rig.conexao.settings()};
  installation.feed = {GoodOrder()};
  c.setup(db, installation);
  const std::string feed = Feed(installation.feed);
  server.SetResponder([feed](const std::string&) {
    return test_support::ScriptedResponse::Ok(feed, "Content-Type: text/xml\r\n");
  });

  const Rows before = Checksums();
  const std::string mark = LogMark();
  const check::Report report = check::CheckInstallation(installation.settings);
  const std::string text = report.Text();

  EXPECT_EQ(report.ExitStatus(), c.status) << text;
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [&](const std::string& line) { return line.rfind(c.line, 0) == 0; }))
      << "no line begins with: " << c.line << "\n" << text;
  if (!c.also.empty()) {
    EXPECT_NE(text.find(c.also), std::string::npos) << text;
  }
  if (c.import_error.empty()) {
    EXPECT_EQ(text.find("[FALHA]"), std::string::npos) << text;
  }

  // Nothing written, and nothing but reads sent.
  EXPECT_EQ(Checksums(), before);
  for (const std::string& statement : StatementsOf(installation.settings.database.user, mark)) {
    EXPECT_TRUE(OnlyReads(statement)) << "the check sent: " << statement;
  }

  // The importer on the same installation.
  RecordingShell importer_shell;
  test_support::ImportRig importer(importer_shell, installation.settings.feed,
                                   installation.settings.database);
  std::string escaped;
  try {
    importer.run.Execute();
  } catch (const base::ImportError& e) {
    escaped = e.what();
  }
  const std::string failure =
      escaped.empty() && !importer_shell.messages.empty() ? importer_shell.messages[0] : escaped;
  if (c.import_error.empty()) {
    EXPECT_EQ(failure, "") << text;
    EXPECT_EQ(importer_shell.end_requests, 1);
  } else {
    EXPECT_NE(failure.find(c.import_error), std::string::npos)
        << "the import's failure: '" << failure << "'\nthe check's report:\n" << text;
  }
}

const Case kCases[] = {
    {"EverythingRight", [](test_support::TestDatabase&, Installation&) {}, check::kNothingStops,
     "Resultado: nada impede a importação.", ""},

    {"PointsOnACommaMachine",
     [](test_support::TestDatabase&, Installation& i) {
       i.locale = std::make_unique<NumericLocale>("pt_BR.UTF-8");
       ASSERT_TRUE(i.locale->ok());
     },
     check::kSomethingStops, "[FALHA] Valores dos pedidos novos: 4 valores não podem ser lidos",
     "'150.50' is not a valid floating point value"},

    {"NoDeleteOnMyIsam",
     [](test_support::TestDatabase& db, Installation&) {
       AllTablesMyIsam(db);
       GrantOnly(db, {On(db, "SELECT, INSERT, UPDATE", "*")});
       LeaveUnfinishedOrder(db);
     },
     check::kSomethingStops,
     "[FALHA] Direitos da conta erp_check@" + test_support::ImporterClientHost() +
         ": faltam DELETE em pedido, DELETE em items_pedido, DELETE em parcelas_pedido",
     "O pedido 900 ficou gravado pela metade e não pôde ser removido: SQL Error: DELETE "
     "command denied"},

    // The rights the check asks for are enough: with exactly those, the
    // import runs, on both paths (without transactions it removes an order
    // a kill left behind first).
    {"ExactlyTheNeededRightsWithTransactions",
     [](test_support::TestDatabase& db, Installation&) {
       GrantOnly(db, {On(db, "SELECT, INSERT", "pedido"), On(db, "SELECT, INSERT", "cliente"),
                    On(db, "SELECT, INSERT", "cidade"), On(db, "SELECT, INSERT", "bairro"),
                    On(db, "INSERT", "items_pedido"), On(db, "INSERT", "parcelas_pedido")});
     },
     check::kNothingStops, "[OK]    Direitos da conta", ""},
    {"ExactlyTheNeededRightsWithoutTransactions",
     [](test_support::TestDatabase& db, Installation&) {
       AllTablesMyIsam(db);
       LeaveUnfinishedOrder(db);
       GrantOnly(db, {On(db, "SELECT, INSERT, UPDATE, DELETE", "pedido"),
                    On(db, "SELECT, INSERT", "cliente"), On(db, "SELECT, INSERT", "cidade"),
                    On(db, "SELECT, INSERT", "bairro"),
                    On(db, "SELECT (pedido), INSERT, DELETE", "items_pedido"),
                    On(db, "SELECT (pedido), INSERT, DELETE", "parcelas_pedido")});
     },
     check::kNothingStops, "[OK]    Direitos da conta", ""},

    // Without transactions, pedido's columns must carry the unfinished mark
    // and every feed code.
    {"MarkColumnTheImporterCannotUse",
     [](test_support::TestDatabase& db, Installation&) {
       AllTablesMyIsam(db);
       db.Execute("alter table pedido modify id_integracao smallint unsigned");
     },
     check::kSomethingStops, "[FALHA] Colunas evento e id_integracao: evento int(11), "
     "id_integracao smallint(5) unsigned",
     "não comporta a marca de pedido não terminado"},
    {"FeedCodeBeyondItsColumn",
     [](test_support::TestDatabase& db, Installation& i) {
       AllTablesMyIsam(db);
       db.Execute("alter table pedido modify evento smallint");
       i.feed = {GoodOrder("40000")};
     },
     check::kSomethingStops, "[FALHA] Valores dos pedidos novos: 1 valor não pode ser lido",
     "O código do pedido 40000 não cabe na coluna", "pedido 40000: O código do pedido 40000"},

    {"NotNullWithoutDefaultInStrictMode",
     [](test_support::TestDatabase& db, Installation&) {
       db.Execute("alter table pedido add regiao int not null");
     },
     check::kSomethingStops,
     "[FALHA] Colunas NOT NULL sem valor padrão: o importador não grava estas colunas",
     "SQL Error: Field 'regiao' doesn't have a default value"},

    {"NullIntoNotNull",
     [](test_support::TestDatabase& db, Installation&) {
       db.Execute("alter table cliente modify complemento varchar(100) not null default ''");
     },
     check::kSomethingStops,
     "[FALHA] Colunas que recebem NULL: NOT NULL, e o importador grava NULL nelas: "
     "cliente.complemento",
     "SQL Error: Column 'complemento' cannot be null"},

    {"DateColumnAgainstTheFeedsDates",
     [](test_support::TestDatabase& db, Installation& i) {
       db.Execute("alter table pedido modify data date");
       i.feed = {OrderDatedDayFirst()};
     },
     check::kSomethingStops, "[FALHA] Datas dos pedidos novos: 1 data que o servidor recusa",
     "Incorrect date value: '01/12/2026'"},

    // Every value of an order is looked at, not only those before the first
    // that fails: the date after an amount that cannot be read.
    {"DateColumnAndPointsOnACommaMachine",
     [](test_support::TestDatabase& db, Installation& i) {
       db.Execute("alter table pedido modify data date");
       i.feed = {OrderDatedDayFirst()};
       i.locale = std::make_unique<NumericLocale>("pt_BR.UTF-8");
       ASSERT_TRUE(i.locale->ok());
     },
     check::kSomethingStops, "[FALHA] Datas dos pedidos novos: 1 data que o servidor recusa",
     "'150.50' is not a valid floating point value",
     "\n[FALHA] Valores dos pedidos novos: 4 valores não podem ser lidos\n"},

    {"CodeWithoutAutoIncrement",
     [](test_support::TestDatabase& db, Installation&) {
       db.Execute("alter table cidade modify codigo int not null");
     },
     check::kSomethingStops, "[FALHA] Coluna codigo: o servidor não dá um código",
     "SQL Error: Field 'codigo' doesn't have a default value"},

    {"MissingColumn",
     [](test_support::TestDatabase& db, Installation&) {
       db.Execute("alter table pedido drop column geroucomissao");
     },
     check::kSomethingStops, "[FALHA] Colunas que o importador grava: faltam colunas",
     "Unknown column 'geroucomissao'"},

    // A warning does not stop the import.
    {"NoIndexOnTheFeedCode",
     [](test_support::TestDatabase& db, Installation&) {
       db.Execute("alter table pedido drop index pedido_id_integracao");
     },
     check::kNothingStops, "[AVISO] Índices: buscas que leem a tabela inteira", ""},

    {"AccountRefusedFrom127001",
     [](test_support::TestDatabase& db, Installation& i) {
       db.Execute("CREATE USER IF NOT EXISTS 'erp_check_local'@'localhost' IDENTIFIED BY 'x1'");
       db.Execute("GRANT ALL ON `" + db.name() + "`.* TO 'erp_check_local'@'localhost'");
       i.settings.database.host = "127.0.0.1";
       i.settings.database.port = test_env::kDbPort;
       i.settings.database.socket = "";
       i.settings.database.user = "erp_check_local";
       i.settings.database.password = "x1";
     },
     check::kSomethingStops, "[FALHA] Conexão com o banco de dados: SQL Error: ", "127.0.0.1",
     "Significa: o servidor recusou a conta do importador"},

    {"UntrustedFeedCertificate",
     [](test_support::TestDatabase&, Installation& i) {
       i.other_feed_server = std::make_unique<test_support::HttpsTestServer>(
           test_support::TlsFile("rogue.pem"), test_support::TlsFile("rogue.key"));
       i.settings.feed.url = i.other_feed_server->Url();
     },
     check::kSomethingStops, "[FALHA] Feed: ", "certificate",
     "Significa: esta máquina não confia no certificado do servidor do feed"},

    {"NoDatabaseAtAll",
     [](test_support::TestDatabase&, Installation& i) {
       // Nobody listens on port 1.
       i.settings.database.host = "127.0.0.1";
       i.settings.database.port = 1;
       i.settings.database.socket = "";
     },
     check::kCouldNotCheck, "[FALHA] Conexão com o banco de dados: SQL Error: Can't connect",
     "Can't connect", "Resultado: não foi possível verificar o banco de dados"},

    {"AnotherImporterHoldsTheLock",
     [](test_support::TestDatabase& db, Installation& i) {
       i.other_importer = std::make_unique<erp::Connection>(i.settings.database);
       ASSERT_TRUE(i.other_importer->TryLock(importer::ImportLockName(db.name())));
     },
     check::kSomethingStops, "[FALHA] Trava de importação: em uso pela sessão ",
     "Outra importação de pedidos está em andamento"},
};

INSTANTIATE_TEST_SUITE_P(Installations, InstallationCheckTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

// The check on the servers of old ERP machines, through the relays in front
// of the old test server (latin1 by default, the client's character set
// ignored) that answer as MySQL 5.0 and 5.7: the server's row in the table
// of docs/erp-database.md and the session's character set as the import
// meets them, on latin1 tables with pedido in MyISAM; and the importer
// imports there.
struct OldServer {
  const char* name;
  unsigned port;
  const char* server_line;
};

void PrintTo(const OldServer& server, std::ostream* out) { *out << server.name; }

class OldServerCheckTest : public ImportFixture, public ::testing::WithParamInterface<OldServer> {
 protected:
  OldServerCheckTest()
      : ImportFixture("erp_check_old", test_env::kOldDbSocket, test_env::kOldDbPort,
                      GetParam().port) {}
};

TEST_P(OldServerCheckTest, ReportsTheServerAndItsCharacterSet) {
  for (const char* table :
       {"cidade", "bairro", "cliente", "pedido", "items_pedido", "parcelas_pedido"}) {
    db.Execute(std::string("alter table ") + table + " convert to character set latin1");
  }
  db.Execute("alter table pedido engine = MyISAM");
  const std::string feed = Feed({OrderXml(
      "501", ClienteXml("111.222.333-44", "", "Conceição", "São Paulo") + "<Itens>" +
                 ItemXml(1, 10) + "</Itens>")});
  server.SetResponder([feed](const std::string&) {
    return test_support::ScriptedResponse::Ok(feed, "Content-Type: text/xml\r\n");
  });

  const check::Report report =
      check::CheckInstallation({rig.http.settings(), rig.conexao.settings()});
  const std::string text = report.Text();
  EXPECT_EQ(report.ExitStatus(), check::kNothingStops) << text;
  EXPECT_NE(text.find(std::string("\n") + GetParam().server_line + "\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("\n[OK]    Conjunto de caracteres da sessão: latin1 (o servidor lê os "
                      "textos em latin1; começou a sessão em latin1)\n"),
            std::string::npos)
      << text;

  RunImport();
  EXPECT_EQ(shell.messages, std::vector<std::string>{}) << text;
  EXPECT_EQ(shell.end_requests, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Relays, OldServerCheckTest,
    ::testing::Values(
        OldServer{"MySQL50", test_env::kMysql50Port,
                  "[OK]    Servidor: 5.0.96-log (na tabela de servidores de "
                  "docs/erp-database.md: MySQL 5.0)"},
        OldServer{"MySQL57", test_env::kMysql57Port,
                  "[OK]    Servidor: 5.7.44-log (na tabela de servidores de "
                  "docs/erp-database.md: MySQL 5.7)"}),
    [](const ::testing::TestParamInfo<OldServer>& info) { return std::string(info.param.name); });

}  // namespace
