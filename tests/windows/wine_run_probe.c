/* A Windows program for wine-run's test: it ends with a given code, echoes
 * its arguments and standard input, waits for ever, or leaves a program of its
 * own running after it has ended.
 *
 *   wine_run_probe exit CODE         ends with CODE (decimal, 32 bits)
 *   wine_run_probe echo [ARGS...]    prints each argument in brackets (in
 *                                    UTF-8), then standard input, then a line
 *                                    on standard error; ends with 0
 *   wine_run_probe sleep             waits for ever
 *   wine_run_probe leave FILE        starts "write-later FILE" and ends with 0
 *   wine_run_probe write-later FILE  writes FILE after two seconds */
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include <shellapi.h>

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "";
  if (strcmp(mode, "exit") == 0 && argc == 3) return (int)strtoul(argv[2], NULL, 10);
  if (strcmp(mode, "echo") == 0) {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    int count;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 2; wide && i < count; ++i) {
      char utf8[1024];
      if (!WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, utf8, sizeof utf8, NULL, NULL)) return 2;
      printf("[%s]\n", utf8);
    }
    printf("WINE_RUN_STATUS_FILE %s\n", getenv("WINE_RUN_STATUS_FILE") ? "seen" : "unseen");
    char line[256];
    while (fgets(line, sizeof line, stdin)) printf("input: %s", line);
    fputs("to standard error\n", stderr);
    return 0;
  }
  if (strcmp(mode, "sleep") == 0) {
    Sleep(INFINITE);
    return 0;
  }
  if (strcmp(mode, "leave") == 0 && argc == 3) {
    char self[MAX_PATH], command[3 * MAX_PATH];
    GetModuleFileNameA(NULL, self, MAX_PATH);
    snprintf(command, sizeof command, "\"%s\" write-later \"%s\"", self, argv[2]);
    STARTUPINFOA startup = {sizeof startup};
    PROCESS_INFORMATION process;
    if (!CreateProcessA(NULL, command, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process))
      return 2;
    return 0;
  }
  if (strcmp(mode, "write-later") == 0 && argc == 3) {
    Sleep(2000);
    FILE* file = fopen(argv[2], "w");
    return file && fputs("written\n", file) >= 0 && fclose(file) == 0 ? 0 : 2;
  }
  fputs("usage: wine_run_probe exit CODE | echo [ARGS...] | sleep | leave FILE | write-later FILE\n",
        stderr);
  return 2;
}
