#include "inserter/choose.h"

#include "inserter/dupe_list.h"
#include "inserter/file_checks.h"
#include "inserter/filter.h"
#include "inserter/message_scan.h"
#include "inserter/render.h"
#include "inserter/run.h"

namespace jqt {

namespace {

enum class Answer { kAbort, kCycle, kAccept };

Answer AnswerFor(int key) {
  if (key == kKeyEscape) return Answer::kAbort;
  if (key == kKeyEnter) return Answer::kCycle;
  return Answer::kAccept;  // a two-part key's leading 0 included
}

// One pass: pick a tag, show it, and learn what the user wants.
Answer ShowTag(Run& run, const MessageInfo& info) {
  PrintLine(run.runtime, "Loading Tag.");
  PickTag(run, run.tagCount);
  PrintLine(run.runtime, "Tag Loaded.");
  run.runtime.platform->MarkRedrawStart();
  run.runtime.showingTag = true;
  RenderTag(run, info, RenderTarget::kConsole);
  Answer answer = Answer::kAccept;
  if (!run.settings.quiet) {
    PrintLine(run.runtime, kPrompt);
    answer = AnswerFor(ReadKey(run.runtime));
  }
  run.runtime.showingTag = false;
  PrintLine(run.runtime);
  return answer;
}

}  // namespace

int32_t ChooseTag(Run& run) {
  MessageInfo info;
  int32_t scanResult = kNoMerge;
  if (!run.settings.outputOnly) {
    scanResult = ScanMessage(run, info);
    if (scanResult == kNoMerge) {
      NoteMessageLeft(run.runtime, run.settings.messageFile, "already tagged");
      return kNoMerge;
    }
    // Before the user is asked for a tag that could not go in.
    CheckMessageReplaceable(run);
  }
  Answer answer;
  do {
    answer = ShowTag(run, info);
  } while (answer == Answer::kCycle);
  if (answer == Answer::kAbort) {
    if (!run.settings.outputOnly) {
      NoteMessageLeft(run.runtime, run.settings.messageFile, "aborted");
    }
    return kNoMerge;
  }
  PrintLine(run.runtime, "Tag Selected.");
  RenderTag(run, info, RenderTarget::kScratchFile);
  PrintLine(run.runtime, "Tag Written.");
  if (run.settings.outputOnly && run.settings.filter) {
    SendFilteredTag(run);
  }
  return scanResult;
}

}  // namespace jqt
