// Every statement the importer sends to the ERP database, in one place: the
// fixed insert texts with their parameter markers, and the functions that
// join feed values into the lookup and reference-data texts.
#ifndef IMPORTER_ERP_CATALOGUE_H_
#define IMPORTER_ERP_CATALOGUE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "erp/unfinished_mark.h"

namespace erp {

class Connection;

// The six tables of the ERP that the importer reads and writes.
inline constexpr std::string_view kErpTables[] = {"cidade", "bairro",       "cliente",
                                                  "pedido", "items_pedido", "parcelas_pedido"};

// The tables whose new rows the lookups find again by their `codigo`, which
// the server gives each new row (AUTO_INCREMENT, or a trigger of the ERP).
inline constexpr std::string_view kTablesFoundByCode[] = {"cidade", "bairro", "cliente",
                                                          "pedido"};

// Customer insert, on qcliente.
extern const char* const kCustomerInsert;
// Order insert, on qpedido.
extern const char* const kOrderInsert;
// Item insert, on qitens (its closing semicolon is part of the one statement).
extern const char* const kItemInsert;
// Instalment insert, on qparcelas.
extern const char* const kInstalmentInsert;

// Returns every insert the importer sends, one per table it writes into, in
// the order of kErpTables (the city and the neighbourhood with empty names).
// Opens the connection when closed and throws as Connection::Open.
std::vector<std::string> EveryInsert(Connection& connection);

// The table and the columns that an insert names, in the order it names them.
struct InsertColumns {
  std::string table;
  std::vector<std::string> columns;
};

// Returns the table and columns of `insert`, a text of the form
// "insert into <table>(<column>, ...)values(...)" as every insert above is.
// Throws ImportError when the text has another form.
InsertColumns ColumnsOf(std::string_view insert);

// A right that the importer's account needs: `privilege` ("SELECT",
// "INSERT", "UPDATE", "DELETE") on `table`, or on its `column` alone when one
// is named.
struct Right {
  std::string privilege;
  std::string table;
  std::string column;
};

// Returns the rights that the statements of this catalogue need: SELECT on
// the four tables that are looked up and INSERT on all six; where the order
// tables cannot roll back (`orders_roll_back` false), also what finishes and
// removes unfinished orders: UPDATE and DELETE on `pedido`, DELETE on
// `items_pedido` and `parcelas_pedido` with SELECT on their `pedido` column.
std::vector<Right> NeededRights(bool orders_roll_back);

// Order-exists lookup. Against an integer `id_integracao` the feed code
// stands bare, as a number; against a text one (as `connection` read it when
// it opened) it stands as its decimal digits in quotes, without sign or
// leading zeros (057 -> '57'), so that the server compares texts, never takes
// another channel's "58-ML" for 58, and can use the column's index.
// Throws ImportError naming the code when it is not a decimal integer
// (optional sign, then digits), before anything is sent: such a code never
// reaches the SQL text. Opens the connection when closed and throws as
// Connection::Open.
std::string OrderExistsLookup(Connection& connection, std::string_view feed_code);

// The joined texts below quote their values through `connection` (which opens
// it when closed and may throw ImportError("SQL Error: ...")); no character
// of a value can end its literal or change the statement. Each value is
// fitted to the column it is compared with or inserted into, so a lookup
// finds what the insert of the same value wrote.
std::string CustomerLookup(Connection& connection, std::string_view cpf);
std::string CityLookup(Connection& connection, std::string_view city, std::string_view uf);
std::string CityInsert(Connection& connection, std::string_view city, std::string_view uf);
std::string NeighbourhoodLookup(Connection& connection, std::string_view name);
std::string NeighbourhoodInsert(Connection& connection, std::string_view name);

// New-order lookup: the newest `pedido` row of `customer_code` whose `evento`
// holds `feed_code`, the value the order insert has just written there. It
// finds the row just written whatever a trigger changed in its other columns.
std::string NewOrderLookup(int32_t customer_code, int32_t feed_code);

// Orders on tables that cannot roll back (MyISAM). While such an order is
// written, its `pedido` row holds in `id_integracao` the unfinished mark of
// its feed code instead of the code itself (erp/unfinished_mark.h), so that
// the order-exists lookup does not find it; the finishing update writes the
// code once the items and instalments are in. A row still marked is removed
// with its items and instalments before anything else is imported. `kind` is
// the mark's kind for the ERP's `id_integracao` (MarkKindFor).

// Unfinished-order lookup: `codigo` and `evento` (the feed code) of a `pedido`
// row that holds the unfinished mark of its own `evento` in `id_integracao`
// and the importer's user 46 in `usuario` and `realizado`. The mark is
// compared as text, so that it also holds for a text `id_integracao`.
std::string UnfinishedOrderLookup(MarkKind kind = MarkKind::kComplement);

// Finishing update: writes `feed_code` into `id_integracao` of the row
// `order_code`, provided that the row still holds the unfinished mark of
// `feed_code` (it changes no row otherwise).
std::string FinishingUpdate(int32_t order_code, int32_t feed_code,
                            MarkKind kind = MarkKind::kComplement);

// Removal of an unfinished order `order_code`: its items, its instalments,
// then its `pedido` row, provided that the row still holds the unfinished
// mark of its `evento`.
std::string UnfinishedItemsDelete(int32_t order_code);
std::string UnfinishedInstalmentsDelete(int32_t order_code);
std::string UnfinishedOrderDelete(int32_t order_code, MarkKind kind = MarkKind::kComplement);

}  // namespace erp

#endif  // IMPORTER_ERP_CATALOGUE_H_
