// The services of the application shell that the import run uses. The Qt
// main window implements them; tests implement them with a recording shell.
#ifndef IMPORTER_IMPORT_SHELL_SERVICES_H_
#define IMPORTER_IMPORT_SHELL_SERVICES_H_

#include <string>
#include <vector>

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

  // Records that the run which has just ended wrote the orders with these
  // feed codes (in the feed's order) into the ERP: called once per run that
  // wrote at least one, whether the run went on to fail or not, before its
  // failure dialog opens. What the shell makes of it never changes the run.
  virtual void OrdersImported(const std::vector<std::string>& feed_codes) = 0;
};

}  // namespace importer

#endif  // IMPORTER_IMPORT_SHELL_SERVICES_H_
