// Order writing: the order row, then its items and instalments.
#ifndef IMPORTER_IMPORT_ORDER_WRITER_H_
#define IMPORTER_IMPORT_ORDER_WRITER_H_

#include <cstdint>
#include <optional>

#include "erp/unfinished_mark.h"
#include "feed/xml_document.h"
#include "import/components.h"
#include "import/feed_values.h"

namespace importer {

// Order stage. Writes one `pedido` row from `values` for `customer_code` and
// returns its `codigo` (the new-order lookup). With a `mark` kind, the row's
// `id_integracao` holds the unfinished mark of the feed code of that kind
// (erp::UnfinishedMark) instead of the code, until FinishOrder; `evento`
// holds the code either way.
// Throws ImportError when a value does not convert (before the insert runs),
// when a statement fails, and when the new-order lookup finds no order.
int32_t WriteOrder(Components& c, const OrderValues& values, int32_t customer_code,
                   std::optional<erp::MarkKind> mark);

// Item stage. Writes one `items_pedido` row under `order_code` for every
// child of `itens` named exactly "Item", yielding to the event loop before
// every child. Throws ImportError when a child of an Item is absent or does
// not convert, or a statement fails.
void WriteItems(Components& c, const feed::XmlNode& itens, int32_t order_code);

// Instalment stage. Writes one `parcelas_pedido` row under `order_code` for
// every child of `parcelas` named exactly "Parcela". Throws as WriteItems.
void WriteInstalments(Components& c, const feed::XmlNode& parcelas, int32_t order_code);

}  // namespace importer

#endif  // IMPORTER_IMPORT_ORDER_WRITER_H_
