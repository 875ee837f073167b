#pragma once
// Values quoted in error texts are cut to a short prefix: a wrong-typed
// argument of 200 MB must not come back as an error of 200 MB.
#include <cstddef>
#include <string>
#include <string_view>

namespace zv {

inline constexpr std::size_t kErrorExcerptBytes = 64;

// text itself when it has at most kErrorExcerptBytes bytes; else its first
// bytes up to a character boundary there, and "…".
std::string error_excerpt(std::string_view text);

}  // namespace zv
