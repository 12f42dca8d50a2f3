// The program's timing on POSIX: fork, a pipe for its standard output, poll,
// and wait4 for its resource use.
#include "program_timing.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Adds user and system time, whole seconds and microseconds separately.
double CpuSeconds(const rusage& u) {
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

ProgramTiming TimeProgram(const std::vector<std::string>& command, double timeout_s) {
  if (command.empty()) throw std::runtime_error("nothing to run");
  int out[2];
  // Close-on-exec keeps both pipe ends out of the program; dup2 gives the child a stdout without
  // that flag, so the only write end it keeps is its stdout.
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

  ProgramTiming t;
  const Clock::time_point start = Clock::now();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    std::vector<char*> args;
    for (const std::string& a : command) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when exec fails; the parent then sees no output and exit code 127.
    _exit(127);
  }
  // The parent drops its write end, or read would never see end of file.
  close(out[1]);

  double last_output_s = -1;
  char buffer[65536];
  for (;;) {
    const double left = timeout_s - SecondsSince(start);
    if (left <= 0) {
      t.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    pollfd p{out[0], POLLIN, 0};
    // The +1 keeps a remaining time under 1 ms from turning into a zero-wait poll; a poll that
    // times out or is interrupted loops back to the deadline check.
    if (poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
    const ssize_t n = read(out[0], buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    // End of file comes only once every holder of the write end has closed it, including any
    // children the program left running.
    if (n <= 0) break;
    last_output_s = SecondsSince(start);
    if (t.first_output_s < 0) t.first_output_s = last_output_s;
    for (ssize_t i = 0; i < n; ++i) t.lines += buffer[i] == '\n';
  }
  close(out[0]);
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  t.total_s = SecondsSince(start);
  if (t.first_output_s >= 0) {
    t.seconds = t.total_s - t.first_output_s;
    t.output_s = last_output_s - t.first_output_s;
  }
  t.cpu_s = CpuSeconds(usage);
  t.maxrss_kb = usage.ru_maxrss;
  // A program killed on timeout by SIGKILL reports 128 + 9 = 137.
  t.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return t;
}

}  // namespace bench
