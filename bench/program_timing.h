// The time a program takes to do its work, seen from outside: it is started
// with its standard output on a pipe (the program writes its run log there),
// and the clock runs from its first output to its exit. The program's start
// (its window, the wait for the first tick) is left out.
#ifndef IMPORTER_BENCH_PROGRAM_TIMING_H_
#define IMPORTER_BENCH_PROGRAM_TIMING_H_

#include <string>
#include <vector>

namespace bench {

struct ProgramTiming {
  double seconds = 0;        // first output to exit; 0 when it wrote nothing
  double output_s = 0;       // first output to last output
  double total_s = 0;        // start to exit
  double first_output_s = -1;  // start to first output; -1: none
  double cpu_s = 0;          // the program's and its waited-for children's
  long lines = 0;            // line feeds it wrote
  long maxrss_kb = 0;        // the largest of them in memory
  int exit_code = 0;         // its status; 128 + the signal that ended it
  bool timed_out = false;    // killed after timeout_s
};

// Runs `command` (a program and its arguments, looked up in PATH), reads its
// standard output to the end and waits for it; kills it after `timeout_s`
// seconds. Returns what it measured. Throws std::runtime_error when the
// command cannot be started, or where this platform cannot run it so (on
// Windows: the Linux driver times a Windows program through wine-run).
ProgramTiming TimeProgram(const std::vector<std::string>& command, double timeout_s);

}  // namespace bench

#endif  // IMPORTER_BENCH_PROGRAM_TIMING_H_
