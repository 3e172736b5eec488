// The system's regcomp and regexec, in the C locale.
#include <locale.h>
#include <regex.h>

#include "platform/text_pattern.h"

namespace jqt {

namespace {

// The C locale for the calls in its scope, the caller's again after them:
// the rest of the program keeps the user's locale.
class CLocaleScope {
 public:
  CLocaleScope() {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    previous_ = cLocale != nullptr ? uselocale(cLocale) : nullptr;
  }
  ~CLocaleScope() {
    if (previous_ != nullptr) uselocale(previous_);
  }
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  locale_t previous_ = nullptr;
};

}  // namespace

struct TextPattern::Compiled {
  regex_t regex;
};

TextPattern::TextPattern() = default;

TextPattern::~TextPattern() {
  if (compiled_ != nullptr) regfree(&compiled_->regex);
}

bool TextPattern::Compile(std::string_view pattern, bool ignoreCase,
                          std::string* error) {
  if (compiled_ != nullptr) {
    regfree(&compiled_->regex);
    compiled_.reset();
  }
  auto compiled = std::make_unique<Compiled>();
  // REG_NEWLINE: "^" and "$" at every line, and no "." across a line end.
  int flags = REG_EXTENDED | REG_NOSUB | REG_NEWLINE;
  if (ignoreCase) flags |= REG_ICASE;
  CLocaleScope inC;
  int code = regcomp(&compiled->regex, std::string(pattern).c_str(), flags);
  if (code != 0) {
    char text[256];
    regerror(code, &compiled->regex, text, sizeof text);
    *error = text;
    return false;
  }
  compiled_ = std::move(compiled);
  return true;
}

bool TextPattern::Matches(std::string_view text) const {
  if (compiled_ == nullptr) return false;
  CLocaleScope inC;
  // REG_STARTEND: the text is the range given, NUL bytes and all.
  regmatch_t range[1];
  range[0].rm_so = 0;
  range[0].rm_eo = static_cast<regoff_t>(text.size());
  return regexec(&compiled_->regex, text.data(), 1, range, REG_STARTEND) == 0;
}

}  // namespace jqt
