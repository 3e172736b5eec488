// The banner both programs print: the product and its version.
#ifndef JQT_COMMON_BANNER_H_
#define JQT_COMMON_BANNER_H_

#include <string_view>

// The one place that holds the version.
#define JQT_VERSION "1.0"

namespace jqt {

constexpr std::string_view kBanner = "JQT Tagline System " JQT_VERSION;

}  // namespace jqt

#endif  // JQT_COMMON_BANNER_H_
