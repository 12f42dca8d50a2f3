#include "erp/catalogue.h"

#include "base/import_error.h"
#include "erp/connection.h"
#include "erp/literals.h"

namespace erp {

const char* const kCustomerInsert =
    R"sql(insert into cliente(data, empresa, ativo, opcao, criador, usuario,razao, fantasia, tipo, cpf, endereco, numero, bairro, cidade, complemento, cep, fone1,fone2, fax, email, sexo, consum_final)values(:data, 1, "S", "CLIENTE", 46, 46,:razao, :fantasia, 1, :cpf, :endereco, :numero, :bairro, :cidade, :complemento, :cep, :fone1, :fone2, :fax, :email, :sexo,"N"))sql";

const char* const kOrderInsert =
    R"sql(insert into pedido(cliente,empresa, data, status, setor, usuario, realizado, id_integracao, evento, impresso, nota, forma_pagto, condicao, subtotal, total, desconto, frete, boleto, soma, data_entrega, hora_entrega, tabela_preco, quant_parcela, liberado, historico, ciffob, perccomissao, tipomovimento, alterando, geroucomissao)values(:cliente, 1, :data, "A", 1, 46, 46, :id_integracao, :evento, "N", 2, :forma_pagto, :condicao, :subtotal, :total, 0, :frete, 0, :soma, :data_entrega, :hora_entrega, :tabela_preco, :quant_parcela, "N", 1, 2, 100, 1, "N", "N"))sql";

const char* const kItemInsert =
    R"sql(insert into items_pedido(pedido, produto, data, item, tipo, quantidade, valor, desconto, total,empresa, custo)values(:pedido, :produto, :data, :item, "S", :quantidade, :valor, 0, :total,1, 0);)sql";

const char* const kInstalmentInsert =
    R"sql(insert into parcelas_pedido(pedido, parcela, valor, vencimento)values(:pedido, :parcela, :valor, :vencimento))sql";

namespace {

// A `pedido` row that holds the unfinished mark of its own feed code
// (MarkOfEvento, computed by the server from `evento`, signed or unsigned) in
// `id_integracao`. As text, the mark equals a text column's value only when
// that value is exactly the mark's digits. Enough for the row the importer
// has just written, named by its `codigo`.
std::string MarkedRow(MarkKind kind) { return "id_integracao = " + MarkOfEvento(kind); }

// A marked row that the importer wrote and has not finished, sought without
// its `codigo` (after a kill): also written by user 46, since another writer
// may hold values such as -1 and 0 that read as a mark.
std::string UnfinishedRow(MarkKind kind) {
  return MarkedRow(kind) + " and usuario = 46 and realizado = 46";
}

// True for an optional sign followed by one or more decimal digits and
// nothing else: the only feed codes that may stand bare in a statement.
bool IsDecimalInteger(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// Returns the decimal integer `text` (IsDecimalInteger) as the server writes
// that number in a text column: no plus sign, no leading zeros, and no minus
// sign for zero.
std::string CanonicalDigits(std::string_view text) {
  const bool negative = text[0] == '-';
  if (text[0] == '+' || text[0] == '-') text.remove_prefix(1);
  const size_t first = text.find_first_not_of('0');
  if (first == std::string_view::npos) return "0";
  return (negative ? "-" : "") + std::string(text.substr(first));
}

// Returns `text` without blanks at either end.
std::string_view Trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

std::vector<std::string> EveryInsert(Connection& connection) {
  return {CityInsert(connection, "", ""), NeighbourhoodInsert(connection, ""), kCustomerInsert,
          kOrderInsert,                   kItemInsert,                       kInstalmentInsert};
}

InsertColumns ColumnsOf(std::string_view insert) {
  static constexpr std::string_view kHead = "insert into ";
  const size_t open = insert.find('(');
  const size_t close = insert.find(')');
  if (!insert.starts_with(kHead) || open == std::string_view::npos || close < open) {
    throw base::ImportError("Instrução de inserção sem colunas: " + std::string(insert));
  }
  InsertColumns shape{std::string(Trimmed(insert.substr(kHead.size(), open - kHead.size()))), {}};
  std::string_view list = insert.substr(open + 1, close - open - 1);
  for (;;) {
    const size_t comma = list.find(',');
    shape.columns.emplace_back(Trimmed(list.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return shape;
}

std::vector<Right> NeededRights(bool orders_roll_back) {
  std::vector<Right> rights;
  for (const std::string_view table : kTablesFoundByCode) {
    rights.push_back({"SELECT", std::string(table), ""});
  }
  for (const std::string_view table : kErpTables) {
    rights.push_back({"INSERT", std::string(table), ""});
  }
  if (!orders_roll_back) {
    rights.push_back({"UPDATE", "pedido", ""});
    rights.push_back({"DELETE", "pedido", ""});
    for (const char* table : {"items_pedido", "parcelas_pedido"}) {
      rights.push_back({"DELETE", table, ""});
      rights.push_back({"SELECT", table, "pedido"});
    }
  }
  return rights;
}

std::string OrderExistsLookup(Connection& connection, std::string_view feed_code) {
  if (!IsDecimalInteger(feed_code)) {
    throw base::ImportError("Código de pedido inválido no feed: '" + std::string(feed_code) + "'");
  }
  static constexpr char kText[] = "select codigo from pedido where id_integracao = ";
  if (!connection.TextColumn("pedido", "id_integracao")) return kText + std::string(feed_code);
  // Digits and a sign only: nothing to escape. Never cut to the column's
  // length either: a cut code would find another order.
  return kText + ("'" + CanonicalDigits(feed_code) + "'");
}

std::string CustomerLookup(Connection& connection, std::string_view cpf) {
  return "select codigo from cliente where cpf = " +
         connection.QuoteText(cpf, '"', "cliente", "cpf");
}

std::string CityLookup(Connection& connection, std::string_view city, std::string_view uf) {
  return "select codigo from cidade where nome = " +
         connection.QuoteText(city, '"', "cidade", "nome") +
         "  and uf = " + connection.QuoteText(uf, '"', "cidade", "uf");
}

std::string CityInsert(Connection& connection, std::string_view city, std::string_view uf) {
  return "insert into cidade(nome, uf, sigla, empresa)values(" +
         connection.QuoteText(city, '\'', "cidade", "nome") + "," +
         connection.QuoteText(uf, '\'', "cidade", "uf") + ",\"\",1)";
}

std::string NeighbourhoodLookup(Connection& connection, std::string_view name) {
  return "select codigo from bairro where nome = " +
         connection.QuoteText(name, '"', "bairro", "nome");
}

std::string NeighbourhoodInsert(Connection& connection, std::string_view name) {
  return "insert into bairro(nome, empresa)values(" +
         connection.QuoteText(name, '\'', "bairro", "nome") + ",1)";
}

std::string NewOrderLookup(int32_t customer_code, int32_t feed_code) {
  return "select max(codigo) as codigo from pedido where cliente = " +
         IntegerLiteral(customer_code) + " and evento = " + IntegerLiteral(feed_code);
}

std::string UnfinishedOrderLookup(MarkKind kind) {
  return "select codigo, evento from pedido where " + UnfinishedRow(kind) + " limit 1";
}

std::string FinishingUpdate(int32_t order_code, int32_t feed_code, MarkKind kind) {
  return "update pedido set id_integracao = " + IntegerLiteral(feed_code) +
         " where codigo = " + IntegerLiteral(order_code) +
         " and evento = " + IntegerLiteral(feed_code) + " and " + MarkedRow(kind);
}

std::string UnfinishedItemsDelete(int32_t order_code) {
  return "delete from items_pedido where pedido = " + IntegerLiteral(order_code);
}

std::string UnfinishedInstalmentsDelete(int32_t order_code) {
  return "delete from parcelas_pedido where pedido = " + IntegerLiteral(order_code);
}

std::string UnfinishedOrderDelete(int32_t order_code, MarkKind kind) {
  return "delete from pedido where codigo = " + IntegerLiteral(order_code) + " and " +
         MarkedRow(kind);
}

}  // namespace erp
