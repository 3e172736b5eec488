#include "inserter/render.h"

#include "common/dos_strings.h"
#include "common/library_files.h"
#include "common/sites.h"
#include "common/text_file.h"
#include "inserter/run.h"

namespace jqt {

namespace {

constexpr char kBlank = ' ';
constexpr size_t kMarkerLength = 4;

void Strip(std::string& text) {
  size_t first = text.find_first_not_of(kBlank);
  text.erase(0, first == std::string::npos ? text.size() : first);
}

std::string FirstWord(const std::string& text) {
  return text.substr(0, text.find(kBlank));
}

// Removes the text up to and including its first blank; a text without a
// blank stays as it is.
void DropFirstWord(std::string& text) {
  size_t blank = text.find(kBlank);
  if (blank != std::string::npos) text.erase(0, blank + 1);
}

// The first two words of @a text; the second is empty when it equals the
// first, which is also what a text of one word gives, since dropping the
// only word leaves it unchanged.
void TakeTwoWords(std::string text, std::string* first, std::string* second) {
  *first = FirstWord(text);
  DropFirstWord(text);
  Strip(text);
  *second = FirstWord(text);
  if (*second == *first) second->clear();
}

}  // namespace

MacroValues DeriveMacroValues(const MessageInfo& info) {
  MacroValues macros;
  std::array<std::string, 6>& v = macros.values;
  // The marker line: its first four characters (normally the marker) go.
  std::string markerLine = info.lines[0];
  Strip(markerLine);
  markerLine.erase(0, kMarkerLength);
  Strip(markerLine);
  TakeTwoWords(markerLine, &v[0], &v[1]);
  // Line 3 is not stripped first: a blank in front gives an empty #TF.
  TakeTwoWords(info.lines[2], &v[2], &v[3]);
  v[4] = info.lines[3];
  v[5] = info.lines[1];
  return macros;
}

void ExpandMacros(const MacroValues& values, std::string& line) {
  for (size_t i = 0; i < kMacroNames.size(); ++i) {
    ReplaceFirst(kMacroNames[i], values.values[i], line);
  }
}

void RenderTag(Run& run, MessageInfo info, bool toFile) {
  const RunSettings& settings = run.settings;
  Runtime& runtime = run.runtime;
  TextReader source;
  OpenTextReader(source, runtime,
                 TagSourceName(settings.libraryPath, settings.mode),
                 sites::kRenderSource);
  TextWriter scratch;
  CreateTextWriter(scratch, runtime, kScratchTagFile, NameKind::kWorkFile,
                   sites::kRenderScratch);
  SkipToTag(source, run.currentTag.startLine);
  // In standard mode every macro stands for its own name, so expanding
  // would leave each line as it is: the lines go out as written.
  MacroValues values;
  if (settings.extended) values = DeriveMacroValues(info);
  std::string_view firstPrefix =
      settings.mode == TagMode::kTagline ? "JQT " : "";
  ReadTagLines(source, [&](const std::string& sourceLine, bool first) {
    std::string line = sourceLine;
    if (settings.extended) ExpandMacros(values, line);
    std::string_view lead = first ? firstPrefix : "    ";
    if (toFile) {
      WriteTextPiece(scratch, lead);
      WriteTextLine(scratch, line);
    } else {
      if (!lead.empty()) Print(runtime, lead);
      PrintLine(runtime, line);
    }
  });
  CloseTextReader(source);
  CloseTextWriter(scratch);
}

}  // namespace jqt
