// Every statement the importer sends to the ERP database, in one place: the
// fixed insert texts with their parameter markers, and the functions that
// join feed values into the lookup and reference-data texts.
#ifndef IMPORTER_ERP_CATALOGUE_H_
#define IMPORTER_ERP_CATALOGUE_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace erp {

class Connection;

// Customer insert, on qcliente.
extern const char* const kCustomerInsert;
// Order insert, on qpedido.
extern const char* const kOrderInsert;
// Item insert, on qitens (its closing semicolon is part of the one statement).
extern const char* const kItemInsert;
// Instalment insert, on qparcelas.
extern const char* const kInstalmentInsert;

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

}  // namespace erp

#endif  // IMPORTER_ERP_CATALOGUE_H_
