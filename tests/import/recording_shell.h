// A shell for driving import runs in tests: it records the run log, the
// message dialogs, the end requests and the orders reported imported, and
// lets a test act at every yield and inside every dialog (for example, fire a
// tick).
#ifndef IMPORTER_TESTS_IMPORT_RECORDING_SHELL_H_
#define IMPORTER_TESTS_IMPORT_RECORDING_SHELL_H_

#include <functional>
#include <string>
#include <vector>

#include "import/shell_services.h"

class RecordingShell : public importer::ShellServices {
 public:
  void AppendLine(const std::string& line) override { lines.push_back(line); }
  void Yield() override {
    ++yields;
    if (on_yield) on_yield();
  }
  void ShowMessage(const std::string& text) override {
    messages.push_back(text);
    if (on_message) on_message();
  }
  void Terminate() override { ++end_requests; }
  void OrdersImported(const std::vector<std::string>& feed_codes) override {
    imported.push_back(feed_codes);
  }

  std::vector<std::string> lines;
  std::vector<std::string> messages;
  std::vector<std::vector<std::string>> imported;  // one entry per OrdersImported
  int yields = 0;
  int end_requests = 0;
  std::function<void()> on_yield;
  std::function<void()> on_message;
};

#endif  // IMPORTER_TESTS_IMPORT_RECORDING_SHELL_H_
