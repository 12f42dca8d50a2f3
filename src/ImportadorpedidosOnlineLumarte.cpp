// The program: starts the application, shows the main window and runs the
// event loop until the import run or the user asks the program to end.
#include <QApplication>
#include <QIcon>

#include "Unit1.h"
#include "shell/application.h"
#include "shell/qt_messages.h"
#include "shell/standard_streams.h"
#include "shell/style.h"

int main(int argc, char* argv[]) {
  shell::UseStandardStreamsAsBytes();
  // Before the application object, whose start-up may already have a notice.
  shell::InstallQtMessageFilter();
  QApplication application(argc, argv);
  shell::SetApplicationIdentity();
  // The main window is a top-level window, so it owns the taskbar button.
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/icon.png")));
  shell::TrySetStyle(QStringLiteral("Sky"));
  shell::SetApplicationTitle(QString::fromUtf8(shell::kApplicationTitle));
  TMontavia Montavia;
  Montavia.setObjectName(QStringLiteral("Montavia"));
  Montavia.show();
  return QApplication::exec();
}
