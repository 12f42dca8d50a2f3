// A day of one failure beneath the open dialog, at the pace of the retry
// schedule, in the real window against a real HTTPS server on loopback: the
// run log keeps its last lines only, and the process's memory stays flat once
// the log is full. Prints the figures (docs/RELIABILITY.md).
//
// The runs are started one after another rather than by the timer, so the
// day takes seconds; their number is the schedule's for a day of ticks.
// FAILURE_DAYS (default 1) simulates more days, for the figures of a longer
// failure.
#include <QtTest>

#include <QFile>
#include <QTextDocument>

#include "Unit1.h"
#include "dialog_watch.h"
#include "shell/application.h"
#include "shell/retry_schedule.h"
#include "shell/run_log.h"
#include "support/https_test_server.h"
#include "support/import_rig.h"

namespace {

// The timer's ticks in a day, at 3000 ms.
constexpr int kTicksPerDay = 24 * 60 * 60 / 3;

// Returns how many runs `days` of the same failure start: the one that opens
// the dialog, then those the schedule lets through.
int RunsIn(int days) {
  shell::RetrySchedule schedule;
  const QString text = QStringLiteral("Erro ao importar dados do ecomerce.Erro: x");
  schedule.Opened(text);
  int runs = 1;
  for (int tick = 0; tick < days * kTicksPerDay; ++tick) {
    if (schedule.Tick()) {
      ++runs;
      schedule.Failed(text);
    }
  }
  return runs;
}

// Returns the process's resident set in kB, or 0 when it cannot be read.
long ResidentKb() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly))
    return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:"))
      return line.mid(6).trimmed().split(' ').first().toLong();
  return 0;
}

bool Sanitized() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#endif
#endif
  return false;
}

}  // namespace

class FailureDayTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void runLogStaysBounded();
};

void FailureDayTest::initTestCase() {
  shell::SetApplicationTitle(QString::fromUtf8(shell::kApplicationTitle));
}

void FailureDayTest::runLogStaysBounded() {
  const int days = qMax(1, qEnvironmentVariableIntValue("FAILURE_DAYS"));
  const int runs = RunsIn(days);
  test_support::HttpsTestServer server(test_support::TlsFile("server.pem"),
                                       test_support::TlsFile("server.key"));
  // Every run fails at its first order: the database cannot be reached.
  server.SetResponder([](const std::string&) {
    return test_support::ScriptedResponse::Ok("<pedidos><pedido><Codigo>5</Codigo></pedido></pedidos>",
                                              "Content-Type: application/xml\r\n");
  });
  TMontavia::Settings settings;
  settings.feed.url = server.Url();
  settings.feed.ca_file = test_support::TlsFile("ca.pem");
  settings.database.host = "localhost";
  settings.database.socket = "/nonexistent/importer-failure-day-test.sock";
  TMontavia window(settings);
  window.Timer1->stop();  // the test starts the runs
  window.show();

  const int kept = shell::RunLog::kKeptLines;
  int started = 1, filled_at = 0;
  long rss_at_10 = 0, rss_filled = 0, rss_end = 0;
  const auto box_lines = [&] { return window.Memo1->document()->blockCount(); };
  DialogWatch watch([&](QMessageBox& box) {
    for (; started < runs; ++started) {
      window.executarClick();  // as a tick beneath the dialog does
      // The box shows the lines in batches, as it does between ticks.
      if (started % 10 == 0)
        QTest::qWait(60);
      if (started == 10)
        rss_at_10 = ResidentKb();
      if (filled_at == 0 && box_lines() >= kept) {
        filled_at = started + 1;
        rss_filled = ResidentKb();
      }
    }
    QTest::qWait(60);
    rss_end = ResidentKb();
    PressOk(box);
  });
  StreamCapture out(stdout);
  StreamCapture err(stderr);
  window.executarClick();  // the failure that opens the dialog
  const QByteArray reported = err.Take();
  const QByteArray logged = out.Take();

  const int log_runs = int(logged.count(" INICIAR IMPORTA"));
  qInfo("%d day(s) of failure: %d runs; run log %d lines, %d characters; standard output "
        "%lld lines; resident set %ld kB after run 10, %ld kB when the box filled (run %d), "
        "%ld kB after the last run",
        days, runs, box_lines(), window.Memo1->document()->characterCount(),
        static_cast<long long>(logged.count('\n')), rss_at_10, rss_filled, filled_at, rss_end);
  QCOMPARE(watch.seen().size(), 1);
  QCOMPARE(log_runs, runs);
  QCOMPARE(int(reported.count('\n')), runs);
  // A day's lines are more than the box keeps, so the box is full.
  QVERIFY2(filled_at > 0, "the box never filled");
  QCOMPARE(box_lines(), kept);
  // Memory stays flat once the box is full. A box that kept every line grows
  // by about 3.3 kB a run, 1 MB a day of this failure; the bound is half of
  // that a day, far above the allocator's noise (about 100 kB).
  QVERIFY(rss_filled > 0 && rss_end > 0);
  if (!Sanitized())
    QVERIFY2(rss_end - rss_filled <= 512L * days,
             qPrintable(QStringLiteral("grew by %1 kB").arg(rss_end - rss_filled)));
}

QTEST_MAIN(FailureDayTest)
#include "failure_day_test.moc"
