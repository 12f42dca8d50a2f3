// The event log on POSIX: none. The journal (or whatever a service's
// standard output and error were handed to) keeps the run log and the
// dialog texts already.
#include "shell/event_log.h"

namespace shell {

void WriteEvent(EventKind, const QString&) noexcept {}

}  // namespace shell
