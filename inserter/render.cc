#include "inserter/render.h"

#include <utility>

#include "common/dos_strings.h"
#include "common/library_files.h"
#include "common/sites.h"
#include "common/tag_offsets.h"
#include "common/text_file.h"
#include "common/work_files.h"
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

// Moves the source to the separator line at @a offset and past it, to the
// first line of the tag after it; false when no separator line begins
// there.
bool SkipSeparatorAt(TextReader& source, int64_t offset) {
  if (!SeekTextLine(source, offset)) return false;
  std::string first;
  ReadLineStart(source, 1, &first);
  SkipRestOfLine(source);
  return IsSeparatorLine(first);
}

// Goes to the first line of the current tag the quickest sound way: where
// this run's last rendering of it found it, else by the library's byte
// offset file, else by reading the lines before it. The first two are
// taken only when they hold for this very state of the source, so the
// reader always lands where skipping the lines would have put it.
// @a stamped tells whether @a stamp is the state of the open source.
TagPlace GoToTag(Run& run, const CurrentTag& tag, const TagPlace& place,
                 TextReader& source, const TextWriter& scratch, FileStamp stamp,
                 bool stamped) {
  if (tag.startLine <= 0) return place;  // the tag begins the file
  bool placed = false;
  bool moved = false;
  if (stamped && place.known && place.number == tag.number &&
      place.startLine == tag.startLine && place.source == stamp) {
    moved = true;
    placed = SeekTextLine(source, place.offset);
  }
  TagLookup lookup{run.settings.libraryPath,
                   run.settings.mode,
                   source.file,
                   run.tagCount,
                   tag.number,
                   tag.startLine,
                   run.index.file,
                   &stamp,
                   run.indexStamped ? &run.indexStamp : nullptr,
                   run.offsets.file != kNoFile ? &run.offsets : nullptr};
  int64_t offset = 0;
  const SourceTags& tags = run.sourceTags;
  if (!placed && stamped && tags.stale && tags.source == stamp &&
      static_cast<size_t>(tag.number) < tags.offsets.size()) {
    // The source read for its tags just now, in this very state.
    moved = true;
    placed = SkipSeparatorAt(source, tags.offsets[tag.number]);
  }
  if (!placed && stamped &&
      FindTagOffset(*run.runtime.fileSystem, lookup, &offset)) {
    moved = true;
    placed = SkipSeparatorAt(source, offset);
  }
  if (!placed) {
    if (moved) RewindTextReader(source);
    SkipToTag(source, tag.startLine);
  }
  // The place is kept only for a source that would show a change in its
  // stamp; the scratch file, made as the first tag was shown, tells a time
  // no later than now. A quiet run shows one tag only: no rendering can
  // read on from its place.
  FileStamp now;
  bool settled =
      stamped && !run.settings.quiet &&
      run.runtime.fileSystem->GetFileStamp(scratch.file, &now) == kDosOk &&
      ChangedWellBefore(stamp, now);
  return TagPlace{settled, tag.number, tag.startLine, TextReaderOffset(source),
                  stamp};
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

RenderedTag RenderTag(Run& run, const CurrentTag& tag, const MessageInfo& info,
                      const TagPlace& last, TextWriter& scratch) {
  const RunSettings& settings = run.settings;
  Runtime& runtime = run.runtime;
  TextReader source;
  OpenTagSource(source, runtime, settings.libraryPath, settings.mode,
                sites::kRenderSource);
  // The state of the source, taken as it was opened: the scratch file,
  // made next, would make the run look at it once more.
  FileStamp stamp;
  bool stamped =
      runtime.fileSystem->GetFileStamp(source.file, &stamp) == kDosOk;
  // One scratch file for the whole choice: every tag shown finds it empty,
  // and the one accepted is written to it.
  if (scratch.file == kNoFile) {
    CreateTextWriter(scratch, runtime, kScratchTagFile, NameKind::kWorkFile,
                     sites::kRenderScratch);
  }
  RenderedTag rendered;
  rendered.tag = tag;
  rendered.place = GoToTag(run, tag, last, source, scratch, stamp, stamped);
  // In standard mode every macro stands for its own name, so expanding
  // would leave each line as it is: the lines go out as written.
  MacroValues values;
  if (settings.extended) values = DeriveMacroValues(info);
  std::string_view firstPrefix =
      settings.mode == TagMode::kTagline ? "JQT " : "";
  ReadTagLines(source, [&](const std::string& sourceLine, bool first) {
    std::string text = sourceLine;
    if (settings.extended) ExpandMacros(values, text);
    // The lead goes in front after the cut: a line of 255 bytes keeps
    // every one of them.
    std::string line(first ? firstPrefix : "    ");
    line += text;
    // Shown as it is read, so that a read failing halfway leaves the
    // console as it was then.
    PrintTagLine(runtime, line);
    rendered.lines.push_back(std::move(line));
  });
  CloseTextReader(source);
  return rendered;
}

void WriteScratchTag(TextWriter& scratch, RenderedTag& rendered) {
  for (const std::string& line : rendered.lines) WriteTextLine(scratch, line);
  // The merge reads the tag back through the file written here.
  FlushBufferedFile(scratch);
  rendered.scratchFile = std::exchange(scratch.file, kNoFile);
}

}  // namespace jqt
