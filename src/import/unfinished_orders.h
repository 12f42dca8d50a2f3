// Orders on ERP tables that cannot roll back (MyISAM): there an order's
// `pedido` row carries the unfinished mark until its items and instalments
// are in, and an order left marked by a failure, a kill or a power cut is
// removed whole before anything else is imported, so that it is imported
// again whole and never passed over half-written.
#ifndef IMPORTER_IMPORT_UNFINISHED_ORDERS_H_
#define IMPORTER_IMPORT_UNFINISHED_ORDERS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "erp/unfinished_mark.h"
#include "import/components.h"

namespace importer {

// Returns true when `pedido`, `items_pedido` and `parcelas_pedido` can all
// roll back, so that one transaction writes an order whole or not at all.
// Opens the connection when closed; throws ImportError("SQL Error: ...").
bool OrdersRollBack(erp::Connection& connection);

// Returns the kind of unfinished mark that the ERP's `pedido`.`id_integracao`
// takes (erp::MarkKindFor), once `evento` and `id_integracao`, as the
// connection read them when it opened, are known to work with the mark.
// Opens the connection when closed. Throws ImportError with
// erp::MarkColumnProblem's message, naming the column, when one cannot; and
// ImportError("SQL Error: ...") when opening fails.
erp::MarkKind CheckedMarkKind(erp::Connection& connection);

// Throws ImportError with erp::MarkedOrderProblem's message when the order
// `feed_code` (a decimal integer) cannot be written with its unfinished mark
// into the ERP's `pedido`: call it before anything of the order is written.
// Throws as feed::StrToInt when the code is not a 32-bit integer.
void CheckMarkedOrder(erp::Connection& connection, const std::string& feed_code);

// Writes `feed_code` over the unfinished mark of kind `kind` of the order
// `order_code`: from
// then on the order-exists lookup finds it. Runs on qaux. Throws
// ImportError("SQL Error: ...") when the update fails, and ImportError naming
// the order when its row no longer holds the mark (nothing is changed then).
void FinishOrder(Components& c, int32_t order_code, const std::string& feed_code,
                 erp::MarkKind kind);

// Removes the unfinished order whose `pedido` row is `order_code` (feed code
// `feed_code`), which the caller has just written: its items, its
// instalments, then its row, provided that the row still holds its mark
// (whatever the ERP's triggers did to the row's other columns). Runs on qaux.
// Throws ImportError(HalfWrittenMessage(feed_code, ...)) when it fails.
void RemoveUnfinishedOrder(Components& c, int32_t order_code, const std::string& feed_code,
                           erp::MarkKind kind);

// Removes every order left unfinished with marks of kind `kind`
// (erp::UnfinishedOrderLookup): first its
// items, then its instalments, then its `pedido` row, so that a removal cut
// short leaves the row marked for the next one. Runs on qaux. Must run only
// while the import lock is held, so that no other importer is writing.
// Throws ImportError(HalfWrittenMessage(...)) naming the order whose removal
// failed; when the lookup itself fails, the same naming `known` (the order the
// caller knows to be unfinished), or the lookup's own error when `known` is
// empty.
void RemoveUnfinishedOrders(Components& c, erp::MarkKind kind, const std::string& known = {});

// Returns the message that order `feed_code` is left half-written in the ERP
// because its removal failed with `reason`.
std::string HalfWrittenMessage(std::string_view feed_code, std::string_view reason);

}  // namespace importer

#endif  // IMPORTER_IMPORT_UNFINISHED_ORDERS_H_
