// Whole import runs on ERP databases whose text columns use the character
// sets of old ERPs: every order goes in, each text is stored as its column
// can hold it ("?" for what it cannot), and later orders find the cities,
// neighbourhoods and customers that earlier ones wrote.
#include <iterator>
#include <string>
#include <vector>

#include "import/import_fixture.h"

namespace {

// A text as each kind of column stores it: one that holds every character
// (utf8mb4), one that holds U+0000 to U+FFFF (utf8mb3), and latin1.
struct Stored {
  std::string all, bmp, latin1;
};

struct Texts {
  const char* name;
  std::string cpf, nome, cidade, bairro, vencimento;
  // After upper-casing (a to z only) and fitting to the column.
  Stored cpf_stored, razao, cidade_stored, bairro_stored, vencimento_stored;
};

const Texts kTexts[] = {
    {"Portuguese",
     "101.202.303-0",
     "João Conceição",
     "São João del-Rei",
     "Jardim Açaí",
     "10/01/2027 às 12h",
     {"101.202.303-0", "101.202.303-0", "101.202.303-0"},
     {"JOãO CONCEIçãO", "JOãO CONCEIçãO", "JOãO CONCEIçãO"},
     {"SãO JOãO DEL-REI", "SãO JOãO DEL-REI", "SãO JOãO DEL-REI"},
     {"JARDIM AçAí", "JARDIM AçAí", "JARDIM AçAí"},
     {"10/01/2027 às 12h", "10/01/2027 às 12h", "10/01/2027 às 12h"}},
    {"emoji",
     "202😀303",
     "Ana 😀 Flor",
     "Ribeirão 🌴",
     "Centro ☕ 🏙",
     "10/01/2027 📅",
     {"202😀303", "202?303", "202?303"},
     {"ANA 😀 FLOR", "ANA ? FLOR", "ANA ? FLOR"},
     {"RIBEIRãO 🌴", "RIBEIRãO ?", "RIBEIRãO ?"},
     {"CENTRO ☕ 🏙", "CENTRO ☕ ?", "CENTRO ? ?"},
     {"10/01/2027 📅", "10/01/2027 ?", "10/01/2027 ?"}},
    {"Polish",
     "303.ł.404",
     "Łukasz Żółć",
     "Łódź",
     "Śródmieście",
     "10/01/2027 środa",
     {"303.ł.404", "303.ł.404", "303.?.404"},
     {"ŁUKASZ Żółć", "ŁUKASZ Żółć", "?UKASZ ?ó??"},
     {"ŁóDź", "ŁóDź", "?óD?"},
     {"ŚRóDMIEśCIE", "ŚRóDMIEśCIE", "?RóDMIE?CIE"},
     {"10/01/2027 środa", "10/01/2027 środa", "10/01/2027 ?roda"}},
    {"quotes and backslashes",
     "404'\\\"505",
     "D'Ávila \"Zé\" \\ O'Neil",
     "Pau D'Alho \\",
     "Vila \\'Nova\\' \"X\"",
     "10/01/2027 ' \\",
     {"404'\\\"505", "404'\\\"505", "404'\\\"505"},
     {"D'ÁVILA \"Zé\" \\ O'NEIL", "D'ÁVILA \"Zé\" \\ O'NEIL", "D'ÁVILA \"Zé\" \\ O'NEIL"},
     {"PAU D'ALHO \\", "PAU D'ALHO \\", "PAU D'ALHO \\"},
     {"VILA \\'NOVA\\' \"X\"", "VILA \\'NOVA\\' \"X\"", "VILA \\'NOVA\\' \"X\""},
     {"10/01/2027 ' \\", "10/01/2027 ' \\", "10/01/2027 ' \\"}},
};

// The character set of the text columns of each table.
struct Schema {
  const char* name;
  const char* cliente;
  const char* cidade;
  const char* bairro;
  const char* pedido;
  const char* items_pedido;
  const char* parcelas_pedido;
};

const Schema kSchemas[] = {
    {"utf8mb4", "utf8mb4", "utf8mb4", "utf8mb4", "utf8mb4", "utf8mb4", "utf8mb4"},
    {"utf8mb3", "utf8mb3", "utf8mb3", "utf8mb3", "utf8mb3", "utf8mb3", "utf8mb3"},
    {"latin1", "latin1", "latin1", "latin1", "latin1", "latin1", "latin1"},
    {"mixed", "utf8mb4", "latin1", "utf8mb3", "latin1", "utf8mb4", "utf8mb3"},
};

// Returns how a column in `charset` stores `stored`.
const std::string& As(const Stored& stored, const std::string& charset) {
  if (charset == "latin1") return stored.latin1;
  if (charset == "utf8mb3") return stored.bmp;
  return stored.all;
}

// Escapes the XML markup characters of `text`.
std::string Xml(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '"') out += "&quot;";
    else out += c;
  }
  return out;
}

class CharsetRunTest : public ImportFixture, public ::testing::WithParamInterface<Schema> {
 protected:
  CharsetRunTest() : ImportFixture("erp_charset_run") {
    const Schema& s = GetParam();
    const std::pair<const char*, const char*> tables[] = {
        {"cliente", s.cliente}, {"cidade", s.cidade}, {"bairro", s.bairro},
        {"pedido", s.pedido},   {"items_pedido", s.items_pedido},
        {"parcelas_pedido", s.parcelas_pedido}};
    for (const auto& [table, charset] : tables) {
      db.Execute(std::string("alter table ") + table + " convert to character set " + charset);
    }
  }

  // An order with feed code `codigo` for the customer of `t` with `cpf`, one
  // item and one instalment.
  static std::string Order(int codigo, const Texts& t, const std::string& cpf) {
    const std::string cliente =
        "<Cliente>" + ElementXml("CPF", Xml(cpf)) + ElementXml("Nome", Xml(t.nome)) +
        ElementXml("Endereco", "Rua " + Xml(t.nome)) + ElementXml("Numero", "s/n") +
        ElementXml("Email", "cliente@exemplo.com.br") + ElementXml("Telefone", "(19) 3232-0000") +
        ElementXml("Celular", "(19) 99999-0000") + ElementXml("Sexo", "1") +
        ElementXml("Cidade", Xml(t.cidade)) + ElementXml("UF", "sp") +
        ElementXml("Bairro", Xml(t.bairro)) + "</Cliente>";
    return OrderXml(std::to_string(codigo),
                    cliente + "<Itens>" + ItemXml(1, 77) + "</Itens><Parcelas>" +
                        "<Parcela>" + ElementXml("Numero", "1") + ElementXml("Valor", "150.5") +
                        ElementXml("Vencimento", Xml(t.vencimento)) + "</Parcela></Parcelas>");
  }
};

// Two orders per text, the second for another customer with the same city
// and neighbourhood, all in one feed and one run.
TEST_P(CharsetRunTest, EveryOrderImportedWithTextsAsTheColumnsHoldThem) {
  const Schema& schema = GetParam();
  std::vector<std::string> orders;
  for (size_t i = 0; i < std::size(kTexts); ++i) {
    orders.push_back(Order(100 + 2 * static_cast<int>(i), kTexts[i], kTexts[i].cpf));
    orders.push_back(Order(101 + 2 * static_cast<int>(i), kTexts[i], kTexts[i].cpf + "-2"));
  }
  ServeFeed(Feed(orders));
  ASSERT_TRUE(RunImport());
  EXPECT_EQ(shell.messages, std::vector<std::string>{}) << schema.name;
  EXPECT_EQ(shell.end_requests, 1) << schema.name;

  const int64_t count = static_cast<int64_t>(std::size(kTexts));
  EXPECT_EQ(db.Count("pedido"), 2 * count) << schema.name;
  EXPECT_EQ(db.Count("cliente"), 2 * count) << schema.name;
  EXPECT_EQ(db.Count("items_pedido"), 2 * count) << schema.name;
  EXPECT_EQ(db.Count("parcelas_pedido"), 2 * count) << schema.name;
  EXPECT_EQ(db.Count("cidade"), count) << schema.name;
  EXPECT_EQ(db.Count("bairro"), count) << schema.name;

  for (size_t i = 0; i < std::size(kTexts); ++i) {
    const Texts& t = kTexts[i];
    const std::string where = " where o.id_integracao in (" + std::to_string(100 + 2 * i) + ", " +
                              std::to_string(101 + 2 * i) + ") order by o.id_integracao";
    const auto rows = db.Rows(
        "select c.cpf, c.razao, c.fantasia, c.endereco, ci.nome, ci.uf, b.nome, p.vencimento, "
        "c.cidade, c.bairro from pedido o join cliente c on c.codigo = o.cliente "
        "join cidade ci on ci.codigo = c.cidade join bairro b on b.codigo = c.bairro "
        "join parcelas_pedido p on p.pedido = o.codigo" + where);
    const std::string tag = std::string(schema.name) + " / " + t.name;
    ASSERT_EQ(rows.size(), 2u) << tag;
    const std::string razao = As(t.razao, schema.cliente);
    EXPECT_EQ(rows[0][0], As(t.cpf_stored, schema.cliente)) << tag;
    EXPECT_EQ(rows[0][1], razao) << tag;
    EXPECT_EQ(rows[0][2], razao) << tag;
    EXPECT_EQ(rows[0][3], "RUA " + razao) << tag;
    EXPECT_EQ(rows[0][4], As(t.cidade_stored, schema.cidade)) << tag;
    EXPECT_EQ(rows[0][5], "SP") << tag;
    EXPECT_EQ(rows[0][6], As(t.bairro_stored, schema.bairro)) << tag;
    EXPECT_EQ(rows[0][7], As(t.vencimento_stored, schema.parcelas_pedido)) << tag;
    // The second customer: its own CPF, the first one's city and neighbourhood.
    EXPECT_EQ(rows[1][0], As(t.cpf_stored, schema.cliente) + "-2") << tag;
    EXPECT_EQ(rows[1][8], rows[0][8]) << tag;
    EXPECT_EQ(rows[1][9], rows[0][9]) << tag;
  }

  // A later run finds every order, and a customer whose CPF held characters
  // that its column could not take is found again by that same CPF.
  const Texts& emoji = kTexts[1];
  ServeFeed(Feed({orders[0], orders[2], Order(900, emoji, emoji.cpf)}));
  ASSERT_TRUE(RunImport());
  EXPECT_EQ(shell.messages, std::vector<std::string>{}) << schema.name;
  EXPECT_EQ(db.Count("cliente"), 2 * count) << schema.name;
  EXPECT_EQ(db.Value("select count(distinct cliente) from pedido where id_integracao in (102, 900)"),
            "1")
      << schema.name;
  EXPECT_EQ(db.Count("pedido"), 2 * count + 1) << schema.name;
}

INSTANTIATE_TEST_SUITE_P(Schemas, CharsetRunTest, ::testing::ValuesIn(kSchemas),
                         [](const ::testing::TestParamInfo<Schema>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
