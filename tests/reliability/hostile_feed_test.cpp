// Hostile feeds against whole import runs on the real servers: each gives a
// clear error (the default report for a feed that cannot be prepared, the
// message dialog for a failure in the walk) or a correct import; never a
// crash, a hang or an order written in part.
#include <string>
#include <vector>

#include "import/import_fixture.h"

namespace {

// An item of the shared customer's orders; its two integers are given as texts.
std::string Item(const std::string& codigo, const std::string& produto) {
  return ItemXml(codigo, produto);
}

std::string Parcela(const std::string& numero) {
  return ParcelaXml(numero, "150.50", "2026-12-31");
}

// One order of the shared customer with two items and one instalment; every
// integer of it can be replaced.
struct OrderSpec {
  std::string codigo = "1";
  std::string forma = "3";
  std::string valor = "150.50";
  std::string produto = "10";
  std::string item_codigo = "1";
  std::string parcela = "1";
  std::string nome = "Maria da Silva";
};

std::string Order(const OrderSpec& o) {
  return OrderXml(o.codigo,
                  ClienteXml("123.456.789-09", "", o.nome) + "<Itens>" +
                      Item(o.item_codigo, o.produto) + Item("2", "11") + "</Itens><Parcelas>" +
                      Parcela(o.parcela) + "</Parcelas>",
                  o.valor, "10.50", o.forma);
}

// A good order 1 followed by order 2 built from `o`.
std::string GoodThen(OrderSpec o) {
  o.codigo = o.codigo == "1" ? "2" : o.codigo;
  return Feed({Order(OrderSpec{}), Order(o)});
}

std::string Repeat(const std::string& piece, size_t times) {
  std::string s;
  s.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) s += piece;
  return s;
}

const std::string kBillionLaughs =
    "<?xml version=\"1.0\"?>\n<!DOCTYPE pedidos [\n"
    " <!ENTITY a \"ha\">\n"
    " <!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n"
    " <!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n"
    " <!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">\n"
    " <!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">\n"
    " <!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">\n"
    " <!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">\n"
    " <!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">\n"
    " <!ENTITY i \"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">\n"
    "]>\n<pedidos><pedido><Codigo>1</Codigo><Data>&i;</Data></pedido></pedidos>\n";

// kAnyError: either error, the parser's limits deciding which.
enum class Outcome { kPreparationError, kWalkError, kAnyError, kImported };

struct Case {
  std::string name;
  std::string body;
  Outcome outcome;
  // kPreparationError: the start of the escaped error ("" for any);
  // kWalkError: the dialog's text after the prefix ("" for any).
  std::string message;
  int orders;  // orders in the ERP afterwards, each one complete
};

class HostileFeedTest : public ImportFixture {
 protected:
  HostileFeedTest() : ImportFixture("erp_reliability") {}

  void Clear() {
    for (const char* table :
         {"pedido", "items_pedido", "parcelas_pedido", "cliente", "cidade", "bairro"}) {
      db.Execute(std::string("delete from ") + table);
    }
    shell.messages.clear();
    shell.end_requests = 0;
    TakeLines();
  }

  // Checks that the ERP holds `orders` orders, each with its two items and
  // its instalment, and only the customer, city and neighbourhood they need.
  void ExpectCompleteOrders(int orders, const std::string& name) {
    EXPECT_EQ(db.Count("pedido"), orders) << name;
    EXPECT_EQ(db.Count("items_pedido"), 2 * orders) << name;
    EXPECT_EQ(db.Count("parcelas_pedido"), orders) << name;
    for (const auto& order : test_support::OrdersWithTheirRows(db)) {
      EXPECT_EQ(order[1] + " items, " + order[2] + " instalments", "2 items, 1 instalments")
          << name << ": order " << order[0] << " without all its rows";
    }
    const int needed = orders > 0 ? 1 : 0;
    EXPECT_EQ(db.Count("cliente"), needed) << name;
    EXPECT_EQ(db.Count("cidade"), needed) << name;
    EXPECT_EQ(db.Count("bairro"), needed) << name;
  }

  void Check(const Case& c) {
    SCOPED_TRACE(c.name);
    Clear();
    ServeFeed(c.body);
    std::string escaped;
    ASSERT_TRUE(RunImport(&escaped)) << c.name;
    EXPECT_FALSE(run.InProgress()) << c.name;
    switch (c.outcome) {
      case Outcome::kPreparationError:
        EXPECT_FALSE(escaped.empty()) << c.name << ": no error; dialogs: "
                                      << ::testing::PrintToString(shell.messages);
        EXPECT_EQ(escaped.rfind(c.message, 0), 0u) << c.name << " gave " << escaped;
        EXPECT_TRUE(shell.messages.empty()) << c.name;
        EXPECT_EQ(shell.end_requests, 0) << c.name;
        break;
      case Outcome::kWalkError:
        EXPECT_EQ(escaped, "") << c.name;
        ASSERT_EQ(shell.messages.size(), 1u) << c.name;
        if (c.message.empty()) {
          EXPECT_EQ(shell.messages[0].rfind(kErrorPrefix, 0), 0u) << c.name << " gave "
                                                             << shell.messages[0];
        } else {
          EXPECT_EQ(shell.messages[0], kErrorPrefix + c.message) << c.name;
        }
        EXPECT_EQ(shell.end_requests, 0) << c.name;
        EXPECT_FALSE(conexao.Connected()) << c.name;
        break;
      case Outcome::kAnyError:
        EXPECT_NE(!escaped.empty(), shell.messages.size() == 1u)
            << c.name << ": exactly one report; escaped: " << escaped
            << "; dialogs: " << ::testing::PrintToString(shell.messages);
        if (!shell.messages.empty()) {
          EXPECT_EQ(shell.messages[0].rfind(kErrorPrefix, 0), 0u) << c.name << " gave "
                                                             << shell.messages[0];
        }
        EXPECT_EQ(shell.end_requests, 0) << c.name;
        break;
      case Outcome::kImported:
        EXPECT_EQ(escaped, "") << c.name;
        EXPECT_TRUE(shell.messages.empty()) << c.name << ": " << shell.messages[0];
        EXPECT_EQ(shell.end_requests, 1) << c.name;
        break;
    }
    ExpectCompleteOrders(c.orders, c.name);
  }
};

const char kUtf8Message[] =
    "No mapping for the Unicode character exists in the target multi-byte code page";

TEST_F(HostileFeedTest, DocumentTypesEntitiesAndNesting) {
  const std::string good = Feed({Order(OrderSpec{})});
  const std::string entity_order = "<pedido><Codigo>1</Codigo><Data>&x;</Data></pedido>";
  const std::string external_dtd = "<?xml version=\"1.0\"?>\n<!DOCTYPE pedidos SYSTEM \"" +
                                   server.Url("/pedidos.dtd") + "\">\n" + good.substr(39);
  const Case cases[] = {
      {"nested entities", kBillionLaughs, Outcome::kPreparationError, "", 0},
      {"external entity",
       "<!DOCTYPE p [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n<pedidos>" + entity_order +
           "</pedidos>",
       Outcome::kPreparationError, "", 0},
      {"external document type", external_dtd, Outcome::kPreparationError, "", 0},
      {"undeclared entity", "<pedidos>" + entity_order + "</pedidos>",
       Outcome::kPreparationError, "", 0},
      {"100000 levels", "<pedidos>" + Repeat("<a>", 100000) + Repeat("</a>", 100000) + "</pedidos>",
       Outcome::kPreparationError, "", 0},
      {"100000 levels never closed", "<pedidos>" + Repeat("<pedido>", 100000),
       Outcome::kPreparationError, "", 0},
      {"200 levels in a value",
       GoodThen({.codigo = Repeat("<n>", 200) + "2" + Repeat("</n>", 200)}), Outcome::kWalkError,
       "Element \"Codigo\" does not contain a single text node", 1},
  };
  for (const Case& c : cases) Check(c);
  EXPECT_EQ(server.requests().size(), std::size(cases))
      << "nothing but the feed itself was fetched";
}

TEST_F(HostileFeedTest, InvalidUtf8AndNulBytes) {
  const std::string good = Feed({Order(OrderSpec{})});
  using namespace std::string_literals;
  const Case cases[] = {
      {"0xFF first", "\xff" + good, Outcome::kPreparationError, kUtf8Message, 0},
      {"0xC3 last", good + "\xc3", Outcome::kPreparationError, kUtf8Message, 0},
      {"0x80 last", good + "\x80", Outcome::kPreparationError, kUtf8Message, 0},
      {"surrogate in a name", GoodThen({.nome = "Jo\xed\xa0\x80o"}),
       Outcome::kPreparationError, kUtf8Message, 0},
      {"overlong slash in a name", GoodThen({.nome = "a\xc0\xaf"}), Outcome::kPreparationError,
       kUtf8Message, 0},
      {"NUL reference in a name", GoodThen({.nome = "Ana&#0;Bia"}), Outcome::kPreparationError,
       "", 0},
      {"NUL byte in a name", GoodThen({.nome = "Ana\0Bia"s}), Outcome::kPreparationError, "",
       0},
      {"NUL byte in a number", GoodThen({.produto = "1\0002"s}), Outcome::kPreparationError,
       "", 0},
      {"NUL byte first", "\0"s + good, Outcome::kPreparationError, "", 0},
      {"NUL byte between orders",
       Feed({Order(OrderSpec{}), "\0"s + Order({.codigo = "2"})}),
       Outcome::kPreparationError, "", 0},
      // One byte-order mark is removed; the parse refuses a second one.
      {"byte-order mark first", "\xEF\xBB\xBF" + good, Outcome::kImported, "", 1},
      {"byte-order mark before a processing instruction",
       "\xEF\xBB\xBF<?pml ver?>" + good.substr(39), Outcome::kImported, "", 1},
      {"three byte-order marks before a processing instruction",
       "\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF<?pml ver?>" + good.substr(39),
       Outcome::kPreparationError, "Start tag expected, '<' not found\r\nLine: 1", 0},
  };
  for (const Case& c : cases) Check(c);
}

TEST_F(HostileFeedTest, IntegersAtAndPastTheLimits) {
  const auto bad = [](const std::string& text) {
    return "'" + text + "' is not a valid integer value";
  };
  const Case cases[] = {
      {"feed code max", Feed({Order({.codigo = "2147483647"})}), Outcome::kImported, "", 1},
      {"feed code min", Feed({Order({.codigo = "-2147483648"})}), Outcome::kImported, "", 1},
      {"feed code max+1", GoodThen({.codigo = "2147483648"}), Outcome::kWalkError,
       bad("2147483648"), 1},
      {"feed code min-1", GoodThen({.codigo = "-2147483649"}), Outcome::kWalkError,
       bad("-2147483649"), 1},
      {"feed code of 20 digits", GoodThen({.codigo = "18446744073709551617"}),
       Outcome::kWalkError, bad("18446744073709551617"), 1},
      {"feed code in hex", GoodThen({.codigo = "$7FFFFFFF"}), Outcome::kWalkError, "", 1},
      {"product $7FFFFFFF", GoodThen({.produto = "$7FFFFFFF"}), Outcome::kImported, "", 2},
      {"product 0xFFFFFFFF", GoodThen({.produto = "0xFFFFFFFF"}), Outcome::kImported, "", 2},
      {"product x80000000", GoodThen({.produto = "x80000000"}), Outcome::kImported, "", 2},
      {"product 0x100000000", GoodThen({.produto = "0x100000000"}), Outcome::kWalkError,
       bad("0x100000000"), 1},
      {"product $", GoodThen({.produto = "$"}), Outcome::kWalkError, bad("$"), 1},
      {"payment form max+1", GoodThen({.forma = "2147483648"}), Outcome::kWalkError,
       bad("2147483648"), 1},
      {"item number max+1", GoodThen({.item_codigo = "2147483648"}), Outcome::kWalkError,
       bad("2147483648"), 1},
      {"instalment number min-1", GoodThen({.parcela = "-2147483649"}), Outcome::kWalkError,
       bad("-2147483649"), 1},
      {"instalment number min", GoodThen({.parcela = "-2147483648"}), Outcome::kImported, "",
       2},
  };
  for (const Case& c : cases) Check(c);

  // The values that were imported reached the database unchanged.
  Clear();
  ServeFeed(Feed({Order({.codigo = "2147483647", .produto = "0xFFFFFFFF", .parcela = "$80000000"}),
                  Order({.codigo = "-2147483648", .produto = "$7FFFFFFF"})}));
  ASSERT_TRUE(RunImport());
  EXPECT_EQ(db.Rows("select id_integracao, evento from pedido order by id_integracao"),
            (std::vector<std::vector<std::string>>{{"-2147483648", "-2147483648"},
                                                   {"2147483647", "2147483647"}}));
  EXPECT_EQ(db.Rows("select distinct produto from items_pedido where item = 1 order by 1"),
            (std::vector<std::vector<std::string>>{{"-1"}, {"2147483647"}}));
  EXPECT_EQ(db.Value("select min(parcela) from parcelas_pedido"), "-2147483648");
}

TEST_F(HostileFeedTest, AmountsOutsideTheColumns) {
  // Amounts that convert but that no DECIMAL(15,2) column can hold: a clear
  // error and nothing of the order, or the value stored exactly.
  const Case cases[] = {
      {"value 1e20", GoodThen({.valor = "1e20"}), Outcome::kWalkError, "", 1},
      {"value 1e400", GoodThen({.valor = "1e400"}), Outcome::kWalkError, "", 1},
      {"value 1e5000", GoodThen({.valor = "1e5000"}), Outcome::kWalkError,
       "'1e5000' is not a valid floating point value", 1},
  };
  for (const Case& c : cases) Check(c);
}

TEST_F(HostileFeedTest, SqlTextAndQuotesAreStoredUnchanged) {
  // Two values with both quotes, a backslash before a quote, a statement
  // separator, a comment, parameter markers and a multibyte letter: one
  // without letters a to z for the values that are upper-cased, one in mixed
  // case for those that are not. Both fit the narrowest column (30).
  const std::string upper = "X\\'); DROP TABLE P;--:CPF\"\xc3\x89";
  const std::string mixed = "x\\'); drop table p;--:data\"\xc3\xa9";
  const std::string order_inner =
      "<Cliente>" + ElementXml("CPF", upper) + ElementXml("Nome", upper) +
      ElementXml("Endereco", upper) + ElementXml("Numero", upper) + ElementXml("Email", mixed) +
      ElementXml("Telefone", upper) + ElementXml("Celular", upper) + ElementXml("Sexo", upper) +
      ElementXml("Cidade", upper) + ElementXml("UF", upper) + ElementXml("Bairro", upper) +
      "</Cliente><Itens>" + Item("1", "10") + Item("2", "11") + "</Itens><Parcelas><Parcela>" +
      ElementXml("Numero", "1") + ElementXml("Valor", "1.5") + ElementXml("Vencimento", mixed) +
      "</Parcela></Parcelas>";
  const auto order = [&](const std::string& codigo) {
    return "<pedido>" + ElementXml("Codigo", codigo) + ElementXml("Data", mixed) +
           ElementXml("Valor", "150.50") + ElementXml("ValorFrete", "10.50") +
           ElementXml("FormaPagamento", "3") + order_inner + "</pedido>";
  };
  // The second order finds the customer, city and neighbourhood by these values.
  ServeFeed(Feed({order("1"), order("2")}));
  ASSERT_TRUE(RunImport());
  ASSERT_TRUE(shell.messages.empty()) << shell.messages[0];
  EXPECT_EQ(shell.end_requests, 1);
  ExpectCompleteOrders(2, "torture");

  using Rows = std::vector<std::vector<std::string>>;
  EXPECT_EQ(db.Rows("select cpf, razao, fantasia, endereco, numero, email, fone1, fone2, fax, "
                    "data, sexo from cliente"),
            (Rows{{upper, upper, upper, upper, upper, mixed, upper, upper, upper, mixed, "M"}}));
  EXPECT_EQ(db.Rows("select nome, uf from cidade"), (Rows{{upper, upper}}));
  EXPECT_EQ(db.Rows("select nome from bairro"), (Rows{{upper}}));
  EXPECT_EQ(db.Rows("select distinct data, data_entrega from pedido"), (Rows{{mixed, mixed}}));
  EXPECT_EQ(db.Rows("select distinct vencimento from parcelas_pedido"), (Rows{{mixed}}));
  EXPECT_EQ(db.Count("cliente", "cidade = (select codigo from cidade) and bairro = (select "
                                "codigo from bairro)"),
            1);

  // SQL in the feed code never reaches a statement. A good order before it
  // shows that the statements of the run are seen at all.
  for (const std::string code : {"1 or 1=1", "2; delete from pedido", "0x1", "1)--"}) {
    Clear();
    TakeStatements();
    ServeFeed(Feed({order("9"), order(code)}));
    ASSERT_TRUE(RunImport()) << code;
    ASSERT_EQ(shell.messages.size(), 1u) << code;
    EXPECT_EQ(shell.messages[0].rfind(kErrorPrefix, 0), 0u) << code << " gave " << shell.messages[0];
    EXPECT_NE(shell.messages[0].find(code), std::string::npos) << code << " gave "
                                                                << shell.messages[0];
    const std::vector<std::string> statements = TakeStatements();
    ASSERT_FALSE(statements.empty()) << code << ": the general log shows no statement";
    EXPECT_EQ(statements.front(), "select codigo from pedido where id_integracao = 9") << code;
    for (const std::string& s : statements) {
      EXPECT_EQ(s.find(code), std::string::npos) << code << " reached " << s;
    }
    ExpectCompleteOrders(1, code);
  }
}

TEST_F(HostileFeedTest, TwoHundredMegabyteFeeds) {
  const size_t kSize = 200u << 20;
  // Most of it in skipped order elements: orders without a Codigo, each
  // holding a 9 MB comment (under the parser's limit for one node), then one
  // real order. It is imported.
  const std::string comment = "<pedido><!--" + std::string(9'000'000, 'x') + "--></pedido>\n";
  std::string skipped = "<pedidos>\n";
  int skipped_orders = 0;
  for (; skipped.size() < kSize; ++skipped_orders) skipped += comment;
  skipped += Order(OrderSpec{}) + "\n</pedidos>\n";
  ASSERT_GE(skipped.size(), kSize);
  Check({"200 MB of skipped orders", std::move(skipped), Outcome::kImported, "", 1});
  EXPECT_EQ(shell.yields, skipped_orders + 1 + 2) << "every order element visited";

  // All of it in the name of a new customer: refused by the parser, or by
  // the server when the customer insert exceeds its packet size.
  std::string text_node = Feed({Order({.nome = "@"})});
  text_node.replace(text_node.find('@'), 1, std::string(kSize, 'A'));
  Check({"200 MB in one name", std::move(text_node), Outcome::kAnyError, "", 0});
}

TEST_F(HostileFeedTest, NulByteAfterTheDocumentIsRefused) {
  // A NUL is no XML character: the body is not a well-formed document, so
  // it must not be imported as if the document had ended there.
  using namespace std::string_literals;
  Check({"NUL byte last", Feed({Order(OrderSpec{})}) + "\0"s, Outcome::kPreparationError, "",
         0});
  Check({"NUL byte, then more", Feed({Order(OrderSpec{})}) + "\0<pedido>"s,
         Outcome::kPreparationError, "", 0});
}

TEST_F(HostileFeedTest, FeedOverTenMegabytesWithLongTextsIsImported) {
  // A store's feed of some 12 MB whose orders carry a 600-character text in
  // an element the importer does not read: the feed's size is bounded only
  // by memory, so it is imported.
  std::string feed = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<pedidos>\n";
  const std::string skipped =
      "<pedido><Codigo>0</Codigo>" + ElementXml("Observacao", std::string(600, 'x')) +
      "</pedido>\n";
  while (feed.size() < 12'000'000) feed += skipped;
  feed += Order(OrderSpec{}) + "\n</pedidos>\n";
  Check({"12 MB with 600-character texts", std::move(feed), Outcome::kImported, "", 1});
}

}  // namespace
