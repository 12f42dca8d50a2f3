// The retry schedule beneath a failure dialog.
#include "shell/retry_schedule.h"

#include <algorithm>

namespace shell {

bool RetrySchedule::Tick() {
  if (!open_)
    return true;
  // Both counts stop where the schedule no longer looks further.
  ticks_since_opened_ = std::min(ticks_since_opened_ + 1, kEveryTickFor);
  ticks_since_failure_ = std::min(ticks_since_failure_ + 1, kLongestWait);
  return ticks_since_failure_ >= wait_;
}

void RetrySchedule::Opened(const QString& text) {
  open_ = true;
  last_text_ = text;
  ticks_since_opened_ = 0;
  ticks_since_failure_ = 0;
  wait_ = 1;
}

void RetrySchedule::Failed(const QString& text) {
  // Another text means something changed: perhaps someone is mending it.
  if (!open_ || text != last_text_)
    return Opened(text);
  ticks_since_failure_ = 0;
  if (ticks_since_opened_ >= kEveryTickFor)
    wait_ = std::min(wait_ * 2, kLongestWait);
}

void RetrySchedule::Dismissed() {
  open_ = false;
  last_text_.clear();
  wait_ = 1;
}

}  // namespace shell
