// The main window's services for the import run on Qt: the run log, the
// yield, the message dialog, the end request, and the default error report of
// an error that leaves an event handler. Every log line is echoed to standard
// output and every dialog text to standard error, for unattended operation.
// Every dialog text is also an Error event of the system's event log, and a
// run that imported orders an Information event naming them (event_log.h).
// At most one failure dialog is on screen: a failure while one is open (a run
// that a tick started beneath it) is shown in that dialog instead. While one
// is open, the retry schedule says which ticks start a run.
// The lines reach standard output in batches: at the next yield, before a
// dialog, at the end request and when the shell goes away (on a terminal the
// C library writes each line at once). The yields handle the window's events
// at most every kEventInterval.
#ifndef IMPORTER_SHELL_QT_SHELL_H_
#define IMPORTER_SHELL_QT_SHELL_H_

#include <QMessageBox>
#include <QPointer>

#include <chrono>
#include <exception>
#include <string>
#include <vector>

#include "import/shell_services.h"
#include "shell/retry_schedule.h"

namespace shell {

class RunLog;

class QtShell : public importer::ShellServices {
 public:
  // `log` is the run log the lines go to; it may be set later with SetRunLog.
  explicit QtShell(RunLog* log = nullptr) : log_(log) {}
  ~QtShell() override { FlushOutput(); }
  QtShell(const QtShell&) = delete;
  QtShell& operator=(const QtShell&) = delete;

  void SetRunLog(RunLog* log) { log_ = log; }

  // Appends `line` (UTF-8) to the run log and writes it, followed by a line
  // feed, to standard output (see above for when it is flushed).
  void AppendLine(const std::string& line) override;

  // The least time between two yields that handle the window's events: the
  // run yields thousands of times a second, and each pass of the event loop
  // costs calls into the system even when nothing waits (on Windows several,
  // and under Wine each of them a round trip to its server).
  static constexpr std::chrono::milliseconds kEventInterval{20};

  // Writes out the lines standard output holds. Then, unless the last yield
  // that did so is less than kEventInterval ago, handles every waiting event
  // (painting, input, timer ticks). Returns once done.
  void Yield() override;

  // Shows `text` unchanged in a modal dialog captioned with the application
  // title, without icon, with one button "OK", centred on the screen, and
  // returns once it is dismissed. While another dialog is open, that dialog
  // shows the text (without icon) instead and this returns at once. Once the
  // program is ending it returns at once without showing anything.
  void ShowMessage(const std::string& text) override;

  // Asks the program to end: closes the dialog that is open, makes every
  // later dialog close at once, and makes the main event loop return (with
  // status 0) once control is back in it. Returns at once; the caller goes on
  // to its own end.
  void Terminate() override;

  // Writes the Information event "Pedidos importados: " followed by the feed
  // codes, separated by ", ".
  void OrdersImported(const std::vector<std::string>& feed_codes) override;

  // The default error report: shows the innermost message of `error` with the
  // full stop rule, captioned with the application title, with the stop icon
  // and one button "OK", owned by the active window; returns once it is
  // dismissed. While another dialog is open, that dialog shows the text with
  // the stop icon instead and this returns at once; so it does when the
  // program is ending.
  void ShowErrorReport(const std::exception& error);

  // Counts a tick of the window's timer and returns true when it may start a
  // run: every tick while no failure dialog is open; beneath one, the ticks
  // the retry schedule lets through (retry_schedule.h).
  bool TickStartsRun() { return retries_.Tick(); }

  // Returns true once the end was requested.
  bool Ending() const { return ending_; }

  // Returns the dialog that is on screen (message dialog or error report), or
  // null; null as soon as the dialog is dismissed.
  QMessageBox* OpenDialog() const;

 private:
  // Writes `text` to standard error and as an Error event. Unless the program
  // is ending, shows `box` modally and returns when it is closed, or, while a
  // dialog is open, gives that dialog the text and icon of `box` and returns
  // at once. Either way the retry schedule learns of the failure, and of the
  // dismissal.
  void ShowModal(QMessageBox& box, const QString& text);

  // Writes out the lines standard output holds.
  void FlushOutput();

  RunLog* log_;
  // When the last yield that handled events did so; none yet: the epoch.
  std::chrono::steady_clock::time_point events_handled_;
  QPointer<QMessageBox> open_dialog_;
  RetrySchedule retries_;
  bool ending_ = false;
};

}  // namespace shell

#endif  // IMPORTER_SHELL_QT_SHELL_H_
