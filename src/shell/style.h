// The visual style: a named Qt style sheet carried in the program's resources
// (":/styles/<name>.qss") and applied over the Fusion style.
#ifndef IMPORTER_SHELL_STYLE_H_
#define IMPORTER_SHELL_STYLE_H_

#include <QString>

namespace shell {

// Applies the style `name` to the whole application and returns true. When
// the resources hold no such style, shows the modal error dialog "Style
// '<name>' not found" (caption "Error", error icon, button "OK"), leaves the
// look unchanged and returns false once the dialog is dismissed.
bool TrySetStyle(const QString& name);

}  // namespace shell

#endif  // IMPORTER_SHELL_STYLE_H_
