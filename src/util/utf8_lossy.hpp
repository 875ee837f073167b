#pragma once
// Text for bytes that should be UTF-8 but may not be (paths, arguments): each
// maximal invalid subsequence becomes one U+FFFD, as common decoders do.
#include <string>
#include <string_view>

namespace zv {

std::string utf8_lossy(std::string_view bytes);

}  // namespace zv
