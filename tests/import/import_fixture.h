// A fixture for whole import runs against the real servers: a fresh ERP
// database on the MariaDB test server, an HTTPS feed server on loopback, the
// window's components, and a recording shell.
#ifndef IMPORTER_TESTS_IMPORT_IMPORT_FIXTURE_H_
#define IMPORTER_TESTS_IMPORT_IMPORT_FIXTURE_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "erp/connection.h"
#include "erp/statement.h"
#include "feed/http_client.h"
#include "feed/xml_document.h"
#include "import/import_run.h"
#include "import/recording_shell.h"
#include "support/https_test_server.h"
#include "support/import_rig.h"
#include "support/test_database.h"
#include "support/test_helpers.h"

using test_support::FeedSettings;
using test_support::NumericLocale;

// What the message dialog of a failed run shows before the error's message.
inline constexpr char kErrorPrefix[] = "Erro ao importar dados do ecomerce.Erro: ";

class ImportFixture : public ::testing::Test {
 protected:
  // Works on a fresh database named `database` (it must begin with "erp" and
  // be used by no other test executable) on the server at `socket` (at TCP
  // `port` on Windows; 0: the shared test server's). With `importer_port`,
  // the importer reaches that database over TCP at 127.0.0.1 and that port
  // (a relay in front of the server) instead.
  explicit ImportFixture(const std::string& database = "erp_import",
                         const std::string& socket = test_env::kDbSocket, unsigned port = 0,
                         unsigned importer_port = 0);

  // Makes the feed server answer the next fetch with 200 and `xml`.
  void ServeFeed(const std::string& xml);
  // Makes the feed server answer the next fetch with the raw response `raw`.
  void ServeRaw(const std::string& raw);

  // Runs one import and returns whether it took place. An error that leaves
  // the run (fetch, decoding, parse) is returned in `escaped`.
  bool RunImport(std::string* escaped = nullptr);

  // Returns the statements that the importer's connection sent since the
  // last call (or the fixture's start), the session's SQL mode, the
  // importer's database lock and the reading of the ERP's text columns and
  // the tables' engines when the connection opens left out; transaction
  // control ("START TRANSACTION", "COMMIT", "ROLLBACK") too, unless
  // `with_transactions`.
  std::vector<std::string> TakeStatements(bool with_transactions = false);

  // Returns the lines the shell recorded since the last call.
  std::vector<std::string> TakeLines();

  test_support::TestDatabase db;
  const bool account_ready_ = PrepareAccount(db);
  test_support::HttpsTestServer server;
  RecordingShell shell;
  test_support::ImportRig rig;
  // The rig's components under the names the tests use.
  feed::XmlDocument& document = rig.document;
  erp::Connection& conexao = rig.conexao;
  erp::Statement& qaux = rig.qaux;
  importer::ImportRun& run = rig.run;

 private:
  // Gives the importer's test account its rights on `db` and turns the
  // server's general log on. Returns true.
  static bool PrepareAccount(test_support::TestDatabase& db);

  size_t lines_taken_ = 0;
  std::string log_mark_;  // event_time of the last statement taken
};

// The feed document with `orders` as its order elements.
std::string Feed(const std::vector<std::string>& orders);

// A customer element with every child, for CPF `cpf`; `extra` is appended
// inside it and `omit` names a child to leave out.
std::string ClienteXml(const std::string& cpf, const std::string& omit = "",
                       const std::string& nome = "Maria da Silva",
                       const std::string& cidade = "Campinas", const std::string& uf = "SP",
                       const std::string& bairro = "Centro", const std::string& sexo = "2");

// The element `name` holding `text` as it stands (no escaping).
std::string ElementXml(const std::string& name, const std::string& text);

// An item element; its two integers are given as texts.
std::string ItemXml(const std::string& codigo, const std::string& produto,
                    const std::string& quantidade = "2", const std::string& unitario = "10.25",
                    const std::string& total = "20.5");
inline std::string ItemXml(int codigo, int produto, const std::string& quantidade = "2",
                           const std::string& unitario = "10.25",
                           const std::string& total = "20.5") {
  return ItemXml(std::to_string(codigo), std::to_string(produto), quantidade, unitario, total);
}

// An instalment element; its number is given as a text.
std::string ParcelaXml(const std::string& numero, const std::string& valor,
                       const std::string& vencimento);
inline std::string ParcelaXml(int numero, const std::string& valor,
                              const std::string& vencimento) {
  return ParcelaXml(std::to_string(numero), valor, vencimento);
}

// An order element with feed code `codigo` and the given inner XML (customer,
// items, instalments), plus the order values below.
std::string OrderXml(const std::string& codigo, const std::string& inner,
                     const std::string& valor = "150.50", const std::string& frete = "10.50",
                     const std::string& forma = "3");

#endif  // IMPORTER_TESTS_IMPORT_IMPORT_FIXTURE_H_
