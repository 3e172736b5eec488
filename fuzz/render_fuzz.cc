// Rendering a tag: which source lines belong to it, the lead in front of
// each, and the macros, against a reading of the rules; to the console
// and to the scratch tag file alike.
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/memory_platform.h"
#include "inserter/render.h"
#include "inserter/run.h"

namespace jqt::fuzz {
namespace {

void ReplaceFirstCut(std::string& line, std::string_view find,
                     const std::string& value) {
  size_t at = line.find(find);
  if (at == std::string::npos) return;
  line = ReferenceCut(
      line.substr(0, at) + value + line.substr(at + find.size()), 255);
}

// The rendered lines, each with its lead, without line ends.
std::vector<std::string> ReferenceRender(const std::string& source,
                                         int32_t startLine, TagMode mode,
                                         const MacroValues* macros) {
  // A byte-order mark at the start is no part of any tag.
  std::vector<std::string> lines = ReferenceLines(WithoutByteOrderMark(source));
  size_t k = startLine > 0 ? static_cast<size_t>(startLine) : 0;
  std::vector<std::string> tag = {LineOr(lines, k, 255)};
  // A later line belongs to the tag unless it is a separator line or the
  // last line of the file.
  for (++k; k + 1 < lines.size(); ++k) {
    if (!lines[k].empty() && lines[k][0] == '*') break;
    tag.push_back(ReferenceCut(lines[k], 255));
  }
  for (size_t i = 0; i < tag.size(); ++i) {
    if (macros != nullptr) {
      for (size_t m = 0; m < kMacroNames.size(); ++m) {
        ReplaceFirstCut(tag[i], kMacroNames[m], macros->values[m]);
      }
    }
    std::string lead = i > 0 ? "    " : mode == TagMode::kTagline ? "JQT " : "";
    tag[i] = lead + tag[i];
  }
  return tag;
}

}  // namespace
}  // namespace jqt::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace jqt;
  using namespace jqt::fuzz;
  std::vector<std::string> fields = SplitFields(data, size, 6);
  Control control{fields[0]};
  uint8_t choice = control.Next();
  TagMode mode = choice & 1 ? TagMode::kHeader : TagMode::kTagline;
  bool extended = (choice & 2) != 0;
  int32_t startLine = static_cast<int32_t>(control.Next() % 16);
  MessageInfo info;
  for (size_t i = 0; i < 4; ++i) info.lines[i] = fields[1 + i].substr(0, 145);
  MacroValues macros = DeriveMacroValues(info);
  if (macros.values[4] != info.lines[3] || macros.values[5] != info.lines[1]) {
    Disagree("whole-line macros");
  }
  for (size_t m = 0; m < 4; ++m) {
    if (macros.values[m].find(' ') != std::string::npos) {
      Disagree("a word holds a blank");
    }
  }
  std::vector<std::string> expected =
      ReferenceRender(fields[5], startLine, mode, extended ? &macros : nullptr);
  std::string console, file;
  for (const std::string& line : expected) {
    console += line + "\n";
    file += line + "\r\n";
  }
  MemoryPlatform platform;
  platform.readLimit = 1 + control.Next() * 8;
  platform.PutFile(std::string(PrefixOf(mode)) + ".SRC", fields[5]);
  Run run;
  UseWholePlatform(run.runtime, platform);
  run.settings.mode = mode;
  run.settings.extended = extended;
  TextWriter writer;
  RenderedTag rendered =
      RenderTag(run, CurrentTag{0, startLine}, info, TagPlace(), writer);
  if (platform.console != console) Disagree("console");
  const MemoryFile* scratch = platform.FindFile(kScratchTagFile);
  if (scratch == nullptr || !scratch->bytes.empty()) {
    Disagree("scratch tag file before the tag is accepted");
  }
  WriteScratchTag(writer, rendered);
  scratch = platform.FindFile(kScratchTagFile);
  if (scratch == nullptr || scratch->bytes != file) {
    Disagree("scratch tag file");
  }
  return 0;
}
