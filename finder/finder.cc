#include "finder/finder.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <vector>

#include "common/library_files.h"
#include "common/pattern_literal.h"
#include "common/separator_scan.h"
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

using OnMatch = std::function<void(int64_t number, const std::string& text)>;

// Every tag read and matched, one after the other, from the source's
// start: for a pattern with no literal to look for first, or whose literal
// many tags hold. The tags up to @a doneUpTo were looked at already.
void MatchEveryTag(Runtime& runtime, TextReader& source, TagMatcher& matcher,
                   const OnMatch& onMatch, int64_t doneUpTo = -1) {
  int64_t seen = 0;
  ForEachTag(source, [&](int64_t number, const std::string& text) {
    // Print ends the run at a pending break.
    if (++seen % kTagsBetweenBreakChecks == 0) Print(runtime, "");
    if (number > doneUpTo && matcher.Matches(text)) onMatch(number, text);
  });
}

// The search by the literal: the source's bytes are scanned as they lie
// in memory, for the separator lines (the compiler's scan, which numbers
// the tags as the index does) and for the literal. Only a tag whose bytes
// hold the literal can match, since each of its lines is a part of them:
// those alone are read as the inserter reads a tag, by a reader that
// follows the scan, and matched. A literal with a line end in it is left
// to MatchEveryTag, since the bytes may end a line with CR LF.

// The source is mapped a window at a time, scanned a piece at a time.
constexpr size_t kWindow = 4 * 1024 * 1024;
constexpr size_t kScanPiece = 16 * 1024;
// A literal this long or longer is looked for tag by tag.
constexpr size_t kLongestLiteral = 1024;
// Where more than one tag in this many is to be looked at, reading every
// tag costs less than the scan does.
constexpr int64_t kDenseFinds = 8;

// A separator line: its line number, counted from 1, and where it begins.
struct Separator {
  int64_t line = 0;
  int64_t offset = 0;
};

// The separator lines a find of the literal may still need, in file
// order: tag m begins after separator m - 1 (counted from 0), and a find
// is looked at in its tag and in the tag before, which may begin with the
// separator line before it.
struct SeparatorLog {
  std::deque<Separator> kept;
  int64_t first = 0;  // the number of kept[0]

  // How many separator lines begin at or before @a offset; right for any
  // offset at or after the last one dropped.
  int64_t CountUpTo(int64_t offset) const {
    auto after = std::upper_bound(
        kept.begin(), kept.end(), offset,
        [](int64_t at, const Separator& s) { return at < s.offset; });
    return first + (after - kept.begin());
  }
  // Drops what no find at or after @a offset needs.
  void DropBefore(int64_t offset) {
    int64_t keepFrom = CountUpTo(offset) - 2;
    while (first < keepFrom && !kept.empty()) {
      kept.pop_front();
      ++first;
    }
  }
};

// The reader that follows the scan, and the tags it has looked at.
struct TagFollower {
  TextReader* reader = nullptr;
  TagMatcher* matcher = nullptr;
  const OnMatch* onMatch = nullptr;
  int64_t lastTag = -1;
  int64_t looked = 0;  // tags read
  std::string text;
};

// Moves the follower to the first line of the tag after @a separator:
// moving in the block it holds when the tag begins there, else reading
// the block that holds it, never the lines between.
void GoToTag(TagFollower& follower, const Separator& separator) {
  TextReader& reader = *follower.reader;
  if (SeekTextLine(reader, separator.offset)) {
    SkipTextLines(reader, 1);
  } else {
    // Not where the scan found a separator line: as a fresh reader.
    RewindTextReader(reader);
    SkipTextLines(reader, separator.line);
  }
}

// Reads tag @a number (after @a separator, unless it is tag 0) and hands
// it on if it matches; each tag once.
void LookAtTag(TagFollower& follower, int64_t number,
               const Separator& separator) {
  if (number <= follower.lastTag) return;
  follower.lastTag = number;
  ++follower.looked;
  // Tag 0 begins the file, where the follower starts.
  if (number > 0) GoToTag(follower, separator);
  ReadTagText(*follower.reader, &follower.text);
  if (follower.matcher->Matches(follower.text)) {
    (*follower.onMatch)(number, follower.text);
  }
}

// The scan in progress.
struct LiteralScan {
  SeparatorScanState state;
  SeparatorLog log;
  std::vector<int64_t> lines =
      std::vector<int64_t>(SeparatorCapacity(kScanPiece));
  std::vector<int64_t> offsets =
      std::vector<int64_t>(SeparatorCapacity(kScanPiece));
  int64_t searchFrom = 0;  // the literal is looked for from here on
  std::string folded;
};

// Looks for the literal in the bytes @a data, which begin at @a start in
// the file, and at the tags of each find.
void FindLiteralIn(const char* data, int64_t start, size_t size,
                   LiteralScan& scan, TagFollower& follower) {
  const std::string& literal = follower.matcher->literal.text;
  if (follower.matcher->ignoreCase) {
    FoldCaseInto(std::string_view(data, size), &scan.folded);
    data = scan.folded.data();
  }
  size_t at =
      static_cast<size_t>(std::max<int64_t>(0, scan.searchFrom - start));
  while (at + literal.size() <= size) {
    const void* hit =
        memmem(data + at, size - at, literal.data(), literal.size());
    if (hit == nullptr) break;
    int64_t found = start + (static_cast<const char*>(hit) - data);
    int64_t tag = scan.log.CountUpTo(found);
    for (int64_t number = std::max<int64_t>(0, tag - 1); number <= tag;
         ++number) {
      Separator separator;
      if (number > 0) separator = scan.log.kept.at(number - 1 - scan.log.first);
      LookAtTag(follower, number, separator);
    }
    // The rest of this tag holds nothing new: on from the next separator.
    int64_t next = tag - scan.log.first;
    if (next >= static_cast<int64_t>(scan.log.kept.size())) {
      scan.searchFrom = start + static_cast<int64_t>(size);
      return;
    }
    scan.searchFrom = scan.log.kept[next].offset;
    at = static_cast<size_t>(std::max<int64_t>(0, scan.searchFrom - start));
  }
  // A find may begin in the last bytes and end in the next piece.
  scan.searchFrom =
      std::max(scan.searchFrom,
               start + static_cast<int64_t>(size) -
                   static_cast<int64_t>(std::min(size, literal.size() - 1)));
}

// Scans one piece of the window: its separator lines, then the literal in
// the bytes before a Ctrl-Z, with the few before the piece that a find
// across its start needs (@a data holds them).
void ScanPiece(const char* data, size_t size, LiteralScan& scan,
               TagFollower& follower) {
  int64_t start = scan.state.offset;
  size_t found = ScanSeparators(data, size, &scan.state, scan.lines.data(),
                                scan.offsets.data());
  for (size_t i = 0; i < found; ++i) {
    scan.log.kept.push_back(Separator{scan.lines[i], scan.offsets[i]});
  }
  int64_t searchStart = std::min(scan.searchFrom, start);
  int64_t end = scan.state.offset;  // before a Ctrl-Z
  const char* from = data - (start - searchStart);
  FindLiteralIn(from, searchStart, static_cast<size_t>(end - searchStart), scan,
                follower);
  scan.log.DropBefore(std::max<int64_t>(0, scan.searchFrom - 1));
}

// How a search by the literal ended.
enum class LiteralSearchEnd {
  kDone,
  kNotMapped,  // the source cannot be mapped: nothing was read
  kDense,      // so many tags hold the literal that each is to be read
};

// The search by the literal over the whole source. It gives up after its
// first window when the literal stands in many tags: the tags up to
// @a lastLooked have then been looked at.
LiteralSearchEnd FindByLiteral(Runtime& runtime, TextReader& source,
                               TagMatcher& matcher, const OnMatch& onMatch,
                               int64_t* lastLooked) {
  FileSystem& fileSystem = *runtime.fileSystem;
  TagFollower follower;
  follower.reader = &source;
  follower.matcher = &matcher;
  follower.onMatch = &onMatch;
  LiteralScan scan;
  // The scan begins where the reader's first line does: past a byte-order
  // mark, as at a line start (as the compiler's scan does).
  if (DroppedByteOrderMark(source)) {
    scan.state.offset = static_cast<int64_t>(kByteOrderMark.size());
    scan.searchFrom = scan.state.offset;
  }
  const size_t carry = matcher.literal.text.size() - 1;
  bool first = true;
  while (!scan.state.ended) {
    // The window begins a little before the bytes not scanned yet, for a
    // find across the window's start.
    int64_t back =
        std::min<int64_t>(static_cast<int64_t>(carry), scan.state.offset);
    const char* data = nullptr;
    size_t mapped = 0;
    IoResult code = fileSystem.MapWindow(source.file, scan.state.offset - back,
                                         kWindow, &data, &mapped);
    if (code != kDosOk && first) return LiteralSearchEnd::kNotMapped;
    CheckIo(runtime, code, SiteOf(source.site, FileOp::kRead));
    size_t begin = static_cast<size_t>(back);
    if (mapped <= begin) {
      CheckIo(runtime, fileSystem.UnmapWindow(data, mapped),
              SiteOf(source.site, FileOp::kRead));
      break;
    }
    for (size_t at = begin; at < mapped && !scan.state.ended;
         at += kScanPiece) {
      Print(runtime, "");  // a pending break ends the run here
      ScanPiece(data + at, std::min(kScanPiece, mapped - at), scan, follower);
    }
    fileSystem.ReleaseWindowPart(data, mapped);
    CheckIo(runtime, fileSystem.UnmapWindow(data, mapped),
            SiteOf(source.site, FileOp::kRead));
    int64_t separators =
        scan.log.first + static_cast<int64_t>(scan.log.kept.size());
    if (first && !scan.state.ended &&
        follower.looked * kDenseFinds > separators) {
      *lastLooked = follower.lastTag;
      return LiteralSearchEnd::kDense;
    }
    first = false;
  }
  // An empty source still holds tag 0, an empty line: it holds no literal.
  return LiteralSearchEnd::kDone;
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
  IoResult code = runtime.fileSystem->OpenForReading(sourceName, &file);
  if (code != kDosOk) {
    runtime.process->WriteDiagnostic(runtime.process->DescribeFailure(code));
    return kFindTrouble;
  }
  TextReader source;
  StartTextReader(source, runtime, file, sites::kFindSource);
  // As the compiler and the inserter read it, so that the numbers agree.
  source.dropByteOrderMark = true;
  TagMatcher matcher = MakeTagMatcher(settings, pattern);
  int64_t found = 0;
  std::string out;
  OnMatch onMatch = [&](int64_t number, const std::string& text) {
    ++found;
    if (settings.countOnly) return;
    AppendFoundTag(number, text, &out);
    if (out.size() >= kOutputPiece) {
      Print(runtime, out);
      out.clear();
    }
  };
  const std::string& literal = matcher.literal.text;
  bool byLiteral = !literal.empty() && literal.size() < kLongestLiteral &&
                   literal.find_first_of("\r\n") == std::string::npos;
  LiteralSearchEnd end = LiteralSearchEnd::kNotMapped;
  int64_t lastLooked = -1;
  if (byLiteral) {
    end = FindByLiteral(runtime, source, matcher, onMatch, &lastLooked);
  }
  if (end != LiteralSearchEnd::kDone) {
    RewindTextReader(source);
    MatchEveryTag(runtime, source, matcher, onMatch, lastLooked);
  }
  CloseTextReader(source);
  if (settings.countOnly) {
    PrintLine(runtime, std::to_string(found));
  } else {
    Print(runtime, out);
  }
  return found > 0 ? kFoundSome : kFoundNone;
}

void RunFinder(Runtime& runtime, const FindSettings& settings) {
  Process& process = *runtime.process;
  if (!settings.error.empty()) {
    process.WriteDiagnostic(settings.error);
    process.WriteDiagnostic(
        "usage: jqt-find [-i] [-c] [-H] [-P library-dir] [--] pattern");
    EndProgram(runtime, kFindTrouble);
  }
  TextPattern pattern;
  std::string error;
  if (!pattern.Compile(settings.pattern, settings.ignoreCase, &error)) {
    process.WriteDiagnostic(settings.pattern + ": " + error);
    EndProgram(runtime, kFindTrouble);
  }
  EndProgram(runtime, FindTags(runtime, settings, pattern));
}

}  // namespace jqt
