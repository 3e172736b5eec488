// What the filter tests that fail one read of a run at a time share: the
// library's tags, messages of an exact tagged size, the judgement of one
// run's outcome, and the loop that fails each read in turn.
#ifndef JQT_TESTS_FILTER_FAULTS_H_
#define JQT_TESTS_FILTER_FAULTS_H_

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "tests/program_runner.h"

namespace jqt {

/// Tags of one length, so that every tagged message has the same size.
extern const std::vector<std::string> kFaultTags;
/// The library's dupe list, which a run that tags records its tag in.
constexpr const char* kFaultDupeFile = "lib/JQTDUPES.2";
/// What a tag line adds to a message in place of its marker line.
constexpr size_t kTagLineSize = sizeof("JQT Tag 0.\n") - 1;

/// A message whose tagged form is exactly @a taggedSize bytes: the marker,
/// then numbered lines, each begun with @a lead.
std::string MessageTaggedTo(size_t taggedSize, char lead = 'l');

/// @a input with the tag @a tag in place of its marker line.
std::string TaggedWith(std::string input, size_t tag);

/// The tag the dupe file @a dupes has in front, when it has one more in
/// front than @a before had; else kFaultTags.size().
size_t TagRecorded(const std::string& dupes, const std::string& before);

/// Whether @a result is the message tagged (exit 0, the tag recorded in
/// front), the input as it came (nothing recorded), or, where @a mayCut, a
/// cut that a non-zero code and standard error tell of; *cut says which.
bool IsAllowed(const ProgramResult& result, const std::string& input,
               const std::string& dupesBefore, bool mayCut, bool* cut,
               std::string* why);

/// One row of a fault table.
struct FaultRow {
  const char* name;
  size_t taggedSize;
  bool toFile;  // standard output a regular file, else a pipe
  bool mayCut;  // a cut output, told, is allowed
};

/// Runs @a runFaulty with the n-th read failing, for n = 0 (none fails),
/// 1, 2 ... until a run makes no read to fail, judging each run on
/// @a input; prints the row's runs, failures and cuts told, and returns
/// the number of runs.
int RunFaultRow(const FaultRow& row, const std::string& input,
                const std::function<ProgramResult(int n)>& runFaulty);

}  // namespace jqt

#endif  // JQT_TESTS_FILTER_FAULTS_H_
