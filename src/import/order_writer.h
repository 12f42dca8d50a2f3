// Order writing: the order row, then its items and instalments. Each insert's
// values are bound by a function of its own, which the installation check
// calls too, without sending anything.
#ifndef IMPORTER_IMPORT_ORDER_WRITER_H_
#define IMPORTER_IMPORT_ORDER_WRITER_H_

#include <cstdint>
#include <optional>

#include "erp/statement.h"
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

// Binds on `q`, which holds the order insert (erp::kOrderInsert), the values
// of the order row WriteOrder writes: `values` read by the integer and
// decimal rules, `customer_code`, and the feed code or, with `mark`, its
// unfinished mark of that kind in `id_integracao`. Sends nothing. Throws the
// ImportError of the first value that does not convert.
void BindOrder(erp::Statement& q, const OrderValues& values, int32_t customer_code,
               std::optional<erp::MarkKind> mark);

// Binds on `q`, which holds the item insert (erp::kItemInsert), the values of
// the `items_pedido` row of `item` (an "Item" element) under `order_code`.
// Sends nothing. Throws ImportError when a child is absent, holds no single
// text or does not convert.
void BindItem(erp::Statement& q, const feed::XmlNode& item, int32_t order_code);

// Binds on `q`, which holds the instalment insert (erp::kInstalmentInsert),
// the values of the `parcelas_pedido` row of `parcela` (a "Parcela" element)
// under `order_code`. Sends nothing. Throws as BindItem.
void BindInstalment(erp::Statement& q, const feed::XmlNode& parcela, int32_t order_code);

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
