#include "inserter/message_scan.h"

#include "common/dos_strings.h"
#include "common/library_files.h"
#include "common/sites.h"
#include "common/text_file.h"
#include "inserter/file_checks.h"
#include "inserter/run.h"

namespace jqt {

size_t FindTaglineMark(std::string_view line) {
  size_t position = line.find("JQT");
  return position <= 3 ? position : std::string_view::npos;
}

bool IsTaggedLine(std::string_view line) {
  return FindTaglineMark(line) != std::string_view::npos;
}

MessageScan ScanMessage(Run& run) {
  const RunSettings& settings = run.settings;
  std::string_view marker = MarkerOf(settings.mode);
  FileId file = kNoFile;
  if (!OpenExistingFile(run.runtime, settings.messageFile, sites::kScanMessage,
                        &file)) {
    FatalError(run.runtime,
               JoinText({"File ", settings.messageFile, " does not exist!"}));
  }
  TextReader message;
  StartTextReader(message, run.runtime, file, sites::kScanMessage);
  // A byte-order mark is no part of the first line's text: it neither
  // hides a marker nor tagline nor goes into a macro.
  message.dropByteOrderMark = true;
  bool tagged = false;
  bool found = false;
  uint32_t counter = 0;  // counted modulo 2^32, like the 32-bit result
  std::string line;
  for (;;) {
    ReadTextLine(message, kLineCapacity, &line);
    ++counter;
    if (line.find(marker) != std::string::npos) {
      found = true;
      break;
    }
    if (AtEndOfText(message)) break;
    // The line where the search stops is never tested.
    if (settings.mode == TagMode::kTagline && IsTaggedLine(line)) tagged = true;
  }
  if (!found) PrintLine(run.runtime, JoinText({marker, " not found!"}));
  MessageScan scan;
  scan.stopLine = static_cast<int32_t>(counter);
  scan.outcome = tagged  ? ScanOutcome::kTagged
                 : found ? ScanOutcome::kMarkerFound
                         : ScanOutcome::kNoMarker;
  if (scan.outcome == ScanOutcome::kMarkerFound) {
    MessageInfo& info = scan.info;
    info.lines[0] = line.substr(0, CutLength(line, kInfoLineCapacity));
    for (size_t i = 1; i < info.lines.size(); ++i) {
      ReadTextLine(message, kInfoLineCapacity, &info.lines[i]);
    }
  }
  CloseTextReader(message);
  return scan;
}

}  // namespace jqt
