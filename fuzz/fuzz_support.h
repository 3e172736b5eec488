// What the fuzz targets share: cutting an input into fields, and
// independent readings of the rules the programs follow, written apart
// from the programs' code so that the two can be held against each other.
#ifndef JQT_FUZZ_FUZZ_SUPPORT_H_
#define JQT_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace jqt::fuzz {

/// Fields of an input are separated by this pair of bytes.
constexpr std::string_view kFieldSeparator = "\x1F\x1F";

/// The input cut at each separator into exactly @a count fields; missing
/// ones are empty, and the last takes whatever follows.
std::vector<std::string> SplitFields(const uint8_t* data, size_t size,
                                     size_t count);

/// Bytes of control, taken one after another; 0 once they run out.
struct Control {
  std::string bytes;
  size_t pos = 0;
  uint8_t Next();
};

/// The lines of a text file: the file ends at its first Ctrl-Z; a line
/// ends at a CR, at CR LF, or at an LF alone. A last line without a line
/// end counts; an empty file has no lines.
std::vector<std::string> ReferenceLines(std::string_view bytes);

/// @a bytes without the UTF-8 byte-order mark it may begin with.
std::string_view WithoutByteOrderMark(std::string_view bytes);

/// @a text cut to @a capacity bytes, a UTF-8 character kept whole: where
/// the text decodes as UTF-8 up to a character that the cut would split,
/// it ends before that character; else at the capacity.
std::string ReferenceCut(std::string_view text, size_t capacity);

/// Line @a k of @a lines, or the empty line that reading past the end
/// gives, cut to @a capacity (ReferenceCut).
std::string LineOr(const std::vector<std::string>& lines, size_t k,
                   size_t capacity);

/// Letters a to z made A to Z.
std::string Upcased(std::string_view text);

/// A number written as DOS writes it: blanks in front (when @a blanks),
/// an optional sign, then decimal digits or "$" and hexadecimal digits,
/// every character used. Gives the sign and the size, which is below 2^32.
bool ReferenceNumber(std::string_view text, bool blanks, bool* negative,
                     bool* hex, uint64_t* size);

/// Stops the process with a message: an oracle and the program disagree.
[[noreturn]] void Disagree(const std::string& what);

}  // namespace jqt::fuzz

#endif  // JQT_FUZZ_FUZZ_SUPPORT_H_
