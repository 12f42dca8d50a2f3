// The run log: a read-only, word-wrapped text box without scroll bars to
// which the import run appends one line at a time. Lines are never removed.
#ifndef IMPORTER_SHELL_RUN_LOG_H_
#define IMPORTER_SHELL_RUN_LOG_H_

#include <QPlainTextEdit>
#include <QStringList>

namespace shell {

class RunLog : public QPlainTextEdit {
 public:
  explicit RunLog(QWidget* parent = nullptr);

  // Adds `line` as a new last line, exactly as given (an empty text gives an
  // empty line, also as the first line), and keeps the newest line in view.
  void AppendLine(const QString& line);

  // Returns the lines in order; empty when nothing was appended.
  QStringList Lines() const;

 private:
  bool has_lines_ = false;
};

}  // namespace shell

#endif  // IMPORTER_SHELL_RUN_LOG_H_
