// Tests of the shell services (run log, message dialog, end request), the
// default error report, the retry schedule's view of the dialogs and the
// visual style, on the offscreen platform.
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

#include <unistd.h>

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#include "base/import_error.h"
#include "dialog_watch.h"
#include "shell/application.h"
#include "shell/error_report.h"
#include "shell/qt_shell.h"
#include "shell/run_log.h"
#include "shell/style.h"

namespace {

// Throws the chain `messages` (outermost first) with std::throw_with_nested
// and returns the outermost error; an entry "<int>" stands for a thrown int.
std::exception_ptr Chain(const QStringList& messages, int index = 0) {
  try {
    if (index == messages.size() - 1) {
      if (messages[index] == QLatin1String("<int>"))
        throw 42;
      throw base::ImportError(messages[index].toStdString());
    }
    try {
      std::rethrow_exception(Chain(messages, index + 1));
    } catch (...) {
      std::throw_with_nested(base::ImportError(messages[index].toStdString()));
    }
  } catch (...) {
    return std::current_exception();
  }
  return {};
}

}  // namespace

class ShellTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void fullStop_data();
  void fullStop();
  void innermostMessage_data();
  void innermostMessage();
  void runLog_data();
  void runLog();
  void runLogKeepsItsLastLines_data();
  void runLogKeepsItsLastLines();
  void outputFollowsTheWindow_data();
  void outputFollowsTheWindow();
  void dialogs_data();
  void dialogs();
  void failureBeneathOpenDialog_data();
  void failureBeneathOpenDialog();
  void retriesFollowTheDialog();
  void endRequestClosesOpenDialog();
  void endRequestLetsTheHandlerFinish();
  void yieldsHandleEventsAtTheirInterval();
  void style_data();
  void style();
};

void ShellTest::initTestCase() {
  shell::SetApplicationTitle(QString::fromUtf8(shell::kApplicationTitle));
}

void ShellTest::fullStop_data() {
  QTest::addColumn<QString>("message");
  QTest::addColumn<QString>("shown");

  QTest::newRow("letter") << "Falhou" << "Falhou.";
  QTest::newRow("digit") << "HTTP/1.1 500" << "HTTP/1.1 500.";
  QTest::newRow("question mark") << "Conectar?" << "Conectar?.";
  QTest::newRow("slash, U+002F") << "a/" << "a/.";
  QTest::newRow("full stop, U+002E") << "Fim." << "Fim.";
  QTest::newRow("hyphen, U+002D") << "Fim -" << "Fim -";
  QTest::newRow("comma") << "a," << "a,";
  QTest::newRow("blank") << "Fim " << "Fim ";
  QTest::newRow("exclamation mark") << "Fim!" << "Fim!";
  QTest::newRow("closing parenthesis") << "Erro (x)" << "Erro (x)";
  QTest::newRow("line feed") << "Linha\n" << "Linha\n";
  QTest::newRow("empty") << "" << "";
  QTest::newRow("two-byte UTF-8") << QString::fromUtf8("Não") << QString::fromUtf8("Não.");
  QTest::newRow("three-byte UTF-8") << QString::fromUtf8("R$ 5 €") << QString::fromUtf8("R$ 5 €.");
  QTest::newRow("four-byte UTF-8") << QString::fromUtf8("ok 😀") << QString::fromUtf8("ok 😀.");
}

// The default error report's text, from the error's UTF-8 message.
void ShellTest::fullStop() {
  QFETCH(QString, message);
  QFETCH(QString, shown);
  const base::ImportError error(message.toStdString());
  QCOMPARE(shell::ErrorReportText(error), shown);
}

void ShellTest::innermostMessage_data() {
  QTest::addColumn<QStringList>("chain");  // outermost first
  QTest::addColumn<QString>("message");

  QTest::newRow("single") << QStringList{"fora"} << "fora";
  QTest::newRow("two") << QStringList{"fora", "dentro"} << "dentro";
  QTest::newRow("three") << QStringList{"a", "b", "c"} << "c";
  QTest::newRow("innermost empty: the error's own") << QStringList{"a", "b", ""} << "a";
  QTest::newRow("innermost not a std::exception") << QStringList{"a", "b", "<int>"} << "b";
  QTest::newRow("all empty") << QStringList{"", ""} << "";
}

void ShellTest::innermostMessage() {
  QFETCH(QStringList, chain);
  QFETCH(QString, message);
  try {
    std::rethrow_exception(Chain(chain));
  } catch (const std::exception& error) {
    QCOMPARE(QString::fromStdString(shell::InnermostMessage(error)), message);
    return;
  }
  QFAIL("the chain did not throw a std::exception");
}

void ShellTest::runLog_data() {
  QTest::addColumn<QStringList>("lines");

  QTest::newRow("phase lines") << QStringList{QString::fromUtf8(" INICIAR IMPORTAÇÃO...."), " ",
                                              QString::fromUtf8(" COMUNICAR COM SERVIÇO...."), " "};
  QTest::newRow("empty first line") << QStringList{"", "Pedido: 57"};
  QTest::newRow("two empty lines at the end") << QStringList{"Parcelas...", "", ""};
  QTest::newRow("one empty line") << QStringList{""};
  QTest::newRow("none") << QStringList{};
}

// Lines reach the log exactly and standard output unchanged, one a line.
void ShellTest::runLog() {
  QFETCH(QStringList, lines);
  shell::RunLog log;
  shell::QtShell services(&log);
  StreamCapture out(stdout);
  for (const QString& line : lines)
    services.AppendLine(line.toStdString());
  const QByteArray written = out.Take();

  QCOMPARE(log.Lines(), lines);
  // The box itself shows them once the event loop has run.
  QTRY_COMPARE(log.toPlainText(), lines.join(QLatin1Char('\n')));
  QCOMPARE(log.Lines(), lines);
  QByteArray expected;
  for (const QString& line : lines)
    expected += line.toUtf8() + '\n';
  QCOMPARE(written, expected);
  QVERIFY(log.isReadOnly());
}

void ShellTest::runLogKeepsItsLastLines_data() {
  QTest::addColumn<int>("lines");
  QTest::addColumn<int>("batches");  // the event loop shows them in this many batches

  const int kept = shell::RunLog::kKeptLines;
  QTest::newRow("as many as it keeps") << kept << 1;
  QTest::newRow("one more, in one batch") << kept + 1 << 1;
  QTest::newRow("one more, in two batches") << kept + 1 << 2;
  QTest::newRow("three times as many, in seven batches") << 3 * kept << 7;
}

// The box keeps the last lines and drops the oldest; standard output gets
// every line.
void ShellTest::runLogKeepsItsLastLines() {
  QFETCH(int, lines);
  QFETCH(int, batches);
  shell::RunLog log;
  shell::QtShell services(&log);
  QStringList all;
  for (int i = 0; i < lines; ++i)
    all << (i % 3 == 0 ? QString() : QStringLiteral("Pedido: %1").arg(i));
  QByteArray written;
  {
    StreamCapture out(stdout);
    for (int batch = 0; batch < batches; ++batch) {
      for (int i = batch * lines / batches; i < (batch + 1) * lines / batches; ++i)
        services.AppendLine(all[i].toStdString());
      QTRY_COMPARE(log.blockCount(), log.Lines().size());  // shown
    }
    written = out.Take();
  }
  const QStringList kept = all.mid(qMax(0, lines - shell::RunLog::kKeptLines));
  QCOMPARE(log.Lines(), kept);
  QCOMPARE(log.toPlainText(), kept.join(QLatin1Char('\n')));
  QCOMPARE(written, (all.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
}

void ShellTest::outputFollowsTheWindow_data() {
  QTest::addColumn<QString>("after");
  QTest::addColumn<bool>("written");

  QTest::newRow("nothing") << "nothing" << false;
  QTest::newRow("yield") << "yield" << true;
  QTest::newRow("message dialog") << "dialog" << true;
  QTest::newRow("end request") << "end" << true;
  QTest::newRow("shell gone") << "gone" << true;
}

// Run-log lines reach standard output in batches: at the next yield, before a
// dialog's text, at the end request and when the shell goes away.
void ShellTest::outputFollowsTheWindow() {
  QFETCH(QString, after);
  QFETCH(bool, written);
  // On a terminal the C library writes every line out at once by itself.
  written = written || ::isatty(STDOUT_FILENO);
#ifdef _WIN32
  // The Windows C runtime (Wine's, at least) writes part of the lines at once
  // to a file put beneath the stream as this test does; when the bytes leave
  // its buffer is its own affair there. What the other rows check holds.
  if (!written)
    QSKIP("when the C runtime writes a buffered line is its own affair on Windows");
#endif
  shell::RunLog log;
  DialogWatch watch(&PressOk);
  // Compared once the streams are back, so that a failure shows.
  QByteArray out_then, out_text, err_text;
  {
    StreamCapture out(stdout);
    StreamCapture err(stderr);
    {
      auto services = std::make_unique<shell::QtShell>(&log);
      services->AppendLine("Pedido: 57");
      services->AppendLine("");
      if (after == "yield") {
        services->Yield();
      } else if (after == "dialog") {
        services->ShowMessage("Erro ao importar dados do ecomerce.Erro: x");
      } else if (after == "end") {
        services->Terminate();
      } else if (after == "gone") {
        services.reset();
      }
      out_then = out.Written();
    }
    out_text = out.Take();
    err_text = err.Take();
  }
  if (after == "end") {
    // The end request makes the next event loop return at once; let one run.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QApplication::exec();
  }
  // (The test library writes its own warnings to standard output after them.)
  const QByteArray lines("Pedido: 57\n\n");
  QCOMPARE(out_then.left(lines.size()), written ? lines : QByteArray());
  // Whatever the moment, nothing is lost.
  QCOMPARE(out_text.left(lines.size()), lines);
  QCOMPARE(err_text,
           QByteArray(after == "dialog" ? "Erro ao importar dados do ecomerce.Erro: x\n" : ""));
}

void ShellTest::dialogs_data() {
  QTest::addColumn<bool>("errorReport");
  QTest::addColumn<QString>("message");
  QTest::addColumn<QString>("shown");
  QTest::addColumn<int>("icon");

  const int none = QMessageBox::NoIcon;
  const int stop = QMessageBox::Critical;
  QTest::newRow("message dialog adds no full stop")
      << false << "Erro ao importar dados do ecomerce.Erro: SQL Error: sem ponto"
      << "Erro ao importar dados do ecomerce.Erro: SQL Error: sem ponto" << none;
  QTest::newRow("message dialog, markup shown as text")
      << false << "<b>Erro</b> <img src=x>" << "<b>Erro</b> <img src=x>" << none;
  QTest::newRow("error report adds the full stop")
      << true << "HTTP/1.1 500 Internal Server Error" << "HTTP/1.1 500 Internal Server Error."
      << stop;
  QTest::newRow("error report, markup shown as text")
      << true << "Line: 1\r\n<pedidos><a" << "Line: 1\r\n<pedidos><a." << stop;
}

// Caption, text, icon and the one "OK" button, on screen and on standard error.
void ShellTest::dialogs() {
  QFETCH(bool, errorReport);
  QFETCH(QString, message);
  QFETCH(QString, shown);
  QFETCH(int, icon);
  shell::QtShell services;
  DialogWatch watch(&PressOk);
  StreamCapture err(stderr);
  if (errorReport)
    services.ShowErrorReport(base::ImportError(message.toStdString()));
  else
    services.ShowMessage(message.toStdString());
  const QByteArray written = err.Take();

  QCOMPARE(watch.seen().size(), 1);
  const DialogSnapshot& dialog = watch.seen().first();
  QCOMPARE(dialog.title, QString::fromUtf8(shell::kApplicationTitle));
  QCOMPARE(dialog.text, shown);
  QCOMPARE(int(dialog.icon), icon);
  QCOMPARE(dialog.format, Qt::PlainText);
  QCOMPARE(dialog.buttons, QStringList{"OK"});
  QVERIFY(dialog.modal);
  QCOMPARE(written, shown.toUtf8() + '\n');
  QVERIFY(services.OpenDialog() == nullptr);
}

void ShellTest::failureBeneathOpenDialog_data() {
  QTest::addColumn<QString>("first");  // "message" or "report", with its text
  QTest::addColumn<QString>("firstText");
  QTest::addColumn<QString>("beneath");  // the failure shown while it is open
  QTest::addColumn<QString>("beneathText");
  QTest::addColumn<bool>("dismissed");  // the first dismissed before the second failure
  QTest::addColumn<QString>("shown");
  QTest::addColumn<int>("icon");

  const int none = QMessageBox::NoIcon;
  const int stop = QMessageBox::Critical;
  const QString walk = "Erro ao importar dados do ecomerce.Erro: SQL Error: sem servidor";
  const QString fetch = "HTTP/1.1 503 Service Unavailable";
  QTest::newRow("report, then a walk failure") << "report" << fetch << "message" << walk << false
                                               << walk << none;
  QTest::newRow("message, then a fetch failure") << "message" << walk << "report" << fetch << false
                                                 << fetch + "." << stop;
  QTest::newRow("report, then another report") << "report" << fetch << "report" << "Line: 1" << false
                                               << "Line: 1." << stop;
  QTest::newRow("message, then the same message") << "message" << walk << "message" << walk << false
                                                  << walk << none;
  QTest::newRow("dismissed, then a failure: a dialog of its own")
      << "report" << fetch << "message" << walk << true << walk << none;
}

// A failure while a dialog is open opens no second dialog: the open one shows
// it as its own dialog would have, text and icon; standard error gets both
// texts. Once the open dialog is dismissed, a failure gets a dialog again.
void ShellTest::failureBeneathOpenDialog() {
  QFETCH(QString, first);
  QFETCH(QString, firstText);
  QFETCH(QString, beneath);
  QFETCH(QString, beneathText);
  QFETCH(bool, dismissed);
  QFETCH(QString, shown);
  QFETCH(int, icon);
  shell::QtShell services;
  const auto fail = [&](const QString& kind, const QString& text) {
    if (kind == QLatin1String("report"))
      services.ShowErrorReport(base::ImportError(text.toStdString()));
    else
      services.ShowMessage(text.toStdString());
  };
  int boxes = 0;
  QStringList visible_then;
  DialogSnapshot open_then;
  QList<DialogSnapshot> own_dialogs;
  DialogWatch watch([&](QMessageBox& box) {
    if (boxes++ > 0)
      return PressOk(box);
    if (dismissed)
      PressOk(box);
    {
      DialogWatch own([&](QMessageBox& second) {
        own_dialogs << Snapshot(second);
        for (QWidget* widget : QApplication::topLevelWidgets())
          if (qobject_cast<QMessageBox*>(widget) && widget->isVisible())
            visible_then << qobject_cast<QMessageBox*>(widget)->text();
        PressOk(second);
      });
      fail(beneath, beneathText);
    }
    if (!dismissed) {
      open_then = Snapshot(box);
      for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(widget) && widget->isVisible())
          visible_then << qobject_cast<QMessageBox*>(widget)->text();
      PressOk(box);
    }
  });
  StreamCapture err(stderr);
  fail(first, firstText);
  const QByteArray written = err.Take();

  const QString first_shown = first == QLatin1String("report") ? firstText + "." : firstText;
  QCOMPARE(written, first_shown.toUtf8() + '\n' + shown.toUtf8() + '\n');
  QCOMPARE(watch.seen().size(), 1);
  QCOMPARE(visible_then, QStringList{shown});
  if (dismissed) {
    QCOMPARE(own_dialogs.size(), 1);
    QCOMPARE(own_dialogs.first().text, shown);
    QCOMPARE(int(own_dialogs.first().icon), icon);
  } else {
    QCOMPARE(own_dialogs.size(), 0);
    QCOMPARE(open_then.text, shown);
    QCOMPARE(int(open_then.icon), icon);
    QCOMPARE(open_then.title, QString::fromUtf8(shell::kApplicationTitle));
    QCOMPARE(open_then.buttons, QStringList{"OK"});
  }
  QVERIFY(services.OpenDialog() == nullptr);
}

// The shell tells the retry schedule what the dialogs do: a failure that
// opens one starts it, a failure shown in the open one makes the next wait
// longer or, with another text, starts it over, and a dismissal ends it.
void ShellTest::retriesFollowTheDialog() {
  shell::QtShell services;
  const std::string walk = "Erro ao importar dados do ecomerce.Erro: SQL Error: sem servidor";
  const base::ImportError fetch("HTTP/1.1 503 Service Unavailable");
  // The ticks among the next `count` that may start a run, numbered from 1.
  const auto starts = [&](int count) {
    QList<int> ticks;
    for (int tick = 1; tick <= count; ++tick)
      if (services.TickStartsRun())
        ticks << tick;
    return ticks;
  };
  const QList<int> every_tick{1, 2, 3, 4, 5, 6, 7, 8};
  QCOMPARE(starts(8), every_tick);  // no dialog

  QList<int> first_minute, after_it, again, other_text, other_text_again;
  DialogWatch watch([&](QMessageBox& box) {
    first_minute = starts(shell::RetrySchedule::kEveryTickFor);
    services.ShowErrorReport(fetch);  // the same text, after the first minute
    after_it = starts(8);
    services.ShowErrorReport(fetch);
    again = starts(8);
    services.ShowMessage(walk);  // another text: as at the opening
    other_text = starts(8);
    services.ShowMessage(walk);
    other_text_again = starts(8);
    // Past this text's first minute: the next failure makes it wait 2 ticks.
    starts(shell::RetrySchedule::kEveryTickFor);
    services.ShowMessage(walk);
    PressOk(box);
  });
  services.ShowErrorReport(fetch);
  const QList<int> dismissed = starts(8);

  QCOMPARE(watch.seen().size(), 1);
  QCOMPARE(first_minute.size(), shell::RetrySchedule::kEveryTickFor);
  QCOMPARE(after_it, (QList<int>{2, 3, 4, 5, 6, 7, 8}));
  QCOMPARE(again, (QList<int>{4, 5, 6, 7, 8}));
  QCOMPARE(other_text, every_tick);
  QCOMPARE(other_text_again, every_tick);
  QCOMPARE(dismissed, every_tick);
}

// The end request closes the dialog that is open, and every later dialog
// closes at once.
void ShellTest::endRequestClosesOpenDialog() {
  shell::QtShell services;
  bool was_open = false;
  DialogWatch watch([&](QMessageBox& box) {
    was_open = services.OpenDialog() == &box;
    services.Terminate();
  });
  services.ShowMessage("Erro ao importar dados do ecomerce.Erro: x");
  QCOMPARE(watch.seen().size(), 1);
  QVERIFY(was_open);
  QVERIFY(services.Ending());
  QVERIFY(services.OpenDialog() == nullptr);

  // Had these waited for the user, the watch would have to dismiss them.
  DialogWatch later(&PressOk);
  services.ShowMessage("depois");
  services.ShowErrorReport(base::ImportError("depois"));
  QCOMPARE(later.seen().size(), 0);
}

// The end request makes the main loop return with 0, but only after the
// handler that asked for it has finished: its yields still work and a dialog
// it opens afterwards closes at once.
void ShellTest::endRequestLetsTheHandlerFinish() {
  shell::RunLog log;
  shell::QtShell services(&log);
  DialogWatch watch(&PressOk);
  QTimer hang_guard;  // ends a loop that never ends, so the test fails instead
  hang_guard.setSingleShot(true);
  connect(&hang_guard, &QTimer::timeout, this, [] { QCoreApplication::exit(1); });
  bool yield_ran_posted_events = false;

  QTimer::singleShot(0, [&] {
    services.AppendLine("antes");
    services.Terminate();
    QTimer::singleShot(0, [&] { yield_ran_posted_events = true; });
    services.Yield();
    services.ShowMessage("Erro ao importar dados do ecomerce.Erro: depois do fim");
    services.AppendLine("depois");
  });
  hang_guard.start(60000);
  const int status = QApplication::exec();
  hang_guard.stop();

  QCOMPARE(status, 0);
  QCOMPARE(log.Lines(), (QStringList{"antes", "depois"}));
  QVERIFY(yield_ran_posted_events);
  QCOMPARE(watch.seen().size(), 0);
}

void ShellTest::style_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<bool>("found");

  QTest::newRow("Sky") << "Sky" << true;
  QTest::newRow("missing") << "Nuvem" << false;
}

void ShellTest::style() {
  QFETCH(QString, name);
  QFETCH(bool, found);
  const QString before = qApp->styleSheet();
  auto restore = qScopeGuard([&] { qApp->setStyleSheet(before); });
  DialogWatch watch(&PressOk);

  QCOMPARE(shell::TrySetStyle(name), found);
  if (found) {
    QVERIFY(!qApp->styleSheet().isEmpty());
    QCOMPARE(watch.seen().size(), 0);
    return;
  }
  QCOMPARE(qApp->styleSheet(), before);
  QCOMPARE(watch.seen().size(), 1);
  const DialogSnapshot& dialog = watch.seen().first();
  QCOMPARE(dialog.title, QStringLiteral("Error"));
  QCOMPARE(dialog.text, QStringLiteral("Style 'Nuvem' not found"));
  QCOMPARE(dialog.icon, QMessageBox::Critical);
  QCOMPARE(dialog.buttons, QStringList{"OK"});
}

QTEST_MAIN(ShellTest)
// A run yields thousands of times a second; the yields handle the window's
// events at the first yield and then at the first yield once kEventInterval
// has passed, so the window is never left unpainted longer than that while
// the run goes on.
void ShellTest::yieldsHandleEventsAtTheirInterval() {
  shell::RunLog log;
  shell::QtShell services(&log);
  int handled = 0;
  const auto post = [&] { QTimer::singleShot(0, [&] { ++handled; }); };
  post();
  services.Yield();
  QCOMPARE(handled, 1);
  for (int round = 2; round <= 3; ++round) {
    post();
    QTest::qSleep(static_cast<int>(shell::QtShell::kEventInterval.count()) + 5);
    services.Yield();
    QCOMPARE(handled, round);
  }
}

#include "shell_test.moc"
