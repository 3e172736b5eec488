#include "common/tag_walk.h"

#include <vector>

#include "common/library_files.h"

namespace jqt {

namespace {

// A tag whose first line has been read, while its other lines are.
struct OpenTag {
  int64_t number = 0;
  std::string text;
};

}  // namespace

void ForEachTag(
    TextReader& source,
    const std::function<void(int64_t number, const std::string& text)>& onTag) {
  // At most two tags are open at once: one whose first line is a separator
  // line, and the tag that begins after that line. Their texts keep their
  // memory from tag to tag.
  OpenTag open[2];
  size_t openCount = 0;
  int64_t nextNumber = 0;
  bool tagBegins = true;  // the next line is the first line of a tag
  std::string line;
  // Even an empty source holds one line, the first line of tag 0.
  do {
    ReadTextLine(source, kLineCapacity, &line);
    bool last = AtEndOfText(source);
    bool separator = IsSeparatorLine(line);
    // After its first line a tag ends before a separator line and before
    // the file's last line.
    if (separator || last) {
      for (size_t i = 0; i < openCount; ++i) {
        onTag(open[i].number, open[i].text);
      }
      openCount = 0;
    } else {
      for (size_t i = 0; i < openCount; ++i) {
        open[i].text += '\n';
        open[i].text += line;
      }
    }
    if (tagBegins) {
      if (last) {
        onTag(nextNumber, line);
      } else {
        open[openCount].number = nextNumber;
        open[openCount].text = line;
        ++openCount;
      }
      ++nextNumber;
    }
    // A separator line that is not the file's last begins a tag after it.
    tagBegins = separator;
  } while (!AtEndOfText(source));
}

int64_t ReadTagText(TextReader& source, std::string* text) {
  std::string line;
  ReadTextLine(source, kLineCapacity, text);
  int64_t consumed = 1;
  // Each line read below is there to be read: the loop goes on only while
  // the file has not come to its end.
  while (!AtEndOfText(source)) {
    ReadTextLine(source, kLineCapacity, &line);
    ++consumed;
    if (AtEndOfText(source) || IsSeparatorLine(line)) break;
    *text += '\n';
    *text += line;
  }
  return consumed;
}

}  // namespace jqt
