// The run log's text box.
//
// Lines are shown in batches so that a run appending thousands of lines
// between its yields does not lay out and paint the box for every one of them.
#include "shell/run_log.h"

#include <QScrollBar>
#include <QTextCursor>

namespace shell {

namespace {
constexpr int kBatchIntervalMs = 50;
}  // namespace

RunLog::RunLog(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setUndoRedoEnabled(false);
  // One block per line: the document drops the oldest blocks past the limit.
  setMaximumBlockCount(kKeptLines);
  batch_timer_.setSingleShot(true);
  batch_timer_.setInterval(kBatchIntervalMs);
  connect(&batch_timer_, &QTimer::timeout, this, &RunLog::ShowPending);
}

void RunLog::AppendLine(const QString& line) {
  pending_.append(line);
  if (!batch_timer_.isActive())
    batch_timer_.start();
}

void RunLog::ShowPending() {
  if (pending_.isEmpty())
    return;
  // QPlainTextEdit::appendPlainText() writes into the first block of an empty
  // document, so a first empty line would vanish; the cursor keeps it.
  QTextCursor cursor(document());
  cursor.beginEditBlock();
  cursor.movePosition(QTextCursor::End);
  for (const QString& line : pending_) {
    if (has_lines_)
      cursor.insertBlock();
    cursor.insertText(line);
    has_lines_ = true;
  }
  cursor.endEditBlock();
  pending_.clear();
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

QStringList RunLog::Lines() const {
  QStringList lines;
  if (has_lines_)
    lines = toPlainText().split(QLatin1Char('\n'));
  return lines + pending_;
}

}  // namespace shell
