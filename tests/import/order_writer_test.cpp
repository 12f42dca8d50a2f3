// Order writing through whole import runs: the pedido, items_pedido and
// parcelas_pedido rows, the amounts, and every order written whole or not at
// all.
#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "erp/lookup.h"
#include "import/import_fixture.h"
#include "support/private_server.h"

namespace {

using Lines = std::vector<std::string>;
using Rows = std::vector<std::vector<std::string>>;


class OrderWriterTest : public ImportFixture {};

TEST_F(OrderWriterTest, WritesTheOrderItsItemsAndInstalments) {
  // One order with two items and two instalments; the instalments add up to 140.00, the same as
  // the subtotal that the order row shows below.
  ServeFeed(Feed({OrderXml("57",
                           ClienteXml("1") + "<Itens>" + ItemXml(1, 501, "2", "10.25", "20.5") +
                               ItemXml(2, 502, "1.5", "3", "4.5") + "</Itens><Parcelas>" +
                               ParcelaXml(1, "70.25", "2027-01-10") +
                               ParcelaXml(2, "69.75", "10/02/2027") + "</Parcelas>")}));
  RunImport();
  const std::string customer = *db.Value("select codigo from cliente");
  // Subtotal is Valor minus ValorFrete (150.50 − 10.50 = 140.00), and soma adds the freight back
  // (140.00 + 10.50 = 150.50). The feed code 57 fills both id_integracao and evento, usuario and
  // realizado are both 46, and data_entrega repeats the order date. The hora_entrega expression
  // reads 1 when the stored time falls within the last hour.
  EXPECT_EQ(db.Rows("select cliente, empresa, data, status, setor, usuario, realizado, "
                    "id_integracao, evento, impresso, nota, forma_pagto, condicao, subtotal, "
                    "total, desconto, frete, boleto, soma, data_entrega, "
                    "hora_entrega > now() - interval 1 hour, tabela_preco, quant_parcela, "
                    "liberado, historico, ciffob, perccomissao, tipomovimento, alterando, "
                    "geroucomissao from pedido"),
            (Rows{{customer, "1", "2026-12-01", "A", "1", "46", "46", "57", "57", "N", "2", "3",
                   "2", "140.00", "140.00", "0.00", "10.50", "0", "150.50", "2026-12-01", "1",
                   "1", "3", "N", "1", "2", "100.00", "1", "N", "N"}}));
  // The order's own codigo is read back so that item and instalment rows can be matched to it
  // through their pedido column.
  const std::string order = *db.Value("select codigo from pedido");
  EXPECT_EQ(db.Rows("select pedido, produto, data > now() - interval 1 hour, item, tipo, "
                    "quantidade, valor, desconto, total, empresa, custo from items_pedido "
                    "order by codigo"),
            (Rows{{order, "501", "1", "1", "S", "2.0000", "10.25", "0.00", "20.50", "1", "0.00"},
                  {order, "502", "1", "2", "S", "1.5000", "3.00", "0.00", "4.50", "1", "0.00"}}));
  // Vencimento is stored as the feed gives it: the ISO form and the dd/mm/yyyy form both stay
  // unchanged.
  EXPECT_EQ(db.Rows("select pedido, parcela, valor, vencimento from parcelas_pedido order by codigo"),
            (Rows{{order, "1", "70.25", "2027-01-10"}, {order, "2", "69.75", "10/02/2027"}}));
}

TEST_F(OrderWriterTest, AmountsUnderACommaDecimalSeparator) {
  // The import runs under the pt_BR.UTF-8 numeric locale, where the decimal separator is a comma.
  NumericLocale comma("pt_BR.UTF-8");
  // Without that locale the test cannot say anything, so it stops here instead of passing
  // vacuously.
  ASSERT_TRUE(comma.ok()) << "the pt_BR.UTF-8 locale is missing (scripts/install-deps)";
  struct Case {
    std::string valor, frete;
    Lines subtotal_total_frete_soma;
  } cases[] = {
      {"150,50", "10,50", {"140.00", "140.00", "10.50", "150.50"}},
      {"99,90", "0", {"99.90", "99.90", "0.00", "99.90"}},
      {"10", "25,5", {"-15.50", "-15.50", "25.50", "10.00"}},
      {" 150,50 ", "1E1", {"140.50", "140.50", "10.00", "150.50"}},
  };
  // Each case gets its own feed code, so each run writes a new pedido row and the select finds it
  // by id_integracao.
  int n = 0;
  for (const Case& c : cases) {
    const std::string code = std::to_string(++n);
    ServeFeed(Feed({OrderXml(code, ClienteXml("1"), c.valor, c.frete)}));
    RunImport();
    // An empty message list means the run reported no failure for these amounts.
    EXPECT_TRUE(shell.messages.empty()) << c.valor << " " << c.frete;
    const Rows rows =
        db.Rows("select subtotal, total, frete, soma from pedido where id_integracao = " + code);
    // The third case shows that the subtotal is not clamped: 10 − 25.50 = −15.50. The fourth shows
    // that surrounding spaces are accepted and that 1E1 reads as 10, giving 150.50 − 10 = 140.50.
    ASSERT_EQ(rows.size(), 1u) << c.valor << " " << c.frete;
    EXPECT_EQ(rows[0], c.subtotal_total_frete_soma) << c.valor << " " << c.frete;
  }
  // The literals the server received: 140 and 10.5 and 150.5, never a comma.
  const Lines statements = TakeStatements();
  // The statements come from every run of the loop; only the first case's insert should hold this
  // sequence.
  bool seen = false;
  for (const std::string& s : statements) {
    // The sequence follows the insert's column order forma_pagto, condicao, subtotal, total,
    // desconto, frete, boleto, soma. Amounts appear in their shortest form, as in 10.5 and not
    // 10.50.
    if (s.find("3, 2, 140, 140, 0, 10.5, 0, 150.5,") != std::string::npos) seen = true;
  }
  EXPECT_TRUE(seen) << "order insert with 140, 10.5 and 150.5";
}

TEST_F(OrderWriterTest, OnlyChildrenNamedExactlyItemOrParcelaAreWritten) {
  // Itens holds a Produto, a lowercase item wrapping a real Item, one Item and a comment. Parcelas
  // holds a lowercase parcela, one Parcela and an empty Parcelas. The Item nested inside item is
  // not reached.
  ServeFeed(Feed({OrderXml("5", ClienteXml("1") + "<Itens><Produto/><item>" + ItemXml(9, 9) +
                                    "</item>" + ItemXml(1, 10) + "<!-- x --></Itens>" +
                                    "<Parcelas><parcela/>" + ParcelaXml(1, "5", "a") +
                                    "<Parcelas/></Parcelas>")}));
  RunImport();
  EXPECT_EQ(db.Rows("select produto, item from items_pedido"), (Rows{{"10", "1"}}));
  EXPECT_EQ(db.Rows("select parcela from parcelas_pedido"), (Rows{{"1"}}));
  // The yields count the comment node as a child of Itens. The children of Parcelas add no yield.
  EXPECT_EQ(shell.yields, 1 + 4) << "one per order element and one per child of Itens";
}

// Each case breaks one value. The first item or first instalment is valid in some cases, and even
// that row must not stay.
TEST_F(OrderWriterTest, BadValuesFailAndWriteNothingForTheOrder) {
  struct Case {
    std::string inner, valor, forma, message;
  } cases[] = {
      {"", "150.50", "", "'' is not a valid integer value"},
      {"", "150.50", "3.0", "'3.0' is not a valid integer value"},
      {"", "1.234,56", "3", "'1.234,56' is not a valid floating point value"},
      {"<Itens>" + ItemXml(1, 1) + "<Item><CodProduto>1</CodProduto></Item></Itens>", "1", "3",
       "Elemento \"Codigo\" ausente em \"Item\""},
      {"<Itens>" + ItemXml(1, 1, "2", "abc") + "</Itens>", "1", "3",
       "'abc' is not a valid floating point value"},
      {"<Parcelas><Parcela><Numero>1</Numero><Valor>5</Valor></Parcela></Parcelas>", "1", "3",
       "Elemento \"Vencimento\" ausente em \"Parcela\""},
      {"<Parcelas>" + ParcelaXml(1, "5", "x") + "<Parcela><Numero>2 </Numero></Parcela></Parcelas>",
       "1", "3", "'2 ' is not a valid integer value"},
      {"<Itens><Item><CodProduto>1</CodProduto><Codigo>1<!--c-->2</Codigo></Item></Itens>", "1",
       "3", "Element \"Codigo\" does not contain a single text node"},
  };
  for (const Case& c : cases) {
    shell.messages.clear();
    // The arguments are the code, inner XML, Valor, ValorFrete "0" and FormaPagamento. An empty
    // forma gives the empty text, which fails as an integer.
    ServeFeed(Feed({OrderXml("77", ClienteXml("1") + c.inner, c.valor, "0", c.forma)}));
    RunImport();
    // Integers reject a trailing space ("2 ") although amounts accept surrounding spaces. A
    // comment inside Codigo splits its text into two nodes and is refused.
    EXPECT_EQ(shell.messages, Lines{kErrorPrefix + c.message}) << c.inner << c.valor << c.forma;
    // The customer written for the failed order is removed as well, so all four tables stay empty.
    EXPECT_EQ(db.Count("pedido") + db.Count("items_pedido") + db.Count("parcelas_pedido") +
                  db.Count("cliente"),
              0)
        << c.inner << c.valor << c.forma;
  }
}

TEST_F(OrderWriterTest, AbsentOrderValues) {
  const std::string head = "<pedido><Codigo>61</Codigo><Data>2026-12-01</Data><Valor>150.50</Valor>"
                           "<ValorFrete>10.50</ValorFrete>";
  struct Case {
    std::string values;
    Rows stored;          // forma_pagto, condicao, tabela_preco, quant_parcela
    std::string message;  // of the failure, when it fails
  } cases[] = {
      // Condicao, Tabela_Preco and QtdeParcelas absent give "0".
      {"<FormaPagamento>3</FormaPagamento>", Rows{{"3", "0", "0", "0"}}, ""},
      // FormaPagamento absent gives the empty text, which no integer is.
      {"<Condicao>2</Condicao><Tabela_Preco>1</Tabela_Preco><QtdeParcelas>3</QtdeParcelas>",
       Rows{}, "'' is not a valid integer value"},
  };
  for (const Case& c : cases) {
    // The previous case's order is cleared so the select sees only this run's row. The failing
    // case expects none.
    db.Execute("delete from pedido");
    shell.messages.clear();
    ServeFeed(Feed({head + c.values + ClienteXml("1") + "</pedido>"}));
    RunImport();
    EXPECT_EQ(db.Rows("select forma_pagto, condicao, tabela_preco, quant_parcela from pedido"),
              c.stored)
        << c.values;
    EXPECT_EQ(shell.messages, c.message.empty() ? Lines{} : Lines{kErrorPrefix + c.message})
        << c.values;
  }
}

TEST_F(OrderWriterTest, EachItemGetsItsOwnCurrentTime) {
  // Before the second item (the third yield: the order element, then one per
  // item), wait until the clock has passed into the next second.
  shell.on_yield = [&] {
    // Yield 3 comes just before the second item. The loop sleeps in 20 ms steps until std::time
    // moves to the next second, so the two items cannot share a timestamp.
    if (shell.yields != 3) return;
    const std::time_t start = std::time(nullptr);
    while (std::time(nullptr) == start) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  };
  ServeFeed(Feed({OrderXml("8", ClienteXml("1") + "<Itens>" + ItemXml(1, 1) + ItemXml(2, 2) +
                                    "</Itens>")}));
  RunImport();
  // Three yields: one for the order element and one for each of the two items.
  ASSERT_EQ(shell.yields, 3);
  EXPECT_EQ(
      db.Rows("select count(*), count(distinct data), min(data) < max(data) from items_pedido"),
      (Rows{{"2", "2", "1"}}));
  // Each item reads the clock when it is written, not once per order, so ordering by data gives
  // item 1 and then item 2.
  EXPECT_EQ(db.Rows("select item from items_pedido order by data"), (Rows{{"1"}, {"2"}}));
}

// A trigger changes what an insert stores, so that the lookup run right
// after it cannot find the row: the order fails and nothing of it stays.
TEST_F(OrderWriterTest, InsertedRowNotFoundAgainFailsAndWritesNothing) {
  struct Case {
    std::string table, change, message;
  } cases[] = {
      {"cidade", "SET NEW.nome = CONCAT(NEW.nome, '*')",
       "Cidade recém-inserido não foi encontrado no banco de dados"},
      {"bairro", "SET NEW.nome = CONCAT(NEW.nome, '*')",
       "Bairro recém-inserido não foi encontrado no banco de dados"},
      {"cliente", "SET NEW.cpf = CONCAT(NEW.cpf, '*')",
       "Cliente recém-inserido não foi encontrado no banco de dados"},
      // The new-order lookup asks for usuario 46: it gives 0.
      {"pedido", "SET NEW.usuario = 47", "Pedido 90 gravado não foi encontrado no banco de dados"},
  };
  for (const Case& c : cases) {
    shell.messages.clear();
    // The trigger alters the value stored by the insert, so a lookup by the value the importer
    // sent misses the row.
    db.Execute("CREATE TRIGGER mangle BEFORE INSERT ON " + c.table + " FOR EACH ROW " + c.change);
    ServeFeed(Feed({OrderXml("90", ClienteXml("1") + "<Itens>" + ItemXml(1, 1) +
                                       "</Itens><Parcelas>" + ParcelaXml(1, "1", "a") +
                                       "</Parcelas>")}));
    RunImport();
    // The trigger is dropped right after the run so the next case can create one under the same
    // name.
    db.Execute("DROP TRIGGER mangle");
    EXPECT_EQ(shell.messages, Lines{kErrorPrefix + c.message}) << c.table;
    // City and neighbourhood rows go too: no table keeps anything from the failed order.
    EXPECT_EQ(db.Count("cidade") + db.Count("bairro") + db.Count("cliente") + db.Count("pedido") +
                  db.Count("items_pedido") + db.Count("parcelas_pedido"),
              0)
        << c.table;
  }
}

TEST_F(OrderWriterTest, FailureAtTheThirdItemThenAGoodRun) {
  // Both feeds are identical except for the quantity of order 2's third item.
  auto feed = [](const std::string& third_quantity) {
    return Feed({OrderXml("1", ClienteXml("1") + "<Itens>" + ItemXml(1, 1) + "</Itens>"),
                 OrderXml("2", ClienteXml("2") + "<Itens>" + ItemXml(1, 1) + ItemXml(2, 2) +
                                   ItemXml(3, 3, third_quantity) + ItemXml(4, 4) +
                                   "</Itens><Parcelas>" + ParcelaXml(1, "1", "a") +
                                   ParcelaXml(2, "2", "b") + "</Parcelas>")});
  };
  // A non-numeric quantity on the third item fails order 2 after its first two items are already
  // written.
  ServeFeed(feed("três"));
  RunImport();
  EXPECT_EQ(shell.messages, Lines{std::string(kErrorPrefix) + "'três' is not a valid floating point value"});
  // Order 1 stays. Order 2 leaves no pedido row, no items and no customer, since only one cliente
  // row remains.
  EXPECT_EQ(db.Rows("select id_integracao from pedido"), (Rows{{"1"}}));
  EXPECT_EQ(db.Count("items_pedido"), 1);
  EXPECT_EQ(db.Count("cliente"), 1);

  // The repaired feed finds order 1 and does not write it again, then writes order 2 whole with
  // four items and two instalments.
  ServeFeed(feed("3"));
  RunImport();
  // Only the successful run asked for the end; the failed run did not call Terminate.
  EXPECT_EQ(shell.end_requests, 1);
  EXPECT_EQ(db.Rows("select id_integracao, count(*) from pedido group by id_integracao"),
            (Rows{{"1", "1"}, {"2", "1"}}));
  EXPECT_EQ(db.Rows("select p.id_integracao, count(*) from items_pedido i join pedido p on "
                    "p.codigo = i.pedido group by p.id_integracao"),
            (Rows{{"1", "1"}, {"2", "4"}}));
  EXPECT_EQ(db.Count("parcelas_pedido"), 2);
  EXPECT_EQ(db.Count("cliente"), 2);
}

}  // namespace

#ifdef _WIN32
TEST(ServerModeTest, FullOrderWithQuotesAndBackslashesUnderEveryGlobalMode) {
  SKIP_ON_WINDOWS("changes the global mode of a server of its own, started by a Linux shell script");
}
#else
namespace {

// A MariaDB server of the test's own, started before the fixture makes its
// database there: the test changes the server's global SQL mode, which no
// other test may see.
struct OwnServer {
  // The member is built, then started, before ImportFixture's constructor runs, because OwnServer
  // is the first base.
  OwnServer() { mariadb.Start(); }
  test_support::PrivateServer mariadb{12};
};

// Listing OwnServer first makes the server exist before the fixture connects to its socket, and be
// destroyed only after the fixture.
class ServerModeTest : private OwnServer, public ImportFixture {
 protected:
  ServerModeTest() : ImportFixture("erp_modes", mariadb.socket()) {}
  // The importer's connection is closed first, then the global mode is reset while the server
  // still runs.
  ~ServerModeTest() override {
    conexao.Disconnect();
    db.Execute("SET GLOBAL sql_mode = DEFAULT");
  }
};

// Whatever the server's global mode, a whole order whose texts hold quotes
// and backslashes is stored unchanged and found again; the session keeps the
// server's mode but for the double quotes.
TEST_F(ServerModeTest, FullOrderWithQuotesAndBackslashesUnderEveryGlobalMode) {
  // Each session list is the global mode as the server expands it, without ANSI_QUOTES.
  struct Case {
    std::string global, session;
  } cases[] = {
      {"ANSI_QUOTES", ""},
      {"ANSI", "REAL_AS_FLOAT,PIPES_AS_CONCAT,IGNORE_SPACE"},
      {"TRADITIONAL",
       "STRICT_TRANS_TABLES,STRICT_ALL_TABLES,NO_ZERO_IN_DATE,NO_ZERO_DATE,"
       "ERROR_FOR_DIVISION_BY_ZERO,TRADITIONAL,NO_AUTO_CREATE_USER,NO_ENGINE_SUBSTITUTION"},
      {"NO_BACKSLASH_ESCAPES", "NO_BACKSLASH_ESCAPES"},
      {"ANSI_QUOTES,NO_BACKSLASH_ESCAPES", "NO_BACKSLASH_ESCAPES"},
      {"POSTGRESQL",
       "PIPES_AS_CONCAT,IGNORE_SPACE,NO_KEY_OPTIONS,NO_TABLE_OPTIONS,NO_FIELD_OPTIONS"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string code = std::to_string(++n);
    db.Execute("SET GLOBAL sql_mode = '" + c.global + "'");
    // A new session takes the global mode as it stands when that session opens.
    conexao.Disconnect();  // the next statement opens a session under that mode
    // Single quotes, double quotes and backslashes, with the case number added so each case makes
    // a new customer, city and neighbourhood.
    const std::string text = "D'Avila \"Z\" \\ n\\" + code;
    // Razao and the city and neighbourhood names are read back in upper case. The cpf is
    // upper-cased too, as the check below shows.
    const std::string upper = "D'AVILA \"Z\" \\ N\\" + code;
    const std::string cpf = "c'p\"f\\" + code;
    const std::string vencimento = "10/01/2027 'a' \"b\" \\c";
    const std::string order =
        OrderXml(code, ClienteXml(cpf, "", text, text, "S'" + code, text) + "<Itens>" +
                           ItemXml(1, 10) + ItemXml(2, 11) + "</Itens><Parcelas>" +
                           ParcelaXml(1, "140", vencimento) + "</Parcelas>");
    ServeFeed(Feed({order}));
    RunImport();
    EXPECT_EQ(shell.messages, Lines{}) << c.global;
    // Every successful run asks for the end once. By the first run of case n, 2n − 1 runs have
    // taken place.
    EXPECT_EQ(shell.end_requests, 2 * n - 1) << c.global;
    EXPECT_EQ(db.Rows("select razao, cpf from cliente where codigo = (select cliente from pedido "
                      "where id_integracao = " + code + ")"),
              (Rows{{upper, "C'P\"F\\" + code}}))
        << c.global;
    const std::string customer =
        "(select cliente from pedido where id_integracao = " + code + ")";
    EXPECT_EQ(db.Rows("select c.nome, c.uf, b.nome from cliente k join cidade c on c.codigo = "
                      "k.cidade join bairro b on b.codigo = k.bairro where k.codigo = " + customer),
              (Rows{{upper, "S'" + code, upper}}))
        << c.global;
    EXPECT_EQ(db.Rows("select p.id_integracao, count(*), max(v.vencimento) from pedido p join "
                      "parcelas_pedido v on v.pedido = p.codigo where p.id_integracao = " + code),
              (Rows{{code, "1", vencimento}}))
        << c.global;
    // Items accumulate over the cases, two per order.
    EXPECT_EQ(db.Count("items_pedido"), 2 * n) << c.global;

    // The same feed again: the order, customer, city and neighbourhood are
    // all found, nothing is written twice.
    ServeFeed(Feed({order}));
    RunImport();
    EXPECT_EQ(shell.messages, Lines{}) << c.global;
    EXPECT_EQ(db.Count("pedido"), n) << c.global;
    // One customer, city and neighbourhood per case, however many runs there have been.
    EXPECT_EQ(db.Count("cliente") + db.Count("cidade") + db.Count("bairro"), 3 * n) << c.global;

    // The double-quoted literal parses as text only when ANSI_QUOTES is off. The comparison gives
    // 1 on a match, and an absent value becomes 0, which fails.
    EXPECT_EQ(erp::LookupCode(qaux, "select @@session.sql_mode = \"" + c.session + "\" as codigo")
                  .value_or(0),
              1)
        << c.global;
  }
}

}  // namespace
#endif
