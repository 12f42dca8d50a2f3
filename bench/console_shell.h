// The shell services of the import run for a process without a window: run-log
// lines are counted, not shown; the message dialog writes to stderr.
#ifndef IMPORTER_BENCH_CONSOLE_SHELL_H_
#define IMPORTER_BENCH_CONSOLE_SHELL_H_

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "import/shell_services.h"

namespace bench {

class ConsoleShell : public importer::ShellServices {
 public:
  void AppendLine(const std::string& line) override {
    // The line written once the feed is fetched, decoded and parsed.
    if (walk_start_ == Clock::time_point() && line == " IMPORTANDO PEDIDOS...") {
      walk_start_ = Clock::now();
    }
    ++lines_;
    bytes_ += line.size() + 1;
  }
  void Yield() override { ++yields_; }
  void ShowMessage(const std::string& text) override {
    ++messages_;
    std::fprintf(stderr, "message: %s\n", text.c_str());
  }
  void Terminate() override { terminated_ = true; }
  void OrdersImported(const std::vector<std::string>&) override {}

  using Clock = std::chrono::steady_clock;
  // When the order walk began; the epoch if it never did.
  Clock::time_point walk_start() const { return walk_start_; }
  long lines() const { return lines_; }
  long bytes() const { return bytes_; }
  long yields() const { return yields_; }
  long messages() const { return messages_; }
  bool terminated() const { return terminated_; }

 private:
  long lines_ = 0;
  long bytes_ = 0;
  long yields_ = 0;
  long messages_ = 0;
  bool terminated_ = false;
  Clock::time_point walk_start_;
};

}  // namespace bench

#endif  // IMPORTER_BENCH_CONSOLE_SHELL_H_
