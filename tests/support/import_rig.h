// The importer's components wired together as the window wires them: the
// feed client, the document, the ERP connection, its five statements and the
// import run over them, for the tests and the benchmark tools. Also where the
// test certificates live.
#ifndef IMPORTER_TESTS_SUPPORT_IMPORT_RIG_H_
#define IMPORTER_TESTS_SUPPORT_IMPORT_RIG_H_

#include <string>

#include "erp/connection.h"
#include "erp/statement.h"
#include "feed/http_client.h"
#include "feed/xml_document.h"
#include "import/import_run.h"
#include "import/shell_services.h"

namespace test_support {

class ImportRig {
 public:
  // Builds the components on `feed` and `database` for runs that talk to
  // the window through `shell`, which must outlive the rig. Connects to
  // nothing yet; throws nothing.
  ImportRig(importer::ShellServices& shell, const feed::HttpClientSettings& feed,
            const erp::ConnectionSettings& database);
  // Closes the ERP connection; never throws.
  ~ImportRig();
  ImportRig(const ImportRig&) = delete;
  ImportRig& operator=(const ImportRig&) = delete;

  feed::HttpClient http;
  feed::XmlDocument document;
  erp::Connection conexao;
  erp::Statement qpedido, qitens, qcliente, qparcelas, qaux;
  importer::ImportRun run;
};

// Returns the path of the file `name` (ca.pem, server.pem, server.key) among
// the certificates that the tls_setup fixture makes for this build.
std::string TlsFile(const std::string& name);

// Returns settings for a client of the test feed server on `port`, verified
// with the test CA, with time-outs short enough for tests.
feed::HttpClientSettings FeedSettings(unsigned port);

}  // namespace test_support

#endif  // IMPORTER_TESTS_SUPPORT_IMPORT_RIG_H_
