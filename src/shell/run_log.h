// The run log: a read-only, word-wrapped text box without scroll bars to
// which the import run appends one line at a time. The box keeps the last
// kKeptLines lines and drops older ones from the top, so that a program that
// retries beneath its dialog for weeks does not grow with its log (standard
// output keeps every line). The box shows new lines in batches, at most 50 ms
// after they were appended.
#ifndef IMPORTER_SHELL_RUN_LOG_H_
#define IMPORTER_SHELL_RUN_LOG_H_

#include <QPlainTextEdit>
#include <QStringList>
#include <QTimer>

namespace shell {

class RunLog : public QPlainTextEdit {
 public:
  // The lines the box keeps.
  static constexpr int kKeptLines = 1000;

  explicit RunLog(QWidget* parent = nullptr);

  // Adds `line` as a new last line, exactly as given (an empty text gives an
  // empty line, also as the first line). The box shows it, with the newest
  // line in view, once the event loop has run the next batch.
  void AppendLine(const QString& line);

  // Returns the lines the box keeps, in order, followed by the ones not yet
  // shown; empty when nothing was appended.
  QStringList Lines() const;

 private:
  // Shows the lines appended since the last batch, in one edit.
  void ShowPending();

  bool has_lines_ = false;
  QStringList pending_;
  QTimer batch_timer_;
};

}  // namespace shell

#endif  // IMPORTER_SHELL_RUN_LOG_H_
