// The system's event log, where a machine's administrator looks first for
// what an unattended program did. On Windows it is the Application log,
// under the source kEventSource; elsewhere the program writes no events,
// since the journal already keeps its standard output and error.
#ifndef IMPORTER_SHELL_EVENT_LOG_H_
#define IMPORTER_SHELL_EVENT_LOG_H_

#include <QString>

namespace shell {

// The event source the program writes under. The Windows installer registers
// it, with the program file as the file of its messages.
inline constexpr char kEventSource[] = "Importador de pedidos Lumarte";

enum class EventKind {
  kError,        // a failure, with the text its dialog shows
  kInformation,  // what a run did
};

// Writes one event of `kind` whose text is `text`. Writing without the
// source's registration works too (a copy of the program that was never
// installed). Never fails and never throws: an event that cannot be written
// is dropped, and nothing the program does depends on it.
void WriteEvent(EventKind kind, const QString& text) noexcept;

}  // namespace shell

#endif  // IMPORTER_SHELL_EVENT_LOG_H_
