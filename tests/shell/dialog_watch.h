// Test helpers for modal dialogs and the standard streams: act on the next
// message box from inside its own event loop, or as it is shown, and capture what the program
// writes to standard output or standard error.
#ifndef IMPORTER_TESTS_SHELL_DIALOG_WATCH_H_
#define IMPORTER_TESTS_SHELL_DIALOG_WATCH_H_

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QFile>
#include <QTemporaryFile>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <unistd.h>

// What a message box showed.
struct DialogSnapshot {
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  Qt::TextFormat format = Qt::AutoText;
  QStringList buttons;
  bool modal = false;
};

inline DialogSnapshot Snapshot(const QMessageBox& box) {
  DialogSnapshot shot{box.windowTitle(), box.text(), box.icon(), box.textFormat(), {},
                      box.isModal()};
  for (const QAbstractButton* button : box.buttons())
    shot.buttons << button->text();
  return shot;
}

// Watches for modal message boxes and calls `action` for each new one, from
// inside the box's event loop, once `ready` (when given) returns true. A test
// whose timer starts runs beneath the box passes "no run in progress": a run
// at a yield also runs the box's events, and an action that waits there would
// hold that run, and every run after it, until the wait ran out. Stops
// watching when destroyed.
class DialogWatch : public QObject {
 public:
  using Action = std::function<void(QMessageBox&)>;

  explicit DialogWatch(Action action, std::function<bool()> ready = {})
      : action_(std::move(action)), ready_(std::move(ready)) {
    timer_.setInterval(10);
    connect(&timer_, &QTimer::timeout, this, &DialogWatch::Poll);
    timer_.start();
  }

  // Returns what every box seen so far showed, in order.
  const QList<DialogSnapshot>& seen() const { return seen_; }

 private:
  void Poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || box == current_ || !box->isVisible() || (ready_ && !ready_()))
      return;
    current_ = box;
    seen_ << Snapshot(*box);
    action_(*box);
    current_ = nullptr;
  }

  Action action_;
  std::function<bool()> ready_;
  QTimer timer_;
  QMessageBox* current_ = nullptr;
  QList<DialogSnapshot> seen_;
};

// Calls `on_show` with each message box as it is shown, from inside the code
// that shows it and before the box's event loop runs: the place to read the
// state the program was in when it opened the box. Stops when destroyed.
class ShowWatch : public QObject {
 public:
  explicit ShowWatch(std::function<void(QMessageBox&)> on_show) : on_show_(std::move(on_show)) {
    QApplication::instance()->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && !event->spontaneous())
      if (auto* box = qobject_cast<QMessageBox*>(watched))
        on_show_(*box);
    return false;
  }

 private:
  std::function<void(QMessageBox&)> on_show_;
};

// Presses the "OK" button of `box`.
inline void PressOk(QMessageBox& box) {
  box.button(QMessageBox::Ok)->click();
}

// Sends what is written to `stream` (stdout or stderr) into a temporary file
// until destroyed, which restores the stream even when a check failed.
class StreamCapture {
 public:
  explicit StreamCapture(FILE* stream) : stream_(stream) {
    file_.open();
    std::fflush(stream_);
    saved_ = ::dup(::fileno(stream_));
    ::dup2(file_.handle(), ::fileno(stream_));
  }
  ~StreamCapture() { Restore(); }
  StreamCapture(const StreamCapture&) = delete;
  StreamCapture& operator=(const StreamCapture&) = delete;

  // Returns what has reached the stream's file so far, without flushing the
  // stream's buffer.
  QByteArray Written() const {
    QFile written(file_.fileName());
    return written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray();
  }

  // Restores the stream and returns everything written meanwhile.
  QByteArray Take() {
    Restore();
    file_.seek(0);
    return file_.readAll();
  }

 private:
  void Restore() {
    if (saved_ < 0)
      return;
    std::fflush(stream_);
    ::dup2(saved_, ::fileno(stream_));
    ::close(saved_);
    saved_ = -1;
  }

  FILE* stream_;
  QTemporaryFile file_;
  int saved_ = -1;
};

#endif  // IMPORTER_TESTS_SHELL_DIALOG_WATCH_H_
