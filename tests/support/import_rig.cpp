/*
 * Builds the rig's members in their declaration order: the five statements share `conexao`, and
 * `run` gets every component. Tear-down disconnects the ERP connection, and two helpers give the
 * test certificate paths and feed client settings aimed at the local test server.
 */
#include "support/import_rig.h"

#include "test_env.h"

namespace test_support {

ImportRig::ImportRig(importer::ShellServices& shell, const feed::HttpClientSettings& feed,
                     const erp::ConnectionSettings& database)
    : http(feed),
      conexao(database),
      qpedido(conexao),
      qitens(conexao),
      qcliente(conexao),
      qparcelas(conexao),
      qaux(conexao),
      run(importer::Components{shell, http, document, conexao, qaux, qcliente, qpedido, qitens,
                               qparcelas}) {}

ImportRig::~ImportRig() { conexao.Disconnect(); }

std::string TlsFile(const std::string& name) { return std::string(test_env::kTlsDir) + "/" + name; }

feed::HttpClientSettings FeedSettings(unsigned port) {
  feed::HttpClientSettings s;
  // The path matches the default of `HttpsTestServer::Url`, so the client reaches what that server
  // answers.
  s.url = "https://localhost:" + std::to_string(port) + "/retornoerp.php";
  s.ca_file = TlsFile("ca.pem");
  s.connect_timeout_ms = 5000;
  s.idle_timeout_ms = 5000;
  return s;
}

}  // namespace test_support
