#include "common/pattern_literal.h"

namespace jqt {

namespace {

// The characters that stand for themselves after a backslash.
constexpr std::string_view kEscapable = ".[]()*+?{}|^$\\/";

// The end of the bracket expression that begins at @a at ("["), just past
// its "]": a "]" first in the list is a member, and so is everything in
// "[:...:]", "[=...=]" and "[. ... .]".
size_t SkipBracket(std::string_view pattern, size_t at) {
  size_t i = at + 1;
  if (i < pattern.size() && pattern[i] == '^') ++i;
  if (i < pattern.size() && pattern[i] == ']') ++i;
  while (i < pattern.size() && pattern[i] != ']') {
    char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
    if (pattern[i] == '[' && (next == ':' || next == '=' || next == '.')) {
      std::string_view close = next == ':' ? ":]" : next == '=' ? "=]" : ".]";
      size_t end = pattern.find(close, i + 2);
      i = end == std::string_view::npos ? pattern.size() : end + 2;
    } else {
      ++i;
    }
  }
  return i < pattern.size() ? i + 1 : i;
}

// The end of the group that begins at @a at ("("), just past its ")".
size_t SkipGroup(std::string_view pattern, size_t at) {
  int depth = 0;
  size_t i = at;
  while (i < pattern.size()) {
    char c = pattern[i];
    if (c == '\\') {
      i += 2;
    } else if (c == '[') {
      i = SkipBracket(pattern, i);
    } else {
      if (c == '(') ++depth;
      ++i;
      if (c == ')' && --depth == 0) break;
    }
  }
  return i < pattern.size() ? i : pattern.size();
}

// The run being read, and the longest one ended so far.
struct Runs {
  std::string current;
  std::string best;
  void End() {
    if (current.size() > best.size()) best = current;
    current.clear();
  }
};

}  // namespace

PatternLiteral FindPatternLiteral(std::string_view pattern) {
  Runs runs;
  bool plain = true;  // nothing but characters so far
  size_t i = 0;
  while (i < pattern.size()) {
    char c = pattern[i];
    switch (c) {
      case '|':
        return PatternLiteral{};  // each alternative holds its own
      case '\\':
        if (i + 1 < pattern.size() &&
            kEscapable.find(pattern[i + 1]) != std::string_view::npos) {
          runs.current += pattern[i + 1];
        } else {
          // \w, \<, a back-reference: a class or a place, no character.
          runs.End();
          plain = false;
        }
        i += 2;
        continue;
      case '[':
        runs.End();
        plain = false;
        i = SkipBracket(pattern, i);
        continue;
      case '(':
        runs.End();
        plain = false;
        i = SkipGroup(pattern, i);
        continue;
      case '*':
      case '?':
      case '{':
        // The character before may be missing from a match, and what
        // follows need not stand right after the rest of the run.
        if (!runs.current.empty()) runs.current.pop_back();
        runs.End();
        plain = false;
        if (c == '{') {
          size_t close = pattern.find('}', i);
          i = close == std::string_view::npos ? pattern.size() : close + 1;
        } else {
          ++i;
        }
        continue;
      case '+': {
        // The character before stands at least once, more may follow it;
        // unless a further "*", "?" or "{" makes the repetition optional.
        size_t next = pattern.find_first_not_of('+', i);
        char after = next == std::string_view::npos ? '\0' : pattern[next];
        if ((after == '*' || after == '?' || after == '{') &&
            !runs.current.empty()) {
          runs.current.pop_back();
        }
        runs.End();
        plain = false;
        i = next == std::string_view::npos ? pattern.size() : next;
        continue;
      }
      case '.':
      case '^':
      case '$':
      case ')':
        runs.End();
        plain = false;
        ++i;
        continue;
      default:
        runs.current += c;
        ++i;
    }
  }
  runs.End();
  return PatternLiteral{runs.best, plain && !runs.best.empty()};
}

char FoldCase(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

void FoldCaseInto(std::string_view text, std::string* folded) {
  folded->resize(text.size());
  // Without a branch, so that the compiler folds many bytes at a time.
  const unsigned char* in = reinterpret_cast<const unsigned char*>(text.data());
  unsigned char* out = reinterpret_cast<unsigned char*>(folded->data());
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char letter = static_cast<unsigned char>(in[i] - 'A') < 26;
    out[i] = static_cast<unsigned char>(in[i] | (letter << 5));
  }
}

}  // namespace jqt
