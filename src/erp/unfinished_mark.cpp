/*
 * Computes the unfinished mark of a feed code, the SQL expression that yields the same mark from a
 * row's own evento, and the checks that the pedido columns can hold both. MarkKindFor chooses the
 * kind from id_integracao's type; for each kind, UnfinishedMark and MarkOfEvento must agree on the
 * number, or the finishing update would not find the row it marked.
 */
#include "erp/unfinished_mark.h"

namespace erp {

namespace {

// 2^31 = 2147483648, the number MarkOfEvento adds in its kHighHalf expression.
constexpr int64_t kHighHalf = int64_t{1} << 31;

bool IsDecimalType(const ColumnType& type) {
  return type.data_type == "decimal" || type.data_type == "numeric";
}

std::string Named(std::string_view column, const ColumnType& type) {
  return "pedido." + std::string(column) + " (" + type.column_type + ")";
}

}  // namespace

int64_t UnfinishedMark(int32_t feed_code, MarkKind kind) {
  // ~code is -1 - code: 57 gives -58, and INT32_MIN gives INT32_MAX, so the mark always fits 32
  // bits. The high half is added in 64 bits: 57 + 2147483648 = 2147483705.
  return kind == MarkKind::kHighHalf ? int64_t{feed_code} + kHighHalf : int64_t{~feed_code};
}

std::string MarkOfEvento(MarkKind kind) {
  return kind == MarkKind::kHighHalf ? "concat(cast(evento as signed) + 2147483648)"
                                     : "concat(-1 - cast(evento as signed))";
}

std::optional<MarkKind> MarkKindFor(const ColumnType& type) {
  // Text is tested first, so a text column always takes the complement.
  if (IsTextType(type)) return MarkKind::kComplement;
  if (IsIntegerType(type) || IsDecimalType(type)) {
    if (!IsUnsigned(type)) return MarkKind::kComplement;
    // An unsigned type with IntegerBits below 32 falls through to nothing.
    if (IntegerBits(type) >= 32) return MarkKind::kHighHalf;
  }
  return std::nullopt;
}

std::optional<std::string> MarkColumnProblem(std::string_view column, const ColumnType& type) {
  if (column == "evento") {
    // Evento only has to hold the code, so any numeric or text type serves.
    if (IsIntegerType(type) || IsDecimalType(type) || IsTextType(type)) return std::nullopt;
    return "A coluna " + Named(column, type) +
           " não serve para pedidos em tabelas sem transações (MyISAM): ela precisa guardar o "
           "código do pedido como número inteiro, decimal ou texto";
  }
  if (MarkKindFor(type)) return std::nullopt;
  return "A coluna " + Named(column, type) +
         " não comporta a marca de pedido não terminado, necessária em tabelas sem transações "
         "(MyISAM): ela precisa ser inteira com sinal, INT UNSIGNED, BIGINT UNSIGNED, decimal "
         "com sinal ou texto";
}

std::optional<std::string> MarkedOrderProblem(int32_t feed_code, const ColumnType& evento,
                                              const ColumnType& id_integracao) {
  const std::string code = std::to_string(feed_code);
  // Evento is checked before id_integracao; the first column that cannot store the code gives the
  // message.
  for (const auto& [column, type] : {std::pair<const char*, const ColumnType*>{"evento", &evento},
                                     {"id_integracao", &id_integracao}}) {
    if (!StoresExactly(*type, feed_code)) {
      return "O código do pedido " + code + " não cabe na coluna " + Named(column, *type);
    }
  }
  const std::optional<MarkKind> kind = MarkKindFor(id_integracao);
  // With no kind, the message is the one MarkColumnProblem gives for id_integracao.
  if (!kind) return MarkColumnProblem("id_integracao", id_integracao);
  const int64_t mark = UnfinishedMark(feed_code, *kind);
  // The code fitting does not make the mark fit: a DECIMAL(3,0) column takes the code 999, but its
  // mark -1000 needs four digits.
  if (!StoresExactly(id_integracao, mark)) {
    return "A marca de pedido não terminado do pedido " + code + " (" + std::to_string(mark) +
           ") não cabe na coluna " + Named("id_integracao", id_integracao);
  }
  return std::nullopt;
}

}  // namespace erp
