// Standard input read whole, and a program run in this one's place.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/posix_edit.h"
#include "platform/posix_platform.h"

namespace jqt {

IoResult PosixPlatform::ReadStandardInput(std::string* text) {
  text->clear();
  char buffer[64 * 1024];
  for (;;) {
    ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got > 0) {
      text->append(buffer, static_cast<size_t>(got));
    } else if (got == 0) {
      return kDosOk;
    } else if (errno != EINTR) {
      return {kDosReadError, "standard input", std::strerror(errno)};
    } else if (BreakRequested()) {
      return kDosBreak;
    }
  }
}

IoResult PosixPlatform::RunProgramInstead(
    std::string_view name, const std::vector<std::string>& arguments) {
  // The one installed with this program first: a program of another
  // version found on PATH may not know what this one relies on.
  std::string path = FindProgramPath(std::string(name), true);
  if (path.empty()) {
    return {kDosFileNotFound, name,
            "not found beside " + programName_ + " nor on PATH"};
  }
  FlushConsole();
  std::vector<std::string> words = {path};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // The lock descriptors close on exec, which hands the locks on.
  execv(path.c_str(), argv.data());
  DosCode failure = errno == ENOENT ? kDosFileNotFound : kDosAccessDenied;
  return {failure, path, std::strerror(errno)};
}

}  // namespace jqt
