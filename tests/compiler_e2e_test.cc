// JQTComp run as a user runs it, in a temporary directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <sstream>

#include "common/record_file.h"
#include "common/text_file.h"
#include "tests/library_snapshot.h"
#include "tests/other_user.h"
#include "tests/program_runner.h"
#include "tests/test_platform.h"

namespace jqt {
namespace {

const std::string kTitle = "JQTComp for : \nJQT Tagline System 1.0\n\n";

class CompilerE2eTest : public ::testing::Test {
 protected:
  ProgramResult Compile(const std::vector<std::string>& arguments = {}) {
    return RunProgram(JqtCompPath(), arguments, dir_.path(), "", "");
  }

  ScopedTempDir dir_;
};

// A source of @a separators tags of one line each, the last line of the
// file a separator.
std::string SourceWithSeparators(int separators) {
  std::string source;
  for (int i = 0; i < separators; ++i) {
    source += "Tagline number " + std::to_string(i) + "\r\n*\r\n";
  }
  return source;
}

std::vector<int32_t> DecodeAll(const std::string& bytes) {
  std::vector<int32_t> values;
  for (size_t i = 0; i + kRecordSize <= bytes.size(); i += kRecordSize) {
    values.push_back(DecodeRecord(bytes.data() + i));
  }
  return values;
}

TEST_F(CompilerE2eTest, WorkedExampleToTheByte) {
  WriteFileBytes("JQT.SRC", CrLfLines({"The first tag,", "on two lines.", "*",
                                       "The second tag.", "* free text",
                                       "The third tag.", "*"}));
  // Compiled at once: the offset file is made all the same.
  ProgramResult result = Compile();
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, kTitle);
  EXPECT_EQ(
      ReadFileBytes("JQT.TAG"),
      std::string("\x00\x00\x00\x00\x03\x00\x00\x00\x05\x00\x00\x00", 12));
  EXPECT_EQ(ListDirectory("."),
            (std::vector<std::string>{"JQT.OFS", "JQT.SRC", "JQT.TAG",
                                      "JQTDUPES.0"}));
  EXPECT_EQ(ReadFileBytes("JQTDUPES.0"), "");
}

TEST_F(CompilerE2eTest, InitialDupeLists) {
  WriteFileBytes("JQT.SRC", SourceWithSeparators(10));
  ASSERT_EQ(Compile().exitCode, 0);
  EXPECT_EQ(ReadFileBytes("JQTDUPES.7"), Records({0, 0, 6, 1, 1, 4, 2}));

  // Compiled the first time: no list before it to go on from.
  std::remove("JQTDUPES.7");
  WriteFileBytes("JQT.SRC", SourceWithSeparators(999));
  ASSERT_EQ(Compile().exitCode, 0);
  std::vector<int32_t> list = DecodeAll(ReadFileBytes("JQTDUPES.999"));
  ASSERT_EQ(list.size(), 999u);
  EXPECT_EQ(std::vector<int32_t>(list.begin(), list.begin() + 5),
            (std::vector<int32_t>{0, 31, 860, 202, 272}));
}

TEST_F(CompilerE2eTest, LongListKeepsThreeDigitsOfItsName) {
  WriteFileBytes("JQT.SRC", SourceWithSeparators(2000));
  ASSERT_EQ(Compile({"500"}).exitCode, 0);
  EXPECT_EQ(ReadFileBytes("JQTDUPES.199").size(), 1997u * 4);
  EXPECT_EQ(DecodeAll(ReadFileBytes("JQT.TAG")).size(), 2000u);
}

TEST_F(CompilerE2eTest, NumberOptionOtherThan999) {
  WriteFileBytes("JQT.SRC", SourceWithSeparators(1200));
  ASSERT_EQ(Compile({"-1"}).exitCode, 0);
  EXPECT_EQ(ReadFileBytes("JQTDUPES.119").size(), 1197u * 4);
  ASSERT_EQ(Compile({"999"}).exitCode, 0);
  EXPECT_EQ(ReadFileBytes("JQTDUPES.999").size(), 999u * 4);
}

TEST_F(CompilerE2eTest, FewerThanThreeSeparatorsGiveAnEmptyList) {
  WriteFileBytes("JQT.SRC", "");
  ASSERT_EQ(Compile().exitCode, 0);
  EXPECT_EQ(ReadFileBytes("JQT.TAG"), Records({0}));
  EXPECT_EQ(ReadFileBytes("JQTDUPES.0"), "");
}

TEST_F(CompilerE2eTest, HeaderModeVerboseInALowerCaseDirectory) {
  mkdir("tags", 0755);
  WriteFileBytes("tags/jqh.src",
                 CrLfLines({"From: #FN", "*", "Header " + std::string(300, 'x'),
                            "*", ""}) +
                     "last");
  usleep(30000);
  ProgramResult result = Compile({"h", "v", "./tags/"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, kTitle + "From: #FN\n\nHeader " +
                               std::string(248, 'x') + "\n\n\nlast\n");
  EXPECT_EQ(ListDirectory("tags"),
            (std::vector<std::string>{"JQH.OFS", "JQH.TAG", "JQHDUPES.0",
                                      "jqh.src"}));
  EXPECT_EQ(ReadFileBytes("tags/JQH.TAG"), Records({0, 2, 4}));
}

TEST_F(CompilerE2eTest, FailuresEndWithTheRuntimeErrorLine) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int code;
    const char* line;
  };
  const Case cases[] = {
      {"missing source", {}, 2, "Runtime error 002 at 0001:0010.\n"},
      {"path without backslash",
       {"tags"},
       2,
       "Runtime error 002 at 0001:0010.\n"},
      {"missing directory",
       {"nodir\\"},
       3,
       "Runtime error 003 at 0001:0010.\n"},
      // Beyond the signed 32-bit range a "$" value is no number, so it
      // names the library.
      {"$FFFFFFFF", {"$FFFFFFFF"}, 2, "Runtime error 002 at 0001:0010.\n"},
      {"$80000000", {"$80000000"}, 2, "Runtime error 002 at 0001:0010.\n"},
      {"-$FFFFFFFF", {"-$FFFFFFFF"}, 2, "Runtime error 002 at 0001:0010.\n"},
  };
  mkdir("tags", 0755);
  WriteFileBytes("tags/JQT.SRC", SourceWithSeparators(5));
  for (const Case& c : cases) {
    ProgramResult result = Compile(c.arguments);
    EXPECT_EQ(result.exitCode, c.code) << c.name;
    EXPECT_EQ(result.output, kTitle + c.line) << c.name;
  }
  // Nothing was written anywhere.
  EXPECT_EQ(ListDirectory("."), (std::vector<std::string>{"tags"}));
}

TEST_F(CompilerE2eTest, ReadOnlyLibraryFilesAreCode5) {
  WriteFileBytes("JQT.SRC", SourceWithSeparators(10));
  WriteFileBytes("JQT.TAG", "old");
  SetReadOnly("JQT.TAG", true);
  ProgramResult result = Compile();
  EXPECT_EQ(result.exitCode, 5);
  EXPECT_EQ(result.output, kTitle + "Runtime error 005 at 0001:0020.\n");
  EXPECT_EQ(ReadFileBytes("JQT.TAG"), "old");

  SetReadOnly("JQT.TAG", false);
  WriteFileBytes("jqtdupes.7", "old");
  SetReadOnly("jqtdupes.7", true);
  result = Compile();
  EXPECT_EQ(result.exitCode, 5);
  EXPECT_EQ(result.output, kTitle + "Runtime error 005 at 0001:0030.\n");
  // Refused before either file took its place: the old library is whole,
  // the new index never there without its dupe file.
  EXPECT_EQ(ReadFileBytes("JQT.TAG"), "old");
  EXPECT_EQ(ReadFileBytes("jqtdupes.7"), "old");
  EXPECT_EQ(ListWorkFiles("."), std::vector<std::string>());
}

TEST_F(CompilerE2eTest, FullDiskIsCode101) {
  WriteFileBytes("JQT.SRC", SourceWithSeparators(10));
  // A file size limit of 16 bytes stands for a disk that is full after
  // four records; the program inherits it.
  struct rlimit oldLimit;
  getrlimit(RLIMIT_FSIZE, &oldLimit);
  struct rlimit limit = {16, oldLimit.rlim_max};
  setrlimit(RLIMIT_FSIZE, &limit);
  ProgramResult result = Compile();
  setrlimit(RLIMIT_FSIZE, &oldLimit);
  EXPECT_EQ(result.exitCode, 101);
  EXPECT_EQ(result.output, kTitle + "Runtime error 101 at 0001:0022.\n");
  EXPECT_FALSE(PathExists("JQTDUPES.7"));
}

// The index a source should give, worked out character by character: a
// line ends at a CR, at CR LF or at an LF alone.
std::vector<int32_t> ExpectedRecords(const std::string& source) {
  std::string text = source.substr(0, source.find('\x1A'));
  std::vector<std::string> lines;
  std::string line;
  size_t i = 0;
  do {
    line.clear();
    while (i < text.size() && text[i] != '\r' && text[i] != '\n') {
      line += text[i++];
    }
    if (i < text.size()) {
      bool cr = text[i] == '\r';
      ++i;
      if (cr && i < text.size() && text[i] == '\n') ++i;
    }
    lines.push_back(line);
  } while (i < text.size());
  std::vector<int32_t> records = {0};
  for (size_t k = 0; k + 1 < lines.size(); ++k) {
    if (!lines[k].empty() && lines[k][0] == '*') {
      records.push_back(static_cast<int32_t>(k + 1));
    }
  }
  return records;
}

// Random pieces of a source: every kind of line end, separators with and
// without text, lone LFs right after separators, other bytes, and in about
// half of the sources a Ctrl-Z somewhere.
std::string RandomSourceBytes(std::mt19937& random, size_t length) {
  static const std::vector<std::string> kPieces = {
      "\r\n",    "\r",  "\n",  "*",    "*\n",
      "*\r\n\n", "*\r", "a",   "ab",   std::string("\0", 1),
      "\xFF",    " ",   "\n*", "\r\n*"};
  std::string bytes;
  while (bytes.size() < length) {
    if (random() % (length + 1) == 0) {
      bytes += '\x1A';
    } else {
      bytes += kPieces[random() % kPieces.size()];
    }
  }
  return bytes;
}

TEST_F(CompilerE2eTest, AnyBytesAreReadByTheRules) {
  std::mt19937 random(12345);
  std::vector<std::string> sources;
  for (int round = 0; round < 60; ++round) {
    // Mostly short sources; some beyond a read block of the program.
    size_t length =
        round % 10 == 9 ? 300000 + random() % 100000 : random() % 3000;
    sources.push_back(RandomSourceBytes(random, length));
  }
  // Line ends, separators and Ctrl-Zs at each position around the edge of
  // the program's read block.
  for (size_t before = kReadBufferSize - 8; before <= kReadBufferSize + 2;
       ++before) {
    std::string source(before - 40, 'a');
    source += RandomSourceBytes(random, 80);
    for (size_t k = 0; k < source.size() - 40; k += 97) source[k] = '\n';
    std::string tail = RandomSourceBytes(random, 200);
    sources.push_back(source.substr(0, before) + tail);
  }
  for (size_t round = 0; round < sources.size(); ++round) {
    WriteFileBytes("JQT.SRC", sources[round]);
    std::vector<int32_t> expected = ExpectedRecords(sources[round]);
    // Quietly the compiler skips from separator to separator; verbosely it
    // reads line by line. Both must give the same index.
    for (const char* verbose : {"", "V"}) {
      ProgramResult result = Compile({verbose});
      ASSERT_EQ(result.exitCode, 0) << round;
      EXPECT_EQ(DecodeAll(ReadFileBytes("JQT.TAG")), expected)
          << "round " << round << " " << verbose;
    }
  }
}

// Makes @a path look modified @a secondsAgo seconds ago (what a link
// leads to, for a link).
void SetModifiedAgo(const std::string& path, int secondsAgo) {
  struct timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= secondsAgo;
  times[1] = times[0];
  EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// A recompile keeps the history: the new list begins with the entries of
// the dupe file the inserter would use (the one modified last) that are
// tags of the new index, newest first, and the first draws fill the rest;
// then the library's other dupe files of that mode go, regular files of
// the dupe file's name form only.
TEST_F(CompilerE2eTest, ARecompileKeepsTheHistoryAndOneDupeFile) {
  // The first draws for the two list lengths, from libraries compiled the
  // first time.
  std::map<int, std::vector<int32_t>> draws;
  for (int separators : {10, 20}) {
    mkdir("fresh", 0755);
    WriteFileBytes("fresh/JQT.SRC", SourceWithSeparators(separators));
    ASSERT_EQ(Compile({"fresh/"}).exitCode, 0);
    int n = separators - 3;
    draws[n] = DecodeAll(ReadFileBytes("fresh/JQTDUPES." + std::to_string(n)));
    ASSERT_EQ(system("rm -rf fresh"), 0);
  }
  auto firstDraws = [&draws](int n, size_t count) {
    return std::vector<int32_t>(draws[n].begin(), draws[n].begin() + count);
  };
  auto join = [](std::vector<int32_t> a, const std::vector<int32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Row {
    const char* name;
    int separators;
    std::function<void()> plant;
    std::string made;
    std::vector<int32_t> list;
    std::vector<std::string> left;  // besides JQT.*, the new dupe file
  };
  const Row rows[] = {
      {"more tags",
       20,
       [] {
         WriteFileBytes("JQTDUPES.7", Records({9, 3, 0, 0, 6, 1, 1}));
       },
       "JQTDUPES.17",
       join({9, 3, 0, 0, 6, 1, 1}, firstDraws(17, 10)),
       {}},
      {"fewer tags",
       10,
       [] {
         WriteFileBytes("JQTDUPES.17", Records({19, 15, 3, 12, 9, 18, 0, 7, 1,
                                                11, 2, 16, 5, 4, 13, 8, 6}));
       },
       "JQTDUPES.7",
       {3, 9, 0, 7, 1, 2, 5},
       {}},
      {"the same length",
       10,
       [] {
         WriteFileBytes("jqtdupes.7", Records({5, 4, 3, 2, 1, 0, 9}));
       },
       "jqtdupes.7",
       {5, 4, 3, 2, 1, 0, 9},
       {}},
      {"a list shorter than its name, entries beyond the tags",
       10,
       [] {
         WriteFileBytes("JQTDUPES.7", Records({-1, 10, 4, INT32_MAX, 3}) + "x");
       },
       "JQTDUPES.7",
       join({4, 3}, firstDraws(7, 5)),
       {}},
      {"several from an older version, and names of other forms",
       10,
       [] {
         WriteFileBytes("JQTDUPES.5", Records({1, 1, 1, 1, 1}));
         SetModifiedAgo("JQTDUPES.5", 100);
         WriteFileBytes("jqtdupes.9", Records({8, 7, 6, 5, 4, 3, 2, 1, 0}));
         SetModifiedAgo("jqtdupes.9", 10);
         WriteFileBytes("JQTDUPES.12", Records(std::vector<int32_t>(12, 2)));
         SetModifiedAgo("JQTDUPES.12", 50);
         WriteFileBytes("JQTDUPES.BAK", Records({2, 2}));
         SetModifiedAgo("JQTDUPES.BAK", 300);
         WriteFileBytes("JQTDUPES", Records({2, 2}));
         SetModifiedAgo("JQTDUPES", 300);
         mkdir("JQTDUPES.4", 0755);
         SetModifiedAgo("JQTDUPES.4", 200);
         WriteFileBytes("outside", Records({2, 2, 2, 2, 2, 2}));
         SetModifiedAgo("outside", 200);
         ASSERT_EQ(symlink("outside", "JQTDUPES.6"), 0);
         WriteFileBytes("JQHDUPES.3", Records({2, 2, 2}));
       },
       "JQTDUPES.7",
       {8, 7, 6, 5, 4, 3, 2},
       {"JQHDUPES.3", "JQTDUPES", "JQTDUPES.4", "JQTDUPES.6", "JQTDUPES.BAK",
        "outside"}},
  };
  for (const Row& row : rows) {
    for (const std::string& name : ListDirectory(".")) {
      ASSERT_EQ(system(("rm -rf '" + name + "'").c_str()), 0);
    }
    WriteFileBytes("JQT.SRC", SourceWithSeparators(row.separators));
    row.plant();
    ProgramResult result = Compile();
    ASSERT_EQ(result.exitCode, 0) << row.name << result.output;
    EXPECT_EQ(DecodeAll(ReadFileBytes(row.made)), row.list) << row.name;
    std::vector<std::string> expected = row.left;
    for (const char* name : {"JQT.OFS", "JQT.SRC", "JQT.TAG"}) {
      expected.push_back(name);
    }
    expected.push_back(row.made);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ListDirectory("."), expected) << row.name;
  }
}

// An old library of ten tags with a history in its dupe file, the source
// grown by ten more tags since (each old tag is where it was), as the
// compiler finds it before it compiles again.
class RecompileE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFileBytes("JQT.IN", "");  // looked for even where it is not read
    WriteFileBytes("JQT.SRC", SourceWithSeparators(10));
    ASSERT_EQ(Compile().exitCode, 0);
    WriteFileBytes("JQTDUPES.7", Records({9, 3, 0, 0, 6, 1, 1}));
    oldLibrary_ = TakeLibrarySnapshot();
    oldOffsets_ = ReadFileBytes("JQT.OFS");
    WriteFileBytes("JQT.SRC", SourceWithSeparators(20));
    LetSettle();  // so that no compile needs to wait for the clock
    ASSERT_EQ(Compile().exitCode, 0);
    newLibrary_ = TakeLibrarySnapshot();
  }

  // A source's times must lie a little in the past for JQTComp to make
  // its offset file.
  static void LetSettle() { usleep(30000); }

  ProgramResult Compile() {
    return RunProgram(JqtCompPath(), {}, dir_.path(), "", "");
  }

  // Everything but the source and the message.
  static void Clear() {
    for (const std::string& name : ListDirectory(".")) {
      if (name != "JQT.SRC" && name != "JQT.IN") unlink(name.c_str());
    }
  }

  void PutOldLibraryBack() {
    Clear();
    WriteFileBytes("JQT.TAG", oldLibrary_.index);
    for (const auto& [name, bytes] : oldLibrary_.dupeFiles) {
      WriteFileBytes(name, bytes);
    }
    WriteFileBytes("JQT.OFS", oldOffsets_);
  }

  // One quiet output-only pick: the tag it shows must be a whole tag of
  // the source, never a separator line or an empty tag.
  void ExpectPickOfATag(const std::string& context) {
    ProgramResult result = RunProgram(JqtPath(), {"Q", "O"}, dir_.path());
    ASSERT_EQ(result.exitCode, 0) << context << result.output;
    std::string tag = ReadFileBytes("JQT.!!!");
    std::string number = tag.substr(std::min(tag.size(), size_t{19}));
    ASSERT_EQ(tag.rfind("JQT Tagline number ", 0), 0u) << context << tag;
    ASSERT_GE(number.size(), 3u) << context << tag;
    EXPECT_EQ(number.substr(number.size() - 2), "\r\n") << context << tag;
    EXPECT_LT(std::stoi(number), 20) << context << tag;
    unlink("JQT.!!!");
  }

  ScopedTempDir dir_;
  std::string oldOffsets_;
  LibrarySnapshot oldLibrary_;
  LibrarySnapshot newLibrary_;
};

// JQTComp killed at each of its system calls in turn, from the first the
// loader makes to the last before it ends: strace sends the kill as the
// process enters the call, so every call before has been made and this
// one never is. After each kill the library is the old one or the new
// one, whole; the next pick shows a tag of it, and the next compile puts
// the new library in place with nothing of the killed one left.
TEST_F(RecompileE2eTest, AKillAtEverySystemCallLeavesTheOldLibraryOrTheNew) {
  if (access("/usr/bin/strace", X_OK) != 0) {
    GTEST_SKIP() << "needs strace, to kill JQTComp at each system call";
  }
  PutOldLibraryBack();
  const std::string log = dir_.path() + ".calls";
  ProgramRun traced;
  traced.program = "/usr/bin/strace";
  traced.arguments = {"-f", "-o", log, JqtCompPath()};
  traced.directory = dir_.path();
  traced.fakeTime.clear();
  // A sanitized build's leak check cannot run under a tracer.
  traced.environment = {"ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
  ASSERT_EQ(RunProgram(traced).exitCode, 0);
  ASSERT_EQ(TakeLibrarySnapshot(), newLibrary_);
  const std::vector<std::string> calls = SystemCallsIn(ReadFileBytes(log));
  std::remove(log.c_str());
  ASSERT_GT(calls.size(), 50u);
  std::map<std::string, int> seen;
  int killed = 0;
  int halfway = 0;
  for (size_t i = 0; i < calls.size(); ++i) {
    const std::string& call = calls[i];
    std::string context = "call " + std::to_string(i) + " (" + call + ")";
    PutOldLibraryBack();
    ProgramRun run = traced;
    run.arguments = KillAtCallArguments(call, ++seen[call]);
    run.arguments.push_back(JqtCompPath());
    if (RunProgram(run).exitCode != 0) ++killed;
    LibrarySnapshot library = TakeLibrarySnapshot();
    EXPECT_TRUE(IsOldOrNewLibrary(library, oldLibrary_, newLibrary_))
        << context;
    if (library != oldLibrary_ && library != newLibrary_) ++halfway;
    ExpectPickOfATag(context);
    ASSERT_EQ(Compile().exitCode, 0) << context;
    EXPECT_EQ(TakeLibrarySnapshot(), newLibrary_) << context;
    EXPECT_EQ(ListWorkFiles("."), std::vector<std::string>()) << context;
  }
  // Nearly every call is a kill; a few may come in other numbers on
  // another run.
  EXPECT_GT(killed, static_cast<int>(calls.size()) * 9 / 10);
  EXPECT_GT(halfway, 0);
  std::cout << "[ killed ] " << killed << " of " << calls.size()
            << " system calls; " << halfway
            << " left a dupe file of the other library beside one\n";
}

// Whether a file of @a user's stands at @a path holding other than
// @a bytes: looked at through one descriptor, so that a name swapped
// meanwhile cannot make another file seem changed.
bool IsChangedFileOf(uid_t user, const std::string& path,
                     const std::string& bytes) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool changed = false;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == user) {
    std::string content(static_cast<size_t>(st.st_size) + 1, '\0');
    ssize_t got = read(fd, content.data(), content.size());
    changed = got < 0 || content.substr(0, static_cast<size_t>(got)) != bytes;
  }
  close(fd);
  return changed;
}

// A library directory others may write, and in it a neighbour who keeps
// planting files of their own, and links to one, under every name JQTComp
// writes (and under the names it draws, where the directory lets them):
// JQTComp replaces or refuses what it finds, and never writes into a file
// of theirs.
TEST(CompilerTwoUsersE2eTest, PlantedFilesAreReplacedNeverWrittenInto) {
  TestUser other;
  TestUser victim;
  SKIP_WITHOUT_TEST_USERS(&other, &victim);
  struct Row {
    const char* name;
    mode_t mode;
    bool victimsDirectory;  // else root's
    bool asVictim;          // else JQTComp runs as root
  };
  const Row rows[] = {
      {"root's 1777 directory, run as root", 01777, false, false},
      {"root's 0777 directory, run as root", 0777, false, false},
      {"the victim's 1777 directory", 01777, true, true},
      {"the victim's 0777 directory", 0777, true, true},
      {"root's 1777 directory, run by the victim", 01777, false, true},
  };
  const std::string kTheirs = "theirs";
  const char* const kNames[] = {"JQT.TAG", "JQTDUPES.7", "JQT.OFS"};
  for (const Row& row : rows) {
    char pattern[] = "/tmp/jqt-shared-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    uid_t owner = row.victimsDirectory ? victim.uid : 0;
    ASSERT_EQ(chown(dir.c_str(), owner, owner), 0);
    ASSERT_EQ(chmod(dir.c_str(), row.mode), 0);
    std::string source = dir + "/JQT.SRC";
    WriteFileBytes(source, SourceWithSeparators(10));
    uid_t runner = row.asVictim ? victim.uid : 0;
    ASSERT_EQ(chown(source.c_str(), runner, runner), 0);
    usleep(30000);  // settled, so that every run makes an offset file too
    ASSERT_EQ(RunAsUser(other,
                        [&] {
                          WriteFileBytes(dir + "/theirs.txt", kTheirs);
                          return chmod((dir + "/theirs.txt").c_str(), 0666);
                        }),
              0);
    // Each file of theirs is made whole under a name of their own and then
    // renamed where they want it, so that whatever stands under a name of
    // theirs holds all they wrote; one planted stays, so that anything
    // written into it is still there to be seen.
    auto plant = [dir, kTheirs](const std::string& path, bool link) {
      struct stat st;
      if (lstat(path.c_str(), &st) == 0 && st.st_uid == getuid()) return;
      std::string temp = dir + "/theirs.tmp";
      unlink(temp.c_str());
      if (link) {
        if (symlink("theirs.txt", temp.c_str()) != 0) return;
      } else {
        int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd < 0) return;
        bool whole = write(fd, kTheirs.data(), kTheirs.size()) ==
                     static_cast<ssize_t>(kTheirs.size());
        fchmod(fd, 0666);
        close(fd);
        if (!whole) return;
      }
      rename(temp.c_str(), path.c_str());
    };
    uint64_t round = 0;
    Swapper swapper(other, [&] {
      ++round;
      for (const char* name : kNames) plant(dir + "/" + name, round % 3 == 0);
      for (const std::string& name : ListWorkFiles(dir)) {
        std::string path = dir + "/" + name;
        if (rename(path.c_str(), (dir + "/stolen").c_str()) == 0) {
          plant(path, round % 2 == 0);
        }
      }
    });
    int runs = 0;
    int failures = 0;
    std::map<int, int> codes;
    for (int run = 0; run < 30; ++run) {
      // Gone before each run, so that they may plant again where the
      // directory lets only the owner of a file remove it.
      for (const char* name : kNames) unlink((dir + "/" + name).c_str());
      usleep(2000);
      ProgramRun compile;
      compile.program = JqtCompPath();
      compile.directory = dir;
      compile.fakeTime.clear();
      if (row.asVictim) compile.user = victim;
      ProgramResult result = RunProgram(compile);
      ++runs;
      ++codes[result.exitCode];
      bool written = IsChangedFileOf(other.uid, dir + "/theirs.txt", kTheirs);
      for (const std::string& name : ListDirectory(dir)) {
        if (name != "theirs.tmp" &&
            IsChangedFileOf(other.uid, dir + "/" + name, kTheirs)) {
          written = true;
          ADD_FAILURE() << row.name << ": " << name << " written into";
        }
      }
      if (written) ++failures;
      // Where they may rename anything, they may make a compile fail (its
      // drawn name taken away, code 2); it never dies of it.
      EXPECT_GE(result.exitCode, 0) << row.name << result.output;
    }
    uint64_t steps = swapper.Stop();
    EXPECT_GT(steps, 30u) << row.name;
    EXPECT_EQ(failures, 0) << row.name;
    std::cout << "[ row ] " << row.name << ": " << runs << " runs, " << failures
              << " wrote into a file of theirs (" << steps
              << " swaps; exit codes";
    for (const auto& [code, count] : codes) {
      std::cout << " " << code << ": " << count;
    }
    std::cout << ")\n";
    ASSERT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
  }
}

}  // namespace
}  // namespace jqt
