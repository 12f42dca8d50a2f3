// The program's standard output (the run log) and standard error (the dialog
// texts) as byte streams, the same bytes on every platform.
#ifndef IMPORTER_SHELL_STANDARD_STREAMS_H_
#define IMPORTER_SHELL_STANDARD_STREAMS_H_

namespace shell {

// Makes standard output and standard error pass their bytes unchanged: UTF-8
// lines ended by "\n". On Windows the C runtime would otherwise turn each
// "\n" into "\r\n"; a program of the GUI subsystem has no console of its own,
// so the streams reach whatever they were redirected to (a pipe, a file) and
// go nowhere otherwise. Elsewhere it does nothing. Call before the first
// write; never fails (a stream that is not open stays as it is).
void UseStandardStreamsAsBytes();

}  // namespace shell

#endif  // IMPORTER_SHELL_STANDARD_STREAMS_H_
