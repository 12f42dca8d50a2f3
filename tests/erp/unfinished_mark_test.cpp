// The rules that let the importer work on servers of every age without a
// server: which character-set names a server of a version knows, which whole
// numbers a column stores exactly, and which columns the unfinished mark
// works with, of which kind, and for which feed codes.
#include "erp/unfinished_mark.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

#include "erp/column_type.h"
#include "erp/server_version.h"

namespace erp {
namespace {

// Versions are encoded as major*10000 + minor*100 + patch, so 5.5.3 is 50503. utf8mb4 is known
// from 50503 and the engines table from 50105. Before 50503, both utf8mb4 and utf8mb3 map to
// "utf8". "LATIN1" is always returned lower-cased and "ascii" unchanged.
TEST(ServerVersionTest, CharsetNamesAndEnginesByVersion) {
  struct Case {
    const char* server;
    unsigned long version;
    bool utf8mb4, engines;
    const char* for_utf8mb4;  // SessionCharsetName of each set
    const char* for_utf8mb3;
    const char* for_latin1;
  } cases[] = {
      {"MySQL 5.0.96", 50096, false, false, "utf8", "utf8", "latin1"},
      {"MySQL 5.1.4", 50104, false, false, "utf8", "utf8", "latin1"},
      {"MySQL 5.1.5", 50105, false, true, "utf8", "utf8", "latin1"},
      {"MariaDB 5.3.12", 50312, false, true, "utf8", "utf8", "latin1"},
      {"MySQL 5.5.2", 50502, false, true, "utf8", "utf8", "latin1"},
      {"MySQL 5.5.3", 50503, true, true, "utf8mb4", "utf8mb3", "latin1"},
      {"MariaDB 5.5.68", 50568, true, true, "utf8mb4", "utf8mb3", "latin1"},
      {"MySQL 8.4.0", 80400, true, true, "utf8mb4", "utf8mb3", "latin1"},
      {"MariaDB 11.4.2", 110402, true, true, "utf8mb4", "utf8mb3", "latin1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KnowsUtf8mb4(c.version), c.utf8mb4) << c.server;
    EXPECT_EQ(HasEnginesTable(c.version), c.engines) << c.server;
    EXPECT_EQ(SessionCharsetName("utf8mb4", c.version), c.for_utf8mb4) << c.server;
    EXPECT_EQ(SessionCharsetName("utf8mb3", c.version), c.for_utf8mb3) << c.server;
    EXPECT_EQ(SessionCharsetName("LATIN1", c.version), c.for_latin1) << c.server;
    EXPECT_EQ(SessionCharsetName("ascii", c.version), "ascii") << c.server;
  }
  // A 5.0 server names its utf8 columns "utf8"; a newer MySQL names them so
  // too and takes the name as utf8mb3.
  EXPECT_EQ(SessionCharsetName("utf8", 50096), "utf8");
  EXPECT_EQ(SessionCharsetName("utf8", 50744), "utf8");
  // SameCharset ignores case and treats utf8 and utf8mb3 as one set, but not utf8mb4; the empty
  // name matches nothing.
  EXPECT_TRUE(SameCharset("UTF8", "utf8mb3"));
  EXPECT_TRUE(SameCharset("latin1", "Latin1"));
  EXPECT_FALSE(SameCharset("utf8", "utf8mb4"));
  EXPECT_FALSE(SameCharset("", "latin1"));
}

// length, precision and scale default to nullptr for the cases that do not need them.
ColumnType Type(const char* data_type, const char* column_type, const char* length = nullptr,
                const char* precision = nullptr, const char* scale = nullptr) {
  return MakeColumnType(data_type, column_type, length, precision, scale);
}

// Integer types are checked against their width and signedness, where "unsigned" may follow a
// width or stand alone, and the data type may be in any case. decimal(p,s) holds p - s integer
// digits, so decimal(7,2) fits 99999 but not 100000. Text columns count characters including the
// minus sign: -58 fits varchar(3) but -580 does not. float and date never count as exact.
TEST(ColumnTypeTest, WholeNumbersAColumnStoresExactly) {
  struct Case {
    ColumnType type;
    int64_t value;
    bool stored;
  } cases[] = {
      {Type("int", "int(11)"), INT_MAX, true},
      {Type("int", "int(11)"), int64_t{INT_MAX} + 1, false},
      {Type("int", "int(11)"), INT_MIN, true},
      {Type("INT", "int(10) unsigned"), -1, false},
      {Type("int", "int unsigned"), 4294967295, true},  // MySQL 8 writes no width
      {Type("int", "int(10) unsigned"), 4294967296, false},
      {Type("tinyint", "tinyint(4)"), -128, true},
      {Type("tinyint", "tinyint(4)"), 128, false},
      {Type("smallint", "smallint(5) unsigned"), 65535, true},
      {Type("smallint", "smallint(5) unsigned"), 65536, false},
      {Type("mediumint", "mediumint(9)"), 8388608, false},
      {Type("bigint", "bigint(20) unsigned"), INT64_MAX, true},
      {Type("bigint", "bigint(20) unsigned"), -1, false},
      {Type("bigint", "bigint(20)"), INT64_MIN, true},
      {Type("decimal", "decimal(5,0)", nullptr, "5", "0"), 99999, true},
      {Type("decimal", "decimal(5,0)", nullptr, "5", "0"), -100000, false},
      {Type("decimal", "decimal(7,2)", nullptr, "7", "2"), 100000, false},
      {Type("decimal", "decimal(10,0) unsigned", nullptr, "10", "0"), -1, false},
      {Type("varchar", "varchar(3)", "3"), -58, true},
      {Type("varchar", "varchar(3)", "3"), -580, false},
      {Type("char", "char(11)", "11"), INT_MIN, true},
      {Type("text", "text", "65535"), INT64_MIN, true},
      {Type("float", "float"), 57, false},
      {Type("date", "date"), 57, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StoresExactly(c.type, c.value), c.stored) << c.type.column_type << " " << c.value;
  }
}

// kComplement goes with signed integers, signed decimals and text; kHighHalf only with int and
// bigint unsigned. Other unsigned types get no kind. evento accepts every integer, decimal and
// text type but not float, double, date, enum or varbinary.
TEST(UnfinishedMarkTest, KindAndProblemOfEachColumnType) {
  const std::optional<MarkKind> none;
  struct Case {
    ColumnType type;
    std::optional<MarkKind> kind;  // of id_integracao
    bool evento_suits;
  } cases[] = {
      {Type("int", "int(11)"), MarkKind::kComplement, true},
      {Type("int", "int(10) unsigned"), MarkKind::kHighHalf, true},
      {Type("bigint", "bigint(20) unsigned"), MarkKind::kHighHalf, true},
      {Type("bigint", "bigint(20)"), MarkKind::kComplement, true},
      {Type("smallint", "smallint(6)"), MarkKind::kComplement, true},
      {Type("mediumint", "mediumint(8) unsigned"), none, true},
      {Type("tinyint", "tinyint(3) unsigned"), none, true},
      {Type("decimal", "decimal(12,0)", nullptr, "12", "0"), MarkKind::kComplement, true},
      {Type("decimal", "decimal(12,0) unsigned", nullptr, "12", "0"), none, true},
      {Type("varchar", "varchar(20)", "20"), MarkKind::kComplement, true},
      {Type("char", "char(12)", "12"), MarkKind::kComplement, true},
      {Type("float", "float"), none, false},
      {Type("double", "double"), none, false},
      {Type("date", "date"), none, false},
      {Type("enum", "enum('a','b')"), none, false},
      {Type("varbinary", "varbinary(20)"), none, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MarkKindFor(c.type), c.kind) << c.type.column_type;
    const std::optional<std::string> id_problem = MarkColumnProblem("id_integracao", c.type);
    // id_integracao has a problem exactly when MarkKindFor finds no kind.
    EXPECT_EQ(id_problem.has_value(), !c.kind.has_value()) << c.type.column_type;
    if (id_problem) {
      EXPECT_EQ(id_problem->rfind("A coluna pedido.id_integracao (" + c.type.column_type +
                                  ") não comporta a marca de pedido não terminado",
                                  0),
                0u)
          << *id_problem;
    }
    const std::optional<std::string> evento_problem = MarkColumnProblem("evento", c.type);
    EXPECT_EQ(!evento_problem.has_value(), c.evento_suits) << c.type.column_type;
    if (evento_problem) {
      EXPECT_EQ(evento_problem->rfind("A coluna pedido.evento (" + c.type.column_type + ")", 0),
                0u)
          << *evento_problem;
    }
  }
}

// Every mark lies where no code of its column can: below 0 for kComplement
// (a code from 0 up), above every 32-bit code for kHighHalf, and never a code
// that is its own mark.
TEST(UnfinishedMarkTest, MarksOfTheEdgeCodes) {
  // For codes from 0 up, a kComplement mark is always negative, and a kHighHalf mark lies above
  // INT_MAX and at or below UINT32_MAX.
  for (const int32_t code : {0, 1, 57, INT_MAX}) {
    EXPECT_LT(UnfinishedMark(code, MarkKind::kComplement), 0) << code;
    EXPECT_GT(UnfinishedMark(code, MarkKind::kHighHalf), int64_t{INT_MAX}) << code;
    EXPECT_LE(UnfinishedMark(code, MarkKind::kHighHalf), int64_t{UINT32_MAX}) << code;
  }
  for (const int32_t code : {INT_MIN, -58, -1, 0, 57, INT_MAX}) {
    // The one-argument form never returns the code itself, even for negative codes and INT_MIN.
    EXPECT_NE(UnfinishedMark(code), code) << code;
  }
  // 57 gives -58, which is -code - 1; kHighHalf adds 2147483648, so 57 gives 2147483705.
  EXPECT_EQ(UnfinishedMark(57), -58);
  EXPECT_EQ(UnfinishedMark(57, MarkKind::kHighHalf), 2147483705);
}

// The code must fit both evento and id_integracao, and its mark must fit id_integracao. A
// varchar(3) holds -99, the mark of 98, but not -100, the mark of 99. A column with no mark kind
// yields the full message listing the accepted types.
TEST(UnfinishedMarkTest, OrdersWhoseCodeOrMarkDoesNotFit) {
  const ColumnType signed_int = Type("int", "int(11)");
  const ColumnType unsigned_int = Type("int", "int(10) unsigned");
  struct Case {
    int32_t code;
    ColumnType evento, id_integracao;
    std::string problem;  // "" when the order can be written
  } cases[] = {
      {57, signed_int, signed_int, ""},
      {57, unsigned_int, unsigned_int, ""},
      {INT_MAX, unsigned_int, unsigned_int, ""},
      {0, unsigned_int, signed_int, ""},
      {-5, unsigned_int, signed_int,
       "O código do pedido -5 não cabe na coluna pedido.evento (int(10) unsigned)"},
      {-5, signed_int, unsigned_int,
       "O código do pedido -5 não cabe na coluna pedido.id_integracao (int(10) unsigned)"},
      {40000, Type("smallint", "smallint(6)"), signed_int,
       "O código do pedido 40000 não cabe na coluna pedido.evento (smallint(6))"},
      // The mark of 99 is -100: one character more than the code.
      {99, signed_int, Type("varchar", "varchar(3)", "3"),
       "A marca de pedido não terminado do pedido 99 (-100) não cabe na coluna "
       "pedido.id_integracao (varchar(3))"},
      {98, signed_int, Type("varchar", "varchar(3)", "3"), ""},
      {57, signed_int, Type("smallint", "smallint(5) unsigned"),
       "A coluna pedido.id_integracao (smallint(5) unsigned) não comporta a marca de pedido "
       "não terminado, necessária em tabelas sem transações (MyISAM): ela precisa ser inteira "
       "com sinal, INT UNSIGNED, BIGINT UNSIGNED, decimal com sinal ou texto"},
  };
  // value_or("") turns "no problem" into the empty string that the cases use for writable orders.
  for (const Case& c : cases) {
    EXPECT_EQ(MarkedOrderProblem(c.code, c.evento, c.id_integracao).value_or(""), c.problem)
        << c.code << " " << c.evento.column_type << " " << c.id_integracao.column_type;
  }
}

}  // namespace
}  // namespace erp
