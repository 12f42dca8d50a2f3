// Where the window's share of an import goes: the import run over the Qt
// shell and run log of the program, with parts of the window switched off.
//
//   gui_probe --url URL --ca FILE (--socket SOCK | --port P) --database DB --variant V
//
// Variants: "window" (run log shown, as in the program), "hidden" (run log
// filled but never shown or painted), "nolog" (no run log; stdout only).
// Prints the run's seconds and the process's CPU time on stderr; the run-log
// lines go to stdout, which the caller sends where they cost least (/dev/null).
// Built for Windows too, where it reaches the database over TCP (--port).
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <string>

#include "erp/connection.h"
#include "erp/statement.h"
#include "feed/http_client.h"
#include "feed/xml_document.h"
#include "import/components.h"
#include "import/import_run.h"
#include "process_usage.h"
#include "shell/qt_shell.h"
#include "shell/run_log.h"
#include "support/import_rig.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  std::string url, ca, socket, port, database, variant = "window";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--url") url = argv[i + 1];
    else if (name == "--ca") ca = argv[i + 1];
    else if (name == "--socket") socket = argv[i + 1];
    else if (name == "--port") port = argv[i + 1];
    else if (name == "--database") database = argv[i + 1];
    else if (name == "--variant") variant = argv[i + 1];
  }
  shell::QtShell shell;
  shell::RunLog log;
  log.resize(589, 283);
  if (variant == "window" || variant == "hidden") shell.SetRunLog(&log);
  if (variant == "window") log.show();
  app.processEvents();

  erp::ConnectionSettings db;
  if (!port.empty()) {
    db.host = "127.0.0.1";
    db.port = static_cast<unsigned>(std::stoul(port));
  } else {
    db.socket = socket;
  }
  db.database = database;
  test_support::ImportRig rig(shell, feed::HttpClientSettings{url, ca}, db);
  importer::ImportRun& run = rig.run;
  const double cpu0 = bench::CpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  run.Execute();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "variant=%s seconds=%.3f cpu_s=%.3f\n", variant.c_str(), seconds,
               bench::CpuSeconds() - cpu0);
  return 0;
}
