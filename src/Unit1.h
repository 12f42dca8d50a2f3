// The main window `TMontavia`: the logo, the run log, the hidden button and
// the timer, the feed and database components they work with, and the handler
// `executarClick` that runs the import on every tick.
#ifndef IMPORTER_UNIT1_H_
#define IMPORTER_UNIT1_H_

#include <QWidget>

#include "erp/connection.h"
#include "erp/statement.h"
#include "feed/http_client.h"
#include "feed/xml_document.h"
#include "import/import_run.h"
#include "import/settings.h"
#include "shell/qt_shell.h"

class QCloseEvent;
class QLabel;
class QPushButton;
class QShowEvent;
class QTimer;

namespace shell {
class RunLog;
}

class TMontavia : public QWidget {
  Q_OBJECT

 public:
  // The settings the components are created from.
  using Settings = importer::Settings;

  // Creates the window and its components from the stored settings; the
  // timer starts counting here. Opens no connection.
  explicit TMontavia(QWidget* parent = nullptr);
  // The same from explicit settings (tests point it at their own servers).
  explicit TMontavia(const Settings& settings, QWidget* parent = nullptr);
  ~TMontavia() override;

  // The components, in the order of the window's stored settings.
  feed::XmlDocument document;
  feed::HttpClient IdHTTP1;
  shell::RunLog* Memo1 = nullptr;
  erp::Connection conexao;
  erp::Statement qpedido;
  erp::Statement qitens;
  erp::Statement qcliente;
  erp::Statement qparcelas;
  erp::Statement qaux;
  QPushButton* executar = nullptr;
  QLabel* Image1 = nullptr;
  QTimer* Timer1 = nullptr;

  // The import run, on a tick of Timer1 (see timerTick) and on a click of
  // executar. Does nothing while a run fetches, parses or walks (such ticks
  // are dropped) and once the program is ending. While a failed run's message
  // dialog or a default error report is open it runs beneath it: a failure
  // then shows in that dialog, and a run that imports the whole feed closes
  // it and ends the program. An error that leaves the run is shown in the
  // default error report; none leaves here.
  void executarClick();

  // Returns the shell services the run uses.
  shell::QtShell& shell() { return shell_; }

  // Returns true while a run fetches, parses or walks.
  bool Busy() const { return run_.InProgress(); }

 protected:
  // The close box is an end request. While a run is in progress the window
  // stays up and the program ends once the run has returned.
  void closeEvent(QCloseEvent* event) override;
  // The first show centres the window again, now with its frame: where the
  // platform knows the frame by then (Windows: title bar and borders), the
  // whole window is centred, not only its client area.
  void showEvent(QShowEvent* event) override;

 private:
  void createWindow();
  // Moves the window so that its frame (the client area alone while the
  // frame is unknown) is centred on the primary screen's available area.
  void centre();
  void createImage();
  void createRunLog();
  void createButton();
  void createTimer();
  // A tick of Timer1: starts the import run on every tick while no failure
  // dialog is open, and beneath one on the ticks the retry schedule lets
  // through (shell/retry_schedule.h).
  void timerTick();

  shell::QtShell shell_;
  importer::ImportRun run_;
  bool shown_ = false;
};

#endif  // IMPORTER_UNIT1_H_
