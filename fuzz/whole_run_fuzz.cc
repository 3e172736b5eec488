// A whole run of the inserter on a library the compiler made, once as it
// goes and once with one file operation failing (or a break) at a point
// the input chooses. Whatever fails, the message is either the old one or
// the new one, and the dupe file records the tag exactly when the message
// holds it; a break leaves both as they were.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/memory_platform.h"
#include "inserter/inserter.h"
#include "inserter/run.h"
#include "inserter/run_settings.h"

namespace jqt::fuzz {
namespace {

constexpr DosCode kFailCodes[] = {
    kDosFileNotFound, kDosPathNotFound,    kDosAccessDenied,   kDosReadError,
    kDosWriteError,   kDosHardwareFailure, kDosInvalidFunction};

struct Setup {
  std::string source;
  std::string message;
  bool header = false;
  std::vector<std::string> arguments;
  std::string library;  // the library directory with its separator, or ""
  std::string messageFile = "JQT.IN";
  std::string keys;
  size_t readLimit = SIZE_MAX;
};

struct Outcome {
  int code = -1;
  std::string message;  // "\x01missing" when there is none
  std::string dupes;
  std::string dupeName;
  std::vector<std::string> files;
  int64_t fileOps = 0;
  int64_t consoleWrites = 0;
  std::string failedOp;
};

std::string BytesOf(const MemoryPlatform& platform, const std::string& name) {
  const MemoryFile* file = platform.FindFile(name);
  return file == nullptr ? "\x01missing" : file->bytes;
}

// Puts the library and the message in place; the dupe file's name, or ""
// when the compiler made none.
std::string Prepare(MemoryPlatform& platform, const Setup& setup) {
  std::string prefix = setup.library + (setup.header ? "JQH" : "JQT");
  if (!setup.library.empty()) platform.MakeDirectory("LIB");
  if (setup.messageFile != "JQT.IN") platform.MakeDirectory("MAIL");
  platform.PutFile(prefix + ".SRC", setup.source);
  platform.PutFile(setup.messageFile, setup.message);
  if (setup.header) platform.arguments.push_back("H");
  if (!setup.library.empty()) platform.arguments.push_back(setup.library);
  Runtime runtime;
  UseWholePlatform(runtime, platform);
  try {
    RunCompiler(runtime);
  } catch (const MemoryExit& exit) {
    if (exit.code != 0) Disagree("the compiler failed");
  }
  std::vector<FoundEntry> matches;
  std::string found;
  if (platform.FindAll(prefix + "DUPES.*", &matches) == kDosOk) {
    found = setup.library + matches.front().name;
  }
  platform.console.clear();
  platform.fileOps = 0;
  platform.consoleWrites = 0;
  platform.arguments = setup.arguments;
  platform.keys = setup.keys;
  platform.readLimit = setup.readLimit;
  return found;
}

Outcome RunOnce(const Setup& setup, int64_t failAt, DosCode failCode,
                int64_t breakAt, Outcome* before) {
  MemoryPlatform platform;
  std::string dupeName = Prepare(platform, setup);
  if (before != nullptr) {
    before->message = BytesOf(platform, setup.messageFile);
    before->dupes = BytesOf(platform, dupeName);
    before->files = platform.ListFiles();
  }
  platform.failAt = failAt;
  platform.failCode = failCode;
  platform.breakAtWrite = breakAt;
  auto run = std::make_unique<Run>();
  UseWholePlatform(run->runtime, platform);
  run->settings = ReadCommandLine(platform);
  Outcome outcome;
  try {
    RunInserter(*run);
  } catch (const MemoryExit& exit) {
    outcome.code = exit.code;
  }
  outcome.message = BytesOf(platform, setup.messageFile);
  outcome.dupes = BytesOf(platform, dupeName);
  outcome.dupeName = dupeName;
  outcome.files = platform.ListFiles();
  outcome.fileOps = platform.fileOps;
  outcome.consoleWrites = platform.consoleWrites;
  outcome.failedOp = platform.failedOp;
  return outcome;
}

}  // namespace
}  // namespace jqt::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace jqt;
  using namespace jqt::fuzz;
  std::vector<std::string> fields = SplitFields(data, size, 4);
  Control control{fields[0]};
  Setup setup;
  uint8_t flags = control.Next();
  setup.header = (flags & 1) != 0;
  if (setup.header) setup.arguments.push_back("H");
  if (flags & 2) setup.arguments.push_back("E");
  if (flags & 4) setup.arguments.push_back("Q");
  if (flags & 8) setup.arguments.push_back("O");
  // The library, and the message, in a directory of their own.
  if (flags & 64) {
    setup.library = "lib\\";
    setup.arguments.push_back("p=LIB");
  }
  if (flags & 128) {
    setup.messageFile = "mail\\msg.txt";
    setup.arguments.push_back("F=MAIL/Msg.Txt");
  }
  setup.readLimit = (flags & 16) ? 1 + control.Next() : SIZE_MAX;
  setup.source = fields[1];
  setup.message = fields[2];
  setup.keys = fields[3].substr(0, 16);

  Outcome before;
  Outcome clean = RunOnce(setup, -1, kDosOk, -1, &before);
  if (clean.code != 0) Disagree("a run without failures ended with a code");

  bool breaking = (flags & 32) != 0;
  int64_t at = control.Next() | (control.Next() << 8);
  DosCode failCode = kFailCodes[control.Next() % std::size(kFailCodes)];
  // The failure falls on one of the clean run's own steps.
  Outcome failed =
      breaking
          ? RunOnce(setup, -1, kDosOk, at % (clean.consoleWrites + 1), nullptr)
          : RunOnce(setup, at % (clean.fileOps + 1), failCode, -1, nullptr);
  bool inserted = failed.message == clean.message;
  if (!inserted && failed.message != before.message) {
    Disagree("the message is neither the old one nor the new one");
  }
  if (failed.dupes != (inserted ? clean.dupes : before.dupes)) {
    Disagree("the dupe file does not match the message");
  }
  if (failed.code == 255 &&
      (failed.message != before.message || failed.dupes != before.dupes)) {
    Disagree("a break changed the message or the dupe file");
  }
  if (failed.code == 0 && (!inserted || failed.dupes != clean.dupes)) {
    Disagree("a run that ended well did not finish");
  }
  std::set<std::string> allowed(before.files.begin(), before.files.end());
  allowed.insert("JQT.!!!");
  if (inserted) allowed.insert("A11111.222");  // its erase may have failed
  for (const std::string& name : failed.files) {
    if (allowed.count(name) == 0) Disagree("a file left behind: " + name);
  }
  return 0;
}
