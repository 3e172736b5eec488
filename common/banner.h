// The banner both programs print: the product and its version; and the
// licence, which only the answer to --version adds below it.
#ifndef JQT_COMMON_BANNER_H_
#define JQT_COMMON_BANNER_H_

#include <string>
#include <string_view>

// JQT_VERSION comes from the build: the version of the CMake project.
#ifndef JQT_VERSION
#error "JQT_VERSION must be defined by the build"
#endif

namespace jqt {

constexpr std::string_view kBanner = "JQT Tagline System " JQT_VERSION;

// The LICENSE file at the top of the source, installed as the package's
// copyright file.
constexpr std::string_view kLicence =
    "Copyright (c) 2026 The JQT Tagline System authors; MIT License.";

/// What every program's --version prints: the banner, then the licence.
inline std::string VersionText() {
  return std::string(kBanner) + "\n" + std::string(kLicence) + "\n";
}

}  // namespace jqt

#endif  // JQT_COMMON_BANNER_H_
