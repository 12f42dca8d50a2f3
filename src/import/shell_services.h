// The services of the application shell that the import run uses. The Qt
// main window implements them; tests implement them with a recording shell.
#ifndef IMPORTER_IMPORT_SHELL_SERVICES_H_
#define IMPORTER_IMPORT_SHELL_SERVICES_H_

#include <string>

namespace importer {

class ShellServices {
 public:
  virtual ~ShellServices() = default;

  // Appends one line, exactly `line` (UTF-8), to the end of the run log.
  virtual void AppendLine(const std::string& line) = 0;

  // Handles every waiting window message (painting, input, timer ticks),
  // then returns.
  virtual void Yield() = 0;

  // Shows `text` in a modal message dialog and returns once it is dismissed.
  virtual void ShowMessage(const std::string& text) = 0;

  // Asks the program to end once control is back in the event loop. Returns
  // at once.
  virtual void Terminate() = 0;
};

}  // namespace importer

#endif  // IMPORTER_IMPORT_SHELL_SERVICES_H_
