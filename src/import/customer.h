// Customer resolution: finds the ERP customer of a new order by CPF, or
// creates it together with its city and neighbourhood.
#ifndef IMPORTER_IMPORT_CUSTOMER_H_
#define IMPORTER_IMPORT_CUSTOMER_H_

#include <cstdint>
#include <string>

#include "erp/statement.h"
#include "feed/xml_document.h"
#include "import/components.h"

namespace importer {

// Returns the `codigo` of the `cliente` row whose `cpf` is the text of
// `cliente`'s CPF child: the existing row (one statement, no other child
// read), or a new row inserted from `cliente` with `data` as its date, after
// its city and neighbourhood were found or created. Appends "Cliente:<code>"
// to the run log.
// Throws ImportError when a child it reads is absent or holds no single text,
// when a statement fails, and when a row just inserted is not found again.
int32_t ResolveCustomer(Components& c, const feed::XmlNode& cliente, const std::string& data);

// Binds on `q`, which holds the customer insert (erp::kCustomerInsert), the
// texts of a new customer: `cliente`'s children, read as each is bound so
// that an absent one fails before anything is written, `data` as its date and
// `cpf` as its CPF. Sends nothing. Throws ImportError when a child is absent
// or holds no single text.
void BindCustomer(erp::Statement& q, const feed::XmlNode& cliente, const std::string& data,
                  const std::string& cpf);

// Binds on `q`, which holds the customer insert, the codes of the customer's
// city and neighbourhood. With BindCustomer, every value the insert writes
// is bound; the parameters left unbound are written as NULL. Never throws.
void BindCustomerPlace(erp::Statement& q, int32_t city_code, int32_t neighbourhood_code);

}  // namespace importer

#endif  // IMPORTER_IMPORT_CUSTOMER_H_
