#include "common/runtime.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "common/sites.h"
#include "platform/dos_names.h"

namespace jqt {

namespace {

// Runs the rescues once, latest first. They are taken out of the run first,
// so that a failure inside a rescue cannot start them again.
void RunRescues(Runtime& runtime) {
  std::vector<Rescue> rescues = std::move(runtime.rescues);
  runtime.rescues.clear();
  for (auto it = rescues.rbegin(); it != rescues.rend(); ++it) it->undo();
}

Rescue* FindRescue(Runtime& runtime, uint64_t id) {
  for (Rescue& rescue : runtime.rescues) {
    if (rescue.id == id) return &rescue;
  }
  return nullptr;
}

[[noreturn]] void EndWithBreak(Runtime& runtime) {
  RunRescues(runtime);
  runtime.terminal->WriteBreakMark();
  runtime.process->Exit(255);
  std::abort();  // Exit does not return; a call through the interface
                 // cannot tell the compiler so
}

void CheckBreak(Runtime& runtime) {
  if (!runtime.breaksHeld && runtime.terminal->BreakRequested()) {
    EndWithBreak(runtime);
  }
}

bool IsShown(const Runtime& runtime) {
  return !runtime.progressHidden || runtime.showingTag;
}

}  // namespace

void Print(Runtime& runtime, std::string_view text) {
  CheckBreak(runtime);
  if (IsShown(runtime)) runtime.terminal->WriteConsole(text);
}

void PrintLine(Runtime& runtime, std::string_view text) {
  CheckBreak(runtime);
  if (!IsShown(runtime)) return;
  if (!text.empty()) runtime.terminal->WriteConsole(text);
  runtime.terminal->WriteConsole("\n");
}

void PrintTagLine(Runtime& runtime, std::string_view text) {
  CheckBreak(runtime);
  if (!IsShown(runtime)) return;
  if (!text.empty()) runtime.terminal->WriteTagText(text);
  runtime.terminal->WriteConsole("\n");
}

int ReadKey(Runtime& runtime) {
  CheckBreak(runtime);
  int key = runtime.terminal->ReadKey();
  CheckBreak(runtime);
  return key;
}

void EndProgram(Runtime& runtime, int code) {
  // A filter run that made no new message gives its input back now. Where
  // that fails, a run that had gone well fails as any write to standard
  // output does; a run with a code of its own keeps it, and the failure is
  // told.
  IoResult sent = runtime.process->SendInputToOutput();
  if (!sent.ok() && code == 0) {
    FailIo(runtime, sent, SiteOf(sites::kFilterPassInput, FileOp::kWrite));
  }
  if (!sent.ok()) {
    runtime.process->WriteDiagnostic(runtime.process->DescribeFailure(sent));
  }
  runtime.process->Exit(code);
  std::abort();
}

std::string FormatRuntimeError(int code, Site site) {
  char text[64];
  std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.", code,
                site.segment, site.offset);
  return text;
}

namespace {

// @a text with the path the run used in place of the one the user typed
// given back as typed, where it stands at its start as the platform shows
// a name that nothing on disk has.
std::string ShowTypedPath(Runtime& runtime, std::string text) {
  const Runtime::TypedPath& path = runtime.typedPath;
  if (path.used.empty()) return text;
  // The platform shows a name's parts as stored where they are found, so
  // the form used stands unchanged only where nothing on disk has it.
  std::string used = DosNameToPath(path.used);
  std::string typed = DosNameToPath(path.typed);
  if (used != typed && text.starts_with(used)) {
    text.replace(0, used.size(), typed);
  }
  return text;
}

}  // namespace

void FailIo(Runtime& runtime, const IoResult& failure, Site site) {
  if (failure == kDosBreak) EndWithBreak(runtime);
  std::string reason =
      ShowTypedPath(runtime, runtime.process->DescribeFailure(failure));
  if (failure == kDosFileNotFound && !runtime.notFoundHint.empty()) {
    reason += " (" + runtime.notFoundHint + ")";
  }
  FailIoTelling(runtime, failure, site, reason);
}

void FailIoTelling(Runtime& runtime, const IoResult& failure, Site site,
                   std::string_view reason, std::string_view hint) {
  RunRescues(runtime);
  runtime.terminal->WriteConsole(FormatRuntimeError(failure.code, site) + "\n");
  runtime.process->WriteDiagnostic(reason);
  if (!hint.empty()) runtime.process->WriteDiagnostic(hint);
  runtime.process->Exit(failure.code);
  std::abort();
}

RescueScope::RescueScope(Runtime& runtime, std::function<void()> undo)
    : runtime_(runtime), id_(++runtime.lastRescueId) {
  runtime.rescues.push_back(Rescue{id_, std::move(undo)});
}

// A failure takes every action out of the run before it ends it, so the
// action may be gone already when the scope is left.
RescueScope::~RescueScope() { Release(); }

void RescueScope::Change(std::function<void()> undo) {
  if (Rescue* rescue = FindRescue(runtime_, id_))
    rescue->undo = std::move(undo);
}

void RescueScope::Release() {
  std::erase_if(runtime_.rescues,
                [this](const Rescue& rescue) { return rescue.id == id_; });
}

void CommitRun(Runtime& runtime) {
  runtime.rescues.clear();
  runtime.breaksHeld = true;
}

void LockDirectoriesOf(Runtime& runtime,
                       const std::vector<std::string>& names) {
  CheckBreak(runtime);
  IoResult code = runtime.fileSystem->LockDirectoriesOf(names, [&runtime] {
    runtime.terminal->WriteConsole("Waiting for another run to finish...\n");
  });
  if (code == kDosBreak || runtime.terminal->BreakRequested()) {
    EndWithBreak(runtime);
  }
  // A run without its locks could take another run's work files: it ends
  // here, before it has changed anything.
  CheckIo(runtime, code, SiteOf(sites::kLockDirectories, FileOp::kOpen));
}

}  // namespace jqt
