#include "common/runtime.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace jqt {

namespace {

// Runs the rescues once, latest first. They are taken out of the run first,
// so that a failure inside a rescue cannot start them again.
void RunRescues(Runtime& runtime) {
  std::vector<std::function<void()>> rescues = std::move(runtime.rescues);
  runtime.rescues.clear();
  for (auto it = rescues.rbegin(); it != rescues.rend(); ++it) (*it)();
}

[[noreturn]] void EndWithBreak(Runtime& runtime) {
  RunRescues(runtime);
  runtime.platform->WriteBreakMark();
  runtime.platform->Exit(255);
  std::abort();  // Exit does not return; a call through the interface
                 // cannot tell the compiler so
}

void CheckBreak(Runtime& runtime) {
  if (runtime.platform->BreakRequested()) EndWithBreak(runtime);
}

}  // namespace

void Print(Runtime& runtime, std::string_view text) {
  CheckBreak(runtime);
  runtime.platform->WriteConsole(text);
}

void PrintLine(Runtime& runtime, std::string_view text) {
  CheckBreak(runtime);
  if (!text.empty()) runtime.platform->WriteConsole(text);
  runtime.platform->WriteConsole("\n");
}

int ReadKey(Runtime& runtime) {
  CheckBreak(runtime);
  int key = runtime.platform->ReadKey();
  CheckBreak(runtime);
  return key;
}

void EndProgram(Runtime& runtime, int code) {
  runtime.platform->Exit(code);
  std::abort();
}

std::string FormatRuntimeError(int code, Site site) {
  char text[64];
  std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.", code,
                site.segment, site.offset);
  return text;
}

void FailIo(Runtime& runtime, int code, Site site) {
  RunRescues(runtime);
  runtime.platform->WriteConsole(FormatRuntimeError(code, site) + "\n");
  runtime.platform->Exit(code);
  std::abort();
}

void PushRescue(Runtime& runtime, std::function<void()> rescue) {
  runtime.rescues.push_back(std::move(rescue));
}

void PopRescue(Runtime& runtime) { runtime.rescues.pop_back(); }

}  // namespace jqt
