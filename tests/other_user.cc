/*
 * Gets accounts for tests, creating them on demand, and runs code under them in forked children,
 * so the test process itself stays root. GetTestUser comes first, since its filled TestUser
 * supplies the ids that BecomeUser switches to. RunAsUser waits for one result, while a Swapper's
 * child loops until killed and reports its progress through a shared counter.
 */
#include "tests/other_user.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace jqt {

namespace {

bool LookUpUser(const char* name, TestUser* user) {
  passwd entry;
  passwd* found = nullptr;
  char buffer[4096];
  // A missing name is not an error to getpwnam_r: it returns 0 and leaves found null, so both are
  // checked.
  if (getpwnam_r(name, &entry, buffer, sizeof buffer, &found) != 0 ||
      found == nullptr) {
    return false;
  }
  user->name = name;
  user->uid = found->pw_uid;
  user->gid = found->pw_gid;
  user->home = found->pw_dir;
  return true;
}

int WaitForChild(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Makes the account, one test process at a time: ctest runs many at once,
// and useradd refuses to run while another holds the account files.
bool MakeUser(const char* name, std::string* whyNot) {
  int lock =
      open("/run/jqt-test-useradd.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock >= 0) flock(lock, LOCK_EX);
  TestUser found;
  // Looked up again under the lock, as another process may have made the account during the wait.
  bool made = LookUpUser(name, &found);
  if (!made) {
    std::string home = std::string("/home/") + name;
    std::string command = std::string("useradd --system --create-home") +
                          " --home-dir " + home + " --shell /bin/sh " + name +
                          " >/dev/null 2>&1";
    made = std::system(command.c_str()) == 0 && LookUpUser(name, &found);
    if (made) chmod(home.c_str(), 0700);
    if (!made) *whyNot = std::string("useradd could not make ") + name;
  }
  if (lock >= 0) close(lock);
  return made;
}

}  // namespace

bool GetTestUser(const char* name, TestUser* user, std::string* whyNot) {
  if (geteuid() != 0) {
    *whyNot = "needs root, to act as a second local user";
    return false;
  }
  if (!LookUpUser(name, user) && !MakeUser(name, whyNot)) return false;
  // MakeUser fills only a local TestUser, so a new account is looked up once more for the caller.
  return LookUpUser(name, user);
}

bool GetTestUsers(TestUser* other, TestUser* victim, std::string* whyNot) {
  return GetTestUser(kOtherUser, other, whyNot) &&
         GetTestUser(kVictimUser, victim, whyNot);
}

bool BecomeUser(const TestUser& user) {
  // The user id goes last: once root is given up, setgroups and setgid would be refused.
  return setgroups(0, nullptr) == 0 && setgid(user.gid) == 0 &&
         setuid(user.uid) == 0 && getuid() == user.uid;
}

int RunAsUser(const TestUser& user, const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (!BecomeUser(user)) _exit(255);
    // Only the low eight bits reach the parent: 3 arrives as 3, but -1 becomes 255, the code kept
    // for a failed switch, and comes back as -1.
    _exit(body() & 0xff);
  }
  int code = WaitForChild(pid);
  return code == 255 ? -1 : code;
}

Swapper::Swapper(const TestUser& user, std::function<void()> step) {
  // Mapped shared and before the fork, so the child's counts are visible to the parent.
  void* shared = mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared != MAP_FAILED) steps_ = static_cast<volatile uint64_t*>(shared);
  pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent || !BecomeUser(user)) _exit(1);
    for (;;) {
      step();
      if (steps_ != nullptr) *steps_ = *steps_ + 1;
    }
  }
}

Swapper::~Swapper() {
  Stop();
  if (steps_ != nullptr) {
    munmap(const_cast<uint64_t*>(steps_), sizeof(uint64_t));
  }
}

uint64_t Swapper::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    WaitForChild(pid_);
    // Makes a second Stop(), such as the destructor's, skip the kill and just read the count
    // again.
    pid_ = -1;
  }
  return steps_ != nullptr ? *steps_ : 0;
}

}  // namespace jqt
