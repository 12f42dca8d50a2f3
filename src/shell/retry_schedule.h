// Which ticks of the window's timer start a run while a failure dialog is
// open. A failure nobody mends would otherwise fetch the whole feed and write
// a text to the journal on every tick, day and night; beneath the dialog the
// runs thin out instead, and anything that may mean the cause was mended
// brings back a run on every tick.
//
// Counted in ticks, never in clock time, so that the timer keeps its own
// rhythm and a test can drive the schedule tick by tick.
#ifndef IMPORTER_SHELL_RETRY_SCHEDULE_H_
#define IMPORTER_SHELL_RETRY_SCHEDULE_H_

#include <QString>

namespace shell {

// With no dialog open, every tick starts a run. Once a failure opens the
// dialog, every tick of the next kEveryTickFor starts one (the first minute
// at 3000 ms a tick); after that, each failed run doubles the wait before the
// next one (2, 4, 8 … ticks, i.e. 6, 12, 24 … s) up to kLongestWait ticks
// (5 minutes), where it stays. The schedule starts over, as if the dialog had
// just opened, when a run fails with another text than the run before it;
// and it ends when the dialog is dismissed.
class RetrySchedule {
 public:
  // Ticks after the dialog opened on which every tick starts a run.
  static constexpr int kEveryTickFor = 20;
  // The longest wait between two runs, in ticks.
  static constexpr int kLongestWait = 100;

  // Counts one tick of the timer. Returns true when this tick may start a
  // run: always while no dialog is open, else when the wait since the last
  // failure has passed. A tick that may start a run but finds one in progress
  // starts none; the next tick may then start it.
  bool Tick();

  // A failure opened the dialog, showing `text`: the schedule starts.
  void Opened(const QString& text);

  // A run beneath the open dialog failed, showing `text` in it. Returns
  // nothing; the wait before the next run grows, or starts over for a new
  // text.
  void Failed(const QString& text);

  // The dialog was dismissed: every tick starts a run again.
  void Dismissed();

  // Returns the ticks to wait after the last failure before the next run:
  // 1 while no dialog is open and in the schedule's first minute.
  int Wait() const { return wait_; }

 private:
  bool open_ = false;
  QString last_text_;
  int ticks_since_opened_ = 0;   // stops counting at kEveryTickFor
  int ticks_since_failure_ = 0;  // stops counting at kLongestWait
  int wait_ = 1;
};

}  // namespace shell

#endif  // IMPORTER_SHELL_RETRY_SCHEDULE_H_
