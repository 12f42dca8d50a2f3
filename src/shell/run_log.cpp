#include "shell/run_log.h"

#include <QScrollBar>
#include <QTextCursor>

namespace shell {

RunLog::RunLog(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setUndoRedoEnabled(false);
}

void RunLog::AppendLine(const QString& line) {
  // QPlainTextEdit::appendPlainText() writes into the first block of an empty
  // document, so a first empty line would vanish; the cursor keeps it.
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::End);
  if (has_lines_)
    cursor.insertBlock();
  cursor.insertText(line);
  has_lines_ = true;
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

QStringList RunLog::Lines() const {
  if (!has_lines_)
    return {};
  return toPlainText().split(QLatin1Char('\n'));
}

}  // namespace shell
