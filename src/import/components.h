// The main window's components that the import run works with. The window
// owns them; they outlive every run.
#ifndef IMPORTER_IMPORT_COMPONENTS_H_
#define IMPORTER_IMPORT_COMPONENTS_H_

#include "erp/connection.h"
#include "erp/statement.h"
#include "feed/http_client.h"
#include "feed/xml_document.h"
#include "import/shell_services.h"

namespace importer {

struct Components {
  ShellServices& shell;
  feed::HttpClient& IdHTTP1;
  feed::XmlDocument& document;
  erp::Connection& conexao;
  erp::Statement& qaux;
  erp::Statement& qcliente;
  erp::Statement& qpedido;
  erp::Statement& qitens;
  erp::Statement& qparcelas;
};

}  // namespace importer

#endif  // IMPORTER_IMPORT_COMPONENTS_H_
