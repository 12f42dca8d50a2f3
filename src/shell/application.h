// The application's identity: the title that captions its dialogs, and the
// name, organisation and version it carries on every platform.
#ifndef IMPORTER_SHELL_APPLICATION_H_
#define IMPORTER_SHELL_APPLICATION_H_

#include <QString>

namespace shell {

// The application title set at start-up.
inline constexpr char kApplicationTitle[] =
    "MONTAVIA SISTEMAS Importador de pedidos \"LUMARTE\"";

// Sets the application name, organisation and version (1.0.0.0) of the
// program's version block. Needs the application object; never fails.
void SetApplicationIdentity();

// Sets the title that captions the message dialog and the default error
// report. It is not a window caption and is not shown on the taskbar.
void SetApplicationTitle(const QString& title);

// Returns the application title; the application name while no title is set.
QString ApplicationTitle();

}  // namespace shell

#endif  // IMPORTER_SHELL_APPLICATION_H_
