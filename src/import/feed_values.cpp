/*
 * Reads the feed's order list and the texts of the children of order elements. OptionalText gives
 * a caller-chosen default when a child is missing, and RequiredText throws ImportError naming the
 * child and its parent. GatherOrderValues reads all eight order values with OptionalText, so an
 * order element never fails for lack of a child.
 */
#include "import/feed_values.h"

#include "base/import_error.h"

namespace importer {

feed::XmlNode OrderList(const feed::XmlDocument& document) {
  const feed::XmlNode root = document.DocumentElement();
  if (!root) {
    throw base::ImportError("O retorno do ecommerce não contém nenhum documento XML");
  }
  return root;
}

std::string OptionalText(const feed::XmlNode& parent, std::string_view name,
                         std::string_view when_absent) {
  feed::XmlNode child = parent.FindNode(name);
  return child ? child.Text() : std::string(when_absent);
}

std::string RequiredText(const feed::XmlNode& parent, std::string_view name) {
  feed::XmlNode child = parent.FindNode(name);
  if (!child) {
    throw base::ImportError("Elemento \"" + std::string(name) + "\" ausente em \"" +
                            parent.NodeName() + "\"");
  }
  return child.Text();
}

OrderValues GatherOrderValues(const feed::XmlNode& order) {
  OrderValues v;
  // Codigo defaults to "0", which Walk takes as "no order" and skips. Condicao, Tabela_Preco and
  // QtdeParcelas also default to "0". Data, Valor, ValorFrete and FormaPagamento default to empty
  // text.
  v.feed_code = OptionalText(order, "Codigo", "0");
  v.data = OptionalText(order, "Data", "");
  v.valor = OptionalText(order, "Valor", "");
  v.valor_frete = OptionalText(order, "ValorFrete", "");
  v.forma_pagamento = OptionalText(order, "FormaPagamento", "");
  v.condicao = OptionalText(order, "Condicao", "0");
  v.tabela_preco = OptionalText(order, "Tabela_Preco", "0");
  v.qtde_parcelas = OptionalText(order, "QtdeParcelas", "0");
  return v;
}

}  // namespace importer
