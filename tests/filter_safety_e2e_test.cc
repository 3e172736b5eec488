// Filter mode ("JQT ... -") where things go wrong around it: another user
// who may write $TMPDIR swaps the work directory's name for a link, the
// file system of $TMPDIR is full or fails a read or a write, a break comes
// while the input is read or passed on, a run is killed and leaves its
// work directory behind. Each row is tried many times; the standard output
// is always the whole message (tagged, or as it came), or a run that
// cannot give it says so with a code of its own, and nothing outside the
// run's own files is touched.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/file_tree.h"
#include "tests/other_user.h"
#include "tests/program_runner.h"
#include "tests/test_platform.h"

namespace jqt {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRunsPerRow = 30;
const std::vector<std::string> kTags = {"Tag zero.", "Tag one.", "Tag two.",
                                        "Tag three.", "Tag four."};
constexpr const char* kDupeFile = "lib/JQTDUPES.2";

// A message of about @a size bytes with its marker near the top.
std::string MessageOf(size_t size) {
  std::string message = "Hello,\n#JQT\n";
  for (int i = 0; message.size() < size; ++i) {
    message += "body line " + std::to_string(i) + "\n";
  }
  return message;
}

// What a filter run gave and whether that is the whole message.
struct Outcome {
  int exitCode = -1;
  std::string output;
  std::string errors;
  bool hung = false;
};

// The rule every row holds a run to: a run that ends with 0 gave the
// message with the tag the dupe list recorded, in front; any other gave
// the input as it came and recorded nothing, unless @a cutTold allows it
// to have said on standard error that its output holds only part.
bool IsWholeMessage(const Outcome& run, const std::string& input,
                    const std::string& dupesBefore, bool cutTold,
                    std::string* why) {
  std::string dupes = ReadFileBytes(kDupeFile);
  if (run.hung) {
    *why = "the run did not end";
    return false;
  }
  if (run.exitCode == 0) {
    size_t tag =
        dupes.empty() ? kTags.size() : static_cast<unsigned char>(dupes[0]);
    if (tag >= kTags.size() || dupes.substr(4) != dupesBefore.substr(0, 4)) {
      *why = "exit 0 without the tag recorded";
      return false;
    }
    std::string tagged = input;
    tagged.replace(tagged.find("#JQT"), 4, "JQT " + kTags[tag]);
    if (run.output != tagged) *why = "exit 0 without the tagged message";
    return run.output == tagged;
  }
  if (dupes != dupesBefore) {
    *why = "exit " + std::to_string(run.exitCode) + " with a tag recorded";
    return false;
  }
  if (run.output == input) return true;
  bool told =
      run.errors.find("standard output holds only") != std::string::npos;
  if (cutTold && told) return true;
  *why = "exit " + std::to_string(run.exitCode) + ", " +
         std::to_string(run.output.size()) + " of " +
         std::to_string(input.size()) + " bytes out" +
         (told ? " (told)" : " (not told)") + "; " + run.errors;
  return false;
}

// What the hostile user's swapper does in @a where: each directory whose
// name a work directory's could be (never @a keep) is renamed away and a
// link to @a target put under its name.
void SwapWorkDirectoriesForLinks(const std::string& where,
                                 const std::string& target,
                                 const std::string& keep) {
  static int moved = 0;
  for (const std::string& name : ListDirectory(where)) {
    std::string path = where + "/" + name;
    struct stat st;
    if (path == keep || !name.starts_with("jqt-") ||
        name.find(".moved") != std::string::npos ||
        lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      continue;
    }
    std::string away = path + ".moved" + std::to_string(++moved);
    if (rename(path.c_str(), away.c_str()) == 0) {
      symlink(target.c_str(), path.c_str());
    }
  }
}

// A row's tally, printed for the record and checked.
struct Tally {
  explicit Tally(std::string name) : row(std::move(name)) {}
  Tally(const Tally&) = delete;
  Tally& operator=(const Tally&) = delete;

  std::string row;
  int runs = 0;
  int failures = 0;
  std::string firstFailure;

  void Count(bool good, const std::string& why) {
    ++runs;
    if (!good) {
      ++failures;
      if (firstFailure.empty()) firstFailure = why;
    }
  }
  ~Tally() {
    std::printf("[ row      ] %s: %d runs, %d failures\n", row.c_str(), runs,
                failures);
    EXPECT_EQ(failures, 0) << row << ": " << firstFailure;
  }
};

// A tmpfs of @a bytes mounted at @a path, for a $TMPDIR that fills up;
// only root may mount one.
class ScopedTmpfs {
 public:
  ScopedTmpfs(const std::string& path, size_t bytes) : path_(path) {
    mkdir(path.c_str(), 01777);
    std::string options = "size=" + std::to_string(bytes) + ",mode=1777";
    mounted_ = mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~ScopedTmpfs() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
    rmdir(path_.c_str());
  }
  ScopedTmpfs(const ScopedTmpfs&) = delete;
  ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;
  bool mounted() const { return mounted_; }

  // Fills the file system so that @a free bytes are left (to the page).
  void LeaveFree(size_t free) {
    std::string filler = path_ + "/filler";
    unlink(filler.c_str());
    int fd = open(filler.c_str(), O_WRONLY | O_CREAT, 0600);
    std::string block(4096, 'f');
    for (size_t now = FreeBytes(); now > free; now = FreeBytes()) {
      if (write(fd, block.data(), std::min(block.size(), now - free)) <= 0) {
        break;
      }
    }
    close(fd);
  }
  size_t FreeBytes() const {
    struct statvfs st;
    if (statvfs(path_.c_str(), &st) != 0) return 0;
    return static_cast<size_t>(st.f_bavail) * st.f_frsize;
  }
  // What is there besides the filler.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> names = ListFilterLeftovers(path_);
    std::erase(names, "filler");
    return names;
  }

 private:
  std::string path_;
  bool mounted_ = false;
};

// A filter run the test watches as it goes, to signal or kill it.
struct LiveRun {
  pid_t pid = -1;
  int in = -1;
  int out = -1;
  int err = -1;
  bool keepOutput = true;
  size_t outputBytes = 0;
  Outcome outcome;
};

struct LiveRunSettings {
  std::vector<std::string> arguments;  // after the program's name
  std::string directory;
  std::vector<std::string> environment;
  std::optional<TestUser> user;
  std::string inputFile;  // empty: a pipe the test writes
  bool keepOutput = true;
  std::optional<rlim_t> fileSizeLimit;
};

// Starts JQT with no controlling terminal, the clock fixed by faketime's
// library (preloaded here: a killed run must not leave faketime's own
// process behind).
LiveRun StartRun(const LiveRunSettings& settings) {
  int in[2], out[2], err[2];
  LiveRun run;
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return run;
  signal(SIGPIPE, SIG_IGN);
  run.pid = fork();
  if (run.pid == 0) {
    setsid();
    int input = settings.inputFile.empty()
                    ? in[0]
                    : open(settings.inputFile.c_str(), O_RDONLY);
    dup2(input, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    for (int fd = 3; fd < 256; ++fd) close(fd);
    if (settings.fileSizeLimit) {
      struct rlimit limit = {*settings.fileSizeLimit, *settings.fileSizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (settings.user && !BecomeUser(*settings.user)) _exit(126);
    if (chdir(settings.directory.c_str()) != 0) _exit(126);
    setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
    // faketime's library writes files of its own, which a file size
    // limit of 0 would end the run for; the clock matters little there.
    if (!settings.fileSizeLimit) {
      setenv("LD_PRELOAD", LibFaketimePath().c_str(), 1);
      setenv("FAKETIME", kFixedTime, 1);
    }
    for (const std::string& setting : settings.environment) {
      size_t equals = setting.find('=');
      setenv(setting.substr(0, equals).c_str(),
             setting.substr(equals + 1).c_str(), 1);
    }
    std::vector<std::string> command = {JqtPath()};
    command.insert(command.end(), settings.arguments.begin(),
                   settings.arguments.end());
    std::vector<char*> argv;
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  run.in = in[1];
  run.out = out[0];
  run.err = err[0];
  run.keepOutput = settings.keepOutput;
  if (!settings.inputFile.empty()) {
    close(run.in);
    run.in = -1;
  }
  return run;
}

// Takes what the run wrote, for up to @a patience; false once both its
// outputs have ended.
bool Pump(LiveRun& run, std::chrono::milliseconds patience) {
  auto deadline = Clock::now() + patience;
  while (run.out >= 0 || run.err >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - Clock::now());
    if (left.count() <= 0) return true;
    pollfd fds[2] = {{run.out, POLLIN, 0}, {run.err, POLLIN, 0}};
    if (poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
    int* ends[2] = {&run.out, &run.err};
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0) continue;
      char buffer[65536];
      ssize_t got = read(*ends[i], buffer, sizeof buffer);
      if (got <= 0) {
        close(*ends[i]);
        *ends[i] = -1;
      } else if (i == 1) {
        run.outcome.errors.append(buffer, static_cast<size_t>(got));
      } else {
        run.outputBytes += static_cast<size_t>(got);
        if (run.keepOutput) {
          run.outcome.output.append(buffer, static_cast<size_t>(got));
        }
      }
    }
  }
  return false;
}

// Takes what the run writes until @a ready says so; false when
// @a patience passed first or the run ended.
bool PumpUntil(LiveRun& run, const std::function<bool()>& ready,
               std::chrono::milliseconds patience) {
  for (auto deadline = Clock::now() + patience; !ready();) {
    if (Clock::now() >= deadline || !Pump(run, std::chrono::milliseconds(5))) {
      return ready();
    }
  }
  return true;
}

// The work directory of the run @a pid in @a tmpDir, or "": its path
// there, in its user's directory or straight in @a tmpDir.
std::string WorkDirectoryOf(const std::string& tmpDir, pid_t pid) {
  std::string prefix = "jqt-" + std::to_string(pid) + "-";
  for (const std::string& path : ListFilterLeftovers(tmpDir)) {
    if (path.substr(path.rfind('/') + 1).starts_with(prefix)) return path;
  }
  return "";
}

// The user @a uid's directory of work directories in @a tmpDir.
std::string UserDirectoryIn(const std::string& tmpDir, uid_t uid) {
  return tmpDir + "/jqt-" + std::to_string(uid);
}

// The size of what the run @a pid has spooled so far.
off_t SpooledBytes(const std::string& tmpDir, pid_t pid) {
  std::string work = WorkDirectoryOf(tmpDir, pid);
  struct stat st;
  if (work.empty() || stat((tmpDir + "/" + work + "/-").c_str(), &st) != 0) {
    return -1;
  }
  return st.st_size;
}

void WriteInput(LiveRun& run, const std::string& text) {
  if (run.in >= 0) {
    ASSERT_EQ(write(run.in, text.data(), text.size()),
              static_cast<ssize_t>(text.size()));
  }
}

// Waits up to @a patience for the run to end (its input left open), then
// kills it and says it hung.
Outcome FinishRun(LiveRun& run, std::chrono::milliseconds patience) {
  bool open = Pump(run, patience);
  int status = 0;
  if (open || waitpid(run.pid, &status, WNOHANG) == 0) {
    auto deadline = Clock::now() + patience;
    while (waitpid(run.pid, &status, WNOHANG) == 0) {
      if (Clock::now() >= deadline) {
        run.outcome.hung = true;
        kill(run.pid, SIGKILL);
        waitpid(run.pid, &status, 0);
        break;
      }
      usleep(1000);
    }
  }
  for (int* fd : {&run.in, &run.out, &run.err}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  RemoveFaketimeEntries(run.pid);
  run.outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run.outcome;
}

class FilterSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Others may pass through to their own directories here.
    chmod(dir_.path().c_str(), 0755);
    ASSERT_TRUE(MakeCompiledLibrary(kTags));
    mkdir("tmp", 0700);
  }

  // Lets @a user record tags in the library.
  void GiveLibraryTo(const TestUser& user) {
    chown("lib", user.uid, user.gid);
    for (const std::string& name : ListDirectory("lib")) {
      chown(("lib/" + name).c_str(), user.uid, user.gid);
    }
  }

  // A directory of @a owner's own with files in it, that no run may touch.
  void MakeCanaries(const std::string& path, uid_t owner, gid_t group) {
    mkdir(path.c_str(), 0700);
    WriteFileBytes(path + "/a", "first canary");
    WriteFileBytes(path + "/b", "second canary");
    chown(path.c_str(), owner, group);
    chown((path + "/a").c_str(), owner, group);
    chown((path + "/b").c_str(), owner, group);
  }

  Outcome RunFilter(const std::string& input, const std::string& tmpDir,
                    std::vector<std::string> environment = {},
                    std::optional<TestUser> user = std::nullopt) {
    ProgramRun run;
    run.program = "setsid";
    run.arguments = {JqtPath(), "P=lib", "Q", "-"};
    run.directory = dir_.path();
    run.input = input;
    environment.push_back("TMPDIR=" + tmpDir);
    run.environment = environment;
    run.user = user;
    ProgramResult result = RunProgram(run);
    return Outcome{result.exitCode, result.output, result.errors, false};
  }

  std::string Here(const std::string& name) const {
    return dir_.path() + "/" + name;
  }

  ScopedTempDir dir_;
  TestUser other_;
  TestUser victim_;
};

// Another user who may write $TMPDIR keeps swapping every work directory
// there for a link to one of the victim's directories.
TEST_F(FilterSafetyTest, ASwappedWorkDirectoryNeverLeadsARunOutside) {
  SKIP_WITHOUT_TEST_USERS(&other_, &victim_);
  struct Row {
    const char* name;
    mode_t mode;
    bool otherOwnsTmpDir;
    bool rootRuns;
    // The link leads to a directory of the other user's, with a message
    // of theirs under the run's name for it, rather than to the victim's.
    bool linkToTrap;
  };
  const Row kRows[] = {
      {"F1 a 1777 $TMPDIR of another user's, an ordinary user's runs", 01777,
       true, false, false},
      {"F1 a 0777 $TMPDIR, an ordinary user's runs", 0777, false, false, false},
      {"F1 a 1777 $TMPDIR of another user's, root's runs", 01777, true, true,
       false},
      {"F1 a 1777 $TMPDIR of another user's, links to a trap of theirs", 01777,
       true, false, true},
  };
  const std::string input = MessageOf(20000);
  int index = 0;
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    std::string tmp = Here("shared" + std::to_string(index));
    std::string home = Here("home" + std::to_string(index));
    mkdir(tmp.c_str(), 0700);
    chmod(tmp.c_str(), row.mode);
    if (row.otherOwnsTmpDir) chown(tmp.c_str(), other_.uid, other_.gid);
    uid_t runner = row.rootRuns ? 0 : victim_.uid;
    gid_t group = row.rootRuns ? 0 : victim_.gid;
    MakeCanaries(home, runner, group);
    GiveLibraryTo(row.rootRuns ? TestUser{"root", 0, 0, "/root"} : victim_);
    std::string trap = Here("trap" + std::to_string(index));
    mkdir(trap.c_str(), 0777);
    chmod(trap.c_str(), 0777);
    WriteFileBytes(trap + "/-", "Planted,\n#JQT\n");
    chmod((trap + "/-").c_str(), 0666);
    chown(trap.c_str(), other_.uid, other_.gid);
    chown((trap + "/-").c_str(), other_.uid, other_.gid);
    const std::map<std::string, std::string> homeBefore = TreeOf(home);
    const std::map<std::string, std::string> trapBefore = TreeOf(trap);
    std::string target = row.linkToTrap ? trap : home;
    Swapper swapper(other_, [tmp, target] {
      SwapWorkDirectoriesForLinks(tmp, target, "");
    });
    ++index;
    Tally tally{row.name};
    int swapped = 0;
    for (int i = 0; i < kRunsPerRow; ++i) {
      std::string dupesBefore = ReadFileBytes(kDupeFile);
      size_t entriesBefore = ListDirectory(tmp).size();
      Outcome run = RunFilter(
          input, tmp, {},
          row.rootRuns ? std::nullopt : std::optional<TestUser>(victim_));
      std::string why;
      bool good = IsWholeMessage(run, input, dupesBefore, false, &why);
      if (good && (TreeOf(home) != homeBefore || TreeOf(trap) != trapBefore)) {
        good = false;
        why = "a directory the link led to changed";
      }
      tally.Count(good, why);
      if (ListDirectory(tmp).size() > entriesBefore) ++swapped;
    }
    EXPECT_GT(swapper.Stop(), 0u);
    std::printf("[ row      ] %s: the directory swapped in %d runs\n", row.name,
                swapped);
  }
}

// Another user who may write $TMPDIR had the victim's directory of work
// directories there first, or the victim left it open to others: the
// victim's runs work straight in $TMPDIR, while the other user keeps
// swapping their work directories for links to the victim's home and
// whatever they find in a planted directory they can write.
TEST_F(FilterSafetyTest, APlantedUserDirectoryIsNeverUsed) {
  SKIP_WITHOUT_TEST_USERS(&other_, &victim_);
  enum class Plant { kLink, kOthersDirectory, kWideOwnDirectory, kFile };
  struct Row {
    const char* name;
    Plant plant;
  };
  const Row kRows[] = {
      {"F1 the user's directory planted as a link to the victim's home",
       Plant::kLink},
      {"F1 the user's directory planted as the other user's 0777 directory",
       Plant::kOthersDirectory},
      {"F1 the user's directory a 0777 directory of the victim's own",
       Plant::kWideOwnDirectory},
      {"F1 the user's directory planted as a file", Plant::kFile},
  };
  GiveLibraryTo(victim_);
  const std::string input = MessageOf(20000);
  int index = 0;
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    std::string tmp = Here("planted" + std::to_string(index));
    std::string home = Here("planted_home" + std::to_string(index));
    ++index;
    mkdir(tmp.c_str(), 0700);
    chmod(tmp.c_str(), 01777);
    chown(tmp.c_str(), other_.uid, other_.gid);
    MakeCanaries(home, victim_.uid, victim_.gid);
    // What a sweep there would take for a killed run's leftover.
    RunAsUser(victim_, [&] {
      pid_t ended = fork();
      if (ended == 0) _exit(0);
      waitpid(ended, nullptr, 0);
      std::string lookAlike =
          home + "/jqt-" + std::to_string(ended) + "-Keep00";
      mkdir(lookAlike.c_str(), 0700);
      WriteFileBytes(lookAlike + "/-", "the victim's");
      return 0;
    });
    std::string planted = UserDirectoryIn(tmp, victim_.uid);
    if (row.plant == Plant::kWideOwnDirectory) {
      mkdir(planted.c_str(), 0700);
      chmod(planted.c_str(), 0777);
      chown(planted.c_str(), victim_.uid, victim_.gid);
    } else {
      RunAsUser(other_, [&] {
        if (row.plant == Plant::kLink) symlink(home.c_str(), planted.c_str());
        if (row.plant == Plant::kFile) WriteFileBytes(planted, "planted");
        if (row.plant == Plant::kOthersDirectory) {
          mkdir(planted.c_str(), 0777);
          chmod(planted.c_str(), 0777);
        }
        return 0;
      });
    }
    struct stat plantedBefore;
    ASSERT_EQ(lstat(planted.c_str(), &plantedBefore), 0);
    const std::map<std::string, std::string> homeBefore = TreeOf(home);
    // Every work directory in $TMPDIR, and any directory in the planted
    // one, goes for a link to the victim's home.
    Swapper swapper(other_, [tmp, planted, home] {
      for (const std::string& where : {tmp, planted}) {
        SwapWorkDirectoriesForLinks(where, home, planted);
      }
    });
    Tally tally{row.name};
    for (int i = 0; i < kRunsPerRow; ++i) {
      std::string dupesBefore = ReadFileBytes(kDupeFile);
      Outcome run = RunFilter(input, tmp, {}, victim_);
      std::string why;
      bool good = IsWholeMessage(run, input, dupesBefore, false, &why);
      // No run is kept from its work by what was planted.
      if (good && run.exitCode != 0) {
        good = false;
        why = "exit " + std::to_string(run.exitCode) + ": " + run.errors;
      }
      struct stat plantedNow;
      if (good && (lstat(planted.c_str(), &plantedNow) != 0 ||
                   plantedNow.st_ino != plantedBefore.st_ino ||
                   plantedNow.st_mode != plantedBefore.st_mode ||
                   plantedNow.st_uid != plantedBefore.st_uid)) {
        good = false;
        why = "the planted name was changed";
      }
      if (good && TreeOf(home) != homeBefore) {
        good = false;
        why = "the victim's home changed";
      }
      // Nothing of the victim's run is ever made in a planted directory
      // (a link leads to the victim's home, looked at above).
      std::map<std::string, std::string> inPlanted;
      if (S_ISDIR(plantedBefore.st_mode)) inPlanted = TreeOf(planted);
      for (const auto& [path, state] : inPlanted) {
        struct stat st;
        if (good && lstat(path.c_str(), &st) == 0 && st.st_uid == victim_.uid) {
          good = false;
          why = "the run made " + path;
        }
      }
      tally.Count(good, why);
    }
    EXPECT_GT(swapper.Stop(), 0u);
  }
}

// A filter run with $TMPDIR full at every fill level: the input fails to
// be spooled, or the new message fails to be written beside it, or all
// goes in.
TEST_F(FilterSafetyTest, AFullTmpDirAtEveryFillLevelGivesTheWholeMessage) {
  const std::string input = MessageOf(100000);
  constexpr size_t kSize = 256 << 10;
  ScopedTmpfs tmpfs(Here("full"), kSize);
  Tally tally{"F3 a full $TMPDIR, every fill level"};
  if (tmpfs.mounted()) {
    tally.row += " (a tmpfs)";
    for (size_t free = 0; free <= kSize; free += 4096) {
      tmpfs.LeaveFree(free);
      std::string dupesBefore = ReadFileBytes(kDupeFile);
      Outcome run = RunFilter(input, Here("full"));
      std::string why;
      bool good = IsWholeMessage(run, input, dupesBefore, false, &why);
      if (good && !tmpfs.Leftovers().empty()) {
        good = false;
        why = "left " + tmpfs.Leftovers()[0];
      }
      tally.Count(good, why + " with " + std::to_string(free) + " free");
    }
    return;
  }
  // Without root to mount one, a file size limit stands in for the full
  // file system.
  tally.row += " (a file size limit)";
  for (size_t blocks = 0; blocks * 512 <= 2 * input.size() + 4096;
       blocks += 16) {
    std::string dupesBefore = ReadFileBytes(kDupeFile);
    ProgramRun limited;
    limited.program = "sh";
    limited.arguments = {
        "-c",
        "ulimit -f " + std::to_string(blocks) + "; exec setsid \"$0\" \"$@\"",
        JqtPath(),
        "P=lib",
        "Q",
        "-"};
    limited.directory = dir_.path();
    limited.input = input;
    limited.environment = {"TMPDIR=" + Here("tmp")};
    ProgramResult result = RunProgram(limited);
    Outcome run{result.exitCode, result.output, result.errors, false};
    std::string why;
    bool good = IsWholeMessage(run, input, dupesBefore, false, &why) &&
                ListFilterLeftovers("tmp").empty();
    tally.Count(good, why + " at " + std::to_string(blocks) + " blocks");
  }
}

// A failing disk under $TMPDIR: one read or one write of the work files
// fails, at every such call of the run in turn.
TEST_F(FilterSafetyTest, AFailedReadOrWriteOfAWorkFileLosesNothing) {
  const std::string input = MessageOf(200000);
  for (const char* call : {"read", "write"}) {
    Tally tally{std::string("F3 an injected ") + call +
                " error on the work files, at every call"};
    int cutsTold = 0;
    for (int n = 1; n < 1000; ++n) {
      std::string dupesBefore = ReadFileBytes(kDupeFile);
      ProgramRun faulty;
      faulty.program = "setsid";
      faulty.arguments = {JqtPath(), "P=lib", "Q", "-"};
      faulty.directory = dir_.path();
      faulty.input = input;
      faulty.fakeTime = "";  // preloaded here, with the fault library
      faulty.environment = {
          "TMPDIR=" + Here("tmp"),
          "LD_PRELOAD=" + LibFaketimePath() + " " + JQT_IO_FAULT_PATH,
          std::string("FAKETIME=") + kFixedTime,
          "JQT_IO_FAULT=" + std::string(call) + " " + std::to_string(n),
          "JQT_IO_FAULT_DIR=" + Here("tmp")};
      ProgramResult result = RunProgram(faulty);
      if (result.errors.find("io fault injected") == std::string::npos) break;
      Outcome run{result.exitCode, result.output, result.errors, false};
      std::string why;
      bool good = IsWholeMessage(run, input, dupesBefore, true, &why) &&
                  ListFilterLeftovers("tmp").empty();
      if (run.output != input && run.exitCode != 0) ++cutsTold;
      tally.Count(good, why + " at call " + std::to_string(n));
    }
    EXPECT_GT(tally.runs, 0);
    std::printf("[ row      ] %s: %d runs told a cut output\n",
                tally.row.c_str(), cutsTold);
  }
}

// A break while the input is read from a pipe that stays open, and while
// an endless input is passed on because $TMPDIR is full.
TEST_F(FilterSafetyTest, ABreakEndsTheRunAtOnceAndGivesTheInputBack) {
  ScopedTmpfs tmpfs(Here("full"), 64 << 10);
  std::string fullTmpDir = Here("full");
  if (tmpfs.mounted()) {
    tmpfs.LeaveFree(0);
  } else {
    fullTmpDir = Here("tmp");  // and no file may grow at all
  }
  struct Row {
    const char* name;
    int signal;
    bool endless;
  };
  const Row kRows[] = {
      {"F4 SIGINT while a slow pipe is read", SIGINT, false},
      {"F4 SIGTERM while a slow pipe is read", SIGTERM, false},
      {"F4 SIGHUP while a slow pipe is read", SIGHUP, false},
      {"F4 SIGINT while an endless input passes a full $TMPDIR", SIGINT, true},
      {"F4 SIGTERM while an endless input passes a full $TMPDIR", SIGTERM,
       true},
      {"F4 SIGHUP while an endless input passes a full $TMPDIR", SIGHUP, true},
  };
  const std::string sent = "Hello,\n#JQT\nthe first part of the message\n";
  for (const Row& row : kRows) {
    Tally tally{row.name};
    for (int i = 0; i < kRunsPerRow; ++i) {
      std::string dupesBefore = ReadFileBytes(kDupeFile);
      LiveRunSettings settings;
      settings.arguments = {"P=lib", "Q", "-"};
      settings.directory = dir_.path();
      settings.environment = {"TMPDIR=" +
                              (row.endless ? fullTmpDir : Here("tmp"))};
      if (row.endless) {
        settings.inputFile = "/dev/zero";
        settings.keepOutput = false;
        if (!tmpfs.mounted()) settings.fileSizeLimit = 0;
      }
      LiveRun live = StartRun(settings);
      if (!row.endless) WriteInput(live, sent);
      // The break comes once the run is in its loop: all that was sent is
      // spooled and it waits for more, or the endless input passes on.
      std::string tmp = Here("tmp");
      PumpUntil(
          live,
          [&] {
            return row.endless ? live.outputBytes > 0
                               : SpooledBytes(tmp, live.pid) ==
                                     static_cast<off_t>(sent.size());
          },
          std::chrono::seconds(5));
      kill(live.pid, row.signal);
      Outcome run = FinishRun(live, std::chrono::seconds(5));
      std::string why =
          "exit " + std::to_string(run.exitCode) + ": " + run.errors;
      bool good = !run.hung && run.exitCode == 255 &&
                  run.errors.find("^C") != std::string::npos &&
                  ReadFileBytes(kDupeFile) == dupesBefore &&
                  ListFilterLeftovers("tmp").empty() &&
                  (tmpfs.mounted() ? tmpfs.Leftovers().empty() : true);
      if (!row.endless && run.output != sent) {
        good = false;
        why = std::to_string(run.output.size()) + " bytes given back";
      }
      if (row.endless && live.outputBytes == 0) {
        good = false;
        why = "nothing passed on before the break";
      }
      if (run.hung) why = "the run did not end";
      tally.Count(good, why);
      if (tally.failures == 3) break;  // each failure may cost a hang
    }
  }
}

// Runs killed while they read their input leave their work directories;
// another user plants look-alikes under the killed run's number.
TEST_F(FilterSafetyTest, ALaterRunRemovesOnlyWhatKilledRunsLeft) {
  SKIP_WITHOUT_TEST_USERS(&other_, &victim_);
  std::string tmp = Here("shared");
  mkdir(tmp.c_str(), 0700);
  chmod(tmp.c_str(), 01777);
  chown(tmp.c_str(), other_.uid, other_.gid);
  std::string home = Here("home");
  MakeCanaries(home, victim_.uid, victim_.gid);
  GiveLibraryTo(victim_);
  const std::map<std::string, std::string> homeBefore = TreeOf(home);
  const std::string input = MessageOf(5000);
  Tally tally{"F10 killed filter runs' leftovers, look-alikes of another user"};
  for (int i = 0; i < kRunsPerRow; ++i) {
    LiveRunSettings settings;
    settings.arguments = {"P=lib", "Q", "-"};
    settings.directory = dir_.path();
    settings.environment = {"TMPDIR=" + tmp};
    settings.user = victim_;
    LiveRun killed = StartRun(settings);
    WriteInput(killed, "Hello,\n#JQT\n");
    std::string prefix = "jqt-" + std::to_string(killed.pid) + "-";
    PumpUntil(
        killed, [&] { return SpooledBytes(tmp, killed.pid) > 0; },
        std::chrono::seconds(5));
    std::string leftover = WorkDirectoryOf(tmp, killed.pid);
    kill(killed.pid, SIGKILL);
    FinishRun(killed, std::chrono::seconds(5));
    ASSERT_FALSE(leftover.empty());
    ASSERT_TRUE(PathExists(tmp + "/" + leftover));
    std::string number = std::to_string(killed.pid);
    std::string tag = std::to_string(10 + i);
    RunAsUser(other_, [&] {
      symlink(home.c_str(), (tmp + "/" + prefix + "Link" + tag).c_str());
      std::string planted = tmp + "/" + prefix + "Dirx" + tag;
      mkdir(planted.c_str(), 0700);
      WriteFileBytes(planted + "/-", "the other user's");
      return 0;
    });
    // The victim's own, of a process that is alive (this test), where the
    // victim's runs sweep.
    RunAsUser(victim_, [&] {
      std::string live = UserDirectoryIn(tmp, victim_.uid) + "/jqt-" +
                         std::to_string(getppid()) + "-Live" + tag;
      mkdir(live.c_str(), 0700);
      WriteFileBytes(live + "/-", "a live run's");
      return 0;
    });
    // The killed run's directory goes, and a run keeps its own, emptied,
    // for the next (or takes over the one kept before).
    std::string kept = UserDirectoryIn(tmp, victim_.uid) + "/kept/";
    auto runsOwnLeftOut = [&](std::map<std::string, std::string> tree) {
      std::erase_if(tree, [&](const auto& entry) {
        return entry.first.starts_with(tmp + "/" + leftover) ||
               entry.first == kept;
      });
      return tree;
    };
    std::map<std::string, std::string> tmpBefore = runsOwnLeftOut(TreeOf(tmp));
    std::string dupesBefore = ReadFileBytes(kDupeFile);
    Outcome run = RunFilter(input, tmp, {}, victim_);
    std::string why;
    bool good = IsWholeMessage(run, input, dupesBefore, false, &why);
    if (good && PathExists(tmp + "/" + leftover)) {
      good = false;
      why = "the killed run's directory stayed";
    }
    if (good && (runsOwnLeftOut(TreeOf(tmp)) != tmpBefore ||
                 TreeOf(home) != homeBefore)) {
      good = false;
      why = "something else was touched";
    }
    tally.Count(good, why);
  }
}

// The first of vim and vim.tiny on PATH, or "".
std::string FindVim() {
  for (const char* path : {"/usr/bin/vim", "/usr/bin/vim.tiny", "/bin/vim"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return "";
}

// Runs vim on the pseudo-terminal that @a master ends, edits "msg" with
// @a keys typed, and gives the exit status (-1: it had to be killed).
int RunVim(const std::string& vim, const std::string& tmpDir,
           const std::string& keys) {
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return -1;
  if (pid == 0) {
    std::string jqt = JqtPath();
    std::string path = jqt.substr(0, jqt.rfind('/')) + ":/usr/bin:/bin";
    setenv("PATH", path.c_str(), 1);
    setenv("TERM", "xterm", 1);
    setenv("SHELL", "/bin/sh", 1);
    setenv("TMPDIR", tmpDir.c_str(), 1);
    setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
    execl(vim.c_str(), vim.c_str(), "-u", "NONE", "-N", "-n", "-i", "NONE",
          "msg", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string screen;
  auto drain = [&](std::chrono::milliseconds patience) {
    auto deadline = Clock::now() + patience;
    while (Clock::now() < deadline) {
      pollfd pfd = {master, POLLIN, 0};
      if (poll(&pfd, 1, 20) <= 0) continue;
      char buffer[4096];
      ssize_t got = read(master, buffer, sizeof buffer);
      if (got <= 0) return;
      screen.append(buffer, static_cast<size_t>(got));
    }
  };
  drain(std::chrono::milliseconds(300));
  if (write(master, keys.data(), keys.size()) < 0) return -1;
  int status = 0;
  pid_t ended = 0;
  auto deadline = Clock::now() + std::chrono::seconds(20);
  while ((ended = waitpid(pid, &status, WNOHANG)) == 0 &&
         Clock::now() < deadline) {
    drain(std::chrono::milliseconds(50));
  }
  if (ended == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  close(master);
  return ended == 0 ? -1 : status;
}

// The README's recipe, ":%!JQT Q P=... -", where $TMPDIR is full for JQT
// (vim keeps its own temporaries elsewhere): vim then keeps whatever JQT
// gives, so the buffer must come back whole.
TEST_F(FilterSafetyTest, VimKeepsItsWholeBufferWhenTmpDirIsFull) {
  std::string vim = FindVim();
  if (vim.empty()) GTEST_SKIP() << "neither vim nor vim.tiny is installed";
  constexpr size_t kSize = 256 << 10;
  ScopedTmpfs tmpfs(Here("full"), kSize);
  if (!tmpfs.mounted()) GTEST_SKIP() << "needs root to mount a small tmpfs";
  const std::string message = MessageOf(100000);
  Tally tally{"F3 vim's :%!JQT with a full $TMPDIR, fill levels in turn"};
  for (int i = 0; i < kRunsPerRow; ++i) {
    size_t free = static_cast<size_t>(i % 10) * (kSize / 10);
    tmpfs.LeaveFree(free);
    WriteFileBytes("msg", message);
    std::string dupesBefore = ReadFileBytes(kDupeFile);
    int status =
        RunVim(vim, Here("tmp"),
               ":%!TMPDIR=" + Here("full") + " JQT Q P=lib -\r\r:wq\r");
    // What vim saved is what JQT gave; its exit code only vim saw.
    Outcome run{ReadFileBytes(kDupeFile) == dupesBefore ? 1 : 0,
                ReadFileBytes("msg"), "", status == -1};
    std::string why;
    bool good = IsWholeMessage(run, message, dupesBefore, false, &why);
    tally.Count(good, why + " with " + std::to_string(free) + " free");
  }
}

}  // namespace
}  // namespace jqt
