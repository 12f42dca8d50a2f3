// What the installation check program takes from its surroundings, per
// platform: the regional settings as the importer takes them, the report
// reaching the person's console as UTF-8, and, when asked, the window kept
// open until a key is pressed (the Windows Start-menu entry opens a console
// that would otherwise close with the program). console_posix.cpp and
// console_windows.cpp hold them; the build compiles the one for its platform.
#ifndef IMPORTER_CHECK_CONSOLE_H_
#define IMPORTER_CHECK_CONSOLE_H_

namespace check {

// Takes the regional settings as the importer's application object does, so
// that the feed's amounts are read with the same decimal separator: on POSIX
// the locale the environment names (LC_ALL, LC_NUMERIC, LANG); on Windows
// nothing, since the separator is read from the user's own settings at each
// conversion. Never fails.
void AdoptRegionalSettings();

// Makes standard output and error carry the report's UTF-8 bytes unchanged,
// and a console window show them as UTF-8 (Windows' consoles use another
// code page by default). Call before the first write; never fails.
void PrepareConsole();

// Waits until a key is pressed in the console, or, when standard input is
// not a console, until a line or the end of it arrives. Never fails.
void WaitForKey();

}  // namespace check

#endif  // IMPORTER_CHECK_CONSOLE_H_
