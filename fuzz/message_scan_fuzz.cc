// The message scan against a line-by-line reading of its rule: the first
// line holding the marker in its first 255 bytes, the tagged test of
// the lines above it, and the tag-info lines below it.
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/memory_platform.h"
#include "inserter/message_scan.h"
#include "inserter/run.h"

namespace jqt::fuzz {
namespace {

struct Expected {
  ScanOutcome outcome = ScanOutcome::kNoMarker;
  int32_t stopLine = 0;
  std::string console;
  MessageInfo info;
};

Expected ReferenceScan(const std::string& bytes, TagMode mode) {
  // A byte-order mark at the start is no part of the first line.
  std::vector<std::string> lines = ReferenceLines(WithoutByteOrderMark(bytes));
  std::string marker = mode == TagMode::kHeader ? "#JQH" : "#JQT";
  Expected expected;
  bool tagged = false;
  bool found = false;
  size_t k = 0;
  std::string line;
  for (;; ++k) {
    line = LineOr(lines, k, 255);
    if (line.find(marker) != std::string::npos) {
      found = true;
      break;
    }
    if (k + 1 >= lines.size()) break;
    size_t jqt = line.find("JQT");
    if (mode == TagMode::kTagline && jqt != std::string::npos && jqt < 4) {
      tagged = true;
    }
  }
  if (!found) expected.console = marker + " not found!\n";
  if (found && !tagged) {
    expected.info.lines[0] = ReferenceCut(line, 145);
    for (size_t i = 1; i < 4; ++i) {
      expected.info.lines[i] = LineOr(lines, k + i, 145);
    }
  }
  expected.outcome = tagged  ? ScanOutcome::kTagged
                     : found ? ScanOutcome::kMarkerFound
                             : ScanOutcome::kNoMarker;
  expected.stopLine = static_cast<int32_t>(k + 1);
  return expected;
}

}  // namespace
}  // namespace jqt::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace jqt;
  using namespace jqt::fuzz;
  std::vector<std::string> fields = SplitFields(data, size, 2);
  Control control{fields[0]};
  uint8_t choice = control.Next();
  TagMode mode = choice & 1 ? TagMode::kHeader : TagMode::kTagline;
  MemoryPlatform platform;
  platform.readLimit = 1 + control.Next() * 4;
  platform.PutFile("MSG.TXT", fields[1]);
  Run run;
  UseWholePlatform(run.runtime, platform);
  run.settings.mode = mode;
  run.settings.messageFile = "MSG.TXT";
  MessageScan scan = ScanMessage(run);
  Expected expected = ReferenceScan(fields[1], mode);
  if (scan.outcome != expected.outcome) Disagree("scan outcome");
  if (scan.stopLine != expected.stopLine) Disagree("stop line");
  if (scan.info.lines != expected.info.lines) Disagree("info lines");
  if (platform.console != expected.console) Disagree("console");
  return 0;
}
