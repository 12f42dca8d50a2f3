// The console on POSIX: terminals take UTF-8 bytes as they are; a key is a
// line (the terminal hands input over by lines).
#include "check/console.h"

#include <clocale>
#include <cstdio>

#include "shell/standard_streams.h"

namespace check {

void AdoptRegionalSettings() { std::setlocale(LC_ALL, ""); }

void PrepareConsole() { shell::UseStandardStreamsAsBytes(); }

void WaitForKey() {
  for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
  }
}

}  // namespace check
