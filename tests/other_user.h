// Other local users for the tests that play a hostile neighbour or an
// unprivileged victim: the accounts, a run made as one of them, and a
// process of theirs that keeps swapping names while a program runs.
#ifndef JQT_TESTS_OTHER_USER_H_
#define JQT_TESTS_OTHER_USER_H_

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

namespace jqt {

/// The hostile neighbour: plants files and swaps names in directories it
/// may write.
constexpr const char* kOtherUser = "jqtother";
/// An ordinary user whose files the programs must keep safe.
constexpr const char* kVictimUser = "jqtvictim";

struct TestUser {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
  /// A directory of the user's own, made with the account.
  std::string home;
};

/// The account @a name, made (once, with useradd) when missing. Only root
/// can make accounts or act as another user: otherwise false, with the
/// reason in @a whyNot for GTEST_SKIP().
bool GetTestUser(const char* name, TestUser* user, std::string* whyNot);

/// Both accounts: the hostile neighbour (kOtherUser) into @a other and the
/// victim (kVictimUser) into @a victim, as GetTestUser gets each.
bool GetTestUsers(TestUser* other, TestUser* victim, std::string* whyNot);

// In a test's body: ends the test as skipped, with the reason, unless the
// account @a name can be had into @a user (GetTestUser). The if-else form
// keeps an else after the macro from binding to its if.
#define SKIP_WITHOUT_TEST_USER(name, user)                                 \
  if (std::string whyNotHad; ::jqt::GetTestUser(name, user, &whyNotHad)) { \
  } else                                                                   \
    GTEST_SKIP() << whyNotHad

// The same for both accounts (GetTestUsers).
#define SKIP_WITHOUT_TEST_USERS(other, victim)                                 \
  if (std::string whyNotHad; ::jqt::GetTestUsers(other, victim, &whyNotHad)) { \
  } else                                                                       \
    GTEST_SKIP() << whyNotHad

/// Drops the process's privileges to @a user's (groups, group, user), for
/// a child that is about to act as that user; false when the system said no.
bool BecomeUser(const TestUser& user);

/// Runs @a body in a child process as @a user and gives its return value
/// (-1 when the child could not become the user or ended by a signal).
int RunAsUser(const TestUser& user, const std::function<int()>& body);

/// A process of @a user's that calls @a step over and over, from the moment
/// it is made until Stop() or the end of the Swapper: a neighbour who keeps
/// planting and swapping names while the programs run. The child ends when
/// the test process does.
class Swapper {
 public:
  Swapper(const TestUser& user, std::function<void()> step);
  ~Swapper();
  Swapper(const Swapper&) = delete;
  Swapper& operator=(const Swapper&) = delete;
  /// Ends the child; the steps it took, so that a test can tell that the
  /// swapping really went on while the runs did.
  uint64_t Stop();

 private:
  pid_t pid_ = -1;
  volatile uint64_t* steps_ = nullptr;
};

}  // namespace jqt

#endif  // JQT_TESTS_OTHER_USER_H_
