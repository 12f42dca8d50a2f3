// The Qt shell services.
//
// Standard output is written in batches because writing each log line out by
// itself would cost a system call per line, and on a pipe a wake-up of the
// reader: an import writes about eight lines per order between two yields.
// The events are handled at fewer yields still: a pass of the event loop
// with nothing waiting costs more than a write (on Windows a message peek
// and a wait of no time; under Wine, each a round trip to the Wine server).
#include "shell/qt_shell.h"

#include <QApplication>
#include <QScopedValueRollback>

#include <cstdio>

#include "shell/application.h"
#include "shell/error_report.h"
#include "shell/event_log.h"
#include "shell/run_log.h"

namespace shell {

void QtShell::AppendLine(const std::string& line) {
  if (log_ != nullptr)
    log_->AppendLine(QString::fromUtf8(line));
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

void QtShell::Yield() {
  FlushOutput();
  const auto now = std::chrono::steady_clock::now();
  if (events_handled_ != std::chrono::steady_clock::time_point() &&
      now - events_handled_ < kEventInterval)
    return;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  events_handled_ = std::chrono::steady_clock::now();
}

void QtShell::FlushOutput() {
  // Costs no system call when nothing is waiting.
  std::fflush(stdout);
}

void QtShell::ShowMessage(const std::string& text) {
  const QString shown = QString::fromUtf8(text);
  QMessageBox box(QMessageBox::NoIcon, ApplicationTitle(), shown, QMessageBox::Ok);
  ShowModal(box, shown);
}

void QtShell::ShowErrorReport(const std::exception& error) {
  const QString shown = ErrorReportText(error);
  QMessageBox box(QMessageBox::Critical, ApplicationTitle(), shown, QMessageBox::Ok,
                  QApplication::activeWindow());
  ShowModal(box, shown);
}

QMessageBox* QtShell::OpenDialog() const {
  // A dismissed dialog is hidden at once; its loop returns only once the
  // handlers that run inside it (a run beneath it) have returned.
  return open_dialog_ != nullptr && open_dialog_->isVisible() ? open_dialog_.data() : nullptr;
}

void QtShell::Terminate() {
  FlushOutput();
  ending_ = true;
  if (QMessageBox* open = OpenDialog())
    open->done(QMessageBox::Ok);
  // Ends the main loop once the handler that is running has returned to it;
  // yields (processEvents) are not loops and go on working meanwhile.
  QCoreApplication::exit(0);
}

void QtShell::OrdersImported(const std::vector<std::string>& feed_codes) {
  QString text = QStringLiteral("Pedidos importados: ");
  for (size_t i = 0; i < feed_codes.size(); ++i) {
    if (i > 0) text += QStringLiteral(", ");
    text += QString::fromUtf8(feed_codes[i]);
  }
  WriteEvent(EventKind::kInformation, text);
}

void QtShell::ShowModal(QMessageBox& box, const QString& text) {
  // The run-log lines written before the dialog come before its text.
  FlushOutput();
  const QByteArray bytes = text.toUtf8();
  std::fwrite(bytes.constData(), 1, bytes.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  WriteEvent(EventKind::kError, text);
  if (ending_)
    return;
  if (QMessageBox* open = OpenDialog()) {
    // A run beneath the open dialog failed: that dialog now shows this
    // failure as its own dialog would have, and nothing else moves on screen.
    // Unchanged texts are left alone, so that a failure that repeats every
    // tick does not lay the dialog out again.
    if (open->icon() != box.icon())
      open->setIcon(box.icon());
    if (open->text() != text)
      open->setText(text);
    retries_.Failed(text);
    return;
  }
  // Messages come from the feed and the database server: never rich text.
  box.setTextFormat(Qt::PlainText);
  retries_.Opened(text);
  {
    const QScopedValueRollback<QPointer<QMessageBox>> open(open_dialog_, &box);
    box.exec();
  }
  // Closed by someone at the screen, unless the end closed it: someone may
  // have mended the cause, so every tick may start a run again.
  if (!ending_)
    retries_.Dismissed();
}

}  // namespace shell
