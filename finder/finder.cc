#include "finder/finder.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "common/library_files.h"
#include "common/pattern_literal.h"
#include "common/sites.h"
#include "common/tag_walk.h"
#include "common/text_file.h"

namespace jqt {

namespace {

// Output is handed to the console in pieces this large: one write each.
constexpr size_t kOutputPiece = 64 * 1024;

// A break is looked for after this many tags, also when nothing is
// printed.
constexpr int64_t kTagsBetweenBreakChecks = 4096;

// Whether @a text holds @a literal.
bool Holds(const std::string& text, const std::string& literal) {
  return memmem(text.data(), text.size(), literal.data(), literal.size()) !=
         nullptr;
}

// Whether a tag's text matches: first the plain search for the literal,
// then, unless the literal is the whole pattern, the pattern itself.
struct TagMatcher {
  const TextPattern* pattern = nullptr;
  bool ignoreCase = false;
  PatternLiteral literal;  // folded when the case is ignored
  std::string folded;      // the text folded, reused from tag to tag

  bool Matches(const std::string& text) {
    if (!literal.text.empty()) {
      const std::string* searched = &text;
      if (ignoreCase) {
        FoldCaseInto(text, &folded);
        searched = &folded;
      }
      if (!Holds(*searched, literal.text)) return false;
      if (literal.wholePattern) return true;
    }
    return pattern->Matches(text);
  }
};

TagMatcher MakeTagMatcher(const FindSettings& settings,
                          const TextPattern& pattern) {
  TagMatcher matcher;
  matcher.pattern = &pattern;
  matcher.ignoreCase = settings.ignoreCase;
  matcher.literal = FindPatternLiteral(settings.pattern);
  if (settings.ignoreCase) {
    std::string folded;
    FoldCaseInto(matcher.literal.text, &folded);
    matcher.literal.text = folded;
  }
  return matcher;
}

}  // namespace

void AppendFoundTag(int64_t number, std::string_view text, std::string* out) {
  *out += "tag ";
  *out += std::to_string(number);
  *out += '\n';
  *out += text;
  *out += "\n%\n";
}

int FindTags(Runtime& runtime, const FindSettings& settings,
             const TextPattern& pattern) {
  std::string sourceName = TagSourceName(settings.libraryPath, settings.mode);
  FileId file = kNoFile;
  int code = runtime.platform->OpenForReading(sourceName, &file);
  if (code != kDosOk) {
    runtime.platform->WriteDiagnostic(runtime.platform->DescribeFailure(code));
    return kFindTrouble;
  }
  TextReader source;
  StartTextReader(source, runtime, file, sites::kFindSource);
  // As the compiler and the inserter read it, so that the numbers agree.
  source.dropByteOrderMark = true;
  TagMatcher matcher = MakeTagMatcher(settings, pattern);
  int64_t found = 0;
  int64_t seen = 0;
  std::string out;
  ForEachTag(source, [&](int64_t number, const std::string& text) {
    // Print ends the run at a pending break.
    if (++seen % kTagsBetweenBreakChecks == 0) Print(runtime, "");
    if (!matcher.Matches(text)) return;
    ++found;
    if (settings.countOnly) return;
    AppendFoundTag(number, text, &out);
    if (out.size() >= kOutputPiece) {
      Print(runtime, out);
      out.clear();
    }
  });
  CloseTextReader(source);
  if (settings.countOnly) {
    PrintLine(runtime, std::to_string(found));
  } else {
    Print(runtime, out);
  }
  return found > 0 ? kFoundSome : kFoundNone;
}

void RunFinder(Runtime& runtime, const FindSettings& settings) {
  Platform& platform = *runtime.platform;
  if (!settings.error.empty()) {
    platform.WriteDiagnostic(settings.error);
    platform.WriteDiagnostic(
        "usage: jqt-find [-i] [-c] [-H] [-P library-dir] [--] pattern");
    EndProgram(runtime, kFindTrouble);
  }
  TextPattern pattern;
  std::string error;
  if (!pattern.Compile(settings.pattern, settings.ignoreCase, &error)) {
    platform.WriteDiagnostic(settings.pattern + ": " + error);
    EndProgram(runtime, kFindTrouble);
  }
  EndProgram(runtime, FindTags(runtime, settings, pattern));
}

}  // namespace jqt
