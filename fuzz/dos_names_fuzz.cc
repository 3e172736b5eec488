// The DOS name mapping: paths, the 8.3 cut, case-blind equality and
// wildcard patterns, each against a reading of its rule.
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/dos_names.h"

namespace jqt::fuzz {
namespace {

// "*" any run, "?" any one character, letters without regard to case;
// matched[i][j]: the first i pattern characters match the first j of the
// text.
bool GlobMatches(std::string_view pattern, std::string_view text) {
  std::string upperPattern = Upcased(pattern);
  std::string upperText = Upcased(text);
  // One row and one column more than the characters, for the empty prefixes. Filling the table
  // costs pattern length times text length, however many stars there are.
  std::vector<std::vector<bool>> matched(
      pattern.size() + 1, std::vector<bool>(text.size() + 1, false));
  // An empty pattern matches only an empty text, so the rest of this row stays false.
  matched[0][0] = true;
  for (size_t i = 1; i <= pattern.size(); ++i) {
    char p = upperPattern[i - 1];
    // Column 0 is visited as well, since a star may match nothing.
    for (size_t j = 0; j <= text.size(); ++j) {
      if (p == '*') {
        // The star takes no character (the row above) or one more (the cell to the left). For "a*"
        // and "abc", row 1 is true at j = 1 only; row 2 copies that and carries it on to j = 3, a
        // match.
        matched[i][j] = matched[i - 1][j] || (j > 0 && matched[i][j - 1]);
      } else if (j > 0) {
        matched[i][j] =
            matched[i - 1][j - 1] && (p == '?' || p == upperText[j - 1]);
      }
    }
  }
  return matched[pattern.size()][text.size()];
}

// Base and extension: the parts before and after the first point.
void SplitName(std::string_view name, std::string_view* base,
               std::string_view* extension) {
  // Without a point the base is the whole name and the extension is empty. "a.b.c" parts into "a"
  // and "b.c".
  size_t point = name.find('.');
  *base = name.substr(0, point);
  *extension = point == std::string_view::npos ? std::string_view()
                                               : name.substr(point + 1);
}

void CheckPattern(std::string_view pattern, std::string_view name) {
  std::string_view patternBase, patternExtension, base, extension;
  SplitName(pattern, &patternBase, &patternExtension);
  SplitName(name, &base, &extension);
  // Both parts must match on their own: "*" does not match "a.b", because its empty extension does
  // not match "b".
  bool expected = GlobMatches(patternBase, base) &&
                  GlobMatches(patternExtension, extension);
  if (MatchesDosPattern(pattern, name) != expected) Disagree("pattern");
}

void CheckShortName(const std::string& path) {
  std::string cut = CutToShortName(path);
  size_t slash = path.find_last_of('/');
  // The directory, up to and including the last slash, must come through the cut unchanged.
  size_t start = slash == std::string::npos ? 0 : slash + 1;
  if (cut.substr(0, start) != path.substr(0, start)) {
    Disagree("the 8.3 cut changed the directory");
  }
  std::string_view base, extension, wholeBase, wholeExtension;
  SplitName(std::string_view(cut).substr(start), &base, &extension);
  SplitName(std::string_view(path).substr(start), &wholeBase, &wholeExtension);
  // Base and extension are cut separately: "longfilename.text" has to give "longfile" and "tex".
  if (base != wholeBase.substr(0, 8) ||
      extension != wholeExtension.substr(0, 3)) {
    Disagree("8.3 cut");
  }
  // Cutting a name that is already short must change nothing.
  if (CutToShortName(cut) != cut) Disagree("the 8.3 cut is not stable");
}

void CheckPath(const std::string& name) {
  std::string path = DosNameToPath(name);
  if (path.find('\\') != std::string::npos) Disagree("a backslash stays");
  if (path.size() > name.size()) Disagree("the path grew");
}

}  // namespace
}  // namespace jqt::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace jqt;
  using namespace jqt::fuzz;
  std::vector<std::string> fields = SplitFields(data, size, 2);
  // The limit bounds the matching table, whose size grows with the product of both lengths.
  std::string pattern = fields[0].substr(0, 256);
  std::string name = fields[1].substr(0, 256);
  CheckPattern(pattern, name);
  // The name is mapped to a path first, because the check looks for the directory's end at "/"
  // only.
  CheckShortName(DosNameToPath(fields[1]));
  CheckPath(fields[0]);
  CheckPath(fields[1]);
  bool equal = Upcased(fields[0]) == Upcased(fields[1]);
  if (EqualsIgnoringCase(fields[0], fields[1]) != equal) Disagree("case");
  return 0;
}
