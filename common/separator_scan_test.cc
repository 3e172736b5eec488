#include "common/separator_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace jqt {
namespace {

struct Scanned {
  std::vector<int64_t> lines;    // of the lines beginning with "*"
  std::vector<int64_t> offsets;  // where they begin
  int64_t lineCount = 0;         // as reading line by line counts them
  bool operator==(const Scanned&) const = default;
};

// The text read line by line, a byte at a time, the plain way: a line ends
// at a CR, a CR LF or an LF, the file at its first Ctrl-Z.
Scanned ReadLineByLine(const std::string& bytes) {
  std::string text = bytes.substr(0, bytes.find('\x1A'));
  Scanned scanned;
  size_t i = 0;
  do {
    ++scanned.lineCount;
    if (i < text.size() && text[i] == '*') {
      scanned.lines.push_back(scanned.lineCount);
      scanned.offsets.push_back(static_cast<int64_t>(i));
    }
    while (i < text.size() && text[i] != '\r' && text[i] != '\n') ++i;
    if (i < text.size()) {
      bool cr = text[i] == '\r';
      ++i;
      if (cr && i < text.size() && text[i] == '\n') ++i;
    }
  } while (i < text.size());
  return scanned;
}

// The scan at @a level over the text cut into pieces of @a pieceSize bytes.
Scanned ScanInPieces(ScanLevel level, const std::string& bytes,
                     size_t pieceSize) {
  Scanned scanned;
  SeparatorScanState state;
  for (size_t at = 0; at < bytes.size(); at += pieceSize) {
    size_t size = std::min(pieceSize, bytes.size() - at);
    std::vector<int64_t> lines(SeparatorCapacity(size));
    std::vector<int64_t> offsets(SeparatorCapacity(size));
    size_t found = ScanSeparatorsAt(level, bytes.data() + at, size, &state,
                                    lines.data(), offsets.data());
    scanned.lines.insert(scanned.lines.end(), lines.begin(),
                         lines.begin() + static_cast<ptrdiff_t>(found));
    scanned.offsets.insert(scanned.offsets.end(), offsets.begin(),
                           offsets.begin() + static_cast<ptrdiff_t>(found));
  }
  scanned.lineCount = LinesScanned(state);
  return scanned;
}

TEST(ScanSeparatorsTest, Table) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<int64_t> lines;
    int64_t lineCount;
  };
  const Case cases[] = {
      {"first line", "*a\r\nb\r\n*c", {1, 3}, 3},
      {"after CR LF, CR and CR CR LF", "a\r\n*\r*\r\r\n*", {2, 3, 5}, 5},
      {"after a lone LF", "\n*a\r\nb\n*\r\n", {2, 4}, 4},
      {"LF line ends", "*a\nb\n*c\n", {1, 3}, 3},
      {"after LF CR", "a\n\r*", {3}, 3},
      {"not inside a line", "a*b\r\n *\r\n", {}, 2},
      {"nothing after Ctrl-Z", "*\r\n\x1A*\r\n", {1}, 1},
      {"Ctrl-Z first", "\x1A*\r\n", {}, 1},
      {"empty file", "", {}, 1},
      {"lone CR LF", "\r\n", {}, 1},
      {"LF after the last line end", "*\r\n\n", {1}, 2},
      {"empty line at the end", "*\r\n\r\n", {1}, 2},
      {"separators only", "*\n*\r*\r\n*", {1, 2, 3, 4}, 4},
  };
  for (ScanLevel level : RunnableScanLevels()) {
    for (const Case& c : cases) {
      Scanned scanned = ScanInPieces(level, c.bytes, 64);
      EXPECT_EQ(scanned.lines, c.lines) << c.name;
      EXPECT_EQ(scanned.lineCount, c.lineCount) << c.name;
      EXPECT_EQ(scanned, ReadLineByLine(c.bytes)) << c.name;
    }
  }
}

// Random texts, thick with line ends, "*"s and now and then a Ctrl-Z, cut
// into pieces of every small size, so that each kind of byte, and a CR LF
// split in two, falls on every place of a piece's edge and of a 64-byte
// stretch: every level gives what reading line by line gives.
TEST(ScanSeparatorsTest, EveryPieceSizeAgreesWithReadingLineByLine) {
  std::mt19937 random(8);
  const std::string alphabet = "ab*\r\n\r\n**";
  for (int round = 0; round < 60; ++round) {
    std::string bytes(random() % 400, 'a');
    for (char& c : bytes) c = alphabet[random() % alphabet.size()];
    if (round % 3 == 0 && !bytes.empty())
      bytes[random() % bytes.size()] = '\x1A';
    Scanned expected = ReadLineByLine(bytes);
    for (ScanLevel level : RunnableScanLevels()) {
      for (size_t piece = 1; piece <= 130; ++piece) {
        EXPECT_EQ(ScanInPieces(level, bytes, piece), expected)
            << "round " << round << ", pieces of " << piece;
      }
    }
  }
  // Texts where most 64-byte stretches hold no "*" (the scan takes those
  // the quick way), so that quick and full stretches meet in every order,
  // with a CR LF, a CR or an LF across the edge between them.
  for (int round = 0; round < 40; ++round) {
    std::string bytes(300 + random() % 300, 'a');
    for (char& c : bytes) {
      unsigned r = random() % 200;
      c = r < 30 ? '\r' : r < 60 ? '\n' : r < 62 ? '*' : 'x';
    }
    if (round % 4 == 0) bytes[random() % bytes.size()] = '\x1A';
    Scanned expected = ReadLineByLine(bytes);
    for (ScanLevel level : RunnableScanLevels()) {
      for (size_t piece = 1; piece <= 200; ++piece) {
        EXPECT_EQ(ScanInPieces(level, bytes, piece), expected)
            << "sparse round " << round << ", pieces of " << piece;
      }
    }
  }
  // Long texts in pieces of a few sizes, with counts past any one-byte
  // total.
  for (int round = 0; round < 6; ++round) {
    std::string bytes(200000 + random() % 1000, 'a');
    for (char& c : bytes) {
      unsigned r = random() % 100;
      c = r < 10 ? '\r' : r < 20 ? '\n' : r < 25 ? '*' : 'x';
    }
    Scanned expected = ReadLineByLine(bytes);
    for (ScanLevel level : RunnableScanLevels()) {
      for (size_t piece : {4096, 65536, 100003}) {
        EXPECT_EQ(ScanInPieces(level, bytes, piece), expected) << piece;
      }
    }
  }
}

}  // namespace
}  // namespace jqt
