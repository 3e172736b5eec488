#include "inserter/filter.h"

#include <string>

#include "common/dos_strings.h"
#include "common/library_files.h"
#include "common/sites.h"
#include "common/text_file.h"
#include "inserter/dupe_list.h"
#include "inserter/file_checks.h"
#include "inserter/merge.h"
#include "inserter/render.h"
#include "inserter/run.h"

namespace jqt {

namespace {

// Whether the message holds its marker line, found as CopyToMarker finds
// it: a message without one goes back as it came, byte for byte, so not
// a line of it may go out before that is known.
bool HoldsMarker(Run& run) {
  TextReader message;
  OpenTextReader(message, run.runtime, kFilterMessage, sites::kReadBackup);
  message.dropByteOrderMark = true;
  std::string_view marker = MarkerOf(run.settings.mode);
  std::string line;
  bool found = false;
  for (;;) {
    ReadLineStart(message, kLineCapacity, &line);
    if (line.find(marker) != std::string::npos) {
      found = true;
      break;
    }
    SkipRestOfLine(message);
    if (AtEndOfText(message)) break;
  }
  CloseTextReader(message);
  return found;
}

// Writes the new message to standard output (held back by the platform
// up to a bound, so that a failure before it is whole still lets the
// input go out in its place) and forces it to the disk where that is a
// file.
void SendNewMessage(Run& run, TextReader& scratch) {
  Runtime& runtime = run.runtime;
  FileId input = kNoFile;
  CheckIo(runtime, runtime.process->OpenFilterInput(&input),
          SiteOf(sites::kReadBackup, FileOp::kOpen));
  TextReader message;
  StartTextReader(message, runtime, input, sites::kReadBackup);
  FileId output = kNoFile;
  CheckIo(runtime, runtime.process->OpenFilterOutput(&output),
          SiteOf(sites::kFilterOutput, FileOp::kOpen));
  TextWriter out;
  StartTextWriter(out, runtime, output, sites::kFilterOutput);
  // Read without a byte-order mark, as the scan read it; the mark stays
  // at the message's start.
  message.dropByteOrderMark = true;
  out.lineEnd = DetectLineEnd(message);
  if (DroppedByteOrderMark(message)) WriteTextPiece(out, kByteOrderMark);
  CopyToMarker(run, message, out);
  CopyTagAndRest(run, scratch, message, out);
  SyncTextWriter(out);
  CloseTextWriter(out);
  CloseTextReader(message);
}

}  // namespace

void StartFilterRun(Run& run) {
  FileSystem& fileSystem = *run.runtime.fileSystem;
  Process& process = *run.runtime.process;
  // The library is named from the directory the run was started in.
  run.settings.libraryPath = fileSystem.FullName(run.settings.libraryPath);
  CheckIo(run.runtime, process.StartFilter(!run.settings.outputOnly),
          SiteOf(sites::kFilterInput, FileOp::kRead));
}

void MergeFilteredTag(Run& run, const RenderedTag& accepted) {
  Runtime& runtime = run.runtime;
  TextReader scratch;
  StartTextReader(scratch, runtime, accepted.scratchFile, sites::kMergeScratch);
  PrintLine(runtime, "File Erasure Check...");
  bool markerFound = HoldsMarker(run);
  if (markerFound) {
    SendNewMessage(run, scratch);
    // The message is out before its tag is recorded; saving the list
    // commits the run.
    SaveDupeList(run, accepted.tag.number);
  } else {
    PrintLine(runtime, "Files Opened.");
  }
  // Done (and recorded): whatever comes now, the run ends with 0.
  CommitRun(runtime);
  CloseTextReader(scratch);
  EraseFileOrEnd(runtime, kScratchTagFile, sites::kEraseScratch);
  PrintLine(runtime, "Files closed and Erased.");
  if (!markerFound) {
    // The end of the run gives the input back byte for byte.
    NoteMessageLeft(
        runtime, run.settings.messageFile,
        JoinText({"no ", MarkerOf(run.settings.mode), " marker line"}));
  }
}

void SendFilteredTag(Run& run) {
  CheckIo(run.runtime, run.runtime.process->SendToOutput(kScratchTagFile, true),
          SiteOf(sites::kFilterOutput, FileOp::kWrite));
}

}  // namespace jqt
