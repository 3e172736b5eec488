// The banner both programs print: the product and its version.
#ifndef JQT_COMMON_BANNER_H_
#define JQT_COMMON_BANNER_H_

#include <string_view>

// JQT_VERSION comes from the build: the version of the CMake project.
#ifndef JQT_VERSION
#error "JQT_VERSION must be defined by the build"
#endif

namespace jqt {

constexpr std::string_view kBanner = "JQT Tagline System " JQT_VERSION;

}  // namespace jqt

#endif  // JQT_COMMON_BANNER_H_
