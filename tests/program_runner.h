// Runs the built programs as a user would: in a directory of their own,
// with keys on standard input, the clock fixed by faketime, and everything
// they print captured.
#ifndef JQT_TESTS_PROGRAM_RUNNER_H_
#define JQT_TESTS_PROGRAM_RUNNER_H_

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tests/other_user.h"

namespace jqt {

/// The built programs and the source tree's scripts (set by the build).
std::string JqtPath();
std::string JqtCompPath();
std::string JqtEditPath();
std::string JqtFindPath();
std::string JqtAddPath();
std::string SourceDir();
/// faketime's library, for a test that preloads it itself.
std::string LibFaketimePath();

/// Removes the shared-memory entries faketime's library made for process
/// @a pid, which it leaves behind when the process ends: they would pile up
/// run after run, and one owned by root refuses an ordinary user's process
/// that later gets the same number. Call it once the process is reaped.
void RemoveFaketimeEntries(int pid);

/// The time every inserter run is given unless a test says otherwise.
constexpr const char* kFixedTime = "2026-12-22 10:20:30.57";

struct ProgramResult {
  std::string output;  // standard output
  std::string errors;  // standard error
  int exitCode = -1;   // -1: ended by a signal
};

struct ProgramRun {
  std::string program;
  std::vector<std::string> arguments;
  std::string directory = ".";
  /// Standard input, written while the output is read.
  std::string input;
  /// With fakeTime set, the run (and every program it starts) sees that
  /// time, from faketime's library.
  std::string fakeTime = kFixedTime;
  /// NAME=value settings added to the environment.
  std::vector<std::string> environment;
  /// Standard error goes where standard output goes ("2>&1").
  bool errorsToOutput = false;
  /// Standard output is closed after this many bytes have been read.
  size_t outputLimit = std::numeric_limits<size_t>::max();
  /// The run is made as this user (the test must run as root), with HOME
  /// set to the user's own directory, before it enters @a directory.
  std::optional<TestUser> user;
};

ProgramResult RunProgram(const ProgramRun& run);

/// Runs @a program with @a arguments in @a directory, with @a input on
/// standard input.
ProgramResult RunProgram(const std::string& program,
                         const std::vector<std::string>& arguments,
                         const std::string& directory,
                         const std::string& input = "",
                         const std::string& fakeTime = kFixedTime);

/// Makes the library "lib/" in the current directory, as most end-to-end
/// tests want one: its JQT.SRC holds @a tags, each line a tag ended by a
/// "*" line, with CR LF line ends, compiled by JQTComp. Whether it all
/// went well.
bool MakeCompiledLibrary(const std::vector<std::string>& tags);

/// The system calls a program makes, in order, from strace's log of it
/// (strace -f -o LOG): for a test that kills it at each one in turn.
std::vector<std::string> SystemCallsIn(const std::string& log);

/// strace's arguments that kill the traced program with SIGKILL as it
/// enters the @a occurrence-th (from 1) call named @a call, tracing
/// nothing else; the program and its arguments follow them.
std::vector<std::string> KillAtCallArguments(const std::string& call,
                                             int occurrence);

}  // namespace jqt

#endif  // JQT_TESTS_PROGRAM_RUNNER_H_
