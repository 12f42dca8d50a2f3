// The unfinished mark. On order tables that cannot roll back (MyISAM), the
// `pedido` row of an order being written holds in `id_integracao`, instead
// of its feed code, a value computed from the code (which `evento` holds as
// always): the order-exists lookup does not find the row until the finishing
// update writes the code. The mark must be a value the column stores exactly,
// in strict mode or not, and the server must be able to compute it from
// `evento`, signed or unsigned.
#ifndef IMPORTER_ERP_UNFINISHED_MARK_H_
#define IMPORTER_ERP_UNFINISHED_MARK_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "erp/column_type.h"

namespace erp {

// How the mark is made from the feed code; it depends on `id_integracao`.
enum class MarkKind {
  kComplement,  // -1 - code (code 57 gives -58): a signed number or a text column
  kHighHalf,    // code + 2^31 (57 gives 2147483705): an UNSIGNED INT or BIGINT column
};

// Returns the unfinished mark of `feed_code`. kComplement: the code's bitwise
// complement, so that every 32-bit code has one and no code is its own mark.
// kHighHalf: above every 32-bit code, for the codes from 0 up (a negative
// code never fits an unsigned column: MarkedOrderProblem refuses it). Never
// fails.
int64_t UnfinishedMark(int32_t feed_code, MarkKind kind = MarkKind::kComplement);

// Returns the SQL expression of the mark of a `pedido` row's own `evento`,
// as text ("concat(-1 - cast(evento as signed))"), so that it compares with
// a text `id_integracao` as with a number, and the server computes it without
// error for an UNSIGNED `evento` too. Never fails.
std::string MarkOfEvento(MarkKind kind);

// Returns the kind of mark for an `id_integracao` of `type`: kComplement for
// a signed integer or decimal and for text, kHighHalf for an UNSIGNED INT or
// BIGINT; nothing when the mark cannot work with the type at all. Never
// fails.
std::optional<MarkKind> MarkKindFor(const ColumnType& id_integracao);

// Returns the message that `pedido`.`column` (`evento` or `id_integracao`),
// of `type`, cannot work with the unfinished mark, naming the column and its
// type; nothing when it can. `evento` must be an integer, a decimal or text;
// `id_integracao` must have a kind (MarkKindFor). Never fails.
std::optional<std::string> MarkColumnProblem(std::string_view column, const ColumnType& type);

// Returns the message that the order `feed_code` cannot be written with the
// unfinished mark: its code does not fit `evento` or `id_integracao`, or its
// mark does not fit `id_integracao` (a server outside strict mode would store
// another number, and the row would never be finished nor removed); nothing
// when all fit. Never fails.
std::optional<std::string> MarkedOrderProblem(int32_t feed_code, const ColumnType& evento,
                                              const ColumnType& id_integracao);

}  // namespace erp

#endif  // IMPORTER_ERP_UNFINISHED_MARK_H_
