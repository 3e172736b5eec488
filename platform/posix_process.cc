// Standard input read whole, and a program run in this one's place.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/posix_edit.h"
#include "platform/posix_platform.h"

namespace jqt {

int PosixPlatform::ReadStandardInput(std::string* text) {
  text->clear();
  char buffer[64 * 1024];
  for (;;) {
    ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got > 0) {
      text->append(buffer, static_cast<size_t>(got));
    } else if (got == 0) {
      return kDosOk;
    } else if (errno != EINTR) {
      NoteFailure(kDosReadError, "standard input", std::strerror(errno));
      return kDosReadError;
    } else if (BreakRequested()) {
      return kDosBreak;
    }
  }
}

int PosixPlatform::RunProgramInstead(
    std::string_view name, const std::vector<std::string>& arguments) {
  // The one installed with this program first: a program of another
  // version found on PATH may not know what this one relies on.
  std::string path = FindProgramPath(std::string(name), true);
  if (path.empty()) {
    NoteFailure(kDosFileNotFound, name,
                "not found beside " + programName_ + " nor on PATH");
    return kDosFileNotFound;
  }
  FlushConsole();
  std::vector<std::string> words = {path};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // The lock descriptors close on exec, which hands the locks on.
  execv(path.c_str(), argv.data());
  int failure = errno == ENOENT ? kDosFileNotFound : kDosAccessDenied;
  NoteFailure(failure, path, std::strerror(errno));
  return failure;
}

}  // namespace jqt
