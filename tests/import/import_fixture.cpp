/*
 * Builds the fixture and the XML helpers that whole import runs rely on. The constructor opens the
 * test database, starts the HTTPS feed server and wires the rig to both, and the importer signs in
 * under the account that PrepareAccount creates before the server and rig are built. Tests queue
 * feed answers with ServeFeed or ServeRaw and call RunImport. They then read the outcome through
 * TakeLines, which hands out the shell's new lines, and TakeStatements, which reads the server's
 * general log past a time mark. Feed, OrderXml, ClienteXml, ItemXml and ParcelaXml build feed text
 * by plain concatenation, with no escaping.
 */
#include "import/import_fixture.h"

#include <mysql.h>

#include <clocale>
#include <initializer_list>

#include "base/import_error.h"
#include "test_env.h"

namespace {

// The importer connects with an account of its own, named after its database,
// so that the server's general log tells its statements apart from those of
// other tests. With `importer_port`, over TCP at that port.
erp::ConnectionSettings DbSettings(const test_support::TestDatabase& db, unsigned importer_port) {
  // Starts from the test database's settings and swaps only the user, so the importer connects
  // under the account named after the database, the one PrepareAccount creates.
  erp::ConnectionSettings s = db.Settings();
  s.user = db.name();
  // With a relay port, the socket path is cleared so the connection goes over TCP to the loopback
  // address at that port. With 0, the socket or port from db stays as it was.
  if (importer_port != 0) {
    s.host = "127.0.0.1";
    s.socket.clear();
    s.port = importer_port;
  }
  return s;
}

}  // namespace

std::string ElementXml(const std::string& name, const std::string& text) {
  return "<" + name + ">" + text + "</" + name + ">";
}


// Members are built in their declared order, and account_ready_ sits between db and server, so the
// account and the general log exist before rig receives the importer's connection settings.
ImportFixture::ImportFixture(const std::string& database, const std::string& socket,
                             unsigned port, unsigned importer_port)
    : db(database, socket, port),
      server(test_support::TlsFile("server.pem"), test_support::TlsFile("server.key")),
      rig(shell, FeedSettings(server.port()), DbSettings(db, importer_port)) {
  // Takes the newest log time present before this test, so TakeStatements leaves out statements
  // from earlier tests and runs. On an empty log, max gives NULL and the coalesce supplies a fixed
  // early date instead.
  log_mark_ = db.Value("select coalesce(max(event_time), '2000-01-01') from mysql.general_log")
                  .value_or("2000-01-01");
}

bool ImportFixture::PrepareAccount(test_support::TestDatabase& db) {
  // The account as the server sees it over the socket (localhost) and over
  // TCP (127.0.0.1, the only way on Windows).
  for (const char* host : {"localhost", "127.0.0.1"}) {
    // An account is a name plus a host, so the same name is created and granted once for each host
    // the importer may arrive from.
    const std::string account = "'" + db.name() + "'@'" + host + "'";
    db.Execute("CREATE USER IF NOT EXISTS " + account + " IDENTIFIED BY '318265'");
    db.Execute("GRANT ALL ON `" + db.name() + "`.* TO " + account);
  }
  // Table output makes the log readable with a select on mysql.general_log, which is how
  // TakeStatements reads it.
  db.Execute("SET GLOBAL log_output = 'TABLE'");
  db.Execute("SET GLOBAL general_log = 1");
  // The log keeps every statement of every session for as long as the
  // server's data lives, and each test reads it whole (a CSV table has no
  // index): it starts empty, or the tests slow down run after run.
  db.Execute("TRUNCATE TABLE mysql.general_log");
  // Always true; the return value exists only so the call can initialise account_ready_, which
  // fixes when it runs among the members.
  return true;
}

// Returns what run.Execute returns. An ImportError that escapes the run still counts as a run that
// took place. Its message goes to escaped, or becomes a test failure when the caller gave no place
// for it.
bool ImportFixture::RunImport(std::string* escaped) {
  try {
    return run.Execute();
  } catch (const base::ImportError& e) {
    if (escaped == nullptr) ADD_FAILURE() << "the run raised: " << e.what();
    else *escaped = e.what();
    return true;
  }
}

std::vector<std::string> ImportFixture::TakeStatements(bool with_transactions) {
  std::vector<std::string> statements;
  // Keeps Query entries only from sessions whose user_host begins with the importer's account name
  // and '[', so the fixture's own connection is left out. It also keeps only entries after
  // log_mark_. The like patterns drop the lock calls, the column and engine reads and the session
  // setup that the importer sends on connecting.
  const auto rows = db.Query(
      "select event_time, convert(argument using utf8mb4) from mysql.general_log "
      "where command_type = 'Query' and user_host like '" + db.name() +
      "[%' and event_time > '" + log_mark_ + "' " +
      (with_transactions ? ""
                         : "and argument not in ('START TRANSACTION', 'COMMIT', 'ROLLBACK') ") +
      "and argument not like "
      "'SELECT GET_LOCK(%' and argument not like 'DO RELEASE_LOCK(%' "
      "and argument not like 'SELECT TABLE_NAME, COLUMN_NAME, CHARACTER_SET_NAME, %' "
      "and argument not like 'SELECT t.TABLE_NAME, e.TRANSACTIONS, %' "
      "and argument not like 'SELECT TABLE_NAME, IF(ENGINE = %' "
      "and argument not like 'SET NAMES %' and argument not like 'SELECT @@SESSION.sql_mode, %' "
      "and argument not like 'SET SESSION sql_mode%' order by event_time");
  for (const auto& row : rows) {
    // Moving the mark to each taken row's time means the next call returns only later statements.
    // Because the comparison is strict, a statement logged with exactly the mark's time is not
    // returned later.
    log_mark_ = row[0].value_or(log_mark_);
    statements.push_back(row[1].value_or(""));
  }
  return statements;
}

std::vector<std::string> ImportFixture::TakeLines() {
  // lines_taken_ records how far earlier calls read. Each call copies from there to the end and
  // moves the mark, so two calls in a row give an empty second result.
  std::vector<std::string> lines(shell.lines.begin() + lines_taken_, shell.lines.end());
  lines_taken_ = shell.lines.size();
  return lines;
}

std::string Feed(const std::vector<std::string>& orders) {
  // Each order goes on its own line inside the pedidos root, so an empty list gives a root with no
  // order children.
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<pedidos>\n";
  for (const std::string& order : orders) xml += order + "\n";
  return xml + "</pedidos>\n";
}

std::string ClienteXml(const std::string& cpf, const std::string& omit, const std::string& nome,
                       const std::string& cidade, const std::string& uf,
                       const std::string& bairro, const std::string& sexo) {
  const std::pair<const char*, std::string> children[] = {
      {"CPF", cpf},           {"Nome", nome},         {"Endereco", "Rua das Flores"},
      {"Numero", "s/n"},      {"Email", "Maria@Exemplo.com.br"},
      {"Telefone", "(19) 3232-0000"}, {"Celular", "(19) 99999-0000"},
      {"Sexo", sexo},         {"Cidade", cidade},     {"UF", uf},
      {"Bairro", bairro}};
  std::string xml = "<Cliente>";
  for (const auto& [name, text] : children) {
    // omit is compared with each tag name. An empty omit matches none of them, so every child is
    // written.
    if (omit != name) xml += ElementXml(name, text);
  }
  return xml + "</Cliente>";
}

std::string ItemXml(const std::string& codigo, const std::string& produto,
                    const std::string& quantidade, const std::string& unitario,
                    const std::string& total) {
  // CodProduto is written before Codigo, the reverse of the parameter order.
  return "<Item>" + ElementXml("CodProduto", produto) + ElementXml("Codigo", codigo) +
         ElementXml("Quantidade", quantidade) +
         ElementXml("ValorUnitario", unitario) + ElementXml("ValorTotal", total) + "</Item>";
}

std::string ParcelaXml(const std::string& numero, const std::string& valor,
                       const std::string& vencimento) {
  return "<Parcela>" + ElementXml("Numero", numero) + ElementXml("Valor", valor) +
         ElementXml("Vencimento", vencimento) + "</Parcela>";
}

std::string OrderXml(const std::string& codigo, const std::string& inner,
                     const std::string& valor, const std::string& frete,
                     const std::string& forma) {
  // Data, Frete, Condicao, Tabela_Preco and QtdeParcelas are fixed texts. inner is placed last,
  // after all of the order's own values.
  return "<pedido>" + ElementXml("Codigo", codigo) + ElementXml("Data", "2026-12-01") +
         ElementXml("Valor", valor) + ElementXml("Frete", "PAC") + ElementXml("ValorFrete", frete) +
         ElementXml("FormaPagamento", forma) + ElementXml("Condicao", "2") +
         ElementXml("Tabela_Preco", "1") + ElementXml("QtdeParcelas", "3") + inner + "</pedido>";
}

void ImportFixture::ServeFeed(const std::string& xml) {
  server.Enqueue(test_support::ScriptedResponse::Ok(xml, "Content-Type: text/xml\r\n"));
}

void ImportFixture::ServeRaw(const std::string& raw) {
  server.Enqueue(test_support::ScriptedResponse::Raw(raw));
}
