/* Runs a Windows program under Wine and records how it ended, for wine-run.
 *
 *   exit-status.exe PROGRAM [ARGS...]     with WINE_RUN_STATUS_FILE set
 *
 * Once the last thread of a Windows program has ended, the Wine server gives
 * its Unix process about half a second to finish its C library exit, then
 * kills it with SIGKILL. On a busy machine that exit can take longer, and a
 * program that returned 0 looks killed to whoever waits for the Unix process.
 * This launcher starts the program, waits for it, writes its exit code (in
 * decimal, a line) to the file WINE_RUN_STATUS_FILE names, and exits with the
 * same code: wine-run takes the code from the file, which holds it whatever
 * becomes of the launcher's own Unix process afterwards. The file is written
 * only when the program was started and has ended.
 *
 * The program and what it starts run in a job that is killed when the
 * launcher dies before the program has ended, so that stopping wine-run stops
 * them all. Once the program has ended, what it left running goes on (an
 * uninstaller hands its work to a copy of itself).
 *
 * Wine's CreateProcess fails with ERROR_INTERNAL_ERROR when the new process's
 * Unix side ends before Wine has finished starting it (the server then knows
 * no exit code for it): a passing failure, seen once on a loaded machine. The
 * start is tried again, up to five times in all.
 *
 * When the launcher itself fails, it writes "failed" to the file, so that
 * wine-run never takes what becomes of the launcher for the program's status,
 * and ends with 126, the reason on standard error. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

static const wchar_t kStatusVariable[] = L"WINE_RUN_STATUS_FILE";
static wchar_t status_path[MAX_PATH];

/* Writes `line` to the status file, replacing it. Returns FALSE on failure. */
static BOOL WriteStatus(const char* line) {
  HANDLE file = CreateFileW(status_path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return FALSE;
  DWORD size = (DWORD)strlen(line), written;
  BOOL ok = WriteFile(file, line, size, &written, NULL) && written == size;
  return CloseHandle(file) && ok;
}

/* Reports what failed, with Windows' error code, marks the status file (when
 * its name is known) and returns 126. */
static int Fail(const char* what) {
  DWORD error = GetLastError();
  fprintf(stderr, "exit-status: %s failed (Windows error %lu)\n", what, (unsigned long)error);
  if (*status_path) WriteStatus("failed\n");
  return 126;
}

/* Starts `command` suspended, trying again after a passing failure (see
 * above). Returns FALSE with Windows' error code set when it did not start. */
static BOOL StartSuspended(wchar_t* command, STARTUPINFOW* startup, PROCESS_INFORMATION* process) {
  for (int attempt = 1;; ++attempt) {
    if (CreateProcessW(NULL, command, NULL, NULL, TRUE, CREATE_SUSPENDED, NULL, NULL, startup,
                       process))
      return TRUE;
    if (GetLastError() != ERROR_INTERNAL_ERROR || attempt == 5) return FALSE;
    Sleep(200 * attempt);
  }
}

/* Returns the command line after its first argument (this program's name),
 * split by the rules Windows uses for a program name: up to the closing quote
 * when it starts with one, else up to the first blank. */
static const wchar_t* AfterProgramName(const wchar_t* line) {
  if (*line == L'"') {
    for (++line; *line && *line != L'"'; ++line) {
    }
    if (*line) ++line;
  } else {
    while (*line && *line != L' ' && *line != L'\t') ++line;
  }
  while (*line == L' ' || *line == L'\t') ++line;
  return line;
}

/* Sets the job's limits: kill on close or nothing. Returns FALSE on failure. */
static BOOL KillOnClose(HANDLE job, BOOL kill) {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
  ZeroMemory(&limits, sizeof limits);
  if (kill) limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  return SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits);
}

int main(void) {
  DWORD length = GetEnvironmentVariableW(kStatusVariable, status_path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    status_path[0] = L'\0';
    return Fail("reading WINE_RUN_STATUS_FILE");
  }
  /* The program does not see the variable. */
  SetEnvironmentVariableW(kStatusVariable, NULL);

  /* CreateProcessW may write into the command line it is given. */
  wchar_t* command = _wcsdup(AfterProgramName(GetCommandLineW()));
  if (command == NULL) return Fail("copying the command line");
  if (*command == L'\0') {
    fputs("usage: exit-status.exe PROGRAM [ARGS...]\n", stderr);
    return 126;
  }

  HANDLE job = CreateJobObjectW(NULL, NULL);
  if (job == NULL || !KillOnClose(job, TRUE)) return Fail("making the job");

  STARTUPINFOW startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process;
  if (!StartSuspended(command, &startup, &process)) return Fail("starting the program");
  if (!AssignProcessToJobObject(job, process.hProcess)) {
    int status = Fail("putting the program in the job");
    TerminateProcess(process.hProcess, 126);
    return status;
  }
  if (ResumeThread(process.hThread) == (DWORD)-1) {
    int status = Fail("resuming the program");
    TerminateProcess(process.hProcess, 126);
    return status;
  }

  DWORD code;
  if (WaitForSingleObject(process.hProcess, INFINITE) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(process.hProcess, &code))
    return Fail("waiting for the program");
  if (!KillOnClose(job, FALSE)) return Fail("releasing the job");

  char line[16];
  snprintf(line, sizeof line, "%lu\n", (unsigned long)code);
  if (!WriteStatus(line)) return Fail("writing WINE_RUN_STATUS_FILE");
  return (int)code;
}
