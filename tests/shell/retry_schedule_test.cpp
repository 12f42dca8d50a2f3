// Tests of the retry schedule beneath a failure dialog, tick by tick: which
// ticks start a run while the same failure repeats, and how dismissing the
// dialog, a failure with another text and a run longer than a tick change
// that.
#include <QtTest>

#include <functional>

#include "shell/retry_schedule.h"

namespace {

// The ticks from `first` to `last`, both included.
QList<int> Ticks(int first, int last) {
  QList<int> ticks;
  for (int tick = first; tick <= last; ++tick)
    ticks << tick;
  return ticks;
}

// How the runs of a row go: each run fails, `ticks` after it started (it is
// over just before that tick), with the text failure(start tick); the dialog
// is dismissed just before each tick of `dismissed`.
struct Play {
  int ticks = 0;
  std::function<QString(int)> failure;
  int run_ticks = 1;
  QList<int> dismissed;
};

// Plays the timer's ticks 1 to play.ticks through a schedule as the shell
// drives it, and returns the ticks that started a run. The first failure, and
// the first after a dismissal, opens the dialog; later ones are shown in it.
QList<int> Starts(const Play& play) {
  shell::RetrySchedule schedule;
  QList<int> starts;
  bool open = false;
  int running_until = 0;  // the tick before which the run in progress fails
  QString running_text;
  for (int tick = 1; tick <= play.ticks; ++tick) {
    if (running_until == tick) {
      if (open)
        schedule.Failed(running_text);
      else
        schedule.Opened(running_text);
      open = true;
      running_until = 0;
    }
    if (open && play.dismissed.contains(tick)) {
      schedule.Dismissed();
      open = false;
    }
    // A tick that finds a run in progress is dropped, as the window drops it.
    if (schedule.Tick() && running_until == 0) {
      starts << tick;
      running_until = tick + play.run_ticks;
      running_text = play.failure(tick);
    }
  }
  return starts;
}

QString Same(int) { return QStringLiteral("HTTP/1.1 503 Service Unavailable."); }

}  // namespace

class RetryScheduleTest : public QObject {
  Q_OBJECT

 private slots:
  void starts_data();
  void starts();
};

void RetryScheduleTest::starts_data() {
  QTest::addColumn<int>("ticks");
  QTest::addColumn<QString>("failures");  // "same", "changes at 40", "taking turns"
  QTest::addColumn<int>("runTicks");
  QTest::addColumn<QList<int>>("dismissed");
  QTest::addColumn<QList<int>>("expected");  // the ticks that start a run

  // The first run (tick 1) opens the dialog. Its first minute is the next 20
  // ticks, every one of them a run; then the waits double from 2 ticks up to
  // 100 (6 s to 5 minutes), and stay there.
  QTest::newRow("the same failure all along")
      << 700 << "same" << 1 << QList<int>{}
      << Ticks(1, 21) + QList<int>{23, 27, 35, 51, 83, 147, 247, 347, 447, 547, 647};
  // Someone at the screen may have mended the cause: every tick runs until a
  // failure opens a new dialog, whose first minute starts then.
  QTest::newRow("dismissed in the first minute")
      << 60 << "same" << 1 << QList<int>{10}
      << Ticks(1, 30) + QList<int>{32, 36, 44, 60};
  QTest::newRow("dismissed while waiting 16 ticks")
      << 110 << "same" << 1 << QList<int>{60}
      << Ticks(1, 21) + QList<int>{23, 27, 35, 51} + Ticks(60, 80) + QList<int>{82, 86, 94, 110};
  // Another text: something changed, so the schedule starts over from there.
  QTest::newRow("another text while waiting 16 ticks")
      << 110 << "changes at 40" << 1 << QList<int>{}
      << Ticks(1, 21) + QList<int>{23, 27, 35} + Ticks(51, 71) + QList<int>{73, 77, 85, 101};
  QTest::newRow("two texts taking turns")
      << 60 << "taking turns" << 1 << QList<int>{} << Ticks(1, 60);
  // A run that takes three ticks drops the two ticks it overlaps; the waits
  // count from its failure, and the first minute from the dialog's opening.
  QTest::newRow("runs three ticks long")
      << 70 << "same" << 3 << QList<int>{}
      << QList<int>{1, 4, 7, 10, 13, 16, 19, 22, 26, 32, 42, 60};
}

void RetryScheduleTest::starts() {
  QFETCH(int, ticks);
  QFETCH(QString, failures);
  QFETCH(int, runTicks);
  QFETCH(QList<int>, dismissed);
  QFETCH(QList<int>, expected);
  Play play{ticks, Same, runTicks, dismissed};
  if (failures == QLatin1String("changes at 40"))
    play.failure = [](int tick) { return tick < 40 ? Same(tick) : QStringLiteral("Line: 1."); };
  else if (failures == QLatin1String("taking turns"))
    play.failure = [](int tick) { return tick % 2 ? Same(tick) : QStringLiteral("Line: 1."); };
  QCOMPARE(Starts(play), expected);
}

QTEST_APPLESS_MAIN(RetryScheduleTest)
#include "retry_schedule_test.moc"
