/*
 * Writes one imported order. WriteOrder runs the order insert on qpedido and then looks up the new
 * row's code on qaux. WriteItems and WriteInstalments run their inserts once for each matching
 * child, under that code. The Bind functions only set parameters. Each Write function closes its
 * statement and sets its SQL once, then rebinds and runs it for each row.
 */
#include "import/order_writer.h"

#include <string>

#include "base/import_error.h"
#include "erp/catalogue.h"
#include "erp/date_time.h"
#include "erp/lookup.h"
#include "feed/conversions.h"

namespace importer {
namespace {

// Returns `text` as a decimal (extended precision, rounded once to double).
double Decimal(const std::string& text) { return static_cast<double>(feed::StrToFloat(text)); }

}  // namespace

void BindOrder(erp::Statement& q, const OrderValues& v, int32_t customer_code,
               std::optional<erp::MarkKind> mark) {
  q.ParamByName("data").AsString(v.data);
  // The delivery date reuses the order's Data text; only the delivery time is the moment of
  // binding.
  q.ParamByName("data_entrega").AsString(v.data);
  q.ParamByName("hora_entrega").AsDateTime(erp::Now());
  const int32_t feed_code = feed::StrToInt(v.feed_code);
  // For example, feed code "123" without a mark binds 123 to id_integracao. With a mark kind,
  // UnfinishedMark's value is bound there as a large integer instead. In both cases evento gets
  // 123, and FindUnfinishedOrder reads evento back as the feed code.
  if (!mark) {
    q.ParamByName("id_integracao").AsInteger(feed_code);
  } else {
    q.ParamByName("id_integracao").AsLargeInt(erp::UnfinishedMark(feed_code, *mark));
  }
  q.ParamByName("evento").AsInteger(feed_code);
  q.ParamByName("cliente").AsInteger(customer_code);
  q.ParamByName("forma_pagto").AsInteger(feed::StrToInt(v.forma_pagamento));
  q.ParamByName("condicao").AsInteger(feed::StrToInt(v.condicao));
  q.ParamByName("tabela_preco").AsInteger(feed::StrToInt(v.tabela_preco));
  q.ParamByName("quant_parcela").AsInteger(feed::StrToInt(v.qtde_parcelas));
  // Valor minus ValorFrete: both in extended precision, the difference taken
  // there and rounded once to double; subtotal and total are the same value.
  const long double valor = feed::StrToFloat(v.valor);
  const long double frete = feed::StrToFloat(v.valor_frete);
  const double net = static_cast<double>(valor - frete);
  q.ParamByName("subtotal").AsFloat(net);
  q.ParamByName("total").AsFloat(net);
  // frete and soma are each rounded once on their own, so soma minus frete need not equal net
  // exactly as doubles.
  q.ParamByName("frete").AsFloat(static_cast<double>(frete));
  q.ParamByName("soma").AsFloat(static_cast<double>(valor));
}

int32_t WriteOrder(Components& c, const OrderValues& v, int32_t customer_code,
                   std::optional<erp::MarkKind> mark) {
  erp::Statement& q = c.qpedido;
  q.Close();
  q.SetSQL(erp::kOrderInsert);
  BindOrder(q, v, customer_code, mark);
  q.ExecSQL();

  // The lookup takes the customer and the integer feed code, not the mark bound into
  // id_integracao.
  const int32_t feed_code = feed::StrToInt(v.feed_code);
  const int32_t order_code =
      erp::LookupCode(c.qaux, erp::NewOrderLookup(customer_code, feed_code)).value_or(0);
  c.qaux.Close();
  if (order_code == 0) {
    // The row was just written; without its code its items would go nowhere.
    throw base::ImportError("Pedido " + v.feed_code + " gravado não foi encontrado no banco de dados");
  }
  return order_code;
}

void BindItem(erp::Statement& q, const feed::XmlNode& item, int32_t order_code) {
  q.ParamByName("pedido").AsInteger(order_code);
  // Children are read and converted one at a time in bind order, so the first one that fails is
  // the one reported. Parameters bound before it stay set on q, but nothing is sent.
  q.ParamByName("produto").AsInteger(feed::StrToInt(RequiredText(item, "CodProduto")));
  q.ParamByName("data").AsDateTime(erp::Now());
  q.ParamByName("item").AsInteger(feed::StrToInt(RequiredText(item, "Codigo")));
  q.ParamByName("quantidade").AsFloat(Decimal(RequiredText(item, "Quantidade")));
  q.ParamByName("valor").AsFloat(Decimal(RequiredText(item, "ValorUnitario")));
  q.ParamByName("total").AsFloat(Decimal(RequiredText(item, "ValorTotal")));
}

void BindInstalment(erp::Statement& q, const feed::XmlNode& parcela, int32_t order_code) {
  q.ParamByName("pedido").AsInteger(order_code);
  q.ParamByName("parcela").AsInteger(feed::StrToInt(RequiredText(parcela, "Numero")));
  q.ParamByName("valor").AsFloat(Decimal(RequiredText(parcela, "Valor")));
  q.ParamByName("vencimento").AsString(RequiredText(parcela, "Vencimento"));
}

void WriteItems(Components& c, const feed::XmlNode& itens, int32_t order_code) {
  erp::Statement& q = c.qitens;
  q.Close();
  q.SetSQL(erp::kItemInsert);
  // Yield runs before every child, including skipped ones. A timer tick handled there can call
  // Execute, which returns false at once while this run is in progress.
  const int count = itens.ChildCount();
  for (int i = 0; i < count; ++i) {
    c.shell.Yield();
    const feed::XmlNode item = itens.Child(i);
    if (item.NodeName() != "Item") continue;
    BindItem(q, item, order_code);
    q.ExecSQL();
  }
}

void WriteInstalments(Components& c, const feed::XmlNode& parcelas, int32_t order_code) {
  erp::Statement& q = c.qparcelas;
  q.Close();
  q.SetSQL(erp::kInstalmentInsert);
  // Unlike WriteItems, this loop never yields between instalments.
  const int count = parcelas.ChildCount();
  for (int i = 0; i < count; ++i) {
    const feed::XmlNode parcela = parcelas.Child(i);
    if (parcela.NodeName() != "Parcela") continue;
    BindInstalment(q, parcela, order_code);
    q.ExecSQL();
  }
}

}  // namespace importer
