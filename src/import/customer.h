// Customer resolution: finds the ERP customer of a new order by CPF, or
// creates it together with its city and neighbourhood.
#ifndef IMPORTER_IMPORT_CUSTOMER_H_
#define IMPORTER_IMPORT_CUSTOMER_H_

#include <cstdint>
#include <string>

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

}  // namespace importer

#endif  // IMPORTER_IMPORT_CUSTOMER_H_
