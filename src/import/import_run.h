// The import run: fetch the order feed, walk its order elements, import every
// order the ERP does not hold yet, log the progress, then ask the program to
// end. One run at a time: a run asked for while one is in progress (at one of
// its yields or while its message dialog is open) does nothing.
#ifndef IMPORTER_IMPORT_IMPORT_RUN_H_
#define IMPORTER_IMPORT_IMPORT_RUN_H_

#include "erp/connection.h"
#include "erp/statement.h"
#include "feed/http_client.h"
#include "feed/xml_document.h"
#include "import/shell_services.h"

namespace importer {

// The main window's components that a run works with. They outlive every run.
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

class ImportRun {
 public:
  explicit ImportRun(Components components) : c_(components) {}

  // Runs one import, unless a run is already in progress (then returns false
  // at once and touches nothing). Errors of the fetch, the decoding and the
  // parse leave it as ImportError for the shell's default error report; errors
  // of the order walk are shown in the message dialog with the prefix
  // "Erro ao importar dados do ecomerce.Erro: ", the connection is
  // disconnected and the run returns without the end request. Returns true
  // when a run took place.
  bool Execute();

  bool InProgress() const { return in_progress_; }

 private:
  void Run();
  void Walk();
  void ImportOrder(const feed::XmlNode& order, const struct OrderValues& values);

  Components c_;
  bool in_progress_ = false;
};

}  // namespace importer

#endif  // IMPORTER_IMPORT_IMPORT_RUN_H_
