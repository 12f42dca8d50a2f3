// What this process has used so far, for the benchmark tools' figures: CPU
// time and peak memory. process_usage_posix.cpp and process_usage_windows.cpp
// hold them; the build compiles the one for its platform.
#ifndef IMPORTER_BENCH_PROCESS_USAGE_H_
#define IMPORTER_BENCH_PROCESS_USAGE_H_

namespace bench {

// Returns the CPU time (user and system, every thread) this process has used
// so far, in seconds; 0 when the system does not tell.
double CpuSeconds();

// Returns this process's peak resident memory (on Windows its peak working
// set) so far, in kilobytes; 0 when the system does not tell.
long PeakRssKb();

}  // namespace bench

#endif  // IMPORTER_BENCH_PROCESS_USAGE_H_
