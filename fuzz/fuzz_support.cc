/*
 * Cuts fuzz inputs into fields and control bytes, and gives plain reference readings of lines,
 * UTF-8 cuts and numbers. The readings call on each other and the standard library: LineOr goes
 * through ReferenceCut, which steps through a text with DecodedLength, and ReferenceNumber folds
 * case with Upcased. Control alone keeps state between calls, its position in the bytes. Disagree
 * ends the process when a reading and a program differ.
 */
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>

namespace jqt::fuzz {

std::vector<std::string> SplitFields(const uint8_t* data, size_t size,
                                     size_t count) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> fields;
  // Stops one field short, so the last field keeps any later separators as plain bytes.
  while (fields.size() + 1 < count) {
    size_t cut = input.find(kFieldSeparator);
    if (cut == std::string_view::npos) break;
    fields.emplace_back(input.substr(0, cut));
    input.remove_prefix(cut + kFieldSeparator.size());
  }
  fields.emplace_back(input);
  // Fills up with empty fields when the input held too few separators; a count of 0 drops the
  // field added above and returns none.
  fields.resize(count);
  return fields;
}

uint8_t Control::Next() {
  return pos < bytes.size() ? static_cast<uint8_t>(bytes[pos++]) : 0;
}

std::vector<std::string> ReferenceLines(std::string_view bytes) {
  // Without a Ctrl-Z, find gives npos and substr takes the whole text.
  std::string_view text = bytes.substr(0, bytes.find('\x1A'));
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      // Steps over the LF of a CR LF, so that the pair does not add an empty line.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.push_back(line);
      line.clear();
    } else {
      line += text[i];
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string_view WithoutByteOrderMark(std::string_view bytes) {
  constexpr std::string_view kMark = "\xEF\xBB\xBF";
  return bytes.starts_with(kMark) ? bytes.substr(kMark.size()) : bytes;
}

namespace {

// The length of the well-formed UTF-8 character at @a at, by the table of
// well-formed byte sequences; 0 where none begins.
size_t DecodedLength(std::string_view text, size_t at) {
  struct Form {
    uint8_t leadFrom, leadTo, secondFrom, secondTo;
    size_t length;
  };
  // The second byte has its own range for each lead, so E0 80 80 is refused though both later
  // bytes lie in 80 to BF. Leads from 80 to C1 and from F5 up match no row and give 0.
  constexpr Form kForms[] = {
      {0x00, 0x7F, 0, 0, 1},       {0xC2, 0xDF, 0x80, 0xBF, 2},
      {0xE0, 0xE0, 0xA0, 0xBF, 3}, {0xE1, 0xEC, 0x80, 0xBF, 3},
      {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3},
      {0xF0, 0xF0, 0x90, 0xBF, 4}, {0xF1, 0xF3, 0x80, 0xBF, 4},
      {0xF4, 0xF4, 0x80, 0x8F, 4},
  };
  uint8_t lead = static_cast<uint8_t>(text[at]);
  for (const Form& form : kForms) {
    if (lead < form.leadFrom || lead > form.leadTo) continue;
    // Must come before the loop below, which reads the following bytes without a bounds check.
    if (text.size() - at < form.length) return 0;
    for (size_t k = 1; k < form.length; ++k) {
      uint8_t byte = static_cast<uint8_t>(text[at + k]);
      uint8_t from = k == 1 ? form.secondFrom : 0x80;
      uint8_t to = k == 1 ? form.secondTo : 0xBF;
      if (byte < from || byte > to) return 0;
    }
    return form.length;
  }
  return 0;
}

}  // namespace

std::string ReferenceCut(std::string_view text, size_t capacity) {
  if (text.size() <= capacity) return std::string(text);
  size_t at = 0;
  while (at < capacity) {
    size_t length = DecodedLength(text, at);
    if (length == 0) break;  // not UTF-8: cut at the byte
    if (at + length > capacity) return std::string(text.substr(0, at));
    at += length;
  }
  return std::string(text.substr(0, capacity));
}

std::string LineOr(const std::vector<std::string>& lines, size_t k,
                   size_t capacity) {
  if (k >= lines.size()) return "";
  return ReferenceCut(lines[k], capacity);
}

std::string Upcased(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return upper;
}

bool ReferenceNumber(std::string_view text, bool blanks, bool* negative,
                     bool* hex, uint64_t* size) {
  if (blanks) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  }
  *negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    *negative = text.front() == '-';
    text.remove_prefix(1);
  }
  *hex = !text.empty() && text.front() == '$';
  if (*hex) text.remove_prefix(1);
  if (text.empty()) return false;
  const std::string digits = *hex ? "0123456789ABCDEF" : "0123456789";
  *size = 0;
  for (char c : Upcased(text)) {
    size_t digit = digits.find(c);
    if (digit == std::string::npos) return false;
    *size = *size * digits.size() + digit;
    // Checked after every digit, so the product stays below 2^36 and cannot wrap 64 bits, however
    // long the text. A refused text can leave a partial value in size.
    if (*size >= (uint64_t{1} << 32)) return false;
  }
  return true;
}

void Disagree(const std::string& what) {
  std::fprintf(stderr, "disagreement: %s\n", what.c_str());
  std::abort();
}

}  // namespace jqt::fuzz
