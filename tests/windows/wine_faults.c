/* Preloaded into Wine's processes by wine-run's test, to cause on demand the
 * two faults wine-run guards against. Processes other than Wine's programs
 * (the shell, the Wine server) are left alone.
 *
 *   WINE_FAULT_SLOW_EXIT=1   the C library's exit of every Wine program takes
 *                            1.5 s, longer than the Wine server waits before
 *                            it kills a program that has ended.
 *   WINE_FAULT_START_PROGRAM=NAME.exe, WINE_FAULT_START_TIMES=N,
 *   WINE_FAULT_START_COUNT=FILE
 *                            the Unix side of the Windows program NAME.exe
 *                            ends at once, before Wine has started it, the
 *                            first N times (counted in FILE, a line each):
 *                            its parent's CreateProcess then fails with
 *                            ERROR_INTERNAL_ERROR (1359). */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

/* True when this process is one of Wine's programs: its executable's name
 * starts with "wine" and is not the server's. */
static int IsWineProgram(void) {
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return 0;
  exe[n] = '\0';
  const char* name = strrchr(exe, '/');
  name = name ? name + 1 : exe;
  return strncmp(name, "wine", 4) == 0 && strncmp(name, "wineserver", 10) != 0;
}

/* Returns the base name of the first argument of this process that ends in
 * ".exe" (the Windows program a Wine process runs), or "" when none does. */
static const char* WindowsProgram(char* buffer, size_t size) {
  int fd = open("/proc/self/cmdline", O_RDONLY);
  if (fd < 0) return "";
  ssize_t n = read(fd, buffer, size - 1);
  close(fd);
  if (n <= 0) return "";
  buffer[n] = '\0';
  for (char* arg = buffer; arg < buffer + n; arg += strlen(arg) + 1) {
    size_t length = strlen(arg);
    if (length >= 4 && strcasecmp(arg + length - 4, ".exe") == 0) {
      const char* name = arg + length;
      while (name > arg && name[-1] != '/' && name[-1] != '\\') --name;
      return name;
    }
  }
  return "";
}

__attribute__((constructor)) static void FailStart(void) {
  const char* program = getenv("WINE_FAULT_START_PROGRAM");
  const char* times = getenv("WINE_FAULT_START_TIMES");
  const char* count_file = getenv("WINE_FAULT_START_COUNT");
  if (!program || !times || !count_file || !IsWineProgram()) return;
  char buffer[8192];
  if (strcasecmp(WindowsProgram(buffer, sizeof buffer), program) != 0) return;
  FILE* file = fopen(count_file, "a+");
  if (!file) return;
  long count = 0;
  for (int c; (c = fgetc(file)) != EOF;) count += c == '\n';
  if (count < atol(times)) {
    fputs("ended before its start\n", file);
    fclose(file);
    _exit(0);
  }
  fclose(file);
}

__attribute__((destructor)) static void SlowExit(void) {
  const char* slow = getenv("WINE_FAULT_SLOW_EXIT");
  if (slow && strcmp(slow, "1") == 0 && IsWineProgram()) usleep(1500000);
}
