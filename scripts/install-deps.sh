#!/usr/bin/env bash
# Debian and Ubuntu: installs with apt-get what building, testing and
# packaging need, where it is missing: cmake, g++, GoogleTest, faketime (the
# end-to-end tests fix the clock with it), the tools of the package check
# (dpkg-dev, lintian, mandoc, groff), vim-tiny for the editor test, mutt and
# tmux for the mail test, strace for the kill and order tests, clang-format
# for the formatting check, and clang with the libFuzzer runtime of its
# version for the fuzz targets. Needs root or sudo only when something is missing. Elsewhere,
# install the same by other means: CMake finds GoogleTest and faketime
# wherever they are.
set -euo pipefail

missing=()
command -v cmake >/dev/null 2>&1 || missing+=(cmake)
command -v g++ >/dev/null 2>&1 || missing+=(g++)
command -v make >/dev/null 2>&1 || missing+=(make)
dpkg-query -W -f='${Status}' libgtest-dev 2>/dev/null | grep -q installed ||
  missing+=(libgtest-dev)
command -v faketime >/dev/null 2>&1 || missing+=(faketime)
command -v dpkg-shlibdeps >/dev/null 2>&1 || missing+=(dpkg-dev)
command -v lintian >/dev/null 2>&1 || missing+=(lintian)
command -v mandoc >/dev/null 2>&1 || missing+=(mandoc)
command -v groff >/dev/null 2>&1 || missing+=(groff)
command -v vim >/dev/null 2>&1 || command -v vim.tiny >/dev/null 2>&1 ||
  missing+=(vim-tiny)
# The kill-at-every-call and sync-order tests follow the programs' system
# calls with strace.
command -v strace >/dev/null 2>&1 || missing+=(strace)
# The mail test drives mutt on a terminal of tmux's.
command -v mutt >/dev/null 2>&1 || missing+=(mutt)
command -v tmux >/dev/null 2>&1 || missing+=(tmux)
command -v clang-format >/dev/null 2>&1 || missing+=(clang-format)
command -v clang++ >/dev/null 2>&1 || missing+=(clang)

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
if [ ${#missing[@]} -ne 0 ]; then
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq "${missing[@]}"
fi

# The fuzz targets link clang's libFuzzer runtime, which some releases ship
# apart from clang in the runtime package of that very clang version.
fuzzer_links() {
  local probe='extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long)'
  echo "$probe { return 0; }" |
    clang++ -fsanitize=fuzzer -x c++ - -o /dev/null >/dev/null 2>&1
}
if ! fuzzer_links; then
  major=$(clang++ -dumpversion | cut -d. -f1)
  echo "Installing: libclang-rt-$major-dev"
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq "libclang-rt-$major-dev"
fi
