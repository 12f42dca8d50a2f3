// Every statement of the catalogue run against the ERP schema on the real
// test server: the rows and fixed values it writes, what its lookups find,
// and joined values that try to leave their literals.
#include "erp/catalogue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/import_error.h"
#include "erp/connection.h"
#include "erp/lookup.h"
#include "erp/statement.h"
#include "support/test_database.h"

namespace erp {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Fixture giving each test the database erp_t_catalogue, one connection to it and five statements
// on that connection: qaux for lookups and reference-data inserts, the rest for the customer,
// order, item and instalment inserts.
class CatalogueTest : public ::testing::Test {
 protected:
  CatalogueTest()
      : db_("erp_t_catalogue"),
        conexao_(db_.Settings()),
        qaux_(conexao_),
        qcliente_(conexao_),
        qpedido_(conexao_),
        qitens_(conexao_),
        qparcelas_(conexao_) {}

  // Runs a lookup on qaux and returns the codigo of its current row.
  int32_t Lookup(const std::string& text) {
    // A lookup that yields no code becomes 0, which the tests read as not found.
    return LookupCode(qaux_, text).value_or(0);
  }
  // Runs a reference-data insert on qaux.
  void Insert(const std::string& text) {
    // Closing first drops any result qaux still holds before its text changes; closing after
    // leaves it ready for the next Lookup, which reuses it.
    qaux_.Close();
    qaux_.SetSQL(text);
    qaux_.ExecSQL();
    qaux_.Close();
  }
  // Binds every text parameter of the customer insert to `text` (except the
  // short `sexo`), the codes to `bairro` and `cidade`, and runs it.
  void InsertCustomer(const std::string& text, int32_t bairro, int32_t cidade) {
    qcliente_.Close();
    qcliente_.SetSQL(kCustomerInsert);
    // These ten names are in the column order JoinedValueTest reads back, so its columns 0 to 9
    // are exactly these bindings; complemento and cep stay unbound.
    for (const char* name : {"data", "razao", "fantasia", "cpf", "endereco", "numero", "fone1",
                             "fone2", "fax", "email"}) {
      qcliente_.ParamByName(name).AsString(text);
    }
    qcliente_.ParamByName("sexo").AsString("F");
    qcliente_.ParamByName("bairro").AsInteger(bairro);
    qcliente_.ParamByName("cidade").AsInteger(cidade);
    qcliente_.ExecSQL();
  }
  // The table's highest codigo as text, the form Lookup results are turned into for comparison; an
  // empty table's max() is SQL NULL, read here as the text NULL.
  std::string LastCode(const char* table) {
    return db_.Value(std::string("select max(codigo) from ") + table).value_or("NULL");
  }

  // Declared in construction order: conexao_ is built from db_'s settings and every statement from
  // conexao_, so moving a member above what it uses would hand it an unbuilt object.
  test_support::TestDatabase db_;
  Connection conexao_;
  Statement qaux_, qcliente_, qpedido_, qitens_, qparcelas_;
};

TEST_F(CatalogueTest, JoinedTextsForPlainValues) {
  struct Case {
    std::string built;
    const char* expected;
  };
  // A feed code is joined as written, leading zero included, into an integer comparison. Lookups
  // quote text with double quotes and inserts with single ones. NewOrderLookup takes numbers only
  // and joins negative ones with their sign.
  const Case cases[] = {
      {OrderExistsLookup(conexao_, "57"), "select codigo from pedido where id_integracao = 57"},
      {OrderExistsLookup(conexao_, "057"),
       "select codigo from pedido where id_integracao = 057"},
      {CustomerLookup(conexao_, "12345678909"),
       "select codigo from cliente where cpf = \"12345678909\""},
      {CityLookup(conexao_, "SÃO PAULO", "SP"),
       "select codigo from cidade where nome = \"SÃO PAULO\"  and uf = \"SP\""},
      {CityInsert(conexao_, "SÃO PAULO", "SP"),
       "insert into cidade(nome, uf, sigla, empresa)values('SÃO PAULO','SP',\"\",1)"},
      {NeighbourhoodLookup(conexao_, "CENTRO"),
       "select codigo from bairro where nome = \"CENTRO\""},
      {NeighbourhoodInsert(conexao_, "CENTRO"),
       "insert into bairro(nome, empresa)values('CENTRO',1)"},
      {NewOrderLookup(12, 57),
       "select max(codigo) as codigo from pedido where cliente = 12 and evento = 57"},
      {NewOrderLookup(-5, -3),
       "select max(codigo) as codigo from pedido where cliente = -5 and evento = -3"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.built, c.expected) << c.expected;
}

TEST_F(CatalogueTest, CityAndNeighbourhoodInsertsAndLookups) {
  // On an empty cidade the lookup returns no row at all, unlike the max() lookup for new orders.
  EXPECT_EQ(Lookup(CityLookup(conexao_, "SÃO PAULO", "SP")), 0);
  EXPECT_TRUE(qaux_.IsEmpty());
  Insert(CityInsert(conexao_, "SÃO PAULO", "SP"));
  // The same name in another state is a second city; the lookup for SÃO PAULO/RJ must pick the
  // later row, whose code is the table's highest.
  Insert(CityInsert(conexao_, "SÃO PAULO", "RJ"));
  // sigla is written empty and empresa as 1 by the insert's text, not by its arguments.
  EXPECT_EQ(db_.Rows("select nome, uf, sigla, empresa from cidade order by codigo"),
            (Rows{{"SÃO PAULO", "SP", "", "1"}, {"SÃO PAULO", "RJ", "", "1"}}));
  EXPECT_EQ(std::to_string(Lookup(CityLookup(conexao_, "SÃO PAULO", "RJ"))), LastCode("cidade"));
  EXPECT_FALSE(qaux_.IsEmpty());

  EXPECT_EQ(Lookup(NeighbourhoodLookup(conexao_, "CENTRO")), 0);
  Insert(NeighbourhoodInsert(conexao_, "CENTRO"));
  EXPECT_EQ(db_.Rows("select nome, empresa from bairro"), (Rows{{"CENTRO", "1"}}));
  EXPECT_EQ(std::to_string(Lookup(NeighbourhoodLookup(conexao_, "CENTRO"))), LastCode("bairro"));
}

TEST_F(CatalogueTest, CustomerInsertWritesItsColumnsAndNulls) {
  qcliente_.SetSQL(kCustomerInsert);
  // Bound values reach the row unchanged, the apostrophe in razao included; the empty fax is
  // stored as an empty string, not as NULL.
  const char* texts[][2] = {
      {"data", "06/05/2024"},      {"razao", "ANA D'AVILA"}, {"fantasia", "ANA"},
      {"cpf", "12345678909"},      {"endereco", "RUA A"},    {"numero", "10"},
      {"fone1", "1111"},           {"fone2", "2222"},        {"fax", ""},
      {"email", "ana@example.com"}, {"sexo", "F"},
  };
  for (const auto& text : texts) qcliente_.ParamByName(text[0]).AsString(text[1]);
  qcliente_.ParamByName("bairro").AsInteger(7);
  qcliente_.ParamByName("cidade").AsInteger(8);
  // complemento and cep are markers of the text but never bound.
  qcliente_.ParamByName("complemento");
  qcliente_.ParamByName("cep");
  qcliente_.ExecSQL();

  // empresa, ativo, opcao, criador, usuario, tipo and consum_final are not bound above; the test
  // pins what the insert leaves in them. data keeps its day-first text.
  EXPECT_EQ(db_.Rows("select data, empresa, ativo, opcao, criador, usuario, razao, fantasia, "
                     "tipo, cpf, endereco, numero, bairro, cidade, complemento, cep, fone1, "
                     "fone2, fax, email, sexo, consum_final from cliente"),
            (Rows{{"06/05/2024", "1", "S", "CLIENTE", "46", "46", "ANA D'AVILA", "ANA", "1",
                   "12345678909", "RUA A", "10", "7", "8", "NULL", "NULL", "1111", "2222", "",
                   "ana@example.com", "F", "N"}}));
  EXPECT_EQ(std::to_string(Lookup(CustomerLookup(conexao_, "12345678909"))), LastCode("cliente"));
  EXPECT_EQ(Lookup(CustomerLookup(conexao_, "00000000000")), 0);
}

TEST_F(CatalogueTest, OrderInsertAndNewOrderLookup) {
  // Rows that the new-order lookup must pass over: the customer's other
  // orders (another feed code, none) and another customer's with this code.
  db_.Execute("insert into pedido(codigo, cliente, evento, status, usuario) values "
              "(100, 12, 56, 'A', 46), (101, 12, NULL, 'A', 46), (102, 13, 57, 'A', 46)");
  qpedido_.SetSQL(kOrderInsert);
  qpedido_.ParamByName("cliente").AsInteger(12);
  qpedido_.ParamByName("data").AsString("2024-05-06");
  // id_integracao and evento both get the feed code 57; NewOrderLookup matches on cliente and
  // evento only.
  qpedido_.ParamByName("id_integracao").AsInteger(57);
  qpedido_.ParamByName("evento").AsInteger(57);
  qpedido_.ParamByName("forma_pagto").AsInteger(4);
  qpedido_.ParamByName("condicao").AsInteger(5);
  // These pin the column scales: -10.5 reads back as -10.50, and 0.1 + 0.2, which is
  // 0.30000000000000004 as a double, as 0.30.
  qpedido_.ParamByName("subtotal").AsFloat(-10.5);
  qpedido_.ParamByName("total").AsFloat(140);
  qpedido_.ParamByName("frete").AsFloat(15.25);
  qpedido_.ParamByName("soma").AsFloat(0.1 + 0.2);
  qpedido_.ParamByName("data_entrega").AsString("06/05/2024");
  // The 950 ms are dropped, not rounded: the stored time is 14:03:27, not 14:03:28.
  qpedido_.ParamByName("hora_entrega").AsDateTime(DateTime{2024, 5, 6, 14, 3, 27, 950});
  qpedido_.ParamByName("tabela_preco").AsInteger(2);
  qpedido_.ParamByName("quant_parcela").AsInteger(3);
  // No row has cliente 12 with evento 57 yet: row 100 has evento 56, row 101 NULL, and row 102
  // belongs to customer 13.
  EXPECT_EQ(Lookup(NewOrderLookup(12, 57)), 0) << "before the insert";
  qpedido_.ExecSQL();

  // Columns not bound above hold what the insert leaves, such as empresa 1, nota 2, realizado 46,
  // perccomissao 100.00 and the N flags.
  EXPECT_EQ(db_.Rows("select cliente, empresa, data, status, setor, usuario, realizado, "
                     "id_integracao, evento, impresso, nota, forma_pagto, condicao, subtotal, "
                     "total, desconto, frete, boleto, soma, data_entrega, hora_entrega, "
                     "tabela_preco, quant_parcela, liberado, historico, ciffob, perccomissao, "
                     "tipomovimento, alterando, geroucomissao from pedido where codigo > 102"),
            (Rows{{"12", "1", "2024-05-06", "A", "1", "46", "46", "57", "57", "N", "2", "4",
                   "5", "-10.50", "140.00", "0.00", "15.25", "0", "0.30", "06/05/2024",
                   "2024-05-06 14:03:27", "2", "3", "N", "1", "2", "100.00", "1", "N", "N"}}));
  // The new row is 103, the code after the explicit 100 to 102, and it is the max() for cliente 12
  // and evento 57.
  EXPECT_EQ(Lookup(NewOrderLookup(12, 57)), 103);
  // Whatever a trigger or the ERP then changes in the row's other columns.
  db_.Execute("update pedido set status = 'P', usuario = 1 where codigo = 103");
  // The lookup reads only cliente and evento, so a changed status or usuario does not hide the
  // order.
  EXPECT_EQ(Lookup(NewOrderLookup(12, 57)), 103) << "status and usuario changed";
  // No customer 99, so max() yields a single row holding NULL, which Lookup turns into 0.
  EXPECT_EQ(Lookup(NewOrderLookup(99, 57)), 0);
  EXPECT_FALSE(qaux_.IsEmpty()) << "max() yields one row even without a match";
  EXPECT_EQ(Lookup(NewOrderLookup(12, 58)), 0);
}

TEST_F(CatalogueTest, ItemAndInstalmentInsertsRunOncePerBinding) {
  // Both texts are set before the loop. qparcelas_ never gets its text again, yet it writes one
  // row per round with that round's bindings.
  qitens_.SetSQL(kItemInsert);
  qparcelas_.SetSQL(kInstalmentInsert);
  for (int32_t item = 1; item <= 2; ++item) {
    qitens_.SetSQL(kItemInsert);  // given again per order: the same text keeps everything
    qitens_.ParamByName("pedido").AsInteger(103);
    qitens_.ParamByName("produto").AsInteger(500 + item);
    qitens_.ParamByName("data").AsDateTime(DateTime{2024, 5, 6, 9, 8, 7, 654});
    qitens_.ParamByName("item").AsInteger(item);
    // quantidade keeps four decimals (1.5000, 3.0000), while totals are rounded to two: 1.5 ×
    // 10.25 = 15.375 reads back 15.38.
    qitens_.ParamByName("quantidade").AsFloat(item * 1.5);
    qitens_.ParamByName("valor").AsFloat(10.25);
    qitens_.ParamByName("total").AsFloat(item * 1.5 * 10.25);
    qitens_.ExecSQL();

    qparcelas_.ParamByName("pedido").AsInteger(103);
    qparcelas_.ParamByName("parcela").AsInteger(item);
    qparcelas_.ParamByName("valor").AsFloat(70.125 * item);
    // vencimento is plain text: the ISO date and the day-first date are both stored as given.
    qparcelas_.ParamByName("vencimento").AsString(item == 1 ? "2024-06-06" : "06/07/2024");
    qparcelas_.ExecSQL();
  }
  // Exactly two rows per table show one row per ExecSQL. tipo, desconto, empresa and custo are not
  // bound, and they read S, 0.00, 1 and 0.00.
  EXPECT_EQ(db_.Rows("select pedido, produto, data, item, tipo, quantidade, valor, desconto, "
                     "total, empresa, custo from items_pedido order by codigo"),
            (Rows{{"103", "501", "2024-05-06 09:08:07", "1", "S", "1.5000", "10.25", "0.00",
                   "15.38", "1", "0.00"},
                  {"103", "502", "2024-05-06 09:08:07", "2", "S", "3.0000", "10.25", "0.00",
                   "30.75", "1", "0.00"}}));
  EXPECT_EQ(db_.Rows("select pedido, parcela, valor, vencimento from parcelas_pedido "
                     "order by codigo"),
            (Rows{{"103", "1", "70.13", "2024-06-06"}, {"103", "2", "140.25", "06/07/2024"}}));
}

TEST_F(CatalogueTest, OrderExistsLookupTakesDecimalCodesOnly) {
  // Rows 5, 6 and 7 carry the feed codes 57, -3 and 0, so signed and zero codes have a row to
  // find.
  db_.Execute("insert into pedido(codigo, id_integracao) values (5, 57), (6, -3), (7, 0)");
  struct Case {
    const char* code;
    int32_t found;
  };
  // A plus sign and leading zeros are accepted. 99999999999999999999 is beyond any 64-bit integer,
  // yet it is accepted as digits and finds no row.
  const Case accepted[] = {
      {"57", 5}, {"057", 5}, {"+57", 5}, {"-3", 6}, {"00", 7}, {"0", 7}, {"58", 0},
      {"99999999999999999999", 0},
  };
  for (const Case& c : accepted) {
    EXPECT_EQ(Lookup(OrderExistsLookup(conexao_, c.code)), c.found) << c.code;
  }

  // These are refused: empty or blank codes, a sign alone or doubled, surrounding spaces or a
  // trailing newline, decimal, exponent and hex forms, SQL tails, and a digit outside ASCII.
  const char* refused[] = {
      "", " ", "+", "-", "--5", "+-5", "5a", "5 ", " 5", "5.0", "1e3", "0x1F", "57 or 1=1",
      "57; delete from pedido", "57 -- x", "\xD9\xA5" /* Arabic-Indic five */, "5\n",
  };
  for (const char* code : refused) {
    try {
      OrderExistsLookup(conexao_, code);
      ADD_FAILURE() << "accepted '" << code << "'";
    } catch (const base::ImportError& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("Código de pedido inválido no feed: '") + code + "'")
          << code;
    }
  }
  EXPECT_EQ(db_.Count("pedido"), 3);
}

// An ERP whose `id_integracao` is text, shared with other sales channels:
// their codes are never taken for a feed code, while the codes this importer
// wrote (as the server writes the bound number: no sign, no leading zeros)
// are found.
TEST_F(CatalogueTest, TextIntegrationCodeIsComparedAsText) {
  db_.Execute("alter table pedido modify id_integracao varchar(20) null");
  db_.Execute("insert into pedido(codigo, id_integracao) values (5, '57'), (6, '-3'), (7, '0'), "
              "(8, '58-ML'), (9, '2002-ML')");
  // For a text column the builder normalizes the code and quotes it: 057 becomes '57'.
  EXPECT_EQ(OrderExistsLookup(conexao_, "057"),
            "select codigo from pedido where id_integracao = '57'");
  struct Case {
    const char* code;
    int32_t found;
  };
  // -03 is found as '-3' and -0 as '0'. 58 and 2002 miss 58-ML and 2002-ML, which a numeric
  // comparison would read as 58 and 2002.
  const Case cases[] = {
      {"57", 5},   {"057", 5}, {"+57", 5}, {"-3", 6},   {"-03", 6},
      {"00", 7},   {"-0", 7},  {"58", 0},  {"2002", 0}, {"99999999999999999999", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Lookup(OrderExistsLookup(conexao_, c.code)), c.found) << c.code;
  }
  EXPECT_THROW(OrderExistsLookup(conexao_, "58-ML"), base::ImportError);
}

// The order-exists lookup runs once per order of every feed: whatever the
// type of `id_integracao`, the server finds the code through its index
// instead of reading every row.
TEST_F(CatalogueTest, OrderExistsLookupUsesTheIndex) {
  // Two integer types and four text types, two of them with an explicit character set.
  const char* types[] = {"int", "bigint", "varchar(20)", "char(12)",
                         "varchar(20) character set latin1", "varchar(20) character set utf8mb3"};
  for (const char* type : types) {
    conexao_.Disconnect();  // the column's type is read when the connection opens
    db_.Execute("delete from pedido");
    db_.Execute(std::string("alter table pedido modify id_integracao ") + type + " null");
    // Text columns get decoys such as 1-ML, and integer ones get 1001 to 3000, so none of the 2000
    // decoys equals 57.
    const bool text = std::string_view(type).find("char") != std::string_view::npos;
    db_.Execute("insert into pedido(id_integracao) select " +
                std::string(text ? "concat(seq, '-ML')" : "seq + 1000") +
                " from seq_1_to_2000");
    db_.Execute("insert into pedido(id_integracao) values (57)");
    db_.Execute("analyze table pedido");
    const std::string lookup = OrderExistsLookup(conexao_, "057");
    // In the EXPLAIN row, field 3 is the access type and field 5 the key: ref on
    // pedido_id_integracao is an index lookup, where a full read would show ALL.
    const auto plan = db_.Rows("explain " + lookup);
    ASSERT_EQ(plan.size(), 1u) << type;
    EXPECT_EQ(plan[0][3], "ref") << type << ": " << lookup;
    EXPECT_EQ(plan[0][5], "pedido_id_integracao") << type << ": " << lookup;
    EXPECT_EQ(Lookup(lookup), std::stoi(LastCode("pedido"))) << type;
  }
}

// Joined and bound texts that try to end their literals, change the
// statement or create parameter markers, with the server's default mode and
// with NO_BACKSLASH_ESCAPES.
class JoinedValueTest : public CatalogueTest, public ::testing::WithParamInterface<bool> {};

TEST_P(JoinedValueTest, EveryPathStoresAndFindsTheValueUnchanged) {
  const bool no_backslash_escapes = GetParam();
  if (no_backslash_escapes) {
    // NO_BACKSLASH_ESCAPES is added to the current mode rather than replacing it, so the server's
    // other modes stay in force.
    conexao_.Execute("SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES')");
    // The builders must quote for the session's mode; this shows conexao_ sees the new mode before
    // any text is joined.
    ASSERT_FALSE(conexao_.BackslashEscapes());
  }
  // Decoys first, so that a lookup turned into "true" would find them.
  Insert(NeighbourhoodInsert(conexao_, "PLAIN"));
  Insert(CityInsert(conexao_, "PLAIN", "PL"));
  InsertCustomer("PLAIN", 1, 1);

  // Each value tries another way out of a literal or into a parameter marker. The NUL byte needs
  // the explicit length 8, because a plain C string would end at it.
  const std::string values[] = {
      "CENTRO",
      "D'AVILA",
      "say \"hi\"",
      "back\\slash",
      "ends with\\",
      ":fone1,:email",
      std::string("nul\0byte", 8),
      ":razao :cpf",
      "x' , :cpf) -- ",
      "\" or \"1\"=\"1",
      "' or '1'='1",
      "\\'; drop table cliente; #",
      "\\\"); drop table bairro; --",
      "SãO PAULO",
      "emoji \xF0\x9F\x98\x80",
      "''\"\"\\\\",
      "line\nbreak\r\ttab\x1a",
      "São João d'Aliança: centro",
  };
  const size_t count = std::size(values);
  for (size_t k = 0; k < count; ++k) {
    const std::string& value = values[k];
    // The state is the next value, so that the end of one literal meets the
    // start of another (a trailing backslash, then ":word").
    const std::string& uf = values[(k + 1) % count];
    Insert(NeighbourhoodInsert(conexao_, value));
    const std::string bairro = LastCode("bairro");
    // Reading back by codigo rather than by name shows the stored text is exactly the value; the
    // lookup by name must then land on that same code.
    EXPECT_EQ(db_.Value("select nome from bairro where codigo = " + bairro), value) << value;
    EXPECT_EQ(std::to_string(Lookup(NeighbourhoodLookup(conexao_, value))), bairro) << value;

    Insert(CityInsert(conexao_, value, uf));
    const std::string cidade = LastCode("cidade");
    EXPECT_EQ(db_.Query("select nome, uf, sigla, empresa from cidade where codigo = " + cidade),
              (std::vector<std::vector<std::optional<std::string>>>{{value, uf, "", "1"}}))
        << value;
    EXPECT_EQ(std::to_string(Lookup(CityLookup(conexao_, value, uf))), cidade) << value;

    InsertCustomer(value, std::stoi(bairro), std::stoi(cidade));
    const std::string cliente = LastCode("cliente");
    const auto stored = db_.Query(
        "select data, razao, fantasia, cpf, endereco, numero, fone1, fone2, fax, email, "
        "complemento, cep from cliente where codigo = " + cliente);
    ASSERT_EQ(stored.size(), 1u) << value;
    for (size_t column = 0; column < 10; ++column) {
      EXPECT_EQ(stored[0][column], value) << value << " column " << column;
    }
    // complemento and cep, columns 10 and 11, are never bound and must stay NULL whatever the
    // value.
    EXPECT_EQ(stored[0][10], std::nullopt) << value;
    EXPECT_EQ(stored[0][11], std::nullopt) << value;
    EXPECT_EQ(std::to_string(Lookup(CustomerLookup(conexao_, value))), cliente) << value;

    qpedido_.SetSQL(kOrderInsert);
    qpedido_.ParamByName("data").AsString(value);
    qpedido_.ParamByName("data_entrega").AsString(value);
    qpedido_.ExecSQL();
    EXPECT_EQ(db_.Query("select data, data_entrega from pedido where codigo = " +
                        LastCode("pedido")),
              (std::vector<std::vector<std::optional<std::string>>>{{value, value}}))
        << value;

    qparcelas_.SetSQL(kInstalmentInsert);
    qparcelas_.ParamByName("vencimento").AsString(value);
    qparcelas_.ExecSQL();
    EXPECT_EQ(db_.Value("select vencimento from parcelas_pedido where codigo = " +
                        LastCode("parcelas_pedido")),
              value)
        << value;
  }
  // There are 19 rows: the loop's 18 plus the PLAIN decoy in bairro, cidade and cliente. pedido
  // and parcelas_pedido had no decoy, so they hold 18. An extra or missing row means a value split
  // or swallowed a statement.
  const int64_t rows = static_cast<int64_t>(count) + 1;
  EXPECT_EQ(db_.Count("bairro"), rows);
  EXPECT_EQ(db_.Count("cidade"), rows);
  EXPECT_EQ(db_.Count("cliente"), rows);
  EXPECT_EQ(db_.Count("pedido"), rows - 1);
  EXPECT_EQ(db_.Count("parcelas_pedido"), rows - 1);
}

// false runs with the server's default mode, true with NO_BACKSLASH_ESCAPES added.
INSTANTIATE_TEST_SUITE_P(ServerModes, JoinedValueTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "NoBackslashEscapes" : "BackslashEscapes";
                         });

}  // namespace
}  // namespace erp
