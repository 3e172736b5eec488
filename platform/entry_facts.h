// The facts the rules of common/file_rules.h decide on, as the system
// tells them of an entry.
#ifndef JQT_PLATFORM_ENTRY_FACTS_H_
#define JQT_PLATFORM_ENTRY_FACTS_H_

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "common/file_rules.h"

namespace jqt {

/// The facts of the entry @a st describes (as lstat, fstatat without
/// following a link, or fstat gave them), owned by the user or not as
/// the run acts now.
inline EntryFacts EntryFactsOf(const struct stat& st) {
  EntryFacts facts;
  if (S_ISREG(st.st_mode)) {
    facts.type = EntryFacts::Type::kFile;
  } else if (S_ISDIR(st.st_mode)) {
    facts.type = EntryFacts::Type::kDirectory;
  } else if (S_ISLNK(st.st_mode)) {
    facts.type = EntryFacts::Type::kSymbolicLink;
  }
  facts.ownedByUser = st.st_uid == geteuid();
  facts.links = static_cast<uint64_t>(st.st_nlink);
  facts.permissions = static_cast<uint32_t>(st.st_mode & 07777);
  return facts;
}

}  // namespace jqt

#endif  // JQT_PLATFORM_ENTRY_FACTS_H_
