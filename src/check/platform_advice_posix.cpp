// The remedies on Linux: the locale's LC_NUMERIC, the CA file or the
// system's store in /etc/ssl/certs, and the socket for "localhost".
#include "check/platform_advice.h"

namespace check {

// The separator is the one this machine reads with, so the advice names a locale that reads the
// other one: for "," it suggests C.UTF-8, which reads ".", and for anything else pt_BR.UTF-8,
// which reads ",".
std::string DecimalSeparatorAdvice(std::string_view separator) {
  const std::string other = separator == "," ? "C.UTF-8" : "pt_BR.UTF-8";
  return "o importador lê os valores com o separador decimal do LC_NUMERIC de quem o executa "
         "(aqui \"" + std::string(separator) + "\"). Rode o importador, e esta verificação, com "
         "LC_NUMERIC=" + other + " (na linha Exec= do atalho, ou Environment=LC_NUMERIC=" + other +
         " no serviço; LC_ALL não pode estar definido com outro), ou faça a loja escrever os "
         "valores com \"" + std::string(separator) + "\".";
}

std::string TrustAdvice(std::string_view ca_file) {
  // A non-empty CA file means the importer trusts only that file, so the remedy is to change that
  // file or rebuild the package rather than touch the system store.
  if (!ca_file.empty()) {
    return "o importador confia só nas autoridades do arquivo " + std::string(ca_file) +
           " (IMPORTER_CA_FILE): ponha nele a autoridade que assinou o certificado do servidor "
           "do feed, ou gere o pacote de novo com o arquivo certo.";
  }
  // Empty CA file: trust comes from the system store, so the remedy installs the authority there.
  return "o importador confia nas autoridades do sistema (/etc/ssl/certs): instale a que "
         "assinou o certificado do servidor do feed em /usr/local/share/ca-certificates e rode "
         "update-ca-certificates, ou gere o pacote com IMPORTER_CA_FILE apontando para ela.";
}

std::string LocalhostAccountAdvice() {
  return "com o host localhost, o importador tenta primeiro o socket do servidor (a conta "
         "'localhost') e, se nenhum servidor responder ali, TCP em 127.0.0.1 (a conta "
         "'127.0.0.1').";
}

}  // namespace check
