// The character sets of the ERP's text columns: the fitting rules checked
// against the server's own conversions, the connection's character set
// chosen from the columns, and escaping in that set.
#include "erp/character_set.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "erp/catalogue.h"
#include "erp/connection.h"
#include "erp/statement.h"
#include "support/test_database.h"
#include "support/test_helpers.h"

namespace erp {
namespace {

std::string Utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

// Every character of the Basic Multilingual Plane but NUL and the surrogates,
// then a few beyond it.
const std::vector<char32_t>& Characters() {
  static const std::vector<char32_t> characters = [] {
    std::vector<char32_t> all;
    for (char32_t c = 1; c <= 0xFFFF; ++c) {
      if (c < 0xD800 || c > 0xDFFF) all.push_back(c);
    }
    for (char32_t c : {0x10000, 0x1F600, 0x1F3FD, 0x2A6D6, 0x10FFFF}) all.push_back(c);
    return all;
  }();
  return characters;
}

// `theirs` is the server's conversion of Characters() into a set of
// `repertoire`, back in UTF-8: each character either kept or made "?".
// Returns "" when it keeps exactly the characters that `repertoire` holds,
// else the first character on which the two disagree.
std::string FirstDisagreement(const std::string& theirs, Repertoire repertoire) {
  size_t at = 0;
  for (char32_t c : Characters()) {
    const std::string own = Utf8(c);
    const bool kept = theirs.compare(at, own.size(), own) == 0;
    if (!kept && (at >= theirs.size() || theirs[at] != '?')) {
      return "the server gives neither the character nor ? at U+" + Hex(Utf8(c));
    }
    if (kept != Holds(repertoire, c)) {
      char name[32];
      std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c));
      return std::string(name) + (kept ? " kept by the server only" : " kept by us only");
    }
    at += kept ? own.size() : 1;
  }
  return at == theirs.size() ? "" : "the server's text is longer";
}

TEST(CharacterSetTest, FittingRules) {
  struct Case {
    const char* charset;
    std::string text;
    std::string fitted;
  };
  const Case cases[] = {
      {"utf8mb4", "São Paulo 😀 Łódź", "São Paulo 😀 Łódź"},
      {"utf8mb3", "São Paulo 😀 Łódź", "São Paulo ? Łódź"},
      {"utf8", "👍🏽 ❤️", "?? ❤️"},
      {"latin1", "São Paulo 😀 Łódź", "São Paulo ? ?ód?"},
      {"latin1", "Żółć € Œ ™ …", "?ó?? € Œ ™ …"},
      {"LATIN1", "D'Ávila \"Zé\" \\", "D'Ávila \"Zé\" \\"},
      {"ascii", "Conceição", "Concei??o"},
      {"gbk", "縗'ç", "?'?"},
      {"cp1250", "Łódź", "??d?"},
      {"swe7", "a@b[c]", "a?b?c?"},
      // Bytes that are not UTF-8: each is one "?".
      {"utf8mb4", "a\xFF" "b\xC3", "a?b?"},
      {"utf8mb4", "\xC0\xAF \xED\xA0\x80", "?? ???"},
      {"latin1", std::string("nul\0in", 6), std::string("nul\0in", 6)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FitText(c.text, RepertoireOf(c.charset)), c.fitted) << c.charset << " " << c.text;
  }
}

TEST(CharacterSetTest, ConnectionCharsetFromTheColumns) {
  struct Column {
    const char* table;
    const char* column;
    const char* charset;
  };
  struct Case {
    const char* name;
    std::vector<Column> columns;
    const char* connection;
  };
  const Case cases[] = {
      {"no columns", {}, "utf8mb4"},
      {"all latin1", {{"cidade", "nome", "latin1"}, {"bairro", "nome", "latin1"}}, "latin1"},
      {"all utf8mb3", {{"cidade", "nome", "utf8mb3"}, {"cliente", "cpf", "utf8mb3"}}, "utf8mb3"},
      {"all utf8", {{"cidade", "nome", "utf8"}}, "utf8"},
      {"all ascii", {{"cidade", "nome", "ascii"}}, "ascii"},
      {"all utf8mb4", {{"cidade", "nome", "utf8mb4"}}, "utf8mb4"},
      {"mixed", {{"cidade", "nome", "latin1"}, {"cliente", "razao", "utf8mb4"}}, "utf8mb4"},
      {"mixed narrow", {{"cidade", "nome", "latin1"}, {"bairro", "nome", "utf8mb3"}}, "utf8mb4"},
      {"all gbk", {{"cidade", "nome", "gbk"}, {"bairro", "nome", "gbk"}}, "utf8mb4"},
      {"all sjis", {{"cidade", "nome", "sjis"}}, "utf8mb4"},
  };
  for (const Case& c : cases) {
    TextColumns columns;
    for (const Column& column : c.columns) columns.Add(column.table, column.column, column.charset);
    EXPECT_EQ(columns.ConnectionCharset(), c.connection) << c.name;
  }

  // A column is found whatever the case of its name; a text for a column not
  // recorded is fitted to the narrowest recorded one.
  TextColumns mixed;
  mixed.Add("cliente", "razao", "utf8mb4");
  mixed.Add("Cidade", "NOME", "latin1");
  mixed.Add("bairro", "nome", "utf8mb3");
  EXPECT_EQ(mixed.Of("cliente", "razao"), Repertoire::kAll);
  EXPECT_EQ(mixed.Of("cidade", "nome"), Repertoire::kLatin1);
  EXPECT_EQ(mixed.Of("BAIRRO", "Nome"), Repertoire::kBmp);
  EXPECT_EQ(mixed.Of("cliente", "no_such_column"), Repertoire::kLatin1);
  EXPECT_EQ(mixed.Of("", ""), Repertoire::kLatin1);
  EXPECT_EQ(TextColumns().Of("cidade", "nome"), Repertoire::kAll);
}

// A text is fitted to its column's set, then cut to its length in
// characters (as the server counts them), never inside a character. Only CHAR
// and VARCHAR columns of known length cut.
TEST(CharacterSetTest, CuttingToTheColumnsLength) {
  TextColumns columns;
  columns.Add("cliente", "razao", "utf8mb4", "varchar", 5);
  columns.Add("cliente", "numero", "utf8mb4", "char", 3);
  columns.Add("cliente", "cpf", "utf8mb3", "varchar", 5);
  columns.Add("cidade", "nome", "latin1", "VARCHAR", 5);
  columns.Add("cliente", "endereco", "utf8mb4", "text", 65535);
  columns.Add("cliente", "fax", "utf8mb4", "tinytext", 255);
  columns.Add("cliente", "sexo", "utf8mb4", "enum", 1);
  columns.Add("cliente", "email", "utf8mb4", "varchar", std::nullopt);
  struct Case {
    const char* column;
    std::string text;
    std::string fitted;
  };
  const Case cases[] = {
      {"razao", "ABCD", "ABCD"},
      {"razao", "ABCDE", "ABCDE"},
      {"razao", "ABCDEF", "ABCDE"},
      {"razao", "", ""},
      {"razao", "ABCDãx", "ABCDã"},     // an accent at the cut is kept whole
      {"razao", "ABCDEã", "ABCDE"},     // ... or left out whole
      {"razao", "ããããã", "ããããã"},      // 10 bytes, 5 characters
      {"razao", "ABCD😀x", "ABCD😀"},   // four bytes, one character
      {"razao", "ABCDE😀", "ABCDE"},
      {"razao", "AB\xFF\xFE" "CD", "AB??C"},  // each stray byte is one "?"
      {"numero", "S/N ", "S/N"},
      {"cpf", "ABCD😀x", "ABCD?"},      // replaced first, then counted
      {"nome", "ABCDŁx", "ABCD?"},
      {"nome", "ÁÉÍÓÚÇ", "ÁÉÍÓÚ"},
      {"endereco", std::string(70000, 'x'), std::string(70000, 'x')},
      {"fax", std::string(300, 'x'), std::string(300, 'x')},
      {"sexo", "FM", "FM"},
      {"email", std::string(300, 'x'), std::string(300, 'x')},
  };
  for (const Case& c : cases) {
    const char* table = std::string_view(c.column) == "nome" ? "cidade" : "cliente";
    EXPECT_EQ(columns.Fit(c.text, table, c.column), c.fitted) << c.column << " " << c.text;
  }
  // A column the tables lack: the narrowest set, no cut.
  EXPECT_EQ(columns.Fit("ŁŁŁŁŁŁŁŁ", "pedido", "status"), "????????");
  EXPECT_EQ(columns.MaxChars("CIDADE", "Nome"), 5u);
  EXPECT_TRUE(columns.Has("Cliente", "CPF"));
  EXPECT_FALSE(columns.Has("pedido", "id_integracao"));
}

class CharacterSetServerTest : public ::testing::Test {
 protected:
  CharacterSetServerTest() : db_("erp_t_charset") {}

  // Makes every text column of the six tables use `charset` ("mixed": each
  // table its own set).
  void UseCharset(const std::string& charset) {
    const char* tables[] = {"cidade", "bairro", "cliente", "pedido", "items_pedido",
                            "parcelas_pedido"};
    const char* mixed[] = {"latin1", "utf8mb3", "utf8mb4", "latin1", "utf8mb4", "gbk"};
    for (size_t t = 0; t < std::size(tables); ++t) {
      db_.Execute(std::string("alter table ") + tables[t] + " convert to character set " +
                  (charset == "mixed" ? mixed[t] : charset));
    }
  }

  test_support::TestDatabase db_;
};

// Our fitting rules replace exactly the characters that the server itself
// cannot convert into each set that we name, and for every other set of the
// server they keep only characters that it holds: a fitted text is never
// refused by a column.
TEST_F(CharacterSetServerTest, FittingAgreesWithTheServer) {
  std::string all;
  for (char32_t c : Characters()) all += Utf8(c);
  const auto through = [&](const std::string& text, const std::string& charset) {
    return *db_.Value("select convert(convert(_utf8mb4 X'" + Hex(text) + "' using " + charset +
                      ") using utf8mb4)");
  };

  for (const char* charset : {"ascii", "latin1", "utf8mb3", "ucs2", "utf8mb4", "utf16", "utf32"}) {
    EXPECT_EQ(FirstDisagreement(through(all, charset), RepertoireOf(charset)), "") << charset;
  }

  for (const auto& row : db_.Query("select character_set_name from information_schema.character_sets")) {
    const std::string charset = *row[0];
    const std::string fitted = FitText(all, RepertoireOf(charset));
    EXPECT_TRUE(through(fitted, charset) == fitted) << charset << " cannot hold a fitted text";
  }

  // The bytes sent on a latin1 connection are the server's own latin1 bytes,
  // and they read back as the fitted text.
  const std::string latin1 = FitText(all, Repertoire::kLatin1);
  EXPECT_TRUE(Hex(EncodeText(all, "latin1")) ==
              *db_.Value("select hex(convert(_utf8mb4 X'" + Hex(latin1) + "' using latin1))"))
      << "our latin1 bytes differ from the server's";
  EXPECT_TRUE(DecodeText(EncodeText(all, "latin1"), "latin1") == latin1);
}

// The connection reads the columns' sets when it opens, uses the set chosen
// from them for the session and for the client's escaping, and fits every
// text to its column: values whose bytes in a column's set hold a quote or a
// backslash (縗 is BF 5C in gbk) stay inside their literals.
TEST_F(CharacterSetServerTest, EscapingInTheConnectionsSet) {
  ASSERT_EQ(db_.Value("select hex(convert(_utf8mb4 '縗' using gbk))"), "BF5C");
  ASSERT_EQ(db_.Value("select hex(convert(_utf8mb4 '許' using big5))"), "B35C");
  ASSERT_EQ(db_.Value("select hex(convert(_utf8mb4 'ソ' using sjis))"), "835C");
  struct Case {
    const char* charset;
    const char* connection;
    std::vector<std::pair<std::string, std::string>> names;  // sent, stored
  };
  const Case cases[] = {
      {"utf8mb4",
       "utf8mb4",
       {{"縗' or 'a'='a", "縗' or 'a'='a"}, {"D'Ávila \"Zé\" \\ 😀", "D'Ávila \"Zé\" \\ 😀"}}},
      {"utf8mb3",
       "utf8mb3",
       {{"縗\\' or 1=1 -- ", "縗\\' or 1=1 -- "}, {"\"Zé\" \\ 😀'", "\"Zé\" \\ ?'"}}},
      {"latin1",
       "latin1",
       {{"縗' or 'a'='a", "?' or 'a'='a"}, {"D'Ávila \"Zé\" \\ Ł'", "D'Ávila \"Zé\" \\ ?'"}}},
      {"gbk",
       "utf8mb4",
       {{"縗' or 'a'='a", "?' or 'a'='a"}, {"縗\\\"), (1, 2", "?\\\"), (1, 2"}}},
      {"big5", "utf8mb4", {{"許' ç", "?' ?"}}},
      {"sjis", "utf8mb4", {{"ソ\\' or 1=1 -- ", "?\\' or 1=1 -- "}}},
  };
  for (const Case& c : cases) {
    db_.Execute("delete from bairro");
    UseCharset(c.charset);
    Connection conexao(db_.Settings());
    Statement qaux(conexao);
    EXPECT_EQ(conexao.Charset(), c.connection) << c.charset;
    EXPECT_EQ(conexao.ClientCharset(), c.connection) << c.charset;
    for (const auto& [sent, stored] : c.names) {
      qaux.SetSQL(NeighbourhoodInsert(conexao, sent));
      qaux.ExecSQL();
      qaux.SetSQL(NeighbourhoodLookup(conexao, sent));
      qaux.Open();
      EXPECT_FALSE(qaux.IsEmpty()) << c.charset << " " << sent;
      EXPECT_EQ(db_.Count("bairro", "nome = _utf8mb4 X'" + Hex(stored) + "'"), 1)
          << c.charset << " " << sent;
    }
    EXPECT_EQ(db_.Count("bairro"), static_cast<int64_t>(c.names.size())) << c.charset;
  }
}

// The server words its messages in the connection's set; they reach the
// error's text as UTF-8.
TEST_F(CharacterSetServerTest, ServerMessagesOnALatin1Connection) {
  UseCharset("latin1");
  Connection conexao(db_.Settings());
  Statement qaux(conexao);
  qaux.SetSQL("insert into cidade(nome, uf, empresa)values('a', 'b', :empresa)");
  qaux.ParamByName("empresa").AsString("çã");
  const std::string error = test_support::ErrorOf([&] { qaux.ExecSQL(); });
  EXPECT_EQ(error.rfind("SQL Error: ", 0), 0u) << error;
  EXPECT_NE(error.find("'çã'"), std::string::npos) << error;
}

}  // namespace
}  // namespace erp
