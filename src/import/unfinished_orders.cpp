#include "import/unfinished_orders.h"

#include <exception>
#include <optional>
#include <utility>

#include "base/import_error.h"
#include "erp/catalogue.h"
#include "feed/conversions.h"

namespace importer {
namespace {

// An order left unfinished in the ERP.
struct UnfinishedOrder {
  int32_t order_code;  // its `pedido`.`codigo`
  int32_t feed_code;   // its `evento`
};

// Returns an order left unfinished, or nothing when there is none. Throws
// ImportError("SQL Error: ...").
std::optional<UnfinishedOrder> FindUnfinishedOrder(Components& c, erp::MarkKind kind) {
  erp::Statement& q = c.qaux;
  q.Close();
  q.SetSQL(erp::UnfinishedOrderLookup(kind));
  q.Open();
  std::optional<UnfinishedOrder> order;
  if (!q.IsEmpty()) {
    order = UnfinishedOrder{q.FieldByName("codigo").AsInteger(),
                            q.FieldByName("evento").AsInteger()};
  }
  q.Close();
  return order;
}

// Runs `sql` on qaux and returns how many rows it changed. Throws
// ImportError("SQL Error: ...").
uint64_t Run(Components& c, const std::string& sql) {
  c.qaux.Close();
  c.qaux.SetSQL(sql);
  c.qaux.ExecSQL();
  return c.qaux.RowsAffected();
}

// Removes `order` whole. Throws ImportError("SQL Error: ...") when a
// statement fails, and ImportError when the row was not removed, so that the
// caller's loop cannot find the same row again and again.
void RemoveUnfinishedOrder(Components& c, const UnfinishedOrder& order, erp::MarkKind kind) {
  Run(c, erp::UnfinishedItemsDelete(order.order_code));
  Run(c, erp::UnfinishedInstalmentsDelete(order.order_code));
  if (Run(c, erp::UnfinishedOrderDelete(order.order_code, kind)) != 1) {
    throw base::ImportError("sua linha em pedido mudou durante a remoção");
  }
}

}  // namespace

bool OrdersRollBack(erp::Connection& connection) {
  return connection.IsTransactional("pedido") && connection.IsTransactional("items_pedido") &&
         connection.IsTransactional("parcelas_pedido");
}

erp::MarkKind CheckedMarkKind(erp::Connection& connection) {
  const std::optional<erp::ColumnType> evento = connection.OrderColumn("evento");
  const std::optional<erp::ColumnType> id_integracao = connection.OrderColumn("id_integracao");
  // A column that `pedido` lacks fails the order insert with the server's
  // own message.
  for (const auto& [name, type] : {std::pair{"evento", &evento}, {"id_integracao", &id_integracao}}) {
    if (!*type) continue;
    if (std::optional<std::string> problem = erp::MarkColumnProblem(name, **type)) {
      throw base::ImportError(*problem);
    }
  }
  return id_integracao ? erp::MarkKindFor(*id_integracao).value_or(erp::MarkKind::kComplement)
                       : erp::MarkKind::kComplement;
}

void CheckMarkedOrder(erp::Connection& connection, const std::string& feed_code) {
  const std::optional<erp::ColumnType> evento = connection.OrderColumn("evento");
  const std::optional<erp::ColumnType> id_integracao = connection.OrderColumn("id_integracao");
  if (!evento || !id_integracao) return;
  if (std::optional<std::string> problem =
          erp::MarkedOrderProblem(feed::StrToInt(feed_code), *evento, *id_integracao)) {
    throw base::ImportError(*problem);
  }
}

void FinishOrder(Components& c, int32_t order_code, const std::string& feed_code,
                 erp::MarkKind kind) {
  if (Run(c, erp::FinishingUpdate(order_code, feed::StrToInt(feed_code), kind)) != 1) {
    throw base::ImportError("Pedido " + feed_code +
                            " gravado não foi encontrado no banco de dados");
  }
}

void RemoveUnfinishedOrder(Components& c, int32_t order_code, const std::string& feed_code,
                           erp::MarkKind kind) {
  try {
    RemoveUnfinishedOrder(c, UnfinishedOrder{order_code, feed::StrToInt(feed_code)}, kind);
  } catch (const std::exception& e) {
    throw base::ImportError(HalfWrittenMessage(feed_code, e.what()));
  }
}

void RemoveUnfinishedOrders(Components& c, erp::MarkKind kind, const std::string& known) {
  for (;;) {
    std::optional<UnfinishedOrder> order;
    try {
      order = FindUnfinishedOrder(c, kind);
    } catch (const std::exception& e) {
      if (known.empty()) throw;
      throw base::ImportError(HalfWrittenMessage(known, e.what()));
    }
    if (!order) return;
    try {
      RemoveUnfinishedOrder(c, *order, kind);
    } catch (const std::exception& e) {
      throw base::ImportError(HalfWrittenMessage(std::to_string(order->feed_code), e.what()));
    }
  }
}

std::string HalfWrittenMessage(std::string_view feed_code, std::string_view reason) {
  return "O pedido " + std::string(feed_code) +
         " ficou gravado pela metade e não pôde ser removido: " + std::string(reason);
}

}  // namespace importer
