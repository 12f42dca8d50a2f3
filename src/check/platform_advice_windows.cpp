// The remedies on Windows: the user's "Decimal symbol", the CA file or the
// Windows certificate store, and TCP for "localhost".
#include "check/platform_advice.h"

namespace check {

// Unlike Linux there is no locale to name: the remedy is the user's regional "Decimal symbol", so
// only the separator read here is quoted.
std::string DecimalSeparatorAdvice(std::string_view separator) {
  return "o importador lê os valores com o \"Símbolo decimal\" das configurações regionais do "
         "usuário que o executa (aqui \"" + std::string(separator) + "\"). Mude-o em "
         "Configurações, Hora e idioma, Região (ou Painel de Controle, Região, Configurações "
         "adicionais) para o separador que a loja escreve, ou faça a loja escrever os valores "
         "com \"" + std::string(separator) + "\".";
}

std::string TrustAdvice(std::string_view ca_file) {
  // Same choice as on Linux, but the remedy speaks of rebuilding the installer instead of the
  // package.
  if (!ca_file.empty()) {
    return "o importador confia só nas autoridades do arquivo " + std::string(ca_file) +
           " (IMPORTER_CA_FILE): ponha nele a autoridade que assinou o certificado do servidor "
           "do feed, ou gere o instalador de novo com o arquivo certo.";
  }
  // Empty CA file: trust comes from the Windows certificate store, so the authority must be
  // imported there.
  return "o importador confia nas autoridades do repositório de certificados do Windows: "
         "importe a que assinou o certificado do servidor do feed em \"Autoridades de "
         "Certificação Raiz Confiáveis\" (certlm.msc), ou gere o instalador com "
         "IMPORTER_CA_FILE apontando para ela.";
}

std::string LocalhostAccountAdvice() {
  return "no Windows o importador chega a localhost sempre por TCP, e o servidor o conhece "
         "por 127.0.0.1 (ou ::1): a conta precisa existir para esse host, além de "
         "'localhost'.";
}

}  // namespace check
