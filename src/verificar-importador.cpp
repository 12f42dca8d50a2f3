// The installation check program: checks the feed and the ERP database named
// by the importer's stored settings, prints the report and ends with its
// verdict: 0 when nothing found will stop an import, 1 when something will,
// 2 when the database could not be reached at all (or the command line is
// wrong). With --esperar-tecla it waits for a key before it ends, so that a
// console window opened for it stays open.
#include <cstdio>
#include <cstring>
#include <string>

#include "check/console.h"
#include "check/installation_check.h"
#include "import/settings.h"

namespace {

constexpr char kUsage[] =
    "uso: verificar-importador [--esperar-tecla]\n"
    "Verifica, sem gravar nada, tudo o que impediria o importador de pedidos de importar:\n"
    "o feed, a conexão com o banco de dados do ERP, os direitos da conta, as tabelas e\n"
    "colunas, a trava de importação e os valores dos pedidos novos.\n"
    "Termina com 0 quando nada impede a importação, 1 quando algo impede, 2 quando não\n"
    "foi possível verificar o banco de dados.\n"
    "  --esperar-tecla  espera uma tecla antes de terminar\n";

void Write(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

int main(int argc, char* argv[]) {
  check::PrepareConsole();
  check::AdoptRegionalSettings();
  bool wait_for_key = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--esperar-tecla") == 0) {
      wait_for_key = true;
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      Write(stdout, kUsage);
      return 0;
    } else {
      Write(stderr, std::string("verificar-importador: opção desconhecida: ") + argv[i] + "\n" +
                        kUsage);
      return check::kCouldNotCheck;
    }
  }
  const check::Report report = check::CheckInstallation(importer::StoredSettings());
  Write(stdout, report.Text());
  if (wait_for_key) {
    Write(stdout, "\nPressione uma tecla para fechar esta janela.\n");
    check::WaitForKey();
  }
  return report.ExitStatus();
}
