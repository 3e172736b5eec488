// The platform's process: its arguments and environment, the clock, filter
// mode's standard input and output, diagnostics, and its end. The full
// contract of each call stands beside the real one
// (platform/posix_platform.h).
#ifndef JQT_PLATFORM_PROCESS_H_
#define JQT_PLATFORM_PROCESS_H_

#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform_types.h"

namespace jqt {

class Process {
 public:
  virtual ~Process() = default;

  /// The program's arguments, without the program name.
  virtual std::vector<std::string> GetArguments() = 0;
  /// The value of the environment variable @a name; empty when unset.
  virtual std::string GetEnvironmentValue(std::string_view name) = 0;
  /// The time of day.
  virtual TimeOfDay GetTimeOfDay() = 0;
  /// Waits about @a milliseconds, for a file system's clock to move on.
  virtual void Pause(int milliseconds) = 0;
  /// The processors the run may use at once, at least 1.
  virtual size_t CountProcessors() = 0;
  /// Reads all of standard input; kDosBreak when a break cuts it short.
  virtual IoResult ReadStandardInput(std::string* text) = 0;

  // Filter runs: the message comes on standard input, the result goes to
  // standard output, the console is on standard error.
  /// Makes a private work directory current, spooling standard input.
  virtual IoResult StartFilter(bool spoolInput) = 0;
  /// Writes the file @a name whole to standard output.
  virtual IoResult SendToOutput(std::string_view name, bool lfLineEnds) = 0;
  /// Opens the message of a filter run for reading, as it came.
  virtual IoResult OpenFilterInput(FileId* file) = 0;
  /// Opens the stand-in for standard output, for the new message.
  virtual IoResult OpenFilterOutput(FileId* file) = 0;
  /// Sends standard input on as it came, if no new message went out.
  virtual IoResult SendInputToOutput() = 0;

  /// Writes "program: " and @a text as a line to standard error.
  virtual void WriteDiagnostic(std::string_view text) = 0;
  /// What went wrong: "name: the system's reason", or what the code means.
  virtual std::string DescribeFailure(const IoResult& failure) = 0;
  /// Runs the program @a name in place of this one; returns on failure.
  virtual IoResult RunProgramInstead(
      std::string_view name, const std::vector<std::string>& arguments) = 0;
  /// Flushes the console, restores the terminal and ends the process.
  [[noreturn]] virtual void Exit(int code) = 0;
};

/// A process with no arguments, environment, input or output, whose calls
/// fail with kDosInvalidFunction, so that a platform for a test or a fuzz
/// target overrides only what it models.
class FailingProcess : public Process {
 public:
  std::vector<std::string> GetArguments() override { return {}; }
  std::string GetEnvironmentValue(std::string_view) override { return {}; }
  TimeOfDay GetTimeOfDay() override { return {}; }
  void Pause(int) override {}
  size_t CountProcessors() override { return 1; }
  IoResult ReadStandardInput(std::string*) override { return kNot; }
  IoResult StartFilter(bool) override { return kNot; }
  IoResult SendToOutput(std::string_view, bool) override { return kNot; }
  IoResult OpenFilterInput(FileId*) override { return kNot; }
  IoResult OpenFilterOutput(FileId*) override { return kNot; }
  /// No filter run ever started, so there is nothing to send.
  IoResult SendInputToOutput() override { return kDosOk; }
  void WriteDiagnostic(std::string_view) override {}
  std::string DescribeFailure(const IoResult& failure) override {
    return "failure " + std::to_string(failure.code);
  }
  IoResult RunProgramInstead(std::string_view,
                             const std::vector<std::string>&) override {
    return kNot;
  }
  [[noreturn]] void Exit(int) override { std::abort(); }

 private:
  // What a call that is not modelled gives.
  static constexpr DosCode kNot = kDosInvalidFunction;
};

}  // namespace jqt

#endif  // JQT_PLATFORM_PROCESS_H_
