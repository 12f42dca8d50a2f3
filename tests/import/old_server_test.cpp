// The importer on the servers that old ERP machines run, against the old
// server of the tests (MariaDB with latin1 as its character set, ignoring the
// character set that the client asks for, allowing old-format passwords) and
// the relays in front of it that answer as MySQL 5.0.96 and 5.7.44 do:
// what the connection learns there, accented names stored as their columns
// hold them on every kind of schema, the import lock on a database of a long
// name, and the accounts of old and Windows machines.
#include <string>
#include <vector>

#include "base/import_error.h"
#include "erp/character_set.h"
#include "erp/connection.h"
#include "erp/lookup.h"
#include "erp/server_version.h"
#include "erp/statement.h"
#include "import/import_fixture.h"
#include "import/import_run.h"
#include "support/test_helpers.h"
#include "test_env.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;
using test_support::ErrorOf;

// A way to the old server: a relay that answers as an older server, or the
// server itself.
struct Way {
  const char* name;
  unsigned port;
  unsigned long version;  // as the greeting names it
};

const Way kMysql50 = {"MySQL 5.0 (relay)", test_env::kMysql50Port, 50096};
const Way kOldOptions = {"MariaDB with an old server's options", test_env::kOldDbPort, 0};
const Way kMysql57 = {"MySQL 5.7 (relay)", test_env::kMysql57Port, 50744};

// The character sets of the six tables' text columns: all latin1, all utf8,
// or as an ERP that grew: the city and neighbourhood tables latin1, the rest
// utf8. Servers before 5.5.3 have no utf8mb4.
struct Schema {
  const char* name;
  const char* cidade_bairro;
  const char* others;
};

const Schema kLatin1 = {"latin1", "latin1", "latin1"};
const Schema kUtf8 = {"utf8", "utf8mb3", "utf8mb3"};
const Schema kMixed = {"mixed", "latin1", "utf8mb3"};

constexpr const char* kTables[] = {"cidade", "bairro", "cliente",
                                   "pedido", "items_pedido", "parcelas_pedido"};

class OldServerTest : public ImportFixture {
 protected:
  explicit OldServerTest(const std::string& database = "erp_old_server", unsigned importer_port = 0)
      : ImportFixture(database, test_env::kOldDbSocket, test_env::kOldDbPort, importer_port) {}

  // Empties the six tables and gives them the character sets of `schema` and
  // the engine `engine`.
  void UseSchema(const Schema& schema, const std::string& engine) {
    conexao.Disconnect();
    for (const char* table : kTables) {
      const bool reference = std::string(table) == "cidade" || std::string(table) == "bairro";
      db.Execute(std::string("delete from ") + table);
      db.Execute(std::string("alter table ") + table + " engine = " + engine +
                 ", convert to character set " +
                 (reference ? schema.cidade_bairro : schema.others));
    }
    shell = RecordingShell();
  }

  // Returns settings for the importer's account on the test database by
  // `way`, over TCP.
  erp::ConnectionSettings SettingsBy(const Way& way) const {
    erp::ConnectionSettings settings = db.Settings();
    settings.user = db.name();
    settings.host = "127.0.0.1";
    settings.socket.clear();
    settings.port = way.port;
    return settings;
  }
};

// What the connection learns on each server, and the character set it gives
// the session there: the server started it in latin1 whatever the greeting
// asked for, and an old server knows utf8 by that name alone.
TEST_F(OldServerTest, WhatTheConnectionLearnsOnEachServer) {
  struct Case {
    const Way* way;
    const Schema* schema;
    const char* charset;
  } cases[] = {
      {&kMysql50, &kLatin1, "latin1"},    {&kMysql50, &kUtf8, "utf8"},
      {&kMysql50, &kMixed, "utf8"},       {&kOldOptions, &kLatin1, "latin1"},
      {&kOldOptions, &kUtf8, "utf8mb3"},  {&kOldOptions, &kMixed, "utf8mb4"},
      {&kMysql57, &kUtf8, "utf8mb3"},     {&kMysql57, &kMixed, "utf8mb4"},
  };
  for (const Case& c : cases) {
    const std::string trace = std::string(c.way->name) + ", " + c.schema->name;
    UseSchema(*c.schema, "InnoDB");
    db.Execute("alter table pedido engine = MyISAM");
    erp::Connection connection(SettingsBy(*c.way));
    ASSERT_EQ(ErrorOf([&] { connection.Open(); }), "<no error>") << trace;
    if (c.way->version != 0) {
      EXPECT_EQ(connection.Version().number, c.way->version) << trace;
    }
    EXPECT_EQ(connection.ServerSessionCharset(), "latin1") << trace;
    EXPECT_EQ(connection.Charset(), c.charset) << trace;
    const auto session =
        *connection.Query("select @@character_set_client, @@character_set_results")->row;
    EXPECT_TRUE(erp::SameCharset(session[0].value_or(""), c.charset)) << trace << session[0].value_or("");
    EXPECT_TRUE(erp::SameCharset(session[1].value_or(""), c.charset)) << trace << session[1].value_or("");
    EXPECT_TRUE(connection.IsTransactional("cidade")) << trace;
    EXPECT_FALSE(connection.IsTransactional("pedido")) << trace;
    EXPECT_EQ(connection.Engine("pedido"), "MyISAM") << trace;
    EXPECT_EQ(connection.OrderColumn("id_integracao")->column_type, "int(11)") << trace;
  }
  // The relay answers as 5.0 does to what it lacks.
  erp::Connection mysql50(SettingsBy(kMysql50));
  EXPECT_EQ(ErrorOf([&] { mysql50.Query("select engine from information_schema.ENGINES"); }),
            "SQL Error: Unknown table 'ENGINES' in information_schema");
  EXPECT_EQ(ErrorOf([&] { mysql50.Execute("SET NAMES utf8mb3"); }),
            "SQL Error: Unknown character set: 'utf8mb3'");
}

// The texts of an order with accented names and signs, as each kind of
// column stores them: latin1 keeps the letters and the euro sign, utf8 keeps
// them too, and neither keeps a character beyond U+FFFF.
struct Accented {
  std::string nome = "Conceição Muñoz €";
  std::string cidade = "São João del-Rei";
  std::string bairro = "Açaí 😀";
  // Upper-cased (a to z only) and fitted.
  std::string razao = "CONCEIçãO MUñOZ €";
  std::string cidade_stored = "SãO JOãO DEL-REI";
  std::string bairro_stored = "AçAí ?";
};

// Returns the hexadecimal digits of `bytes`, as the server's hex() writes them.
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char byte : bytes) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xF];
  }
  return out;
}

// Returns the bytes of `text` in a column of `charset`.
std::string Bytes(const std::string& text, const std::string& charset) {
  return charset == "latin1" ? erp::EncodeText(text, "latin1") : text;
}

class OldServerRunTest : public OldServerTest, public ::testing::WithParamInterface<Way> {
 protected:
  OldServerRunTest() : OldServerTest("erp_old_server_run", GetParam().port) {}

  static std::string Order(int code, const std::string& cpf) {
    const Accented a;
    return OrderXml(std::to_string(code),
                    ClienteXml(cpf, "", a.nome, a.cidade, "SP", a.bairro) + "<Itens>" +
                        ItemXml(1, 501) + ItemXml(2, 502) + "</Itens><Parcelas>" +
                        ParcelaXml(1, "140", "2027-01-10") + "</Parcelas>");
  }
};

// On every server, schema and engine, an order with accented names is
// stored byte for byte as its columns hold it, and a second order finds the
// city, neighbourhood and customer that the first one wrote.
TEST_P(OldServerRunTest, AccentedNamesStoredAsTheColumnsHoldThem) {
  const Accented a;
  for (const Schema* schema : {&kLatin1, &kUtf8, &kMixed}) {
    for (const char* engine : {"InnoDB", "MyISAM"}) {
      const std::string trace = std::string(schema->name) + ", " + engine;
      UseSchema(*schema, engine);
      ServeFeed(Feed({Order(57, "111.222.333-44")}));
      RunImport();
      ASSERT_EQ(shell.messages, std::vector<std::string>{}) << trace;
      ServeFeed(Feed({Order(57, "111.222.333-44"), Order(58, "111.222.333-44"),
                      Order(59, "555.666.777-88")}));
      RunImport();
      ASSERT_EQ(shell.messages, std::vector<std::string>{}) << trace;
      EXPECT_EQ(shell.end_requests, 2) << trace;

      EXPECT_EQ(test_support::OrdersWithTheirRows(db),
                (Rows{{"57", "2", "1"}, {"58", "2", "1"}, {"59", "2", "1"}}))
          << trace;
      EXPECT_EQ(db.Count("cliente"), 2) << trace;
      EXPECT_EQ(db.Count("cidade"), 1) << trace;
      EXPECT_EQ(db.Count("bairro"), 1) << trace;
      const std::string reference = schema->cidade_bairro, others = schema->others;
      EXPECT_EQ(db.Value("select hex(nome) from cidade"), Hex(Bytes(a.cidade_stored, reference)))
          << trace;
      EXPECT_EQ(db.Value("select hex(nome) from bairro"), Hex(Bytes(a.bairro_stored, reference)))
          << trace;
      EXPECT_EQ(db.Rows("select distinct hex(razao), hex(fantasia), hex(endereco) from cliente"),
                (Rows{{Hex(Bytes(a.razao, others)), Hex(Bytes(a.razao, others)),
                       Hex(Bytes("RUA DAS FLORES", others))}}))
          << trace;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, OldServerRunTest, ::testing::Values(kMysql50, kOldOptions, kMysql57),
                         [](const ::testing::TestParamInfo<Way>& info) {
                           return info.param.port == test_env::kMysql50Port   ? "Mysql50"
                                  : info.param.port == test_env::kMysql57Port ? "Mysql57"
                                                                              : "OldOptions";
                         });

TEST(ImportLockNameTest, WithinSixtyFourCharactersAndOnePerDatabase) {
  const std::string long_a = "erp_" + std::string(56, 'a');
  const std::string long_b = std::string(long_a).replace(59, 1, "b");
  const std::string accented = "erp_" + std::string(20, 'x') + "çããããããããããããããããããã";
  struct Case {
    std::string database;
    std::string name;  // "" when only its length is known
  } cases[] = {
      {"erp", "importador de pedidos:erp"},
      {std::string(42, 'e'), "importador de pedidos:" + std::string(42, 'e')},  // 64 exactly
      {std::string(43, 'e'), ""},
      {long_a, ""},
      {long_b, ""},
      {accented, ""},
  };
  std::vector<std::string> names;
  for (const Case& c : cases) {
    const std::string name = importer::ImportLockName(c.database);
    EXPECT_LE(name.size(), 64u) << c.database;
    if (!c.name.empty()) {
      EXPECT_EQ(name, c.name) << c.database;
    }
    EXPECT_EQ(name.rfind("importador de pedidos:", 0), 0u) << c.database;
    // Never cut inside a character.
    EXPECT_EQ(erp::FitText(name, erp::Repertoire::kAll), name) << c.database;
    for (const std::string& other : names) EXPECT_NE(name, other) << c.database;
    names.push_back(name);
  }
  EXPECT_EQ(importer::ImportLockName(long_a), importer::ImportLockName(long_a));
}

// A database of 60 characters behind a server that refuses lock names over
// 64 (MySQL 5.7): the lock is taken, and a second importer started while the
// first holds it waits for the next run.
class LongDatabaseNameTest : public OldServerTest {
 protected:
  LongDatabaseNameTest()
      : OldServerTest("erp_" + std::string(50, 'n') + "_60chr", test_env::kMysql57Port) {}
};

TEST_F(LongDatabaseNameTest, TheLockWorksAndTwoImportersExcludeEachOther) {
  ASSERT_EQ(db.name().size(), 60u);
  const std::string lock_message =
      std::string(kErrorPrefix) +
      "Outra importação de pedidos está em andamento neste banco de dados. Uma nova tentativa "
      "será feita em seguida";
  std::vector<std::string> orders;
  for (int code = 1; code <= 3; ++code) {
    orders.push_back(OrderXml(std::to_string(code), ClienteXml("cpf-" + std::to_string(code)) +
                                                       "<Itens>" + ItemXml(1, 10) + ItemXml(2, 20) +
                                                       "</Itens>"));
  }
  const std::string feed = Feed(orders);
  server.SetResponder([feed](const std::string&) {
    return test_support::ScriptedResponse::Ok(feed, "Content-Type: text/xml\r\n");
  });

  RecordingShell second_shell;
  test_support::ImportRig second(second_shell, FeedSettings(server.port()), rig.conexao.settings());
  // The second importer runs at the first one's second yield, in the middle
  // of its first order.
  shell.on_yield = [&] {
    if (shell.yields == 2) second.run.Execute();
  };
  RunImport();
  EXPECT_EQ(shell.messages, std::vector<std::string>{});
  EXPECT_EQ(shell.end_requests, 1);
  EXPECT_EQ(second_shell.messages, std::vector<std::string>{lock_message});
  EXPECT_EQ(second_shell.end_requests, 0);
  EXPECT_EQ(test_support::OrdersWithTheirRows(db),
            (Rows{{"1", "2", "0"}, {"2", "2", "0"}, {"3", "2", "0"}}));

  // Once the first is done, the second takes the lock and finds every order.
  shell.on_yield = nullptr;
  second.run.Execute();
  EXPECT_EQ(second_shell.end_requests, 1) << second_shell.messages.back();
  EXPECT_EQ(db.Count("pedido"), 3);
}

// Order tables without transactions (MyISAM) whose `evento` or
// `id_integracao` is UNSIGNED, a common type in ERPs, on a server in strict
// mode and on one outside it (the default of MySQL 5.0 and 5.1, where a
// value that does not fit is stored as another one without an error). The
// global mode is the old server's own, which only these tests use.
class UnsignedOrderColumnsTest : public OldServerTest {
 protected:
  UnsignedOrderColumnsTest() : OldServerTest("erp_old_unsigned") {
    sql_mode_ = *db.Value("select @@global.sql_mode");
  }
  ~UnsignedOrderColumnsTest() override {
    db.Execute("SET GLOBAL sql_mode = '" + sql_mode_ + "'");
  }

  // Makes the six tables MyISAM and empty, `pedido`'s two columns of the
  // given types, and the mode of new sessions `mode`.
  void Use(const std::string& evento, const std::string& id_integracao, const std::string& mode) {
    UseSchema(kUtf8, "MyISAM");
    db.Execute("alter table pedido modify evento " + evento + " null, modify id_integracao " +
               id_integracao + " null");
    db.Execute("SET GLOBAL sql_mode = '" + mode + "'");
  }

  // Order `code` with two items and an instalment; a `failing` one's second
  // item is refused by the trigger below.
  static std::string Order(int code, bool failing = false) {
    return OrderXml(std::to_string(code),
                    ClienteXml("cpf-" + std::to_string(code)) + "<Itens>" + ItemXml(1, 501) +
                        ItemXml(2, failing ? 999 : 502) + "</Itens><Parcelas>" +
                        ParcelaXml(1, "140", "2027-01-10") + "</Parcelas>");
  }

  int64_t Orphans() {
    return db.Count("items_pedido", "pedido not in (select codigo from pedido)") +
           db.Count("parcelas_pedido", "pedido not in (select codigo from pedido)");
  }

  std::string sql_mode_;
};

const char kStrict[] = "STRICT_TRANS_TABLES,STRICT_ALL_TABLES";

TEST_F(UnsignedOrderColumnsTest, AFailedOrderLeavesNoRowAndRetriesNoStrayRow) {
  struct Types {
    const char* evento;
    const char* id_integracao;
  } types[] = {
      {"int unsigned", "int"},
      {"int", "int unsigned"},
      {"int unsigned", "int unsigned"},
      {"bigint unsigned", "bigint unsigned"},
      {"int unsigned", "varchar(20)"},
  };
  for (const Types& t : types) {
    for (const char* mode : {kStrict, ""}) {
      const std::string trace = std::string("evento ") + t.evento + ", id_integracao " +
                                t.id_integracao + (*mode ? ", strict" : ", not strict");
      Use(t.evento, t.id_integracao, mode);
      db.Execute(
          "CREATE TRIGGER fault BEFORE INSERT ON items_pedido FOR EACH ROW IF NEW.produto = 999 "
          "THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'item recusado'; END IF");
      for (int attempt = 1; attempt <= 3; ++attempt) {
        ServeFeed(Feed({Order(1), Order(2, true), Order(3)}));
        RunImport();
        EXPECT_EQ(shell.messages.back(), std::string(kErrorPrefix) + "SQL Error: item recusado")
            << trace << ", attempt " << attempt;
        EXPECT_EQ(test_support::OrdersWithTheirRows(db), (Rows{{"1", "2", "1"}}))
            << trace << ", attempt " << attempt;
        EXPECT_EQ(Orphans(), 0) << trace << ", attempt " << attempt;
      }
      db.Execute("DROP TRIGGER fault");
      for (int run = 1; run <= 2; ++run) {
        ServeFeed(Feed({Order(1), Order(2), Order(3)}));
        RunImport();
        EXPECT_EQ(shell.end_requests, run) << trace << ": " << shell.messages.back();
        EXPECT_EQ(test_support::OrdersWithTheirRows(db),
                  (Rows{{"1", "2", "1"}, {"2", "2", "1"}, {"3", "2", "1"}}))
            << trace << ", run " << run;
      }
      EXPECT_EQ(db.Count("cliente"), 3) << trace;
    }
  }
}

// Columns the mark cannot work with at all are named when the connection
// opens, and codes that a column cannot hold before the order is written:
// nothing is written either way, in strict mode or not.
TEST_F(UnsignedOrderColumnsTest, ColumnsAndCodesTheMarkCannotWorkWith) {
  struct Case {
    const char* evento;
    const char* id_integracao;
    const char* code;
    std::string message;
  } cases[] = {
      {"int", "smallint unsigned", "57",
       "A coluna pedido.id_integracao (smallint(5) unsigned) não comporta a marca de pedido não "
       "terminado, necessária em tabelas sem transações (MyISAM): ela precisa ser inteira com "
       "sinal, INT UNSIGNED, BIGINT UNSIGNED, decimal com sinal ou texto"},
      {"float", "int", "57",
       "A coluna pedido.evento (float) não serve para pedidos em tabelas sem transações "
       "(MyISAM): ela precisa guardar o código do pedido como número inteiro, decimal ou texto"},
      {"smallint", "int", "40000",
       "O código do pedido 40000 não cabe na coluna pedido.evento (smallint(6))"},
      {"int unsigned", "int unsigned", "-5",
       "O código do pedido -5 não cabe na coluna pedido.evento (int(10) unsigned)"},
      {"int", "varchar(3)", "99",
       "A marca de pedido não terminado do pedido 99 (-100) não cabe na coluna "
       "pedido.id_integracao (varchar(3))"},
  };
  for (const Case& c : cases) {
    for (const char* mode : {kStrict, ""}) {
      const std::string trace = c.message + (*mode ? ", strict" : ", not strict");
      Use(c.evento, c.id_integracao, mode);
      ServeFeed(Feed({OrderXml(c.code, ClienteXml("cpf-1") + "<Itens>" + ItemXml(1, 501) +
                                           "</Itens>")}));
      RunImport();
      EXPECT_EQ(shell.messages, std::vector<std::string>{kErrorPrefix + c.message}) << trace;
      for (const char* table : kTables) EXPECT_EQ(db.Count(table), 0) << trace << " " << table;
    }
  }
}

// The accounts of old and Windows machines: one defined for 127.0.0.1 alone
// (the program on Windows reaches "localhost" over TCP, and the server, with
// skip-name-resolve, knows it as 127.0.0.1), one with an old-format password
// on a server that allows them (secure_auth off), directly and behind MySQL
// 5.0; one defined for 'localhost' alone is refused over TCP.
TEST_F(OldServerTest, AccountsOfOldAndWindowsMachines) {
  const std::string old_hash = *db.Value("select old_password('318265')");
  struct Case {
    const char* what;
    std::string user, host, identified;
    const Way* way;
    std::string error;  // "" when the account logs in
  } cases[] = {
      {"127.0.0.1 only", "erp_acc_tcp", "127.0.0.1", "BY '318265'", &kOldOptions, ""},
      {"old-format password", "erp_acc_old", "127.0.0.1",
       "VIA mysql_old_password USING '" + old_hash + "'", &kOldOptions, ""},
      {"old-format password behind MySQL 5.0", "erp_acc_old", "127.0.0.1",
       "VIA mysql_old_password USING '" + old_hash + "'", &kMysql50, ""},
      {"localhost only", "erp_acc_local", "localhost", "BY '318265'", &kOldOptions,
       "SQL Error: Access denied for user 'erp_acc_local'@'127.0.0.1' (using password: YES)"},
  };
  for (const Case& c : cases) {
    const std::string account = "'" + c.user + "'@'" + c.host + "'";
    db.Execute("DROP USER IF EXISTS " + account);
    db.Execute("CREATE USER " + account + " IDENTIFIED " + c.identified);
    db.Execute("GRANT ALL ON `" + db.name() + "`.* TO " + account);
    erp::ConnectionSettings settings = SettingsBy(*c.way);
    settings.user = c.user;
#ifdef _WIN32
    // As the program on Windows has it: "localhost", over TCP at the port.
    settings.host = "localhost";
#endif
    erp::Connection connection(settings);
    erp::Statement qaux(connection);
    int32_t found = 0;
    const std::string error = ErrorOf([&] {
      found = erp::LookupCode(qaux, "select count(*) as codigo from cidade").value_or(-1);
    });
    EXPECT_EQ(error == "<no error>" ? "" : error, c.error) << c.what;
    EXPECT_EQ(found, 0) << c.what;
    connection.Disconnect();
    db.Execute("DROP USER " + account);
  }
}

}  // namespace
