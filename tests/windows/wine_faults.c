/* Preloaded into Wine's processes by wine-run's test: makes the C library's
 * exit of every Wine program take 1.5 s, longer than the Wine server waits
 * before it kills a program that has ended. Other programs are left alone. */
#include <string.h>
#include <unistd.h>

__attribute__((destructor)) static void SlowExit(void) {
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return;
  exe[n] = '\0';
  const char* name = strrchr(exe, '/');
  name = name ? name + 1 : exe;
  if (strncmp(name, "wine", 4) == 0 && strncmp(name, "wineserver", 10) != 0) usleep(1500000);
}
