// make_library: writes a tag library source for the benchmarks.
//
// Usage:
//   make_library --out FILE (--tags N | --megabytes M | --fortunes DIR)
//                [options]
//
// Options:
//   --tags N            write N tags
//   --megabytes M       write tags until the source holds at least M MiB
//                       (counted in the CR LF layout, so that every output
//                       of one run holds the same tags)
//   --fortunes DIR      take the tags from the fortune files in DIR (every
//                       regular file whose name has no ".", in name order)
//                       instead of making them up
//   --copies N          with --fortunes: write the whole set N times (1)
//   --out FILE          where to write the source
//   --percent           write --out in the fortune/strfile layout instead:
//                       entries separated by lines holding only "%", LF ends
//   --percent-out FILE  also write the same tags in the "%" layout to FILE
//   --multi-percent P   percentage of tags that have several lines (20)
//   --lines MIN-MAX     line count of those several-line tags (2-4)
//   --seed S            start of the random sequence (1)
//
// Every line of a tag holds 40 to 79 characters of words from a built-in
// vocabulary and ends in a full stop, "!" or "?". Each tag is followed by a
// separator line "*", so the source ends with a separator line as the tag
// compiler expects. The same arguments always give the same bytes, on any
// machine: the random numbers come from our own generator, not from the
// implementation-defined distributions of <random>.
//
// Two shapes are useful:
//   default                        real taglines: about 90 bytes a tag
//   --multi-percent 100 --lines 4-12
//                                  long tags of about 500 bytes, so that
//                                  100 MiB holds a few hundred thousand tags
//
// With --fortunes the tags are real text: each "%" line of the fortune
// files becomes a separator line "*", a text line that begins with "*" gets
// a space in front (so that it stays text), and every line ends with CR LF;
// a file whose last entry has no "%" after it gets its separator all the
// same. The "%" layout keeps the entries as the files hold them.
//
// On success it prints "tags=N lines=L bytes=B" (bytes of the CR LF layout).
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr size_t kMinLineLength = 40;
constexpr size_t kMaxLineLength = 79;

// Short words come often, so that a line can nearly always be filled to
// its chosen length.
constexpr std::string_view kWords[] = {
    "a",         "I",        "an",      "as",       "at",       "be",
    "by",        "do",       "go",      "if",       "in",       "is",
    "it",        "my",       "no",      "of",       "on",       "or",
    "so",        "to",       "up",      "we",       "all",      "and",
    "any",       "are",      "bad",     "big",      "bit",      "but",
    "can",       "cat",      "day",     "dog",      "end",      "far",
    "few",       "for",      "fun",     "get",      "got",      "had",
    "has",       "her",      "him",     "his",      "how",      "its",
    "let",       "lot",      "may",     "new",      "not",      "now",
    "off",       "old",      "one",     "our",      "out",      "own",
    "put",       "run",      "say",     "see",      "she",      "the",
    "too",       "two",      "use",     "was",      "way",      "who",
    "why",       "yes",      "you",     "also",     "back",     "byte",
    "call",      "code",     "come",    "disk",     "done",     "down",
    "each",      "even",     "file",    "find",     "from",     "give",
    "good",      "have",     "here",    "just",     "keep",     "know",
    "last",      "life",     "like",    "line",     "long",     "look",
    "make",      "many",     "mind",    "more",     "most",     "much",
    "must",      "name",     "need",    "never",    "next",     "only",
    "over",      "part",     "read",    "same",     "some",     "take",
    "tell",      "than",     "that",    "them",     "then",     "they",
    "this",      "time",     "very",    "want",     "well",     "what",
    "when",      "will",     "with",    "word",     "work",     "year",
    "your",      "about",    "after",   "again",    "always",   "answer",
    "before",    "being",    "board",   "brain",    "buffer",   "coffee",
    "common",    "computer", "could",   "cursor",   "debug",    "every",
    "error",     "first",    "floppy",  "found",    "great",    "happy",
    "keyboard",  "later",    "little",  "memory",   "message",  "modem",
    "money",     "monitor",  "mouse",   "nothing",  "number",   "other",
    "people",    "printer",  "program", "question", "really",   "reboot",
    "right",     "should",   "simple",  "small",    "software", "sometimes",
    "something", "still",    "system",  "tagline",  "there",    "these",
    "thing",     "think",    "those",   "today",    "tomorrow", "trouble",
    "under",     "universe", "until",   "user",     "virus",    "where",
    "which",     "while",    "without", "world",    "would",    "wrong",
    "yesterday",
};
constexpr size_t kWordCount = sizeof kWords / sizeof kWords[0];
constexpr std::string_view kEndings = ".!?";

// splitmix64: small, fast and the same everywhere.
struct Random {
  uint64_t state;
  uint64_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  // A number in [0, bound); the slight bias of the modulo does not matter
  // for test data.
  size_t Below(size_t bound) { return static_cast<size_t>(Next() % bound); }
  size_t Between(size_t low, size_t high) {
    return low + Below(high - low + 1);
  }
};

struct Options {
  uint64_t tags = 0;
  uint64_t megabytes = 0;
  std::string out;
  bool percent = false;
  std::string percentOut;
  unsigned multiPercent = 20;
  size_t linesMin = 2;
  size_t linesMax = 4;
  uint64_t seed = 1;
  std::string fortunes;
  uint64_t copies = 1;
};

[[noreturn]] void Usage(const char* problem) {
  std::fprintf(stderr,
               "make_library: %s\n"
               "usage: make_library --out FILE (--tags N | --megabytes M |\n"
               "         --fortunes DIR [--copies N])\n"
               "         [--percent] [--percent-out FILE]\n"
               "         [--multi-percent P] [--lines MIN-MAX] [--seed S]\n",
               problem);
  std::exit(2);
}

uint64_t ParseNumber(const char* text) {
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 10);
  if (end == text || *end != '\0') Usage("not a number");
  return value;
}

void ParseLineRange(const std::string& text, Options& options) {
  size_t dash = text.find('-');
  if (dash == std::string::npos) Usage("--lines wants MIN-MAX");
  options.linesMin = ParseNumber(text.substr(0, dash).c_str());
  options.linesMax = ParseNumber(text.substr(dash + 1).c_str());
  if (options.linesMin < 1 || options.linesMin > options.linesMax) {
    Usage("--lines wants 1 <= MIN <= MAX");
  }
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view flag = argv[i];
    if (flag == "--percent") {
      options.percent = true;
      continue;
    }
    if (i + 1 >= argc) Usage("an option lacks its value");
    const char* value = argv[++i];
    if (flag == "--tags")
      options.tags = ParseNumber(value);
    else if (flag == "--megabytes")
      options.megabytes = ParseNumber(value);
    else if (flag == "--out")
      options.out = value;
    else if (flag == "--percent-out")
      options.percentOut = value;
    else if (flag == "--multi-percent")
      options.multiPercent = ParseNumber(value);
    else if (flag == "--lines")
      ParseLineRange(value, options);
    else if (flag == "--seed")
      options.seed = ParseNumber(value);
    else if (flag == "--fortunes")
      options.fortunes = value;
    else if (flag == "--copies")
      options.copies = ParseNumber(value);
    else
      Usage("unknown option");
  }
  if (options.out.empty()) Usage("--out is missing");
  int sources = (options.tags != 0) + (options.megabytes != 0) +
                !options.fortunes.empty();
  if (sources != 1) Usage("give one of --tags, --megabytes and --fortunes");
  if (options.multiPercent > 100) Usage("--multi-percent is at most 100");
  return options;
}

// One line of words, 40 to 79 characters long, capitalised and ended with
// a punctuation mark.
std::string MakeLine(Random& random) {
  size_t target = random.Between(kMinLineLength, kMaxLineLength) - 1;
  std::string line;
  // Words that overshoot are skipped; after a few misses the line is left
  // as long as it is, once it is long enough. The loop ends when not even
  // " a" fits any more.
  for (int misses = 0; line.size() + 2 <= target;) {
    std::string_view word = kWords[random.Below(kWordCount)];
    size_t grown = line.size() + (line.empty() ? 0 : 1) + word.size();
    if (grown > target) {
      if (line.size() >= kMinLineLength - 1 && ++misses > 8) break;
      continue;
    }
    if (!line.empty()) line += ' ';
    line += word;
  }
  // A target of 39 can stop at 38 with no word fitting the last place.
  while (line.size() < kMinLineLength - 1) line += " a";
  line[0] =
      static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));
  line += kEndings[random.Below(kEndings.size())];
  return line;
}

std::vector<std::string> MakeTag(Random& random, const Options& options) {
  size_t lineCount = 1;
  if (random.Below(100) < options.multiPercent) {
    lineCount = random.Between(options.linesMin, options.linesMax);
  }
  std::vector<std::string> lines;
  for (size_t i = 0; i < lineCount; ++i) lines.push_back(MakeLine(random));
  return lines;
}

bool StartsLikeSeparator(std::string_view line) {
  return !line.empty() && line[0] == '*';
}

// The entries of one fortune file: the runs of lines between "%" lines.
// An empty run (two "%" lines in a row) is no entry.
void ReadFortuneFile(const std::filesystem::path& path,
                     std::vector<std::vector<std::string>>& tags) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::vector<std::string> tag;
  for (std::string line; std::getline(in, line);) {
    if (line == "%") {
      if (!tag.empty()) tags.push_back(std::move(tag));
      tag.clear();
    } else {
      tag.push_back(line);
    }
  }
  if (!tag.empty()) tags.push_back(std::move(tag));
}

// Every entry of the fortune files in @a dir: the regular files whose
// names have no "." (the ".dat" indexes and ".u8" links are left out), in
// name order, so the same package always gives the same bytes.
std::vector<std::vector<std::string>> ReadFortunes(const std::string& dir) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    std::string name = entry.path().filename().string();
    if (name.find('.') == std::string::npos && entry.is_regular_file() &&
        !entry.is_symlink()) {
      files.push_back(entry.path());
    }
  }
  if (error) {
    std::fprintf(stderr, "make_library: %s: %s\n", dir.c_str(),
                 error.message().c_str());
    std::exit(1);
  }
  std::sort(files.begin(), files.end());
  std::vector<std::vector<std::string>> tags;
  for (const auto& file : files) ReadFortuneFile(file, tags);
  if (tags.empty()) Usage("no fortune entries found");
  return tags;
}

// One output file and its layout.
class Output {
 public:
  Output(const std::string& name, bool percent)
      : name_(name), percent_(percent) {
    file_ = std::fopen(name.c_str(), "wb");
    if (file_ == nullptr) {
      std::perror(name.c_str());
      std::exit(1);
    }
    // A large buffer: the sources run to hundreds of megabytes.
    buffer_ = std::make_unique<char[]>(kBufferSize);
    std::setvbuf(file_, buffer_.get(), _IOFBF, kBufferSize);
  }

  void WriteTag(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
      // In the JQT layout a text line must not look like a separator line.
      if (!percent_ && StartsLikeSeparator(line)) std::fputc(' ', file_);
      WriteLine(line);
    }
    WriteLine(percent_ ? "%" : "*");
  }

  void Close() {
    if (std::fclose(file_) != 0) {
      std::perror(name_.c_str());
      std::exit(1);
    }
  }

 private:
  static constexpr size_t kBufferSize = 1 << 20;

  void WriteLine(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fputs(percent_ ? "\n" : "\r\n", file_);
  }

  std::string name_;
  bool percent_;
  std::FILE* file_ = nullptr;
  std::unique_ptr<char[]> buffer_;
};

// The bytes a tag takes in the CR LF layout, separator line included.
uint64_t SourceBytes(const std::vector<std::string>& lines) {
  uint64_t bytes = 3;  // "*" CR LF
  for (const std::string& line : lines) {
    bytes += line.size() + 2 + StartsLikeSeparator(line);
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  Options options = ParseOptions(argc, argv);
  std::vector<std::unique_ptr<Output>> outputs;
  outputs.push_back(std::make_unique<Output>(options.out, options.percent));
  if (!options.percentOut.empty()) {
    outputs.push_back(std::make_unique<Output>(options.percentOut, true));
  }
  uint64_t tags = 0, lines = 0, bytes = 0;
  auto writeTag = [&](const std::vector<std::string>& tag) {
    for (auto& output : outputs) output->WriteTag(tag);
    ++tags;
    lines += tag.size() + 1;
    bytes += SourceBytes(tag);
  };
  if (!options.fortunes.empty()) {
    std::vector<std::vector<std::string>> fortunes =
        ReadFortunes(options.fortunes);
    for (uint64_t copy = 0; copy < options.copies; ++copy) {
      for (const auto& tag : fortunes) writeTag(tag);
    }
  } else {
    Random random{options.seed};
    const uint64_t byteTarget = options.megabytes << 20;
    while (options.tags != 0 ? tags < options.tags : bytes < byteTarget) {
      writeTag(MakeTag(random, options));
    }
  }
  for (auto& output : outputs) output->Close();
  std::printf("tags=%llu lines=%llu bytes=%llu\n",
              static_cast<unsigned long long>(tags),
              static_cast<unsigned long long>(lines),
              static_cast<unsigned long long>(bytes));
  return 0;
}
