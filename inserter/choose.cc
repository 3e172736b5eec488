#include "inserter/choose.h"

#include <utility>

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

struct ShownTag {
  RenderedTag rendered;
  Answer answer = Answer::kCycle;
};

// One pass: pick a tag, show it (reading on from @a last where it is the
// same tag), and learn what the user wants.
ShownTag ShowTag(Run& run, const MessageInfo& info, const TagPlace& last,
                 TextWriter& scratch) {
  PrintLine(run.runtime, "Loading Tag.");
  CurrentTag tag = PickTag(run, run.tagCount);
  PrintLine(run.runtime, "Tag Loaded.");
  run.runtime.terminal->MarkRedrawStart();
  run.runtime.showingTag = true;
  ShownTag shown;
  shown.rendered = RenderTag(run, tag, info, last, scratch);
  shown.answer = Answer::kAccept;
  if (!run.settings.quiet) {
    PrintLine(run.runtime, kPrompt);
    shown.answer = AnswerFor(ReadKey(run.runtime));
  }
  run.runtime.showingTag = false;
  PrintLine(run.runtime);
  return shown;
}

}  // namespace

std::optional<RenderedTag> ChooseTag(Run& run) {
  MessageScan scan;
  if (!run.settings.outputOnly) {
    scan = ScanMessage(run);
    if (scan.outcome == ScanOutcome::kTagged) {
      NoteMessageLeft(run.runtime, run.settings.messageFile, "already tagged");
      return std::nullopt;
    }
    // Before the user is asked for a tag that could not go in.
    CheckMessageReplaceable(run);
  }
  TextWriter scratch;
  ShownTag shown;
  do {
    shown = ShowTag(run, scan.info, shown.rendered.place, scratch);
  } while (shown.answer == Answer::kCycle);
  if (shown.answer == Answer::kAbort) {
    CloseTextWriter(scratch);  // left empty, as the choice made it
    if (!run.settings.outputOnly) {
      NoteMessageLeft(run.runtime, run.settings.messageFile, "aborted");
    }
    return std::nullopt;
  }
  PrintLine(run.runtime, "Tag Selected.");
  // The tag as it was shown, read once.
  RenderedTag accepted = std::move(shown.rendered);
  WriteScratchTag(scratch, accepted);
  PrintLine(run.runtime, "Tag Written.");
  if (!run.settings.outputOnly) return accepted;
  // The scratch tag file itself is what an O run gives, as it stands by
  // its name: the run is done with the file it wrote.
  CheckIo(run.runtime, run.runtime.fileSystem->CloseFile(accepted.scratchFile),
          SiteOf(scratch.site, FileOp::kClose));
  if (run.settings.filter) SendFilteredTag(run);
  return std::nullopt;
}

}  // namespace jqt
