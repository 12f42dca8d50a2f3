// The console on Windows: the console's output code page set to UTF-8, and a
// key read from the console itself, without waiting for Enter.
#include "check/console.h"

#include <conio.h>
#include <io.h>

#include <cstdio>

#define WIN32_LEAN_AND_MEAN  // the console calls alone
#include <windows.h>

#include "shell/standard_streams.h"

namespace check {

void AdoptRegionalSettings() {}

void PrepareConsole() {
  shell::UseStandardStreamsAsBytes();
  // Fails, and changes nothing, when the program has no console (its output
  // goes to a pipe or a file, which take the bytes as they are).
  SetConsoleOutputCP(CP_UTF8);
}

void WaitForKey() {
  if (_isatty(_fileno(stdin))) {
    _getch();
    return;
  }
  for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
  }
}

}  // namespace check
