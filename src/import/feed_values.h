// Reading values out of the feed: its list of orders, optional and required
// children, and the eight order values gathered from every order element.
#ifndef IMPORTER_IMPORT_FEED_VALUES_H_
#define IMPORTER_IMPORT_FEED_VALUES_H_

#include <string>
#include <string_view>

#include "feed/xml_document.h"

namespace importer {

// Returns the element whose children are the feed's orders: the document
// element of `document`. Throws ImportError when the document holds none
// (the feed was empty).
feed::XmlNode OrderList(const feed::XmlDocument& document);

// Returns the text of `parent`'s child element `name`, or `when_absent` when
// there is no such child. Throws ImportError when the child holds no single
// text.
std::string OptionalText(const feed::XmlNode& parent, std::string_view name,
                         std::string_view when_absent);

// Returns the text of `parent`'s child element `name`. Throws ImportError
// naming the element and its parent when it is absent, or when it holds no
// single text.
std::string RequiredText(const feed::XmlNode& parent, std::string_view name);

// The order values, texts taken afresh from one order element.
struct OrderValues {
  std::string feed_code;        // Codigo, "0" when absent
  std::string data;             // Data
  std::string valor;            // Valor
  std::string valor_frete;      // ValorFrete
  std::string forma_pagamento;  // FormaPagamento
  std::string condicao;         // Condicao, "0" when absent
  std::string tabela_preco;     // Tabela_Preco, "0" when absent
  std::string qtde_parcelas;    // QtdeParcelas, "0" when absent
};

// Returns the order values of `order`, read in the order of the struct.
// Throws ImportError when one of them holds no single text.
OrderValues GatherOrderValues(const feed::XmlNode& order);

}  // namespace importer

#endif  // IMPORTER_IMPORT_FEED_VALUES_H_
