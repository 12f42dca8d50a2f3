// Statement objects against the real test server: parameter markers, bound
// values and their literals, results, and the errors of each operation.
#include "erp/statement.h"

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cstdint>
#include <string>
#include <vector>

#include "base/import_error.h"
#include "erp/connection.h"
#include "erp/literals.h"
#include "support/test_helpers.h"
#include "support/test_database.h"

namespace erp {
namespace {

class StatementTest : public ::testing::Test {
 protected:
  // db_ is declared before connection_, so the test database exists before the connection is built
  // from its Settings(), and on teardown the connection is destroyed first.
  StatementTest() : db_("erp_t_statement"), connection_(db_.Settings()) {}

  test_support::TestDatabase db_;
  Connection connection_;
};

// Each case binds its marker names to 1, 2, 3 in the listed order, so a name used twice renders
// the same value twice. Text in single, double or backtick quotes hides markers, with the quote
// escaped either by doubling or by a backslash. A colon directly after an identifier still starts
// a marker ("x:y" becomes "x1"), while a colon followed by a space or by nothing stays literal.
TEST_F(StatementTest, MarkersOutsideQuotedTextOnly) {
  struct Case {
    const char* text;
    std::vector<const char*> markers;  // bound in order to 1, 2, 3...
    const char* rendered;
  };
  const Case cases[] = {
      {"select :a", {"a"}, "select 1"},
      {"select :a, :b_2, :a", {"a", "b_2"}, "select 1, 2, 1"},
      {"select 1", {}, "select 1"},
      {"select x:y", {"y"}, "select x1"},
      {"select ':a', \":a\", `:a`", {}, "select ':a', \":a\", `:a`"},
      {"select 'it''s :a', :b", {"b"}, "select 'it''s :a', 1"},
      {"select \"say \"\":a\"\"\", :b", {"b"}, "select \"say \"\":a\"\"\", 1"},
      {"select 'x\\':a', :b", {"b"}, "select 'x\\':a', 1"},
      {"select \"x\\\":a\", :b", {"b"}, "select \"x\\\":a\", 1"},
      {"select 'a\\\\', :b", {"b"}, "select 'a\\\\', 1"},
      {"select : a, :", {}, "select : a, :"},
      {"insert into t values(:v);", {"v"}, "insert into t values(1);"},
  };
  for (const Case& c : cases) {
    Statement statement(connection_);
    statement.SetSQL(c.text);
    int32_t value = 1;
    for (const char* name : c.markers) statement.ParamByName(name).AsInteger(value++);
    EXPECT_EQ(statement.RenderedSQL(), c.rendered) << c.text;
    // With no markers found, even the ":a" inside quotes must not have created a parameter, so
    // asking for "a" has to throw.
    if (c.markers.empty()) {
      EXPECT_THROW(statement.ParamByName("a"), base::ImportError) << c.text;
    }
  }
}

// The name asked for is a prefix of the real marker "codigo", so a partial name must not match,
// and the error text must name the requested spelling.
TEST_F(StatementTest, UnknownParameterIsAnError) {
  Statement statement(connection_);
  statement.SetSQL("select :codigo as codigo");
  try {
    statement.ParamByName("codig");
    FAIL() << "no error for an unknown name";
  } catch (const base::ImportError& e) {
    EXPECT_NE(std::string(e.what()).find("codig"), std::string::npos) << e.what();
  }
}

TEST_F(StatementTest, UnsetParameterIsNull) {
  Statement statement(connection_);
  statement.SetSQL("insert into cliente(razao, cep)values(:razao, :cep)");
  statement.ParamByName("razao").AsString("ANA");
  EXPECT_EQ(statement.RenderedSQL(), "insert into cliente(razao, cep)values('ANA', NULL)");
  statement.ExecSQL();
  EXPECT_EQ(db_.Rows("select razao, cep from cliente"),
            (std::vector<std::vector<std::string>>{{"ANA", "NULL"}}));
}

TEST_F(StatementTest, SameTextKeepsValuesNewTextDropsThem) {
  Statement statement(connection_);
  const char* text = "select :a as codigo";
  statement.SetSQL(text);
  statement.ParamByName("a").AsInteger(42);
  statement.Open();
  ASSERT_TRUE(statement.Active());

  // Setting identical text neither closes the open result nor drops the bound value.
  statement.SetSQL(text);  // the same text: still open, value kept
  EXPECT_TRUE(statement.Active());
  EXPECT_EQ(statement.FieldByName("codigo").AsInteger(), 42);
  statement.Close();
  statement.Open();
  EXPECT_EQ(statement.FieldByName("codigo").AsInteger(), 42);

  // After Disconnect the statement is inactive but keeps its text and values, and the following
  // Open runs again and returns the kept 42.
  connection_.Disconnect();  // closes it, keeps text and values
  EXPECT_FALSE(statement.Active());
  EXPECT_EQ(statement.SQL(), text);
  statement.Open();
  EXPECT_EQ(statement.FieldByName("codigo").AsInteger(), 42);

  // A different text closes the statement and clears every bound value, even for a marker with the
  // same name; returning to the first text does not bring 42 back.
  statement.SetSQL("select :a as codigo, 1 as other");  // a new text: closed, values gone
  EXPECT_FALSE(statement.Active());
  EXPECT_EQ(statement.RenderedSQL(), "select NULL as codigo, 1 as other");
  statement.SetSQL(text);
  EXPECT_EQ(statement.RenderedSQL(), "select NULL as codigo");
}

TEST_F(StatementTest, OpenMakesFirstRowCurrent) {
  // The rows are inserted out of order so that "order by codigo desc" must put 9 first; Open has
  // to make that first row current.
  db_.Execute("insert into bairro(codigo, nome, empresa) values (7, 'A', 1), (3, 'A', 1), (9, 'A', 1)");
  Statement statement(connection_);
  statement.SetSQL("select codigo from bairro where nome = \"A\" order by codigo desc");
  statement.Open();
  EXPECT_TRUE(statement.Active());
  EXPECT_FALSE(statement.IsEmpty());
  EXPECT_EQ(statement.FieldByName("codigo").AsInteger(), 9);
  // Field lookup ignores case: "CODIGO" finds the column "codigo".
  EXPECT_EQ(statement.FieldByName("CODIGO").AsInteger(), 9);
  statement.Close();
  EXPECT_FALSE(statement.Active());
  // A closed statement reports itself as empty.
  EXPECT_TRUE(statement.IsEmpty());
}

// AsInteger reads 0 for an empty result, for max() over no rows (NULL), and for a literal NULL.
TEST_F(StatementTest, CodigoReadsZeroForNoRowAndNull) {
  const char* texts[] = {
      "select codigo from bairro where nome = \"none\"",
      "select max(codigo) as codigo from bairro",
      "select NULL as codigo",
  };
  for (const char* text : texts) {
    Statement statement(connection_);
    statement.SetSQL(text);
    statement.Open();
    EXPECT_EQ(statement.FieldByName("codigo").AsInteger(), 0) << text;
  }
}

TEST_F(StatementTest, CodigoReadsSigned32BitValues) {
  struct Case {
    const char* text;
    int32_t value;
  };
  const Case cases[] = {
      {"select 57 as codigo", 57},
      {"select -2147483648 as codigo", INT32_MIN},
      {"select 2147483647 as codigo", INT32_MAX},
  };
  for (const Case& c : cases) {
    Statement statement(connection_);
    statement.SetSQL(c.text);
    statement.Open();
    EXPECT_EQ(statement.FieldByName("codigo").AsInteger(), c.value) << c.text;
  }
  // Each of these texts opens without error and only AsInteger throws: 2147483648 is one past
  // INT32_MAX, and text, a fraction and the empty string are not whole numbers.
  const char* refused[] = {
      "select 2147483648 as codigo",
      "select 'abc' as codigo",
      "select 1.5 as codigo",
      "select '' as codigo",
  };
  for (const char* text : refused) {
    Statement statement(connection_);
    statement.SetSQL(text);
    statement.Open();
    EXPECT_THROW(statement.FieldByName("codigo").AsInteger(), base::ImportError) << text;
  }
}

TEST_F(StatementTest, UnknownColumnIsAnError) {
  Statement statement(connection_);
  statement.SetSQL("select 1 as codigo");
  statement.Open();
  EXPECT_THROW(statement.FieldByName("nome"), base::ImportError);
}

TEST_F(StatementTest, OpenOfTextWithoutResultSetIsAnError) {
  Statement statement(connection_);
  // "set" returns no result set, so Open throws and the statement stays inactive.
  statement.SetSQL("set @x = 1");
  EXPECT_THROW(statement.Open(), base::ImportError);
  EXPECT_FALSE(statement.Active());
}

// A case with a null message expects only the syntax-error prefix, because the two statements
// joined by ';' must be refused as a whole.
TEST_F(StatementTest, ServerRejectionNamesServerTextAndWritesNothing) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"insert into bairro(nome, nope)values('x', 1)",
       "SQL Error: Unknown column 'nope' in 'INSERT INTO'"},
      {"insert into bairro(nome, empresa)values('x', 1); insert into bairro(nome, empresa)values('y', 1)",
       nullptr},
      {"insert into bairro(codigo, nome, empresa)values(1, 'x', 1), (1, 'y', 1)",
       "SQL Error: Duplicate entry '1' for key 'PRIMARY'"},
      {"insert into bairro(nome, empresa)values(repeat('x', 101), 1)",
       "SQL Error: Data too long for column 'nome' at row 1"},
  };
  for (const Case& c : cases) {
    Statement statement(connection_);
    statement.SetSQL(c.text);
    try {
      statement.ExecSQL();
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const base::ImportError& e) {
      const std::string message = e.what();
      if (c.message != nullptr) {
        EXPECT_EQ(message, c.message) << c.text;
      } else {
        // rfind with start position 0 returns 0 only when the message begins with the prefix.
        EXPECT_EQ(message.rfind("SQL Error: You have an error in your SQL syntax", 0), 0u)
            << c.text << ": " << message;
      }
    }
    // The table must stay empty after every rejection, including the first insert of the joined
    // text and the first row of the duplicate pair.
    EXPECT_EQ(db_.Count("bairro"), 0) << c.text;
  }
}

TEST_F(StatementTest, ExecSqlClosesTheOpenResult) {
  Statement statement(connection_);
  statement.SetSQL("select 5 as codigo");
  statement.Open();
  // The result opened above is still active when the new text is set, so ExecSQL itself must close
  // it.
  statement.SetSQL("insert into bairro(nome, empresa)values('x', 1)");
  statement.ExecSQL();
  EXPECT_FALSE(statement.Active());
  EXPECT_EQ(db_.Count("bairro"), 1);
}

// Each literal form, rendered under a comma decimal separator and read back
// from the columns that the server filled with it.
TEST_F(StatementTest, LiteralsReachTheServerWhateverTheLocale) {
  // Each test database is fresh, so this table gets one column per literal form: double, int, text
  // and datetime with milliseconds.
  db_.Execute(
      "create table literal (id int primary key, d double, i int, t varchar(40), dt datetime(3))");
  // The locale switch is held for the rest of the test, so every rendering below happens with a
  // comma decimal separator.
  test_support::NumericLocale comma("pt_BR.UTF-8");
  ASSERT_TRUE(comma.ok()) << "the pt_BR.UTF-8 locale is missing (scripts/install-deps)";

  struct Case {
    double value;
    const char* literal;
  };
  const Case cases[] = {
      {150.5, "150.5"},   {140, "140"},       {0.25, "0.25"},
      {0, "0"},           {1.5e-5, "1.5E-5"}, {1e16, "1E16"},
      {0.1 + 0.2, "0.3"}, {-150.5, "-150.5"}, {1234567.891, "1234567.891"},
  };
  // One statement is reused with the same text, so each loop iteration only rebinds :id and :d
  // before executing.
  Statement statement(connection_);
  statement.SetSQL("insert into literal(id, d) values(:id, :d)");
  int32_t id = 0;
  for (const Case& c : cases) {
    statement.ParamByName("id").AsInteger(++id);
    statement.ParamByName("d").AsFloat(c.value);
    EXPECT_EQ(statement.RenderedSQL(),
              "insert into literal(id, d) values(" + std::to_string(id) + ", " + c.literal + ")")
        << c.literal;
    statement.ExecSQL();
    // A missing row becomes "NULL", which from_chars cannot parse.
    const std::string stored =
        db_.Value("select d from literal where id = " + std::to_string(id)).value_or("NULL");
    // read starts at -1 and expected at -2, so a failed parse on either side fails the comparison
    // instead of matching by chance.
    double read = -1;
    std::from_chars(stored.data(), stored.data() + stored.size(), read);
    double expected = -2;
    // The expected value is the literal parsed as a double: for 0.1 + 0.2 it is 0.3, not the bound
    // sum, so the check shows that the server stored the rounded literal.
    std::from_chars(c.literal, c.literal + std::char_traits<char>::length(c.literal), expected);
    EXPECT_EQ(read, expected) << c.literal << " stored as " << stored;
  }

  Statement other(connection_);
  other.SetSQL("insert into literal(id, i, t, dt) values(:id, :i, :t, :dt)");
  other.ParamByName("id").AsInteger(100);
  // The minimum is written as -2147483647 - 1 because 2147483648 on its own does not fit in an
  // int.
  other.ParamByName("i").AsInteger(-2147483647 - 1);
  // The comma inside the quoted string is data, so it must reach the column unchanged.
  other.ParamByName("t").AsString("1,5");
  // The 950 milliseconds are dropped from the literal, so the datetime(3) column reads back .000.
  other.ParamByName("dt").AsDateTime(DateTime{2019, 5, 6, 14, 3, 27, 950});
  EXPECT_EQ(other.RenderedSQL(),
            "insert into literal(id, i, t, dt) values(100, -2147483648, '1,5', "
            "'2019-05-06 14:03:27')");
  other.ExecSQL();
  EXPECT_EQ(db_.Rows("select i, t, dt from literal where id = 100"),
            (std::vector<std::vector<std::string>>{
                {"-2147483648", "1,5", "2019-05-06 14:03:27.000"}}));
}

}  // namespace
}  // namespace erp
