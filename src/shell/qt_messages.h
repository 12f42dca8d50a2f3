// Qt's own diagnostics on standard error. Standard error carries the text of
// every dialog for whoever reads an unattended program's output, so Qt's
// notices must not pass for dialog texts: the ones known to be harmless are
// dropped, and every other one is written with the mark "qt: ".
#ifndef IMPORTER_SHELL_QT_MESSAGES_H_
#define IMPORTER_SHELL_QT_MESSAGES_H_

#include <QString>
#include <QtGlobal>

namespace shell {

// Returns what standard error gets for a Qt diagnostic of `type` with
// `message`: nothing (an empty text) for a notice known to be harmless, else
// every line of the message prefixed with "qt: " and the kind ("qt: warning:
// "), each ended by a line feed. Never fails.
QString QtDiagnosticText(QtMsgType type, const QString& message);

// Routes Qt's diagnostics through QtDiagnosticText for the rest of the
// program's life. Never fails; a fatal diagnostic still ends the program.
void InstallQtMessageFilter();

}  // namespace shell

#endif  // IMPORTER_SHELL_QT_MESSAGES_H_
