// Starting other programs: the runtime's RUN and the process calls the program runner makes
// (start, wait, exit code, end), and opening a document or address with the desktop's handler.
//
// A command line is split by the Windows rules and handed to posix_spawn; it never passes through
// a shell. The program named first drops a ".EXE" ending and is looked up in this program's own
// folder, then the current folder, then each folder of PATH. Names are Linux names, case counting;
// only in this program's own folder, which holds its companions (named in capitals in its command
// lines, "OVFTP"), may a name differ in case from the file. Failures come back as
// the Windows error codes the program runner logs and describes (2, 3, 5, 8, 11, 26, 27, 31, 32,
// ...), never as an exception.
//
// A started program gets the environment and the signals the user's session gave this program,
// not what this program changed for itself (user_session.h).
//
// A started program is known by a handle (a number above 32, never reused). One watcher thread per
// child waits for that child's own pid, records its exit code and reaps it, so no zombie is left
// and no other part of the program loses a child of its own (no waitpid(-1), no SIGCHLD handler).
// All functions may be called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "paths.h"

namespace ov::rt {

using ProcessHandle = int32_t;

// Windows error codes reported here.
namespace winerr {
constexpr int FileNotFound = 2;
constexpr int PathNotFound = 3;
constexpr int TooManyOpenFiles = 4;
constexpr int AccessDenied = 5;
constexpr int NotEnoughMemory = 8;
constexpr int BadFormat = 11;             // not a program this system can run
constexpr int SharingViolation = 26;      // the program file is being written
constexpr int AssociationIncomplete = 27; // the desktop's handler failed
constexpr int NoAssociation = 31;         // no handler for the document, or an unknown verb
constexpr int LibraryNotFound = 32;       // a shared library of the program is missing
constexpr int InvalidParameter = 87;
constexpr int DiskFull = 112;
constexpr int NameTooLong = 206;
constexpr int StillActive = 259;          // "exit code" of a program that still runs
constexpr int Cancelled = 1223;
constexpr int Timeout = 1460;
}  // namespace winerr

// The Windows error code for an errno value (ENOENT 2, ENOTDIR 3, EACCES/EPERM 5, ENOMEM 8,
// ENOEXEC 11, ETXTBSY 26, ...); 31 for a value without a closer match.
int windowsError(int errnoValue);

// Splits a command line as Windows programs split theirs: blanks and tabs separate arguments;
// a double quote starts or ends a quoted part; inside a quoted part two double quotes give one;
// 2n backslashes before a double quote give n backslashes, 2n+1 give n and a literal quote;
// other backslashes are kept. The first argument (the program) only honours quotes, so a quoted
// "C:\Dir\" keeps its last backslash; inside a quoted part of it two double quotes give one, as a
// Linux folder's name may hold one. Leading blanks are skipped; an empty line gives no arguments.
std::vector<std::string> splitCommandLine(std::string_view line);

// `path` written as the program at the start of a command line, so that splitCommandLine gives
// it back whole: as it stands when it holds no blank, tab or double quote, else in double quotes
// with each double quote in it doubled. Blanks at its ends are kept.
std::string programArgument(std::string_view path);

// `text` written as an argument after the program, so that splitCommandLine gives it back whole:
// in double quotes, each double quote in it doubled and the backslashes before a double quote
// (or before the closing one) doubled.
std::string commandArgument(std::string_view text);

// The full path of the program `name` names ("OVFTP", "tessel.exe", "./tools/x", ".\X.EXE", a path
// with "\" separators), found as the header describes; empty with `error` set (2, 3 or 5) when
// there is none. NameOrigin::Own is for the program's own companions named by it in a folder of
// its choosing (EXEPATH + "OV_IMPEX"): a file whose name differs in case is found there too.
std::string findProgram(std::string_view name, int* error = nullptr, NameOrigin origin = NameOrigin::Given);

// This program's own folder (where its companion programs lie), without a trailing "/".
std::string programFolder();

// Without a session bus (none named, none at its usual place, XDG_RUNTIME_DIR/bus) the toolkit
// starts one of its own through dbus-launch, only to look for an accessibility service that
// cannot be on it: a process and a bus daemon that outlive the program, and a tenth of a second
// of its start. The bus is named where it would be, and the toolkit finds none there. Call it
// before the toolkit starts and before any other thread reads the environment. The programs this
// program starts see the session's own value (none).
void nameAbsentSessionBus();

struct StartOptions {
  std::string folder;  // working folder of the program; empty: the current folder
  int show = 1;        // window show command (0 hidden, 1 normal, 2, 3, 7, 8); the desktop decides
  int priority = 2;    // 1 idle, 2 normal, 3 high (high needs privileges; without them, normal)
  // Variables set for this program only, over the environment the user's session gave.
  std::vector<std::pair<std::string, std::string>> variables;
};

struct Started {
  int error = 0;             // 0, or the Windows error code of the failed start
  ProcessHandle handle = 0;  // open until closeProgram(); 0 when nothing was started
  int pid = 0;
  bool ok() const { return error == 0; }
};

// Starts the program of `commandLine` without waiting. When the line does not begin with a quote
// and its first word names no program, longer runs of words are tried as the program, as Windows
// does for "C:\Program Files\App\app.exe /x" written without quotes.
Started startProgram(std::string_view commandLine, const StartOptions& options = {});

// Opens `file` the way the desktop shell does: a program is started with `parameters` (split by the
// rules above); a document, a folder or an address ("https://...", "mailto:...", "www....") is
// handed to xdg-open, whose early failure is reported (2 missing file, 31 no handler, 27 handler
// failed). `verb` "open" (also blank, "explore", "edit") is the only action there is; another
// verb gives 31. A relative `file` is looked for in `folder` first, then in the current folder.
Started shellOpen(std::string_view file, std::string_view parameters = {}, std::string_view folder = {},
                  std::string_view verb = "open");

// The exit code of a started program: StillActive (259) while it runs, the code it exited with,
// or 128 + the signal number when a signal ended it. False for a handle that is not open.
bool programExitCode(ProcessHandle handle, int& code);

// The signal that ended a started program (SIGKILL, SIGSEGV, ...), 0 when it exited by itself,
// still runs, or the handle is not open.
int programEndSignal(ProcessHandle handle);

enum class WaitResult { Ended, TimedOut, NoSuchHandle };

// Waits for a started program to end, at most `timeoutMs` milliseconds (negative: without limit).
WaitResult waitProgram(ProcessHandle handle, int timeoutMs = -1);

// Ends a started program: asks it to end (SIGTERM) and, when it is still there after `graceMs`,
// kills it. True once it has ended (also when it had ended before).
bool endProgram(ProcessHandle handle, int graceMs = 3000);

// The process id of an open handle, or 0.
int programPid(ProcessHandle handle);

// Forgets a handle. A program that still runs goes on running; it is reaped when it ends.
void closeProgram(ProcessHandle handle);

// Starts `commandLine`, waits for it (at most `timeoutMs`, negative: without limit) and closes its
// handle. `exitCode` is the program's code, StillActive when the wait timed out (the program goes
// on running). Returns the start error, 0 when the program ran.
int runProgram(std::string_view commandLine, int& exitCode, const StartOptions& options = {}, int timeoutMs = -1);

// The runtime's RUN: starts `command` and, with `wait`, waits until it ends. A failed start sets
// ERRORCODE() to the Windows code (ERRORFILE() names the command) and RUNCODE() to -4; a started
// program sets RUNCODE() to its exit code when waited for, else to 0. Per thread, like ERRORCODE().
void RUN(std::string_view command, bool wait = false);
int RUNCODE();

// Called first thing by each of our programs: a write past the file-size limit the user set
// (ulimit -f) fails with EFBIG, which the write's caller reports and undoes as it does a full disk,
// rather than ending the program at once by SIGXFSZ with nothing said and a half-written file left
// behind. Every program it starts gets the signal as the user's session gave it (user_session.h).
void failWritesPastTheFileSizeLimit();

// Grows the heap by `bytes` with its pages mapped at once, and gives the block back to the heap:
// the memory the program asks for next comes from pages already in place. Each page a program
// touches for the first time otherwise stops it for a fault of its own, 10-20 us apiece on a
// virtual machine, where mapping them together costs about 1 us a page. Of use only where a freed
// block at the heap's end stays there (M_TRIM_THRESHOLD above `bytes`) and large blocks come from
// the heap (M_MMAP_MAX 0), as ov_impex sets them. Where the system cannot map pages ahead, the
// pages are left to fault in as they are used.
void readyHeap(size_t bytes);

}  // namespace ov::rt
