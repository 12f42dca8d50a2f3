// Whole import runs on ERP tables shaped as older shops have them, with the
// server in strict mode: text columns shorter than the feed's texts, a
// trigger that changes a new order, and an `id_integracao` kept as text that
// other sales channels fill too.
#include <string>
#include <vector>

#include "import/import_fixture.h"

namespace {

using Lines = std::vector<std::string>;
using Rows = std::vector<std::vector<std::string>>;

class ErpSchemaRunTest : public ImportFixture {
 protected:
  ErpSchemaRunTest() : ImportFixture("erp_schema_run") {}

  void SetUp() override {
    // A text too long for its column is refused in strict mode; the server's
    // default mode is strict, and the importer keeps it.
    ASSERT_NE(db.Value("select @@global.sql_mode")->find("STRICT_TRANS_TABLES"), std::string::npos)
        << "the test server is not in strict mode";
  }

  // Returns every table's row count, to show that a run wrote nothing.
  Rows Counts() {
    return db.Rows(
        "select (select count(*) from cidade), (select count(*) from bairro), "
        "(select count(*) from cliente), (select count(*) from pedido), "
        "(select count(*) from items_pedido), (select count(*) from parcelas_pedido)");
  }
};

// A customer element whose children hold the given texts.
std::string Cliente(const std::string& cpf, const std::string& nome, const std::string& endereco,
                    const std::string& email, const std::string& cidade,
                    const std::string& bairro, const std::string& uf = "SP") {
  return "<Cliente>" + ElementXml("CPF", cpf) + ElementXml("Nome", nome) +
         ElementXml("Endereco", endereco) + ElementXml("Numero", "10") +
         ElementXml("Email", email) + ElementXml("Telefone", "(19) 3232-0000") +
         ElementXml("Celular", "(19) 99999-0000") + ElementXml("Sexo", "2") +
         ElementXml("Cidade", cidade) + ElementXml("UF", uf) + ElementXml("Bairro", bairro) +
         "</Cliente>";
}

// One item and one instalment.
std::string ItemsAndInstalments() {
  return "<Itens>" + ItemXml(1, 501) + "</Itens><Parcelas>" + ParcelaXml(1, "150.5", "2027-01-10") +
         "</Parcelas>";
}

// --- Texts cut to their columns' lengths ---------------------------------

// Each tested column has its own length, so that a text cut to another
// column's length shows.
struct TestedColumn {
  const char* table;
  const char* column;
  size_t length;
};
const TestedColumn kColumns[] = {
    {"cliente", "razao", 12}, {"cliente", "endereco", 11}, {"cliente", "email", 10},
    {"cliente", "cpf", 9},    {"cidade", "nome", 8},       {"bairro", "nome", 7},
};

// The end of a text: what follows the head, and what each kind of column
// keeps of it once cut.
struct Tail {
  const char* name;
  size_t head;       // characters before the tail, counted from the length
  std::string tail;  // upper case (or no letters), so that upper-casing keeps it
  std::string kept_utf8mb4, kept_latin1;
  std::string whole_latin1;  // the whole tail in latin1 (utf8mb4 keeps `tail`)
};
// `head` is the column's length less this number of characters.
const Tail kTails[] = {
    {"one shorter", 2, "Z", "Z", "Z", "Z"},
    {"exactly as long", 1, "Z", "Z", "Z", "Z"},
    {"one longer", 0, "Z", "", "", "Z"},
    {"an accent at the cut", 1, "ãX", "ã", "ã", "ãX"},
    {"an accent past the cut", 0, "ã", "", "", "ã"},
    {"an emoji at the cut", 1, "😀X", "😀", "?", "?X"},
    {"a replaced letter at the cut", 1, "ŁX", "Ł", "?", "?X"},
};

// A head of `chars` characters that names the case `id` and the customer
// `who` in its first characters, so that no two heads agree once cut.
std::string Head(size_t id, char who, size_t chars) {
  std::string head = std::string(1, who) + std::to_string(10 + id) + "-";
  for (size_t i = 0; head.size() < chars; ++i) head += static_cast<char>('0' + i % 10);
  return head.substr(0, chars);
}

class CutTextsRunTest : public ErpSchemaRunTest, public ::testing::WithParamInterface<const char*> {
 protected:
  CutTextsRunTest() {
    const std::string charset = GetParam();
    for (const char* table : {"cliente", "cidade", "bairro"}) {
      db.Execute(std::string("alter table ") + table + " convert to character set " + charset);
    }
    for (const TestedColumn& c : kColumns) {
      db.Execute(std::string("alter table ") + c.table + " modify " + c.column + " varchar(" +
                 std::to_string(c.length) + ")");
    }
  }

  // The text of case `id` for the customer `who` in the column `c`.
  static std::string Text(size_t id, char who, const TestedColumn& c) {
    const Tail& t = kTails[id];
    return Head(id, who, c.length - t.head) + t.tail;
  }
  // What the column `c` holds of that text.
  std::string Stored(size_t id, char who, const TestedColumn& c) const {
    const Tail& t = kTails[id];
    return Head(id, who, c.length - t.head) +
           (Latin1() ? t.kept_latin1 : t.kept_utf8mb4);
  }
  // What a column as wide as the fixtures' holds of that text: all of it.
  std::string Whole(size_t id, char who, const TestedColumn& c) const {
    const Tail& t = kTails[id];
    return Head(id, who, c.length - t.head) + (Latin1() ? t.whole_latin1 : t.tail);
  }
  bool Latin1() const { return std::string(GetParam()) == "latin1"; }

  // Order `codigo` of case `id` for customer `who`: texts of that customer in
  // the customer's columns, the case's own city and neighbourhood.
  static std::string Order(int codigo, size_t id, char who) {
    const auto text = [&](size_t column, char owner) { return Text(id, owner, kColumns[column]); };
    return OrderXml(std::to_string(codigo),
                    Cliente(text(3, who), text(0, who), text(1, who), text(2, who), text(4, 'C'),
                            text(5, 'B')) +
                        ItemsAndInstalments());
  }
};

// Per case three orders: customer A, customer B in A's city and
// neighbourhood, then A again.
TEST_P(CutTextsRunTest, TextsAreCutToTheirColumnsAndFoundAgain) {
  std::vector<std::string> orders;
  for (size_t id = 0; id < std::size(kTails); ++id) {
    const int codigo = 100 + 10 * static_cast<int>(id);
    orders.push_back(Order(codigo, id, 'A'));
    orders.push_back(Order(codigo + 1, id, 'D'));
    orders.push_back(Order(codigo + 2, id, 'A'));
  }
  ServeFeed(Feed(orders));
  ASSERT_TRUE(RunImport());
  EXPECT_EQ(shell.messages, Lines{});
  EXPECT_EQ(shell.end_requests, 1);
  const std::string cases = std::to_string(std::size(kTails));
  EXPECT_EQ(Counts(), (Rows{{cases, cases, std::to_string(2 * std::size(kTails)),
                             std::to_string(3 * std::size(kTails)),
                             std::to_string(3 * std::size(kTails)),
                             std::to_string(3 * std::size(kTails))}}));

  for (size_t id = 0; id < std::size(kTails); ++id) {
    const std::string tag = std::string(GetParam()) + " / " + kTails[id].name;
    const int codigo = 100 + 10 * static_cast<int>(id);
    const Rows rows = db.Rows(
        "select c.razao, c.endereco, c.email, c.cpf, ci.nome, b.nome, c.fantasia, c.codigo "
        "from pedido o join cliente c on c.codigo = o.cliente join cidade ci on ci.codigo = "
        "c.cidade join bairro b on b.codigo = c.bairro where o.id_integracao between " +
        std::to_string(codigo) + " and " + std::to_string(codigo + 2) +
        " order by o.id_integracao");
    ASSERT_EQ(rows.size(), 3u) << tag;
    for (size_t column = 0; column < std::size(kColumns); ++column) {
      const char who = column == 4 ? 'C' : column == 5 ? 'B' : 'A';
      EXPECT_EQ(rows[0][column], Stored(id, who, kColumns[column]))
          << tag << ": " << kColumns[column].table << "." << kColumns[column].column;
    }
    // fantasia, as wide as ever, holds the whole name.
    EXPECT_EQ(rows[0][6], Whole(id, 'A', kColumns[0])) << tag;
    // B shares A's city and neighbourhood (one row each); A's third order is A's.
    EXPECT_EQ(rows[1][4], rows[0][4]) << tag;
    EXPECT_EQ(rows[1][5], rows[0][5]) << tag;
    EXPECT_NE(rows[1][7], rows[0][7]) << tag;
    EXPECT_EQ(rows[2][7], rows[0][7]) << tag;
  }

  // A second run of the same feed writes nothing.
  const Rows before = Counts();
  ServeFeed(Feed(orders));
  ASSERT_TRUE(RunImport());
  EXPECT_EQ(shell.messages, Lines{});
  EXPECT_EQ(Counts(), before);
}

INSTANTIATE_TEST_SUITE_P(Charsets, CutTextsRunTest, ::testing::Values("utf8mb4", "latin1"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

// Every text column the importer writes narrower than the fixtures', one of
// them a TEXT: a feed of long texts goes in whole in one run, each text cut to
// its column (a TEXT keeps it whole). An amount too large for its column
// stays an error with the server's message.
TEST_F(ErpSchemaRunTest, NarrowColumnsTakeAWholeFeedOfLongTextsInOneRun) {
  const char* narrowed[] = {
      "cliente modify data varchar(8)",     "cliente modify razao varchar(6)",
      "cliente modify fantasia char(5)",    "cliente modify cpf varchar(11)",
      "cliente modify endereco text",       "cliente modify numero varchar(3)",
      "cliente modify fone1 varchar(4)",    "cliente modify fone2 varchar(4)",
      "cliente modify fax varchar(4)",      "cliente modify email varchar(6)",
      "cliente modify sexo char(1)",        "cidade modify nome varchar(6) not null",
      "cidade modify uf char(2) not null",  "bairro modify nome varchar(5) not null",
      "pedido modify data varchar(6)",      "pedido modify data_entrega varchar(4)",
      "parcelas_pedido modify vencimento varchar(7)",
  };
  for (const char* change : narrowed) db.Execute(std::string("alter table ") + change);

  const std::string endereco(300, 'R');
  std::vector<std::string> orders;
  for (int n = 1; n <= 3; ++n) {
    const std::string cpf = std::to_string(n) + "23.456.789-00";
    orders.push_back(OrderXml(
        std::to_string(n),
        Cliente(cpf, "Maria Aparecida da Silva " + std::to_string(n), endereco,
                "maria.aparecida@exemplo.com.br", "São José do Rio Preto", "Jardim Bela Vista",
                "sp-x") +
            ItemsAndInstalments()));
  }
  ServeFeed(Feed(orders));
  ASSERT_TRUE(RunImport());
  EXPECT_EQ(shell.messages, Lines{});
  EXPECT_EQ(shell.end_requests, 1);
  EXPECT_EQ(Counts(), (Rows{{"1", "1", "3", "3", "3", "3"}}));
  EXPECT_EQ(db.Rows("select data, razao, fantasia, cpf, length(endereco), numero, fone1, fone2, "
                    "fax, email, sexo from cliente order by codigo limit 1"),
            (Rows{{"2026-12-", "MARIA ", "MARIA", "123.456.789", "300", "10", "(19)", "(19)",
                   "(19)", "maria.", "F"}}));
  EXPECT_EQ(db.Rows("select nome, uf from cidade"), (Rows{{"SãO JO", "SP"}}));
  EXPECT_EQ(db.Rows("select nome from bairro"), (Rows{{"JARDI"}}));
  EXPECT_EQ(db.Rows("select data, data_entrega from pedido order by codigo limit 1"),
            (Rows{{"2026-1", "2026"}}));
  EXPECT_EQ(db.Rows("select distinct vencimento from parcelas_pedido"), (Rows{{"2027-01"}}));

  // Numbers are not cut: an amount its column cannot hold fails the order.
  const Rows before = Counts();
  ServeFeed(Feed({OrderXml("4", Cliente("999", "X", "Y", "z", "A", "B"), "1E20", "0")}));
  ASSERT_TRUE(RunImport());
  EXPECT_EQ(shell.messages,
            Lines{std::string(kErrorPrefix) +
                  "SQL Error: Out of range value for column 'subtotal' at row 1"});
  EXPECT_EQ(Counts(), before);
}

// --- A trigger that changes a new order ----------------------------------

// The ERP puts orders paid one way (forma_pagto 5) on hold as they are
// inserted. Every order of one customer still gets its own items and
// instalments, on tables with transactions and on tables without them (where
// the order row carries its unfinished mark until it is finished).
TEST_F(ErpSchemaRunTest, OrdersChangedByATriggerKeepTheirOwnRows) {
  db.Execute(
      "create trigger pedido_on_hold before insert on pedido for each row "
      "if new.forma_pagto = 5 then set new.status = 'E', new.usuario = 1, new.realizado = 1; "
      "end if");
  struct Case {
    const char* codigo;
    const char* forma;
    int items;
    int instalments;
  };
  const Case cases[] = {{"61", "3", 1, 1}, {"62", "5", 2, 3}, {"63", "5", 3, 2}, {"64", "3", 4, 1}};
  std::vector<std::string> orders;
  for (const Case& c : cases) {
    std::string inner = ClienteXml("111.222.333-44") + "<Itens>";
    for (int i = 1; i <= c.items; ++i) inner += ItemXml(i, 500 + i);
    inner += "</Itens><Parcelas>";
    for (int i = 1; i <= c.instalments; ++i) inner += ParcelaXml(i, "10", "2027-01-10");
    orders.push_back(OrderXml(c.codigo, inner + "</Parcelas>", "150.50", "10.50", c.forma));
  }
  for (const char* engine : {"InnoDB", "MyISAM"}) {
    conexao.Disconnect();  // the connection learns the engines when it opens
    for (const char* table : {"cidade", "bairro", "cliente", "pedido", "items_pedido",
                              "parcelas_pedido"}) {
      db.Execute(std::string("delete from ") + table);
      db.Execute(std::string("alter table ") + table + " engine = " + engine);
    }
    shell = RecordingShell();
    ServeFeed(Feed(orders));
    ASSERT_TRUE(RunImport()) << engine;
    EXPECT_EQ(shell.messages, Lines{}) << engine;
    EXPECT_EQ(test_support::OrdersWithTheirRows(db),
              (Rows{{"61", "1", "1"}, {"62", "2", "3"}, {"63", "3", "2"}, {"64", "4", "1"}}))
        << engine;
    EXPECT_EQ(db.Rows("select id_integracao, status, usuario from pedido order by codigo"),
              (Rows{{"61", "A", "46"}, {"62", "E", "1"}, {"63", "E", "1"}, {"64", "A", "46"}}))
        << engine;
    EXPECT_EQ(db.Count("cliente"), 1) << engine;
  }
}

// On tables without transactions, an order whose row the trigger changed and
// whose second item the server refuses is removed whole; once the feed is
// repaired, the next run imports it whole.
TEST_F(ErpSchemaRunTest, AFailedOrderChangedByATriggerIsRemovedWithoutTransactions) {
  db.Execute(
      "create trigger pedido_on_hold before insert on pedido for each row "
      "set new.status = 'E', new.usuario = 1, new.realizado = 1");
  conexao.Disconnect();  // the connection learns the engines when it opens
  for (const char* table : {"pedido", "items_pedido", "parcelas_pedido"}) {
    db.Execute(std::string("alter table ") + table + " engine = MyISAM");
  }
  const auto order = [](const std::string& unitario) {
    return OrderXml("71", ClienteXml("111.222.333-44") + "<Itens>" + ItemXml(1, 501) +
                              ItemXml(2, 502, "2", unitario) + "</Itens><Parcelas>" +
                              ParcelaXml(1, "10", "2027-01-10") + "</Parcelas>");
  };
  ServeFeed(Feed({order("1E20")}));
  RunImport();
  ASSERT_EQ(shell.messages.size(), 1u);
  EXPECT_NE(shell.messages[0].find("Out of range value for column 'valor'"), std::string::npos)
      << shell.messages[0];
  EXPECT_EQ(shell.messages[0].find("metade"), std::string::npos) << shell.messages[0];
  EXPECT_EQ(db.Count("pedido") + db.Count("items_pedido") + db.Count("parcelas_pedido"), 0);

  shell = RecordingShell();
  ServeFeed(Feed({order("10.25")}));
  ASSERT_TRUE(RunImport());
  EXPECT_EQ(shell.messages, Lines{});
  EXPECT_EQ(test_support::OrdersWithTheirRows(db), (Rows{{"71", "2", "1"}}));
}

// --- A text id_integracao --------------------------------------------------

// Other sales channels' codes share the column: 2002-ML is no order 2002 and
// 58-ML no order 58, while 57, written by an earlier import, is passed over.
// The lookup finds a code through the column's index.
TEST_F(ErpSchemaRunTest, TextIntegrationCodeHoldsOtherChannelsCodes) {
  db.Execute("alter table pedido modify id_integracao varchar(20) null");
  db.Execute("insert into pedido(codigo, cliente, id_integracao, evento) values "
             "(1, 900, '2002-ML', NULL), (2, 900, '58-ML', NULL), (3, 900, '57', 57)");
  const std::string inner = ClienteXml("111.222.333-44") + ItemsAndInstalments();
  const std::vector<std::string> orders = {OrderXml("2002", inner), OrderXml("058", inner),
                                           OrderXml("57", inner)};
  ServeFeed(Feed(orders));
  ASSERT_TRUE(RunImport());
  EXPECT_EQ(shell.messages, Lines{});
  EXPECT_EQ(test_support::OrdersWithTheirRows(db),
            (Rows{{"2002", "1", "1"}, {"2002-ML", "0", "0"}, {"57", "0", "0"},
                  {"58", "1", "1"}, {"58-ML", "0", "0"}}));

  // The lookups as sent, and the server's plan for them.
  Lines lookups;
  for (const std::string& s : TakeStatements()) {
    if (s.rfind("select codigo from pedido where id_integracao", 0) == 0) lookups.push_back(s);
  }
  ASSERT_EQ(lookups, (Lines{"select codigo from pedido where id_integracao = '2002'",
                            "select codigo from pedido where id_integracao = '58'",
                            "select codigo from pedido where id_integracao = '57'"}));
  for (const std::string& lookup : lookups) {
    const Rows plan = db.Rows("explain " + lookup);
    ASSERT_EQ(plan.size(), 1u) << lookup;
    EXPECT_EQ(plan[0][3], "ref") << lookup;
    EXPECT_EQ(plan[0][5], "pedido_id_integracao") << lookup;
  }

  // A second run writes nothing.
  const Rows before = Counts();
  ServeFeed(Feed(orders));
  ASSERT_TRUE(RunImport());
  EXPECT_EQ(shell.messages, Lines{});
  EXPECT_EQ(Counts(), before);
}

}  // namespace
