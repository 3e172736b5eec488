// The built JQT killed in the middle of a merge, and many runs at once on
// one library, one directory or one message. The clock is fixed by
// preloading libfaketime itself: the faketime wrapper, killed, would leave
// an entry in /dev/shm behind.
//
// JQT_STRESS_ROUNDS (default 1) repeats each test that many times with
// other timings; scripts/stress.sh sets it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/record_file.h"
#include "tests/program_runner.h"
#include "tests/test_platform.h"

namespace jqt {
namespace {

int StressRounds() {
  const char* rounds = getenv("JQT_STRESS_ROUNDS");
  return rounds != nullptr ? std::max(1, atoi(rounds)) : 1;
}

// Starts @a program in @a directory with no input, its console output in
// @a output (thrown away by default) and its diagnostics thrown away,
// under the fixed time unless @a fixedTime is false. Returns its process
// id.
pid_t StartProgram(const std::string& program,
                   const std::vector<std::string>& arguments,
                   const std::string& directory,
                   const std::string& output = "/dev/null",
                   bool fixedTime = true) {
  // Taken before the fork: the child only sets it.
  const std::string fakeTimeLibrary = LibFaketimePath();
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(directory.c_str()) != 0) _exit(126);
    if (!freopen("/dev/null", "r", stdin) ||
        !freopen(output.c_str(), "w", stdout) ||
        !freopen("/dev/null", "w", stderr)) {
      _exit(125);
    }
    if (fixedTime) {
      setenv("LD_PRELOAD", fakeTimeLibrary.c_str(), 1);
      setenv("FAKETIME", kFixedTime, 1);
    }
    setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
    std::vector<std::string> words = {program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// Waits for the process; its exit code, or -1 when a signal ended it.
int WaitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  RemoveFaketimeEntries(pid);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunJqt(const std::vector<std::string>& arguments,
           const std::string& directory) {
  return WaitFor(StartProgram(JqtPath(), arguments, directory));
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// The tag lines of a message ("JQT Tag 7." gives 7), in order.
std::vector<int32_t> TagsIn(const std::string& message) {
  std::vector<int32_t> tags;
  for (const std::string& line : SplitLines(message)) {
    if (line.rfind("JQT Tag ", 0) == 0) tags.push_back(atoi(line.c_str() + 8));
  }
  return tags;
}

// A message whose marker line stands among @a lines lines of text.
std::string MessageOf(int lines, const std::string& name) {
  std::vector<std::string> text;
  for (int i = 0; i < lines; ++i) {
    if (i == lines / 2) text.push_back("#JQT " + name);
    text.push_back(name + ", line " + std::to_string(i) + " of the message.");
  }
  return CrLfLines(text);
}

// The message as a merge leaves it: the marker line gone, the tag there.
bool IsMergedFrom(const std::string& merged, const std::string& original) {
  std::vector<std::string> before = SplitLines(original);
  std::vector<std::string> after = SplitLines(merged);
  if (before.size() != after.size()) return false;
  for (size_t i = 0; i < before.size(); ++i) {
    bool marker = before[i].rfind("#JQT", 0) == 0;
    if (marker ? after[i].rfind("JQT Tag ", 0) != 0 : after[i] != before[i]) {
      return false;
    }
  }
  return true;
}

class SafetyE2eTest : public ::testing::Test {
 protected:
  // A library of @a tags one-line tags "Tag N.", compiled by JQTComp.
  void MakeLibrary(int tags) {
    std::vector<std::string> source;
    for (int i = 0; i < tags; ++i) {
      source.push_back("Tag " + std::to_string(i) + ".");
      source.push_back("*");
    }
    WriteFileBytes("JQT.SRC", CrLfLines(source));
    usleep(30000);  // settled, so that the byte offset file is always made
    ASSERT_EQ(RunProgram(JqtCompPath(), {}, dir_.path(), "", "").exitCode, 0);
    std::vector<std::string> names = ListDirectory(".");
    for (const std::string& name : names) {
      if (name.rfind("JQTDUPES.", 0) == 0) dupeFile_ = name;
    }
  }

  std::vector<int32_t> DupeRecords() {
    std::string bytes = ReadFileBytes(dupeFile_);
    std::vector<int32_t> records;
    for (size_t i = 0; i + kRecordSize <= bytes.size(); i += kRecordSize) {
      records.push_back(DecodeRecord(bytes.data() + i));
    }
    return records;
  }

  ScopedTempDir dir_;
  std::string dupeFile_;
};

TEST_F(SafetyE2eTest, KilledMergeLeavesAWholeMessage) {
  MakeLibrary(10);
  const std::string message = MessageOf(150000, "Big");  // about 5 MB
  const std::string dupes = ReadFileBytes(dupeFile_);
  WriteFileBytes("JQT.IN", message);
  auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(RunJqt({"Q"}, dir_.path()), 0);
  auto runTime = std::chrono::steady_clock::now() - started;
  const std::string merged = ReadFileBytes("JQT.IN");
  ASSERT_TRUE(IsMergedFrom(merged, message));
  std::mt19937 random(2026);
  int kills = 40 * StressRounds();
  int killedMidway = 0;
  int inMerge = 0;  // kills that left the merge's files behind
  for (int i = 0; i < kills; ++i) {
    WriteFileBytes("JQT.IN", message);
    WriteFileBytes(dupeFile_, dupes);
    pid_t pid = StartProgram(JqtPath(), {"Q"}, dir_.path());
    // Anywhere from the start to a little past the usual end of a run.
    std::uniform_int_distribution<int64_t> delay(
        0,
        std::chrono::duration_cast<std::chrono::microseconds>(runTime).count() *
            5 / 4);
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    kill(pid, SIGKILL);
    int code = WaitFor(pid);
    if (code == -1) ++killedMidway;
    std::string context = "kill " + std::to_string(i);
    if (PathExists("A11111.222") || !ListWorkFiles(".").empty()) ++inMerge;
    std::string left = ReadFileBytes("JQT.IN");
    ASSERT_TRUE(left == message || left == merged) << context;
    // The dupe file records the tag only once the message holds it.
    if (left == message) {
      EXPECT_EQ(ReadFileBytes(dupeFile_), dupes) << context;
    }
    EXPECT_EQ(RunJqt({"Q"}, dir_.path()), 0) << context;
    EXPECT_EQ(ReadFileBytes("JQT.IN"), merged) << context;
    // A run that merges clears the temporaries a killed one left.
    if (left == message) {
      EXPECT_EQ(ListWorkFiles("."), std::vector<std::string>()) << context;
    }
  }
  EXPECT_GT(inMerge, 0);
  std::cout << "killed " << killedMidway << " of " << kills
            << " runs before they ended, " << inMerge
            << " of them in the merge\n";
}

// A message of another user's in a shared group directory that gives
// no second name to a file the user may not write (protected hard links,
// the Linux default): the backup is a copy, so a kill anywhere, in the
// copy or in the merge, leaves the message whole under its own name, and
// the next run tags it.
TEST_F(SafetyE2eTest, KilledMergeOfAProtectedMessageLeavesItWhole) {
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "needs root to act as two users";
  }
  if (ReadFileBytes("/proc/sys/fs/protected_hardlinks").rfind("1", 0) != 0) {
    GTEST_SKIP() << "hard links are not protected here";
  }
  constexpr uid_t kAlice = 2001;
  constexpr uid_t kBob = 2002;
  constexpr gid_t kShared = 3000;
  chmod(dir_.path().c_str(), 0755);
  mkdir("alice", 0755);
  mkdir("share", 0755);
  ASSERT_EQ(chown("share", 0, kShared), 0);
  chmod("share", 02770);
  std::vector<std::string> source;
  for (int i = 0; i < 10; ++i) {
    source.insert(source.end(), {"Tag " + std::to_string(i) + ".", "*"});
  }
  WriteFileBytes("alice/JQT.SRC", CrLfLines(source));
  usleep(30000);  // settled, so that the byte offset file is always made
  ASSERT_EQ(
      RunProgram(JqtCompPath(), {}, dir_.path() + "/alice", "", "").exitCode,
      0);
  const std::string dupes = ReadFileBytes("alice/JQTDUPES.7");
  const std::string message = MessageOf(150000, "Bob's");  // about 5 MB
  const std::string alice = dir_.path() + "/alice";
  auto setUp = [&] {
    std::remove("share/bobmsg");
    WriteFileBytes("share/bobmsg", message);
    ASSERT_EQ(chown("share/bobmsg", kBob, kShared), 0);
    chmod("share/bobmsg", 0644);
    WriteFileBytes("alice/JQTDUPES.7", dupes);
    ASSERT_EQ(system(("chown -R 2001:2001 '" + alice + "'").c_str()), 0);
  };
  // The clock is fixed for JQT alone, as alice: libfaketime preloaded into
  // setpriv would make its shared entry as root, which alice cannot open.
  const std::vector<std::string> asAlice = {
      "--reuid=" + std::to_string(kAlice),
      "--regid=" + std::to_string(kAlice),
      "--groups=" + std::to_string(kShared),
      "/usr/bin/env",
      "LD_PRELOAD=" + LibFaketimePath(),
      std::string("FAKETIME=") + kFixedTime,
      JqtPath(),
      "Q",
      "F=../share/bobmsg"};
  auto startAsAlice = [&] {
    return StartProgram("/usr/bin/setpriv", asAlice, alice, "/dev/null", false);
  };
  setUp();
  auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(WaitFor(startAsAlice()), 0);
  auto runTime = std::chrono::steady_clock::now() - started;
  const std::string merged = ReadFileBytes("share/bobmsg");
  ASSERT_TRUE(IsMergedFrom(merged, message));
  EXPECT_EQ(ListDirectory("alice"),
            (std::vector<std::string>{"JQT.OFS", "JQT.SRC", "JQT.TAG",
                                      "JQTDUPES.7"}));
  std::mt19937 random(2027);
  int kills = 30 * StressRounds();
  int inMerge = 0;  // kills that left the backup or the temporary behind
  for (int i = 0; i < kills; ++i) {
    setUp();
    pid_t pid = startAsAlice();
    std::uniform_int_distribution<int64_t> delay(
        0,
        std::chrono::duration_cast<std::chrono::microseconds>(runTime).count());
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    kill(pid, SIGKILL);
    WaitFor(pid);
    std::string context = "kill " + std::to_string(i);
    if (PathExists("alice/A11111.222") || !ListWorkFiles("share").empty()) {
      ++inMerge;
    }
    std::string left = ReadFileBytes("share/bobmsg");
    ASSERT_TRUE(left == message || left == merged) << context;
    if (left == message) {
      EXPECT_EQ(ReadFileBytes("alice/JQTDUPES.7"), dupes) << context;
    }
    EXPECT_EQ(WaitFor(startAsAlice()), 0) << context;
    EXPECT_EQ(ReadFileBytes("share/bobmsg"), merged) << context;
  }
  EXPECT_GT(inMerge, 0);
  std::cout << kills << " kills, " << inMerge << " of them in the merge\n";
}

TEST_F(SafetyE2eTest, RunsAtOnceOnManyMessagesTakeTurns) {
  MakeLibrary(70);  // a dupe list of 67 entries
  for (int round = 0; round < StressRounds(); ++round) {
    const int runs = 20;
    std::vector<std::string> messages;
    for (int i = 0; i < runs; ++i) {
      messages.push_back(MessageOf(2000, "Message " + std::to_string(i)));
      WriteFileBytes("MSG" + std::to_string(i) + ".TXT", messages.back());
    }
    std::vector<int32_t> before = DupeRecords();
    std::vector<pid_t> pids;
    for (int i = 0; i < runs; ++i) {
      pids.push_back(StartProgram(
          JqtPath(), {"Q", "F=MSG" + std::to_string(i) + ".TXT"}, dir_.path()));
    }
    for (pid_t pid : pids) EXPECT_EQ(WaitFor(pid), 0);
    std::multiset<int32_t> tagged;
    for (int i = 0; i < runs; ++i) {
      std::string merged = ReadFileBytes("MSG" + std::to_string(i) + ".TXT");
      EXPECT_TRUE(IsMergedFrom(merged, messages[i])) << i;
      std::vector<int32_t> tags = TagsIn(merged);
      ASSERT_EQ(tags.size(), 1u) << i;
      tagged.insert(tags[0]);
    }
    // Every tag that went into a message stands at the front of the list,
    // and the rest is the old list moved on.
    std::vector<int32_t> after = DupeRecords();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(std::multiset<int32_t>(after.begin(), after.begin() + runs),
              tagged);
    EXPECT_TRUE(std::equal(after.begin() + runs, after.end(), before.begin()));
    for (int i = 0; i < runs; ++i) {
      std::remove(("MSG" + std::to_string(i) + ".TXT").c_str());
    }
    EXPECT_EQ(
        ListDirectory("."),
        (std::vector<std::string>{"JQT.OFS", "JQT.SRC", "JQT.TAG", dupeFile_}));
  }
}

TEST_F(SafetyE2eTest, RunsAtOnceOnOneMessageTagItOnce) {
  MakeLibrary(70);
  for (int round = 0; round < StressRounds(); ++round) {
    const std::string message = MessageOf(20000, "Shared");
    WriteFileBytes("JQT.IN", message);
    std::vector<int32_t> before = DupeRecords();
    std::vector<pid_t> pids;
    for (int i = 0; i < 20; ++i) {
      pids.push_back(StartProgram(JqtPath(), {"Q"}, dir_.path()));
    }
    for (pid_t pid : pids) EXPECT_EQ(WaitFor(pid), 0);
    std::string merged = ReadFileBytes("JQT.IN");
    EXPECT_TRUE(IsMergedFrom(merged, message));
    std::vector<int32_t> tags = TagsIn(merged);
    ASSERT_EQ(tags.size(), 1u);
    std::vector<int32_t> after = DupeRecords();
    EXPECT_EQ(after[0], tags[0]);
    EXPECT_TRUE(std::equal(after.begin() + 1, after.end(), before.begin()));
    EXPECT_EQ(ListDirectory("."),
              (std::vector<std::string>{"JQT.IN", "JQT.OFS", "JQT.SRC",
                                        "JQT.TAG", dupeFile_}));
  }
}

// Holds a lock on the current directory, as another run would: on its
// lock file, made as a run makes it in a directory of the user's own.
class HeldLock {
 public:
  HeldLock()
      : fd_(open(std::string(kLockFileName).c_str(),
                 O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    flock(fd_, LOCK_EX);
  }
  ~HeldLock() { Release(); }
  void Release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Waits up to two seconds for @a text to appear in the file @a path.
bool AppearsIn(const std::string& path, const std::string& text) {
  for (int i = 0; i < 200; ++i) {
    if (ReadFileBytes(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST_F(SafetyE2eTest, RunWaitsForTheOtherAndABreakEndsTheWait) {
  MakeLibrary(10);
  const std::string message = MessageOf(10, "Waiting");
  WriteFileBytes("JQT.IN", message);
  const std::string dupes = ReadFileBytes(dupeFile_);
  const std::string output = dir_.path() + "/../jqt-wait-output";
  const std::string waiting = "Waiting for another run to finish...\n";
  {
    // Broken off while it waits: nothing changed, code 255.
    HeldLock other;
    pid_t pid = StartProgram(JqtPath(), {"Q"}, dir_.path(), output);
    ASSERT_TRUE(AppearsIn(output, waiting));
    kill(pid, SIGINT);
    EXPECT_EQ(WaitFor(pid), 255);
    std::string shown = ReadFileBytes(output);
    EXPECT_EQ(shown.substr(shown.size() - waiting.size() - 3),
              waiting + "^C\n");
    EXPECT_EQ(ReadFileBytes("JQT.IN"), message);
    EXPECT_EQ(ReadFileBytes(dupeFile_), dupes);
    EXPECT_FALSE(PathExists("JQT.!!!"));
  }
  {
    // Goes on by itself once the other ends.
    HeldLock other;
    pid_t pid = StartProgram(JqtPath(), {"Q"}, dir_.path(), output);
    ASSERT_TRUE(AppearsIn(output, waiting));
    EXPECT_EQ(ReadFileBytes("JQT.IN"), message);
    other.Release();
    EXPECT_EQ(WaitFor(pid), 0);
    EXPECT_EQ(TagsIn(ReadFileBytes("JQT.IN")).size(), 1u);
  }
  std::remove(output.c_str());
}

TEST_F(SafetyE2eTest, CompilingWhileRunsPickGivesNoHalfIndex) {
  MakeLibrary(3000);  // an index the runs would catch half written
  for (int round = 0; round < StressRounds(); ++round) {
    const int runs = 20;
    for (int i = 0; i < runs; ++i) {
      WriteFileBytes("MSG" + std::to_string(i) + ".TXT",
                     MessageOf(200, "Message " + std::to_string(i)));
    }
    std::vector<pid_t> pids;
    std::vector<pid_t> compilers;
    for (int i = 0; i < runs; ++i) {
      pids.push_back(StartProgram(
          JqtPath(), {"Q", "F=MSG" + std::to_string(i) + ".TXT"}, dir_.path()));
      if (i % 4 == 0) {
        compilers.push_back(StartProgram(JqtCompPath(), {}, dir_.path()));
      }
    }
    for (pid_t pid : pids) EXPECT_EQ(WaitFor(pid), 0);
    for (pid_t pid : compilers) EXPECT_EQ(WaitFor(pid), 0);
    for (int i = 0; i < runs; ++i) {
      std::string name = "MSG" + std::to_string(i) + ".TXT";
      EXPECT_EQ(TagsIn(ReadFileBytes(name)).size(), 1u) << name;
      std::remove(name.c_str());
    }
  }
}

TEST_F(SafetyE2eTest, UnwritableLibraryDirectoryForAnOrdinaryUser) {
  // Root may write in any directory; an ordinary user may not.
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "needs root to switch to an ordinary user";
  }
  mkdir("lib", 0755);
  std::vector<std::string> source;
  for (int i = 0; i < 10; ++i) {
    source.insert(source.end(), {"Tag " + std::to_string(i) + ".", "*"});
  }
  WriteFileBytes("lib/JQT.SRC", CrLfLines(source));
  usleep(30000);  // settled, so that the byte offset file is always made
  ASSERT_EQ(RunProgram(JqtCompPath(), {"lib/"}, dir_.path(), "", "").exitCode,
            0);
  const std::string dupes = ReadFileBytes("lib/JQTDUPES.7");
  WriteFileBytes("JQT.IN", MessageOf(10, "Mine"));
  ASSERT_EQ(system(("chown -R 65534:65534 '" + dir_.path() + "'").c_str()), 0);
  chmod("lib", 0555);
  ProgramResult result = RunProgram("setpriv",
                                    {"--reuid=65534", "--regid=65534",
                                     "--clear-groups", JqtPath(), "Q", "P=lib"},
                                    dir_.path(), "", "");
  chmod("lib", 0755);
  EXPECT_EQ(result.exitCode, 0) << result.output;
  std::vector<int32_t> tags = TagsIn(ReadFileBytes("JQT.IN"));
  ASSERT_EQ(tags.size(), 1u);
  // Rewritten in place: the same length, the tag in front.
  std::string saved = ReadFileBytes("lib/JQTDUPES.7");
  ASSERT_EQ(saved.size(), dupes.size());
  EXPECT_EQ(DecodeRecord(saved.data()), tags[0]);
  EXPECT_EQ(saved.substr(kRecordSize),
            dupes.substr(0, dupes.size() - kRecordSize));
  EXPECT_EQ(ListDirectory("lib"),
            (std::vector<std::string>{"JQT.OFS", "JQT.SRC", "JQT.TAG",
                                      "JQTDUPES.7"}));
}

TEST_F(SafetyE2eTest, CompilerNeverWritesOverItsSource) {
  struct Case {
    const char* output;
    bool hardLink;
    const char* report;
  };
  const Case cases[] = {
      {"JQT.TAG", false, "Runtime error 005 at 0001:0020.\n"},
      {"JQT.TAG", true, "Runtime error 005 at 0001:0020.\n"},
      {"JQTDUPES.7", false, "Runtime error 005 at 0001:0030.\n"},
      {"jqtdupes.7", true, "Runtime error 005 at 0001:0030.\n"},
  };
  std::vector<std::string> source;
  for (int i = 0; i < 10; ++i) source.insert(source.end(), {"A tag.", "*"});
  for (const Case& c : cases) {
    for (const std::string& name : ListDirectory("."))
      std::remove(name.c_str());
    WriteFileBytes("JQT.SRC", CrLfLines(source));
    ASSERT_EQ(
        c.hardLink ? link("JQT.SRC", c.output) : symlink("JQT.SRC", c.output),
        0);
    ProgramResult result = RunProgram(JqtCompPath(), {}, dir_.path(), "", "");
    EXPECT_EQ(result.exitCode, 5) << c.output;
    EXPECT_NE(result.output.find(c.report), std::string::npos)
        << c.output << result.output;
    EXPECT_EQ(ReadFileBytes("JQT.SRC"), CrLfLines(source)) << c.output;
  }
}

// A socket where the inserter reads a file fails as a FIFO does: code 5
// at that file's open, message and dupe file as they were.
TEST_F(SafetyE2eTest, ASocketWhereAFileIsReadEndsTheRunWithCode5) {
  struct Case {
    const char* name;
    const char* report;
  };
  const Case cases[] = {
      {"JQT.IN", "Runtime error 005 at 0004:0010."},
      {"JQT.TAG", "Runtime error 005 at 0003:0010."},
      {"dupe file", "Runtime error 005 at 0003:0020."},
  };
  const std::string kMessage = "Hi\r\n#JQT\r\n";
  for (const Case& c : cases) {
    for (const std::string& name : ListDirectory(".")) {
      std::remove(name.c_str());
    }
    MakeLibrary(5);
    WriteFileBytes("JQT.IN", kMessage);
    std::string name = std::string(c.name) == "dupe file" ? dupeFile_ : c.name;
    std::remove(name.c_str());
    ASSERT_TRUE(MakeSocket(name)) << c.name;
    ProgramResult result = RunProgram(JqtPath(), {"Q"}, dir_.path(), "", "");
    EXPECT_EQ(result.exitCode, 5) << c.name << result.output;
    EXPECT_NE(result.output.find(c.report), std::string::npos)
        << c.name << result.output;
    if (name != "JQT.IN") {
      EXPECT_EQ(ReadFileBytes("JQT.IN"), kMessage) << c.name;
    }
    EXPECT_FALSE(PathExists("A11111.222")) << c.name;
  }
}

// Links planted where the compiler writes, FIFOs and sockets: it never
// writes through a link, symbolic or hard, nor into anything but a plain
// file. The index and the dupe file, written over in place, refuse a link;
// the offset file, renamed into place, replaces one; a link under a name
// its temporary is drawn under is no leftover and stays.
TEST_F(SafetyE2eTest, CompilerNeverWritesThroughALinkOrIntoAFifo) {
  enum class Odd { kSymlink, kHardLink, kFifo, kSocket };
  struct Case {
    const char* name;
    Odd odd;
    int code;
    const char* report;
    bool left;  // the odd entry is still there
  };
  const Case cases[] = {
      {"JQT.TAG", Odd::kSymlink, 5, "Runtime error 005 at 0001:0020.\n", true},
      {"JQTDUPES.7", Odd::kSymlink, 5, "Runtime error 005 at 0001:0030.\n",
       true},
      {"JQT.OFS", Odd::kSymlink, 0, "", false},
      {"JQO00000.NEW", Odd::kSymlink, 0, "", true},
      {"JQT.TAG", Odd::kHardLink, 5, "Runtime error 005 at 0001:0020.\n", true},
      {"JQTDUPES.7", Odd::kHardLink, 5, "Runtime error 005 at 0001:0030.\n",
       true},
      {"JQT.TAG", Odd::kFifo, 5, "Runtime error 005 at 0001:0020.\n", true},
      {"JQTDUPES.7", Odd::kFifo, 5, "Runtime error 005 at 0001:0030.\n", true},
      {"JQT.SRC", Odd::kSocket, 5, "Runtime error 005 at 0001:0010.\n", true},
      {"JQT.TAG", Odd::kSocket, 5, "Runtime error 005 at 0001:0020.\n", true},
  };
  const char* kOddNames[] = {"link", "hard link", "FIFO", "socket"};
  const std::string outside =
      dir_.path() + "/../jqt-compiler-outside-" + std::to_string(getpid());
  const std::string kOutside = "a file of someone else";
  std::vector<std::string> source;
  for (int i = 0; i < 10; ++i) source.insert(source.end(), {"A tag.", "*"});
  for (const Case& c : cases) {
    std::string context =
        std::string(c.name) + " (" + kOddNames[static_cast<int>(c.odd)] + ")";
    for (const std::string& name : ListDirectory("."))
      std::remove(name.c_str());
    if (c.odd != Odd::kSocket || std::string(c.name) != "JQT.SRC") {
      WriteFileBytes("JQT.SRC", CrLfLines(source));
    }
    WriteFileBytes(outside, kOutside);
    usleep(30000);  // settled, so that the byte offset file is made
    switch (c.odd) {
      case Odd::kSymlink:
        ASSERT_EQ(symlink(outside.c_str(), c.name), 0) << context;
        break;
      case Odd::kHardLink:
        ASSERT_EQ(link(outside.c_str(), c.name), 0) << context;
        break;
      case Odd::kFifo:
        ASSERT_EQ(mkfifo(c.name, 0644), 0) << context;
        break;
      case Odd::kSocket:
        ASSERT_TRUE(MakeSocket(c.name)) << context;
        break;
    }
    ProgramResult result = RunProgram(JqtCompPath(), {}, dir_.path(), "", "");
    EXPECT_EQ(result.exitCode, c.code) << context << result.output;
    EXPECT_NE(result.output.find(c.report), std::string::npos)
        << context << result.output;
    EXPECT_EQ(ReadFileBytes(outside), kOutside) << context;
    struct stat st;
    bool left = lstat(c.name, &st) == 0;
    switch (c.odd) {
      case Odd::kSymlink:
        left = left && S_ISLNK(st.st_mode);
        break;
      case Odd::kHardLink:
        left = left && st.st_nlink == 2;
        break;
      case Odd::kFifo:
        left = left && S_ISFIFO(st.st_mode);
        break;
      case Odd::kSocket:
        left = left && S_ISSOCK(st.st_mode);
        break;
    }
    EXPECT_EQ(left, c.left) << context;
    std::vector<std::string> temporaries = ListWorkFiles(".");
    std::erase(temporaries, std::string(c.name));
    EXPECT_EQ(temporaries, std::vector<std::string>()) << context;
  }
  std::remove(outside.c_str());
}

}  // namespace
}  // namespace jqt
