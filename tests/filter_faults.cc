/*
 * Builds messages of exact size and judges what a filter run made of them while one read after
 * another fails. RunFaultRow snapshots the dupe file, calls the caller's runner and hands both to
 * IsAllowed, which reads the dupe file again. The dupe file on disk is therefore shared state, and
 * nothing else may write it between snapshot and verdict.
 */
#include "tests/filter_faults.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/test_platform.h"

namespace jqt {

const std::vector<std::string> kFaultTags = {"Tag 0.", "Tag 1.", "Tag 2.",
                                             "Tag 3.", "Tag 4."};

std::string MessageTaggedTo(size_t taggedSize, char lead) {
  std::string message = "#JQT\n";
  // Needs taggedSize of at least 11, since the unsigned subtraction would wrap. For 2000 the body
  // is 1989 bytes: 165 lines of 12, then eight x's and a newline.
  size_t bodySize = taggedSize - kTagLineSize;
  std::string body;
  // Asking for 13 bytes, one more than a line takes, leaves 1 to 12 over, so the filler has room
  // for its newline.
  for (int i = 0; body.size() + 13 <= bodySize; ++i) {
    std::string number = std::to_string(1000000 + i);  // seven digits
    body += std::string(1, lead) + "ine " + number.substr(1) + "\n";
  }
  if (body.size() < bodySize) {
    body += std::string(bodySize - body.size() - 1, 'x') + "\n";
  }
  return message + body;
}

std::string TaggedWith(std::string input, size_t tag) {
  return input.replace(0, 5, "JQT " + kFaultTags[tag] + "\n");
}

size_t TagRecorded(const std::string& dupes, const std::string& before) {
  size_t tag = dupes.size() == 8 ? static_cast<unsigned char>(dupes[0]) : 9;
  // A new tag pushes the old first four bytes into the last four.
  bool shifted = dupes.size() == 8 && dupes.substr(4) == before.substr(0, 4);
  return tag < kFaultTags.size() && shifted ? tag : kFaultTags.size();
}

bool IsAllowed(const ProgramResult& result, const std::string& input,
               const std::string& dupesBefore, bool mayCut, bool* cut,
               std::string* why) {
  std::string dupes = ReadFileBytes(kFaultDupeFile);
  *cut = false;
  // *why is filled in ahead of each check, so it means something only when false is returned.
  if (result.exitCode == 0) {
    size_t tag = TagRecorded(dupes, dupesBefore);
    *why = "exit 0 without the tag recorded";
    if (tag == kFaultTags.size()) return false;
    *why = "exit 0 without the tagged message, or the input not read out";
    return result.output == TaggedWith(input, tag);
  }
  if (dupes != dupesBefore) {
    *why = "a tag recorded with exit " + std::to_string(result.exitCode);
    return false;
  }
  if (result.output == input) return true;
  *cut = result.errors.find("standard output holds only the first") !=
         std::string::npos;
  *why = std::to_string(result.output.size()) + " of " +
         std::to_string(input.size()) + " bytes out, exit " +
         std::to_string(result.exitCode) + (*cut ? " (told)" : " (not told)");
  return mayCut && *cut;
}

int RunFaultRow(const FaultRow& row, const std::string& input,
                const std::function<ProgramResult(int n)>& runFaulty) {
  int runs = 0;
  int failures = 0;
  int cuts = 0;
  for (int n = 0; n < 1000; ++n) {
    std::string dupesBefore = ReadFileBytes(kFaultDupeFile);
    ProgramResult result = runFaulty(n);
    bool injected =
        result.errors.find("io fault injected") != std::string::npos;
    // Without an injected fault, n is past the run's last read; this run is not counted.
    if (n > 0 && !injected) break;
    ++runs;
    bool cut = false;
    std::string why;
    if (!IsAllowed(result, input, dupesBefore, row.mayCut, &cut, &why)) {
      ++failures;
      ADD_FAILURE() << "read " << n << ": " << why << "\n" << result.errors;
    }
    // IsAllowed also accepts untagged input with a non-zero exit, so the fault-free run must be
    // held to success separately.
    if (n == 0) {
      EXPECT_EQ(result.exitCode, 0) << result.errors;
      EXPECT_EQ(result.output.size(), row.taggedSize);
    }
    if (cut) ++cuts;
  }
  std::printf("[ row      ] %s: %d runs, %d failures, %d cuts told\n", row.name,
              runs, failures, cuts);
  return runs;
}

}  // namespace jqt
