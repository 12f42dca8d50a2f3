/*
 * Checks an importer installation against its feed and ERP database and gathers the findings in a
 * Report. CheckInstallation builds an InstallationCheck, whose Run adds a header, tries the feed
 * and the connection, then runs the database checks through Guarded, so a thrown error becomes one
 * problem finding and the next check still runs. Later checks read state that earlier ones leave:
 * orders_roll_back_, tables_, columns_, written_ and mark_kind_. CheckOrders binds each new
 * order's inserts on q_ without sending them and collects failures, which the Report methods turn
 * into findings, and CheckIndexes uses the lookup timings it gathered.
 */
#include "check/installation_check.h"

#include <errmsg.h>
#include <mysqld_error.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/import_error.h"
#include "check/platform_advice.h"
#include "erp/catalogue.h"
#include "erp/connection.h"
#include "erp/lookup.h"
#include "erp/schema.h"
#include "erp/server_version.h"
#include "erp/statement.h"
#include "feed/http_client.h"
#include "feed/number_locale.h"
#include "feed/xml_document.h"
#include "import/customer.h"
#include "import/feed_values.h"
#include "import/import_run.h"
#include "import/order_writer.h"
#include "import/unfinished_orders.h"

namespace check {
namespace {

using Clock = std::chrono::steady_clock;

// What the dialog of a failed import shows before the error's message.
constexpr char kImportErrorPrefix[] = "Erro ao importar dados do ecomerce.Erro: ";

// Returns `items` joined by ", ".
std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  // The separator goes before every item once text is non-empty: {"a", "b"} gives "a, b"; an empty
  // first item leaves text empty, so the second item also gets no separator.
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

// Returns `n` followed by `one` or `many`: "1 pedido", "2 pedidos".
std::string Counted(size_t n, const char* one, const char* many) {
  // Only exactly 1 takes the singular: Counted(0, "pedido", "pedidos") gives "0 pedidos".
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Returns "table.column".
std::string Dotted(std::string_view table, std::string_view column) {
  return std::string(table) + "." + std::string(column);
}

// Returns `seconds` as the report writes a duration: "0,004 s".
std::string Seconds(double seconds) {
  char text[32];
  // Three decimals, rounded by snprintf: 0.0042 prints as "0.004", and any dot then becomes the
  // comma the report uses, giving "0,004 s".
  std::snprintf(text, sizeof text, "%.3f", seconds);
  std::string out = text;
  for (char& c : out) {
    if (c == '.') c = ',';
  }
  return out + " s";
}

// Returns `name` in backquotes, as a GRANT names a database or a table.
std::string Quoted(std::string_view name) {
  std::string out = "`";
  for (char c : name) {
    out += c;
    // A backquote inside the name is doubled, so a`b becomes `a``b`.
    if (c == '`') out += '`';
  }
  return out + "`";
}

// Returns the account `user_at_host` ("pedweb@localhost", as CURRENT_USER()
// gives it) as a GRANT names it: 'pedweb'@'localhost'.
std::string Account(const std::string& user_at_host) {
  // rfind takes the last @, so a user name holding @ stays whole; a text without any @ is quoted
  // whole as a user alone.
  const size_t at = user_at_host.rfind('@');
  if (at == std::string::npos) return "'" + user_at_host + "'";
  return "'" + user_at_host.substr(0, at) + "'@'" + user_at_host.substr(at + 1) + "'";
}

// Returns the GRANT statement that gives `account` the right `right` on the
// database `database`.
std::string Grant(const erp::Right& right, const std::string& database,
                  const std::string& account) {
  // A right on a column names it in parentheses: UPDATE on column evento of pedido in database erp
  // gives GRANT UPDATE (evento) ON `erp`.`pedido` TO 'pedweb'@'localhost';
  return "GRANT " + right.privilege + (right.column.empty() ? "" : " (" + right.column + ")") +
         " ON " + Quoted(database) + "." + Quoted(right.table) + " TO " + account + ";";
}

// Returns how the report names a right: "DELETE em items_pedido".
std::string Named(const erp::Right& right) {
  return right.privilege + (right.column.empty() ? "" : " (" + right.column + ")") + " em " +
         right.table;
}

// True for the column types that store a date read from a text: an insert of
// a text the server cannot read as one fails in strict mode.
bool IsTemporal(std::string_view data_type) {
  return data_type == "date" || data_type == "datetime" || data_type == "timestamp";
}

// True when `error`, the client library's number for a failed open, means
// that no server answered at all (none listening, no such host).
bool NoServerAnswered(unsigned error) {
  // Only these client-side errors mean no server answered; errors a server sent back, such as a
  // refused account or unknown database, fall to CheckConnection's other branches.
  switch (error) {
    case CR_SOCKET_CREATE_ERROR:
    case CR_CONNECTION_ERROR:
    case CR_CONN_HOST_ERROR:
    case CR_IPSOCK_ERROR:
    case CR_UNKNOWN_HOST:
      return true;
    default:
      return false;
  }
}

// Returns the row of the table of database servers in docs/erp-database.md
// ("MySQL 5.7", "MariaDB 10.x") in which a server of `version` falls, or
// nothing for a server outside it.
std::optional<std::string> ServerTableRow(const erp::ServerVersion& version) {
  // The number packs the version as major*10000 + minor*100 + patch: 80036 gives major 8, minor 0,
  // and 100611 gives major 10, minor 6.
  const unsigned long major = version.number / 10000, minor = version.number / 100 % 100;
  // MariaDB is told apart by its text; its 5.5 and every 10 or 11 release are in the table, so
  // 100611 gives "MariaDB 10.x".
  if (version.text.find("MariaDB") != std::string::npos) {
    if (major == 5 && minor == 5) return "MariaDB 5.5";
    if (major == 10 || major == 11) return "MariaDB " + std::to_string(major) + ".x";
    return std::nullopt;
  }
  const bool in_table = (major == 5 && (minor == 0 || minor == 1 || minor == 5 || minor == 6 ||
                                        minor == 7)) ||
                        (major == 8 && (minor == 0 || minor == 4));
  if (!in_table) return std::nullopt;
  return "MySQL " + std::to_string(major) + "." + std::to_string(minor);
}

// One check run: the feed client, the connection, the two statements and the findings. Run moves
// report_ out, so one object gives one report.
class InstallationCheck {
 public:
  // settings_ is a reference, so the settings passed in must outlive the object; conexao_ is
  // declared before qaux_ and q_, so it is built before the statements that take it.
  explicit InstallationCheck(const importer::Settings& settings)
      : settings_(settings),
        http_(settings.feed),
        conexao_(settings.database),
        qaux_(conexao_),
        q_(conexao_) {}

  // Both statements are closed before the connection they were built on is disconnected.
  ~InstallationCheck() {
    q_.Close();
    qaux_.Close();
    conexao_.Disconnect();
  }

  Report Run();

 private:
  void AddHeader();
  void CheckFeed();
  void CheckConnection();
  void CheckServer();
  void CheckTables();
  void CheckRights();
  void CheckColumns();
  void CheckMissingColumns();
  void CheckDefaults();
  void CheckCodes();
  void CheckMarkColumns();
  void CheckLock();
  void CheckOrders();
  void CheckNewOrder(const feed::XmlNode& order, const importer::OrderValues& values);
  void SampleCustomerInsert(const feed::XmlNode& order, const importer::OrderValues& values);
  template <typename Bind>
  bool BindAndInspect(const std::string& what, const char* insert, Bind bind);
  void Inspect(const std::string& what, bool dates, bool nulls);
  void ReportValues(size_t new_orders);
  void ReportDates();
  void ReportNulls();
  void CheckIndexes();

  // Runs `check`; an error it raises (the connection lost half-way, a query
  // the server refuses) becomes a problem of `subject`.
  template <typename Check>
  void Guarded(const char* subject, Check check);

  // Returns the column facts of `table`.`column`, or null when the ERP lacks
  // it (or the database was not reached).
  const erp::ColumnFacts* Column(std::string_view table, std::string_view column) const;
  bool HasTable(std::string_view table) const;

  const importer::Settings& settings_;
  feed::HttpClient http_;
  feed::XmlDocument document_;
  erp::Connection conexao_;
  erp::Statement qaux_;  // the lookups, as the import runs them
  erp::Statement q_;     // the inserts, bound and never sent
  Report report_;

  bool feed_read_ = false;
  bool connected_ = false;
  // Stays true when CheckTables never sets it, so the rights and mark checks then assume orders
  // are written in transactions.
  bool orders_roll_back_ = true;
  // The kind of unfinished mark, where orders are written without a
  // transaction and pedido's columns can carry it.
  std::optional<erp::MarkKind> mark_kind_;
  std::vector<erp::TableFacts> tables_;
  // Keyed by (table, column) as ReadColumns gives them; empty without a connection, so Column and
  // HasTable then find nothing.
  std::map<std::pair<std::string, std::string>, erp::ColumnFacts> columns_;
  std::string sql_mode_;
  // Table name to the union of the columns named by every insert into that table.
  std::map<std::string, std::set<std::string>> written_;  // the columns each insert names
  // The (table, column) pairs an insert trigger names; such a column counts as filled by the
  // server.
  std::set<std::pair<std::string, std::string>> named_by_triggers_;

  // Found while the feed's orders are looked at.
  std::vector<std::string> value_failures_;                // "pedido 57: <message>"
  std::vector<std::string> date_failures_;                 // "pedido 57: pedido.data '...'"
  std::set<std::string> null_columns_;                     // NOT NULL columns given NULL
  bool customer_insert_seen_ = false;                      // a customer insert was bound
  std::string current_order_;                              // "pedido 57", while inspecting
  // Counted and timed in CheckOrders, and read by CheckIndexes to show what a lookup without an
  // index cost.
  int order_lookups_ = 0, customer_lookups_ = 0;
  Clock::duration order_lookup_time_{}, customer_lookup_time_{};
};

// The order matters: CheckTables sets orders_roll_back_, read by CheckRights and CheckMarkColumns;
// CheckColumns fills columns_ for every later column lookup; CheckMarkColumns sets mark_kind_ for
// CheckOrders. The feed's orders are checked even without a connection, every one then counting as
// new.
Report InstallationCheck::Run() {
  AddHeader();
  CheckFeed();
  CheckConnection();
  if (connected_) {
    Guarded("Servidor", [this] { CheckServer(); });
    Guarded("Tabelas", [this] { CheckTables(); });
    Guarded("Direitos da conta", [this] { CheckRights(); });
    Guarded("Colunas", [this] { CheckColumns(); });
    Guarded("Colunas evento e id_integracao", [this] { CheckMarkColumns(); });
    Guarded("Trava de importação", [this] { CheckLock(); });
  }
  Guarded("Pedidos do feed", [this] { CheckOrders(); });
  if (connected_) Guarded("Índices", [this] { CheckIndexes(); });
  return std::move(report_);
}

template <typename Check>
void InstallationCheck::Guarded(const char* subject, Check check) {
  // Any std::exception is caught, not only ImportError; findings the check added before throwing
  // stay in the report alongside the problem added here.
  try {
    check();
  } catch (const std::exception& e) {
    Finding f;
    f.outcome = Outcome::kProblem;
    f.subject = subject;
    f.result = std::string("a verificação falhou: ") + e.what();
    f.meaning = "o servidor recusou uma leitura que a verificação precisa, ou a conexão caiu.";
    f.remedy = "veja a mensagem, corrija a causa e rode a verificação de novo.";
    report_.Add(std::move(f));
  }
}

void InstallationCheck::AddHeader() {
  const erp::ConnectionSettings& db = settings_.database;
  report_.AddHeader("Verificação da instalação do importador de pedidos Lumarte");
  // An empty ca_file means the certificate is verified with the system's authorities.
  report_.AddHeader("Feed: " + settings_.feed.url + ", certificado verificado com " +
                    (settings_.feed.ca_file.empty() ? "as autoridades do sistema"
                                                    : settings_.feed.ca_file));
  report_.AddHeader("Banco de dados: " + db.database + " em " + db.host + ", porta " +
                    std::to_string(db.port) + (db.socket.empty() ? "" : ", socket " + db.socket) +
                    ", conta " + db.user);
  // The separator is shown because the value checks later read the feed's numbers with it.
  report_.AddHeader("Separador decimal desta máquina: \"" +
                    std::string(feed::CurrentDecimalSeparator()) + "\"");
}

void InstallationCheck::CheckFeed() {
  Finding f;
  f.subject = "Feed";
  // Stays kOther unless a body was fetched and then failed to load, so a Get that throws itself
  // gets the default advice.
  feed::FetchFailure failure = feed::FetchFailure::kOther;
  try {
    // As the import run fetches and parses it: the body parsed as it arrives.
    feed::HttpResponse body = http_.Get();
    try {
      // The same load and order-list lookup the import runs, so an error here is the one the
      // import would stop with; OrderList's result is discarded, only its throwing matters.
      document_.LoadFromXML(body);
      importer::OrderList(document_);
      f.result = "buscado e lido como o importador o lê";
      feed_read_ = true;
      report_.Add(std::move(f));
      return;
    } catch (const base::ImportError&) {
      // Asked here because body is gone by the outer handler; the rethrow lets that handler build
      // the finding from the same message.
      failure = body.Failure();
      throw;
    }
  } catch (const base::ImportError& e) {
    f.outcome = Outcome::kProblem;
    f.result = e.what();
    f.meaning = "toda importação para aqui, antes de qualquer pedido, com esta mesma mensagem.";
    switch (failure) {
      case feed::FetchFailure::kCertificate:
        // Each known failure puts its cause before the common meaning, e.g. "esta máquina não
        // confia no certificado do servidor do feed; toda importação para aqui...".
        f.meaning = "esta máquina não confia no certificado do servidor do feed; " + f.meaning;
        f.remedy = TrustAdvice(settings_.feed.ca_file);
        break;
      case feed::FetchFailure::kConnect:
      case feed::FetchFailure::kTimeout:
        f.meaning = "o servidor do feed não foi alcançado; " + f.meaning;
        f.remedy = "confira o endereço do feed, a rede desta máquina e o firewall (a saída "
                   "HTTPS para o servidor da loja).";
        break;
      case feed::FetchFailure::kStatus:
        f.meaning = "o servidor do feed respondeu com um erro; " + f.meaning;
        f.remedy = "confira o endereço do feed (IMPORTER_FEED_URL) e o script da loja que o "
                   "serve.";
        break;
      default:
        f.remedy = "confira o endereço do feed; se o feed chegou mas não pôde ser lido, ele "
                   "precisa ser corrigido na loja (UTF-8, XML bem formado).";
        break;
    }
    report_.Add(std::move(f));
  }
}

void InstallationCheck::CheckConnection() {
  Finding f;
  f.subject = "Conexão com o banco de dados";
  try {
    conexao_.Open();
    // Set as soon as Open succeeds: if SessionAccount then throws, the database checks still run,
    // and the finding is classified below by LastOpenError like an open failure.
    connected_ = true;
    const auto [account, seen_as] = erp::SessionAccount(conexao_);
    f.result = conexao_.HostInfo() + ", conta " + account + " (o servidor vê a sessão como " +
               seen_as + ")";
    report_.Add(std::move(f));
    return;
  } catch (const base::ImportError& e) {
    f.outcome = Outcome::kProblem;
    f.result = e.what();
  }
  // After a failed open the client's error number picks the advice: a wrong password arrives as
  // ER_ACCESS_DENIED_ERROR and gets the account remedy.
  const unsigned error = conexao_.LastOpenError();
  const std::string stops = "toda importação para aqui, antes de qualquer pedido, com esta "
                            "mesma mensagem.";
  if (NoServerAnswered(error)) {
    // Only when no server answered at all is the report marked unreachable.
    report_.SetUnreachable();
    f.meaning = "nenhum servidor de banco de dados respondeu onde o importador o procura; " +
                stops + " Sem conexão, nada do banco de dados pôde ser verificado.";
    f.remedy = "confira se o servidor MySQL/MariaDB do ERP está rodando e em que porta e "
               "socket ele escuta, e se são os que o importador usa (acima).";
  } else if (error == ER_ACCESS_DENIED_ERROR || error == ER_HOST_NOT_PRIVILEGED) {
    f.meaning = "o servidor recusou a conta do importador (a senha, ou o host por onde ela "
                "chega); " + stops;
    f.remedy = "crie a conta para o host que a mensagem nomeia, com a senha do importador, e "
               "dê a ela os direitos do importador (docs/erp-database.md, \"The account and "
               "its rights\"); " + LocalhostAccountAdvice();
  } else if (error == ER_BAD_DB_ERROR || error == ER_DBACCESS_DENIED_ERROR) {
    f.meaning = "o banco de dados do ERP não existe com esse nome, ou a conta não pode usá-lo; " +
                stops;
    f.remedy = "confira o nome do banco (IMPORTER_DB_NAME) e os direitos da conta nele.";
  } else {
    f.meaning = stops;
    f.remedy = "veja a mensagem; corrija a causa no servidor ou nas configurações do "
               "importador.";
  }
  report_.Add(std::move(f));
}

void InstallationCheck::CheckServer() {
  Finding version;
  version.subject = "Servidor";
  const erp::ServerVersion server = conexao_.Version();
  version.result = server.text;
  // A server outside the table is only a warning; the other checks still say what is known about
  // it.
  if (const std::optional<std::string> row = ServerTableRow(server)) {
    version.result += " (na tabela de servidores de docs/erp-database.md: " + *row + ")";
  } else {
    version.outcome = Outcome::kWarning;
    version.result += " (fora da tabela de servidores de docs/erp-database.md)";
    version.meaning = "o importador não foi testado neste servidor, nem o que ele precisa dele "
                      "foi conferido no manual; as outras verificações dizem o que já se sabe.";
    version.remedy = "compare o servidor com a tabela de docs/erp-database.md (\"Database "
                     "servers\"); de preferência, use um servidor que esteja nela.";
  }
  report_.Add(std::move(version));

  // The character set in which the importer writes its texts, against the
  // one in which the server reads them.
  Finding charset;
  charset.subject = "Conjunto de caracteres da sessão";
  const std::string sent = conexao_.Charset();
  const std::optional<erp::QueryResult> read = conexao_.Query("SELECT @@character_set_client");
  // The result, its row and its first cell are each optional; any missing step leaves reads empty.
  const std::string reads = read && read->row && (*read->row)[0] ? *(*read->row)[0] : "";
  const std::string started = conexao_.ServerSessionCharset();
  // An empty ServerSessionCharset is shown as "conjuntos diferentes".
  charset.result = sent + " (o servidor lê os textos em " + reads + "; começou a sessão em " +
                   (started.empty() ? "conjuntos diferentes" : started) + ")";
  if (!erp::SameCharset(sent, reads)) {
    charset.outcome = Outcome::kProblem;
    charset.meaning = "o importador escreve os textos em " + sent + " e o servidor os lê em " +
                      reads + ": nomes acentuados seriam gravados errados.";
    charset.remedy = "use um servidor que aceite o conjunto " + sent +
                     " na conexão, ou converta as tabelas do ERP para um só conjunto que o "
                     "servidor conheça.";
  }
  report_.Add(std::move(charset));
}

void InstallationCheck::CheckTables() {
  tables_ = erp::ReadTables(conexao_);
  const std::optional<erp::QueryResult> lower =
      conexao_.Query("SELECT @@lower_case_table_names");
  // Names keep their case only when lower_case_table_names reads exactly "0"; any other value, or
  // no answer, lets a name differing only in case pass.
  const bool names_keep_case =
      lower && lower->row && (*lower->row)[0] && *(*lower->row)[0] == "0";
  // Read here, before the rights and mark checks that depend on it.
  orders_roll_back_ = importer::OrdersRollBack(conexao_);

  Finding f;
  f.subject = "Tabelas";
  std::vector<std::string> engines;
  for (const std::string_view table : erp::kErpTables) {
    const erp::TableFacts* found = nullptr;
    // Each ERP table is searched case-insensitively among the tables read; when several differ
    // only by case, the last one read is kept.
    for (const erp::TableFacts& facts : tables_) {
      std::string lower_name = facts.name;
      for (char& c : lower_name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower_name == table) found = &facts;
    }
    if (found == nullptr) {
      f.details.push_back("falta a tabela " + std::string(table));
    } else if (names_keep_case && found->name != table) {
      f.details.push_back("a tabela " + std::string(table) + " se chama " + found->name +
                          ", e este servidor distingue maiúsculas nos nomes de tabela");
    } else {
      engines.push_back(std::string(table) + " " +
                        (found->engine.empty() ? std::string("(visão)") : found->engine));
    }
  }
  // Any missing or miscased table makes the finding a problem; its details already name each one.
  if (!f.details.empty()) {
    f.Set(Outcome::kProblem, "faltam tabelas que o importador lê ou grava",
          "a importação do primeiro pedido para com \"SQL Error: Table '" +
              settings_.database.database + ".<tabela>' doesn't exist\".",
          "o importador precisa das seis tabelas do ERP com esses nomes, em minúsculas "
          "(docs/erp-database.md, \"What the importer needs of the schema\").");
  } else {
    f.result = Joined(engines) + (orders_roll_back_
                                      ? "; cada pedido é gravado em uma transação"
                                      : "; sem transação em pedido, items_pedido ou "
                                        "parcelas_pedido: cada pedido fica marcado como "
                                        "inacabado até estar completo");
  }
  report_.Add(std::move(f));
}

void InstallationCheck::CheckRights() {
  const auto [account, seen_as] = erp::SessionAccount(conexao_);
  // The needed rights follow orders_roll_back_: without transactions the importer also updates and
  // removes unfinished orders.
  const std::vector<erp::Right> needed = erp::NeededRights(orders_roll_back_);
  const std::vector<erp::Right> missing = erp::MissingRights(conexao_, needed);
  Finding f;
  f.subject = "Direitos da conta " + account;
  const std::string path = orders_roll_back_ ? "tabelas com transação"
                                             : "tabelas sem transação (pedidos marcados como "
                                               "inacabados, que o importador atualiza e remove)";
  if (missing.empty()) {
    f.result = "tem os que o importador precisa com " + path;
    report_.Add(std::move(f));
    return;
  }
  std::vector<std::string> named, grants;
  for (const erp::Right& right : missing) {
    named.push_back(Named(right));
    // Each missing right gets a ready GRANT on the configured database for the session's account.
    grants.push_back(Grant(right, settings_.database.database, Account(account)));
  }
  f.result = "faltam " + Joined(named);
  f.details = grants;
  // Rights that come through roles are not seen here, so with roles a missing right is only a
  // warning.
  if (erp::UsesRoles(conexao_)) {
    f.outcome = Outcome::kWarning;
    f.meaning = "a conta usa papéis (roles), cujos direitos esta verificação não vê: pode ser "
                "que os tenha por eles.";
    f.remedy = "confira os direitos dos papéis da conta; se faltarem, dê-os à conta (acima).";
  } else {
    f.outcome = Outcome::kProblem;
    f.meaning = "com " + path + " o importador precisa desses direitos: sem eles, a instrução "
                "que os usa é recusada (\"command denied\") e a importação para" +
                (orders_roll_back_ ? std::string(".")
                                   : std::string("; sem DELETE, um pedido que falhar no meio "
                                                 "fica gravado pela metade e toda importação "
                                                 "seguinte para até que ele possa ser removido."));
    f.remedy = "dê os direitos com as instruções acima, como administrador do banco.";
  }
  report_.Add(std::move(f));
}

const erp::ColumnFacts* InstallationCheck::Column(std::string_view table,
                                                   std::string_view column) const {
  // The match is exact on both names as ReadColumns gave them.
  const auto found = columns_.find({std::string(table), std::string(column)});
  return found == columns_.end() ? nullptr : &found->second;
}

bool InstallationCheck::HasTable(std::string_view table) const {
  // A table counts as present when any of its columns was read.
  for (const auto& [key, facts] : columns_) {
    if (key.first == table) return true;
  }
  return false;
}

void InstallationCheck::CheckColumns() {
  // emplace keeps the first entry when one (table, column) pair is read twice.
  for (erp::ColumnFacts& facts : erp::ReadColumns(conexao_)) {
    std::pair key(facts.table, facts.column);
    columns_.emplace(std::move(key), std::move(facts));
  }
  sql_mode_ = erp::SessionSqlMode(conexao_);
  named_by_triggers_ = erp::ColumnsNamedByInsertTriggers(conexao_);
  for (const std::string& insert : erp::EveryInsert(conexao_)) {
    erp::InsertColumns shape = erp::ColumnsOf(insert);
    written_[shape.table].insert(shape.columns.begin(), shape.columns.end());
  }
  // All three read columns_, written_ and named_by_triggers_, filled just above.
  CheckMissingColumns();
  CheckDefaults();
  CheckCodes();
}

// Every column the inserts name, and `codigo` where the lookups read it.
void InstallationCheck::CheckMissingColumns() {
  Finding missing;
  missing.subject = "Colunas que o importador grava";
  for (const auto& [table, columns] : written_) {
    for (const std::string& column : columns) {
      // Columns are reported only for tables that exist, so a missing table, already reported by
      // CheckTables, is not repeated here for each column.
      if (HasTable(table) && Column(table, column) == nullptr) {
        missing.details.push_back("falta " + Dotted(table, column));
      }
    }
  }
  // These tables are looked up by codigo after an insert, so that column is needed even though no
  // insert names it.
  for (const std::string_view table : erp::kTablesFoundByCode) {
    if (HasTable(table) && Column(table, "codigo") == nullptr) {
      missing.details.push_back("falta " + Dotted(table, "codigo"));
    }
  }
  if (missing.details.empty()) {
    missing.result = "todas existem";
  } else {
    missing.Set(Outcome::kProblem, "faltam colunas",
                "a importação do primeiro pedido para com \"SQL Error: Unknown column "
                "'<coluna>' in 'field list'\".",
                "o ERP precisa das colunas que o importador grava (docs/erp-database.md, "
                "\"What the importer writes\").");
  }
  report_.Add(std::move(missing));
}

// NOT NULL columns that no insert names and that have no default.
void InstallationCheck::CheckDefaults() {
  Finding defaults;
  defaults.subject = "Colunas NOT NULL sem valor padrão";
  for (const auto& [key, facts] : columns_) {
    const auto& [table, column] = key;
    // codigo of a table found by code is left to CheckCodes, which reports it with its own advice.
    const bool found_by_code =
        column == "codigo" && std::find(std::begin(erp::kTablesFoundByCode),
                                        std::end(erp::kTablesFoundByCode),
                                        table) != std::end(erp::kTablesFoundByCode);
    const auto written = written_.find(table);
    // A column is skipped when its table gets no insert, an insert names it, it is codigo of a
    // table found by code, or it is nullable, defaulted, auto-increment, generated or named by a
    // trigger; what remains the server has nothing to fill with.
    if (written == written_.end() || written->second.count(column) > 0 || found_by_code ||
        facts.nullable || facts.default_value || facts.auto_increment || facts.generated ||
        named_by_triggers_.count(key) > 0) {
      continue;
    }
    defaults.details.push_back(Dotted(table, column) + " (" + facts.column_type + ")");
  }
  const std::string mode = "modo SQL da sessão: " + (sql_mode_.empty() ? "vazio" : sql_mode_);
  if (defaults.details.empty()) {
    defaults.result = "nenhuma fora das que o importador grava (" + mode + ")";
  } else if (erp::IsStrict(sql_mode_)) {
    defaults.Set(Outcome::kProblem,
                 "o importador não grava estas colunas, e o modo estrito as exige (" + mode + ")",
                 "a importação do primeiro pedido para com \"SQL Error: Field "
                 "'<coluna>' doesn't have a default value\".",
                 "dê a cada coluna um valor padrão (ALTER TABLE ... ALTER <coluna> SET "
                 "DEFAULT ...) ou permita NULL nela.");
  } else {
    defaults.Set(Outcome::kWarning,
                 "o importador não grava estas colunas (" + mode + ", sem modo estrito)",
                 "o servidor grava nelas 0 ou um texto vazio, com um aviso; a "
                 "importação segue.",
                 "confira se o ERP aceita esses valores; se não, dê às colunas um valor "
                 "padrão.");
  }
  report_.Add(std::move(defaults));
}

// The code of every new row that a lookup finds again.
void InstallationCheck::CheckCodes() {
  Finding codes;
  codes.subject = "Coluna codigo";
  std::vector<std::string> given;
  for (const std::string_view table : erp::kTablesFoundByCode) {
    const erp::ColumnFacts* codigo = Column(table, "codigo");
    if (codigo == nullptr) continue;  // said above
    // Auto-increment is preferred over a trigger; a codigo with neither is the problem.
    if (codigo->auto_increment) {
      given.push_back(std::string(table));
    } else if (named_by_triggers_.count({std::string(table), "codigo"}) > 0) {
      given.push_back(std::string(table) + " (por um gatilho)");
    } else {
      codes.details.push_back(Dotted(table, "codigo") + " (" + codigo->column_type +
                              ") não é AUTO_INCREMENT");
    }
  }
  if (codes.details.empty()) {
    // With no such table read, the result is "nenhuma".
    codes.result = given.empty() ? "nenhuma" : "o servidor a preenche em " + Joined(given);
  } else {
    codes.Set(Outcome::kProblem, "o servidor não dá um código a cada linha nova",
              "o importador grava a linha sem codigo e a procura de novo por ele: a "
              "importação para com \"SQL Error: Field 'codigo' doesn't have a default "
              "value\" (modo estrito) ou grava linhas de código 0.",
              "faça a coluna AUTO_INCREMENT, ou preencha-a num gatilho BEFORE INSERT.");
  }
  report_.Add(std::move(codes));
}

void InstallationCheck::CheckMarkColumns() {
  const char* subject = "Colunas evento e id_integracao";
  const std::optional<erp::ColumnType> evento = conexao_.OrderColumn("evento");
  const std::optional<erp::ColumnType> id = conexao_.OrderColumn("id_integracao");
  // Without either column in pedido the mark cannot be judged; CheckMissingColumns says what is
  // missing.
  if (!evento || !id) {
    report_.Add(Outcome::kNotChecked, subject, "não verificadas: faltam em pedido");
    return;
  }
  Finding f;
  f.subject = subject;
  f.result = "evento " + evento->column_type + ", id_integracao " + id->column_type;
  // With transactions mark_kind_ stays empty, so the orders are bound without a mark.
  if (orders_roll_back_) {
    f.result += " (com transações, o marcador de pedido inacabado não é usado)";
    report_.Add(std::move(f));
    return;
  }
  try {
    // As the import does before it writes anything without transactions.
    mark_kind_ = importer::CheckedMarkKind(conexao_);
    // For code 57, kComplement marks -1 - 57 = -58; the other kind marks 57 + 2147483648 =
    // 2147483705.
    f.result += *mark_kind_ == erp::MarkKind::kComplement
                    ? " (pedido inacabado marcado com -1 - código)"
                    : " (pedido inacabado marcado com código + 2147483648)";
  } catch (const base::ImportError& e) {
    f.outcome = Outcome::kProblem;
    f.details.push_back(e.what());
    f.meaning = "sem transações, o importador marca o pedido em gravação em id_integracao, "
                "com um valor calculado de evento, e estas colunas não o guardam: toda "
                "importação para com esta mensagem antes de gravar qualquer pedido.";
    f.remedy = "mude o tipo da coluna (um inteiro, com ou sem sinal, ou texto), ou faça as "
               "tabelas de pedido InnoDB.";
  }
  report_.Add(std::move(f));
}

void InstallationCheck::CheckLock() {
  Finding f;
  f.subject = "Trava de importação";
  const std::optional<unsigned long> holder =
      conexao_.LockHolder(importer::ImportLockName(settings_.database.database));
  if (!holder) {
    f.result = "livre: nenhum outro importador grava neste banco de dados agora";
    report_.Add(std::move(f));
    return;
  }
  // The holder's session id is looked up in the process list to name its user and host; no row
  // leaves who empty.
  const auto rows = conexao_.QueryRows(
      "SELECT USER, HOST FROM information_schema.PROCESSLIST WHERE ID = " +
      std::to_string(*holder));
  const std::string who = rows.empty() ? "" : " (" + rows[0][0].value_or("") + " de " +
                                                  rows[0][1].value_or("") + ")";
  f.Set(Outcome::kProblem, "em uso pela sessão " + std::to_string(*holder) + who,
        "outro importador está gravando neste banco de dados agora; uma importação "
        "iniciada agora para com \"Outra importação de pedidos está em andamento neste "
        "banco de dados\" e tenta de novo em seguida.",
        "espere que ela termine; se nenhum outro importador deveria rodar, encontre-o "
        "(na máquina que a sessão nomeia) e pare-o.");
  report_.Add(std::move(f));
}

void InstallationCheck::CheckOrders() {
  const char* subject = "Pedidos do feed";
  if (!feed_read_) {
    report_.Add(Outcome::kNotChecked, subject, "não verificados: o feed não pôde ser lido");
    return;
  }
  const feed::XmlNode root = importer::OrderList(document_);
  size_t orders = 0, new_orders = 0;
  // Each child of the order list is one order; one whose values cannot be gathered is recorded by
  // its position, counted from 1, and not counted.
  for (int i = 0; i < root.ChildCount(); ++i) {
    const feed::XmlNode order = root.Child(i);
    importer::OrderValues values;
    try {
      values = importer::GatherOrderValues(order);
    } catch (const base::ImportError& e) {
      value_failures_.push_back("elemento " + std::to_string(i + 1) + " do feed: " + e.what());
      continue;
    }
    // An order with code "0" is skipped entirely, neither counted nor checked.
    if (values.feed_code == "0") continue;
    ++orders;
    // Later helpers prefix their failures with this name, e.g. "pedido 57, item 2".
    current_order_ = "pedido " + values.feed_code;
    if (connected_) {
      try {
        const Clock::time_point start = Clock::now();
        const bool held =
            erp::LookupCode(qaux_, erp::OrderExistsLookup(conexao_, values.feed_code)).has_value();
        // qaux_ is closed after each lookup, and the timing includes the close.
        qaux_.Close();
        order_lookup_time_ += Clock::now() - start;
        ++order_lookups_;
        // An order the ERP holds is not written again; it only serves as a sample of the customer
        // insert for the NULL check.
        if (held) {
          SampleCustomerInsert(order, values);
          continue;
        }
      } catch (const base::ImportError& e) {
        // A failed lookup records the order and leaves it uncounted as new.
        value_failures_.push_back(current_order_ + ": " + e.what());
        continue;
      }
    }
    ++new_orders;
    CheckNewOrder(order, values);
  }
  // E.g. three orders, one not yet in the ERP, give "3 pedidos, dos quais 1 novo para o ERP".
  report_.Add(Outcome::kOk, subject,
              Counted(orders, "pedido", "pedidos") +
                  (connected_ ? ", dos quais " + Counted(new_orders, "novo", "novos") +
                                    " para o ERP"
                              : " (sem o banco de dados, todos contam como novos)"));
  ReportValues(new_orders);
  // Dates and NULLs are judged against the columns read, so only with a connection.
  if (connected_) {
    ReportDates();
    ReportNulls();
  }
}

// The order as the import writes it (ImportOrder): its customer and order row
// when it has a Cliente, and then its items and instalments.
void InstallationCheck::CheckNewOrder(const feed::XmlNode& order,
                                      const importer::OrderValues& values) {
  bool has_order = false;
  if (const feed::XmlNode cliente = order.FindNode("Cliente")) {
    // mark_kind_ is set only without transactions, so the mark is checked only then.
    if (mark_kind_) {
      // The code and its mark must fit pedido's columns (without
      // transactions), checked before anything of the order is written.
      try {
        importer::CheckMarkedOrder(conexao_, values.feed_code);
      } catch (const base::ImportError& e) {
        // The failure is recorded but the order is still bound, so its other values are checked
        // too.
        value_failures_.push_back(current_order_ + ": " + e.what());
      }
    }
    try {
      const std::string cpf = importer::RequiredText(cliente, "CPF");
      bool known = false;
      if (connected_) {
        const Clock::time_point start = Clock::now();
        // Without a connection known stays false, so the customer insert is bound for every new
        // order.
        known = erp::LookupCode(qaux_, erp::CustomerLookup(conexao_, cpf)).has_value();
        qaux_.Close();
        customer_lookup_time_ += Clock::now() - start;
        ++customer_lookups_;
      }
      // customer_insert_seen_ is set only when every value of the customer insert was bound.
      if (!known && BindAndInspect(current_order_ + ", cliente", erp::kCustomerInsert, [&] {
            importer::BindCustomer(q_, cliente, values.data, cpf);
            importer::BindCustomerPlace(q_, 0, 0);
          })) {
        customer_insert_seen_ = true;
      }
    } catch (const base::ImportError& e) {
      // An ImportError from reading the CPF or from the lookup is recorded for the customer; the
      // order row is still bound below.
      value_failures_.push_back(current_order_ + ", cliente: " + e.what());
    }
    // Bound with 0 for the third argument and the mark kind found, if any.
    BindAndInspect(current_order_, erp::kOrderInsert,
                   [&] { importer::BindOrder(q_, values, 0, mark_kind_); });
    has_order = true;
  }
  // Without a Cliente there is no order row, and its items and instalments
  // are not written.
  if (!has_order) return;
  // Binds one insert per child named element, numbered from 1: Item, Obs, Item give "item 1" and
  // "item 2"; a missing list binds nothing.
  const auto each = [&](const char* list, const char* element, const char* label,
                        const char* insert, auto bind) {
    const feed::XmlNode children = order.FindNode(list);
    if (!children) return;
    int n = 0;
    for (int i = 0; i < children.ChildCount(); ++i) {
      const feed::XmlNode child = children.Child(i);
      if (child.NodeName() != element) continue;
      BindAndInspect(current_order_ + ", " + label + " " + std::to_string(++n), insert,
                     [&] { bind(child); });
    }
  };
  each("Itens", "Item", "item", erp::kItemInsert,
       [this](const feed::XmlNode& item) { importer::BindItem(q_, item, 0); });
  each("Parcelas", "Parcela", "parcela", erp::kInstalmentInsert,
       [this](const feed::XmlNode& parcela) { importer::BindInstalment(q_, parcela, 0); });
}

// The customer insert of an order the ERP already holds, bound once when no
// new order has given one: it tells which columns the importer leaves NULL.
void InstallationCheck::SampleCustomerInsert(const feed::XmlNode& order,
                                             const importer::OrderValues& values) {
  // Only one sample is needed, so once any customer insert was bound this returns at once.
  if (customer_insert_seen_) return;
  const feed::XmlNode cliente = order.FindNode("Cliente");
  if (!cliente) return;
  try {
    q_.SetSQL({});  // a new text drops the values of the last binding
    q_.SetSQL(erp::kCustomerInsert);
    importer::BindCustomer(q_, cliente, values.data, importer::RequiredText(cliente, "CPF"));
    importer::BindCustomerPlace(q_, 0, 0);
    // Marked before Inspect, so no later order is sampled even when Inspect finds nothing.
    customer_insert_seen_ = true;
    // Its values do not matter: the order is not imported again.
    Inspect(current_order_, false, true);
  } catch (const base::ImportError&) {
    // Its values do not matter; a later order may serve.
  }
}

// Binds `insert` on q_ through `bind`, as the import binds it for `what`,
// and looks at what it would write (Inspect). A value that does not convert
// is a failure of `what`; the values bound before it are looked at all the
// same. Returns true when every value was bound.
template <typename Bind>
bool InstallationCheck::BindAndInspect(const std::string& what, const char* insert, Bind bind) {
  q_.SetSQL({});  // a new text drops the values of the last binding
  q_.SetSQL(insert);
  bool bound = true;
  try {
    bind();
  } catch (const base::ImportError& e) {
    value_failures_.push_back(what + ": " + e.what());
    bound = false;
  }
  // Inspect runs even when bind threw: dates are checked on the values bound so far, NULLs only
  // when all were bound.
  Inspect(what, true, bound);
  return bound;
}

// Looks at what the insert bound on q_ would write for `what`: with `dates`,
// texts into date columns, as the server would read them; with `nulls` (every
// value bound), NULL into a NOT NULL column.
void InstallationCheck::Inspect(const std::string& what, bool dates, bool nulls) {
  // Without a connection no column facts exist to compare with.
  if (!connected_) return;
  // The table comes from the insert's text, the columns from the parameter names.
  const erp::InsertColumns shape = erp::ColumnsOf(q_.SQL());
  for (const erp::Param& param : q_.Params()) {
    // Each parameter of an insert is named after its column.
    const erp::ColumnFacts* column = Column(shape.table, param.name());
    // A parameter with no known column is skipped; CheckMissingColumns reports missing columns.
    if (column == nullptr) continue;
    // monostate is a NULL value, which counts only for a NOT NULL column and only with nulls.
    if (std::holds_alternative<std::monostate>(param.value())) {
      if (nulls && !column->nullable) null_columns_.insert(Dotted(shape.table, param.name()));
    } else if (const auto* text = std::get_if<std::string>(&param.value())) {
      // A text bound into a date column is quoted as the connection quotes it for that column and
      // given to the server to read as that type; other values are not checked here.
      if (dates && IsTemporal(column->data_type) &&
          !erp::ReadsAsTemporal(conexao_,
                                conexao_.QuoteText(*text, '\'', shape.table, param.name()),
                                column->data_type)) {
        date_failures_.push_back(what + ": " + Dotted(shape.table, param.name()) + " (" +
                                 column->data_type + ") '" + *text + "'");
      }
    }
  }
}

void InstallationCheck::ReportValues(size_t new_orders) {
  Finding f;
  f.subject = "Valores dos pedidos novos";
  const std::string separator(feed::CurrentDecimalSeparator());
  if (value_failures_.empty()) {
    f.result = "os números de " + Counted(new_orders, "pedido novo", "pedidos novos") +
               " são lidos com o separador decimal desta máquina (\"" + separator + "\")";
    report_.Add(std::move(f));
    return;
  }
  f.outcome = Outcome::kProblem;
  f.result = Counted(value_failures_.size(), "valor não pode ser lido",
                     "valores não podem ser lidos");
  f.details = value_failures_;
  // Every entry holds ": ", so the text after the first one is the message: "pedido 57, cliente:
  // X" gives "X", shown after the dialog's prefix.
  const std::string first = value_failures_.front().substr(value_failures_.front().find(": ") + 2);
  f.meaning = "a importação para no primeiro destes pedidos com \"" +
              std::string(kImportErrorPrefix) + first +
              "\" e não passa dele enquanto não for corrigido.";
  bool decimal = false;
  // One conversion failure of a floating point value is enough to give the decimal separator
  // advice instead of fixing the feed.
  for (const std::string& failure : value_failures_) {
    if (failure.find("is not a valid floating point value") != std::string::npos) decimal = true;
  }
  f.remedy = decimal ? DecimalSeparatorAdvice(separator)
                     : "o pedido precisa ser corrigido no feed, na loja.";
  report_.Add(std::move(f));
}

void InstallationCheck::ReportDates() {
  Finding f;
  f.subject = "Datas dos pedidos novos";
  if (date_failures_.empty()) {
    f.result = "cabem nas colunas que as recebem";
    report_.Add(std::move(f));
    return;
  }
  f.details = date_failures_;
  f.meaning = "estas colunas são de data, e o servidor não lê o texto do feed como uma data";
  // Strict mode refuses the date and stops the import; otherwise it is stored as zeros with a
  // warning.
  if (erp::IsStrict(sql_mode_)) {
    f.outcome = Outcome::kProblem;
    f.result = Counted(date_failures_.size(), "data que o servidor recusa",
                       "datas que o servidor recusa");
    f.meaning += ": a importação para com \"SQL Error: Incorrect date value\".";
  } else {
    f.outcome = Outcome::kWarning;
    f.result = Counted(date_failures_.size(), "data que o servidor não lê",
                       "datas que o servidor não lê");
    f.meaning += ": sem o modo estrito, ele grava 0000-00-00 no lugar, com um aviso.";
  }
  f.remedy = "faça a loja escrever as datas como AAAA-MM-DD, ou mude essas colunas para texto "
             "(VARCHAR).";
  report_.Add(std::move(f));
}

void InstallationCheck::ReportNulls() {
  Finding f;
  f.subject = "Colunas que recebem NULL";
  // Without any bound customer insert the NULL columns could not be seen.
  if (!customer_insert_seen_) {
    report_.Add(Outcome::kNotChecked, f.subject,
                "não verificadas: o feed não tem pedido com cliente");
    return;
  }
  if (null_columns_.empty()) {
    f.result = "todas as que o importador deixa em NULL aceitam NULL";
    report_.Add(std::move(f));
    return;
  }
  f.Set(Outcome::kProblem,
        "NOT NULL, e o importador grava NULL nelas: " +
            Joined(std::vector<std::string>(null_columns_.begin(), null_columns_.end())),
        "a importação do primeiro cliente novo para com \"SQL Error: Column '<coluna>' "
        "cannot be null\".",
        "permita NULL nessas colunas (ALTER TABLE ... MODIFY <coluna> ... NULL).");
  report_.Add(std::move(f));
}

void InstallationCheck::CheckIndexes() {
  const auto leaders = erp::IndexLeaders(conexao_);
  struct Lookup {
    const char* table;
    const char* column;
    const char* what;  // which lookup
    int runs;
    Clock::duration time;
  };
  // The two lookups that run for every order: whether the ERP holds it, and
  // whose CPF its customer has.
  const Lookup lookups[] = {
      {"pedido", "id_integracao", "busca de pedido já importado", order_lookups_,
       order_lookup_time_},
      {"cliente", "cpf", "busca de cliente por CPF", customer_lookups_, customer_lookup_time_},
  };
  Finding f;
  f.subject = "Índices";
  std::vector<std::string> indexed, creates;
  for (const Lookup& lookup : lookups) {
    if (Column(lookup.table, lookup.column) == nullptr) continue;  // said above
    const std::string name = Dotted(lookup.table, lookup.column);
    // A lookup column counts as indexed when IndexLeaders holds its (table, column) pair.
    if (leaders.count({lookup.table, lookup.column}) > 0) {
      indexed.push_back(name);
      continue;
    }
    std::string rows = "?";
    // The row estimate takes an exact name match, unlike CheckTables; "?" when no count is known.
    for (const erp::TableFacts& table : tables_) {
      if (table.rows && table.name == lookup.table) rows = std::to_string(*table.rows);
    }
    std::string detail = name + " sem índice: cada " + lookup.what + " lê a tabela " +
                         lookup.table + " inteira (cerca de " + rows + " linhas)";
    // Timing is added only when lookups ran: 4 lookups totalling 0.012 s give "4 buscas feitas
    // agora: 0,012 s, cerca de 0,003 s cada".
    if (lookup.runs > 0) {
      const double seconds = std::chrono::duration<double>(lookup.time).count();
      detail += "; " + Counted(static_cast<size_t>(lookup.runs), "busca feita agora: ", "buscas feitas agora: ") +
                Seconds(seconds) + ", cerca de " + Seconds(seconds / lookup.runs) + " cada";
    }
    f.details.push_back(detail);
    // The index is named table_column, e.g. CREATE INDEX cliente_cpf ON cliente (cpf);
    creates.push_back("CREATE INDEX " + std::string(lookup.table) + "_" + lookup.column + " ON " +
                      lookup.table + " (" + lookup.column + ");");
  }
  if (f.details.empty()) {
    // "nenhum a verificar" when neither lookup column exists.
    f.result = indexed.empty() ? "nenhum a verificar"
                               : "as buscas por pedido e por CPF usam índices (" +
                                     Joined(indexed) + ")";
  } else {
    f.Set(Outcome::kWarning, "buscas que leem a tabela inteira",
          "a importação funciona, mas cada execução lê a tabela inteira uma vez por "
          "pedido do feed (e por cliente novo): fica mais lenta à medida que a tabela "
          "cresce.",
          "crie o índice: " + Joined(creates));
  }
  report_.Add(std::move(f));
}

}  // namespace

Report CheckInstallation(const importer::Settings& settings) {
  // An exception from building the check or from a step outside Guarded gives a report with this
  // one finding; findings gathered before it are lost.
  try {
    InstallationCheck check(settings);
    return check.Run();
  } catch (const std::exception& e) {
    Report report;
    Finding f;
    f.outcome = Outcome::kProblem;
    f.subject = "Verificação";
    f.result = std::string("interrompida: ") + e.what();
    report.Add(std::move(f));
    return report;
  }
}

}  // namespace check
