// Customer resolution through whole import runs: which statements run, and
// the rows they leave in cliente, cidade and bairro.
#include <algorithm>
#include <string>
#include <vector>

#include "import/import_fixture.h"

namespace {

using Lines = std::vector<std::string>;
using Rows = std::vector<std::vector<std::string>>;

// Adds two helpers to ImportFixture: one imports a single order with feed code 500, and the other
// cuts the statement log of the last run down to the part sent for customer resolution.
class CustomerTest : public ImportFixture {
 protected:
  // Imports one order with feed code 500 whose customer element is `cliente`.
  void ImportOrderWith(const std::string& cliente) {
    ServeFeed(Feed({OrderXml("500", cliente)}));
    RunImport();
  }

  // Returns the statements that customer resolution sent in the last run:
  // those after the order-exists lookup and before the order insert.
  Lines CustomerStatements() {
    // The first statement is skipped because it is the order-exists lookup. The loop stops at the
    // first statement that starts with "insert into pedido" (rfind at position 0 is a prefix
    // test). If no such insert was sent, every statement after the first is returned.
    Lines all = TakeStatements();
    Lines out;
    for (size_t i = 1; i < all.size(); ++i) {
      if (all[i].rfind("insert into pedido", 0) == 0) break;
      out.push_back(all[i]);
    }
    return out;
  }
};

// The code is read before the import so the test can check that the order points at the existing
// row. The lookup must be the only customer statement, must create no city or neighbourhood, and
// must emit a "Cliente:" line with that code.
TEST_F(CustomerTest, ExistingCpfTakesOneStatementAndWritesNothing) {
  db.Execute("insert into cliente(cpf, razao) values ('111', 'ANA')");
  const std::string code = *db.Value("select codigo from cliente");
  ImportOrderWith("<Cliente><CPF>111</CPF></Cliente>");
  EXPECT_EQ(CustomerStatements(), Lines{"select codigo from cliente where cpf = \"111\""});
  EXPECT_EQ(db.Count("cliente"), 1);
  EXPECT_EQ(db.Count("cidade") + db.Count("bairro"), 0);
  const Lines lines = TakeLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Cliente:" + code), lines.end());
  EXPECT_EQ(db.Value("select cliente from pedido"), code);
}

TEST_F(CustomerTest, NewCustomerStatementCounts) {
  struct Case {
    bool city_exists, bairro_exists;
    size_t statements;
  } cases[] = {{true, true, 5}, {false, true, 7}, {true, false, 7}, {false, false, 9}};
  int n = 0;
  for (const Case& c : cases) {
    // Only cidade and bairro are cleared between cases, so that the case flags alone decide what
    // exists. Customers stay, which is why every case gets its own CPF ("new-1" to "new-4") and
    // its own order code (601 to 604).
    db.Execute("delete from cidade");
    db.Execute("delete from bairro");
    if (c.city_exists) db.Execute("insert into cidade(nome, uf) values ('CAMPINAS', 'SP')");
    if (c.bairro_exists) db.Execute("insert into bairro(nome) values ('CENTRO')");
    const std::string cpf = "new-" + std::to_string(++n);
    ServeFeed(Feed({OrderXml(std::to_string(600 + n), ClienteXml(cpf))}));
    RunImport();
    const Lines all = TakeStatements();
    // The count adds the leading order-exists lookup and the two statements sent after customer
    // resolution. For {false, false} that gives 1 + 9 + 2 = 12.
    EXPECT_EQ(all.size(), 1 + c.statements + 2) << n;
    EXPECT_EQ(db.Count("cidade"), 1) << n;
    EXPECT_EQ(db.Count("bairro"), 1) << n;
    EXPECT_EQ(db.Count("cliente", "cpf = '" + cpf + "'"), 1) << n;
  }
}

TEST_F(CustomerTest, NewCustomerWithNewCityAndNeighbourhood) {
  ImportOrderWith(ClienteXml("123.456.789-00"));
  // The expected texts keep the double space before "and" and the mix of single and double quotes
  // exactly. The cidade and bairro codes are read after the run because both rows are created by
  // it.
  EXPECT_EQ(CustomerStatements(),
            (Lines{"select codigo from cliente where cpf = \"123.456.789-00\"",
                   "select codigo from cidade where nome = \"CAMPINAS\"  and uf = \"SP\"",
                   "insert into cidade(nome, uf, sigla, empresa)values('CAMPINAS','SP',\"\",1)",
                   "select codigo from cidade where nome = \"CAMPINAS\"  and uf = \"SP\"",
                   "select codigo from bairro where nome = \"CENTRO\"",
                   "insert into bairro(nome, empresa)values('CENTRO',1)",
                   "select codigo from bairro where nome = \"CENTRO\"",
                   "insert into cliente(data, empresa, ativo, opcao, criador, usuario,razao, "
                   "fantasia, tipo, cpf, endereco, numero, bairro, cidade, complemento, cep, "
                   "fone1,fone2, fax, email, sexo, consum_final)values('2026-12-01', 1, \"S\", "
                   "\"CLIENTE\", 46, 46,'MARIA DA SILVA', 'MARIA DA SILVA', 1, '123.456.789-00', "
                   "'RUA DAS FLORES', 'S/N', " +
                       *db.Value("select codigo from bairro") + ", " +
                       *db.Value("select codigo from cidade") +
                       ", NULL, NULL, '(19) 3232-0000', '(19) 3232-0000', '(19) 99999-0000', "
                       "'Maria@Exemplo.com.br', 'F',\"N\")",
                   "select codigo from cliente where cpf = \"123.456.789-00\""}));
  // The two comparisons read 1 only when the customer refers to the single cidade row and the
  // single bairro row. The email keeps its case, while the names are upper-cased.
  EXPECT_EQ(db.Rows("select data, empresa, ativo, opcao, criador, usuario, razao, fantasia, tipo, "
                    "cpf, endereco, numero, bairro = (select codigo from bairro), "
                    "cidade = (select codigo from cidade), complemento, cep, fone1, fone2, fax, "
                    "email, sexo, consum_final from cliente"),
            (Rows{{"2026-12-01", "1", "S", "CLIENTE", "46", "46", "MARIA DA SILVA",
                   "MARIA DA SILVA", "1", "123.456.789-00", "RUA DAS FLORES", "S/N", "1", "1",
                   "NULL", "NULL", "(19) 3232-0000", "(19) 3232-0000", "(19) 99999-0000",
                   "Maria@Exemplo.com.br", "F", "N"}}));
  EXPECT_EQ(db.Rows("select nome, uf, sigla, empresa from cidade"),
            (Rows{{"CAMPINAS", "SP", "", "1"}}));
  EXPECT_EQ(db.Rows("select nome, empresa from bairro"), (Rows{{"CENTRO", "1"}}));
}

// The second order must find the customer that the first order inserted earlier in the same run.
TEST_F(CustomerTest, SameNewCpfTwiceInOneFeedCreatesTheCustomerOnce) {
  ServeFeed(Feed({OrderXml("1", ClienteXml("999")), OrderXml("2", ClienteXml("999"))}));
  RunImport();
  EXPECT_EQ(db.Count("cliente"), 1);
  EXPECT_EQ(db.Rows("select count(distinct cliente), count(*) from pedido"), (Rows{{"1", "2"}}));
}

// With two rows sharing the CPF, the order must take the one with the lowest codigo.
TEST_F(CustomerTest, SeveralRowsWithOneCpfTakeTheFirst) {
  db.Execute("insert into cliente(cpf) values ('777'), ('777')");
  const std::string first = *db.Value("select min(codigo) from cliente");
  ImportOrderWith("<Cliente><CPF>777</CPF></Cliente>");
  EXPECT_EQ(db.Value("select cliente from pedido"), first);
}

// An empty CPF is stored as an empty string, and a later lookup by the empty CPF matches that row.
TEST_F(CustomerTest, EmptyCpf) {
  ImportOrderWith(ClienteXml(""));
  EXPECT_EQ(db.Rows("select cpf from cliente"), (Rows{{""}}));
  // A second order with an empty CPF finds that customer.
  ServeFeed(Feed({OrderXml("501", "<Cliente><CPF></CPF></Cliente>")}));
  RunImport();
  EXPECT_EQ(db.Count("cliente"), 1);
  EXPECT_EQ(db.Count("pedido"), 2);
}

// An empty neighbourhood name still gets a bairro row (nome "", empresa 1) with no message, and a
// second customer reuses it.
TEST_F(CustomerTest, EmptyBairroIsANeighbourhoodLikeAnyOther) {
  ImportOrderWith(ClienteXml("eb1", "", "Ana", "Campinas", "SP", ""));
  EXPECT_EQ(db.Rows("select b.nome, b.empresa from cliente c join bairro b on b.codigo = c.bairro"),
            (Rows{{"", "1"}}));
  // Another new customer without a neighbourhood finds that row.
  ServeFeed(Feed({OrderXml("501", ClienteXml("eb2", "", "Bia", "Campinas", "SP", ""))}));
  RunImport();
  EXPECT_EQ(db.Count("bairro"), 1);
  EXPECT_EQ(db.Rows("select count(*), count(distinct bairro) from cliente"), (Rows{{"2", "1"}}));
  EXPECT_TRUE(shell.messages.empty());
}

// Only the exact text "2" maps to F. Leading zeros, surrounding blanks, a letter or an empty value
// all give M.
TEST_F(CustomerTest, SexoIsFOnlyForExactlyTwo) {
  const std::pair<std::string, std::string> cases[] = {
      {"2", "F"}, {"1", "M"}, {"02", "M"}, {"F", "M"}, {" 2", "M"}, {"2 ", "M"}, {"", "M"}};
  int n = 0;
  for (const auto& [sexo, stored] : cases) {
    const std::string cpf = "sx" + std::to_string(++n);
    ServeFeed(Feed({OrderXml(std::to_string(700 + n),
                             ClienteXml(cpf, "", "Ana", "Campinas", "SP", "Centro", sexo))}));
    RunImport();
    EXPECT_EQ(db.Value("select sexo from cliente where cpf = '" + cpf + "'"), stored)
        << "'" << sexo << "'";
  }
}

// Upper-casing touches only a to z, so "ã" stays lower-case. The second spelling therefore still
// maps to "SãO PAULO" / "SP" / "JARDIM PAULISTãO" and finds the existing rows.
TEST_F(CustomerTest, CityAndStateUpperCasedAsciiOnly) {
  ImportOrderWith(ClienteXml("sp1", "", "João", "São Paulo", "sp", "Jardim Paulistão"));
  EXPECT_EQ(db.Rows("select nome, uf from cidade"), (Rows{{"SãO PAULO", "SP"}}));
  EXPECT_EQ(db.Rows("select nome from bairro"), (Rows{{"JARDIM PAULISTãO"}}));
  EXPECT_EQ(db.Rows("select razao from cliente"), (Rows{{"JOãO"}}));
  // The same city spelt with other capitals is found again.
  ServeFeed(Feed({OrderXml("2", ClienteXml("sp2", "", "Ana", "são PAULO", "Sp", "jardim paulistão"))}));
  RunImport();
  EXPECT_EQ(db.Count("cidade"), 1);
  EXPECT_EQ(db.Count("bairro"), 1);
}

// Neighbourhoods are looked up by name alone, so the CENTRO inserted beside SOROCABA is reused.
// Only Campinas is added as a city, which makes two cities in all.
TEST_F(CustomerTest, NeighbourhoodOfAnotherCityIsShared) {
  db.Execute("insert into cidade(nome, uf) values ('SOROCABA', 'SP')");
  db.Execute("insert into bairro(nome) values ('CENTRO')");
  ImportOrderWith(ClienteXml("b1"));  // Centro, Campinas
  EXPECT_EQ(db.Count("bairro"), 1);
  EXPECT_EQ(db.Count("cidade"), 2);
}

// The values hold quotes, a backslash, a ":nome" marker and comment signs. Apart from upper-casing
// of a to z, they must come back byte for byte, and the second order must find the same city and
// neighbourhood rows.
TEST_F(CustomerTest, QuotesAndMarkersAreStoredUnchanged) {
  const std::string nasty = "D'Avila \"Zé\" \\ :nome; -- ' or 1=1 #";
  const std::string upper = "D'AVILA \"Zé\" \\ :NOME; -- ' OR 1=1 #";
  ImportOrderWith(ClienteXml("c'p\"f\\:x", "", nasty, nasty, "s'p", nasty));
  EXPECT_EQ(db.Rows("select cpf, razao, endereco from cliente"),
            (Rows{{"C'P\"F\\:X", upper, "RUA DAS FLORES"}}));
  EXPECT_EQ(db.Rows("select nome, uf from cidade"), (Rows{{upper, "S'P"}}));
  EXPECT_EQ(db.Rows("select nome from bairro"), (Rows{{upper}}));
  EXPECT_EQ(db.Count("pedido"), 1);
  // The lookups find the rows again: nothing new on a second order.
  ServeFeed(Feed({OrderXml("2", ClienteXml("c'p\"f\\:x", "", nasty, nasty, "s'p", nasty))}));
  RunImport();
  EXPECT_EQ(db.Count("cidade"), 1);
  EXPECT_EQ(db.Count("bairro"), 1);
  EXPECT_EQ(db.Count("pedido"), 2);
}

TEST_F(CustomerTest, AbsentRequiredChildFailsAndWritesNothing) {
  const char* children[] = {"Nome",     "Endereco", "Numero", "Email", "Telefone",
                            "Celular",  "Sexo",     "Cidade", "UF",    "Bairro"};
  for (const char* child : children) {
    // Messages are cleared on each pass so that each check sees only the message of its own
    // missing child.
    shell.messages.clear();
    ServeFeed(Feed({OrderXml("800", ClienteXml("abs", child))}));
    RunImport();
    EXPECT_EQ(shell.messages,
              Lines{std::string(kErrorPrefix) + "Elemento \"" + child +
                    "\" ausente em \"Cliente\""})
        << child;
    // A missing child must stop the order before any customer, city, neighbourhood or order row is
    // written.
    EXPECT_EQ(db.Count("cliente") + db.Count("cidade") + db.Count("bairro") + db.Count("pedido"),
              0)
        << child;
  }
}

}  // namespace
