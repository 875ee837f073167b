#pragma once
// A strict JSON reader for page arguments and our own files. Unlike a plain
// parse it keeps every member of an object, duplicates included, in the order
// written, so that record readers can refuse a key given twice instead of
// silently keeping one of them. Lookups (find, at, contains) see the first.
#include <cstddef>
#include <limits>
#include <string_view>

#include "util/json.hpp"
#include "util/result.hpp"

namespace zv {

// One JSON value, optionally surrounded by whitespace; anything after it is
// refused. Errors read "<what was wrong> at line L, column C". Arrays and
// objects nested deeper than max_depth are refused before they are built, so
// that a reader which walks values recursively can bound its depth up front.
inline constexpr std::size_t kMaxJsonDepth = 128;
Result<Json> parse_strict_json(std::string_view text,
                               std::size_t max_depth = std::numeric_limits<std::size_t>::max());

}  // namespace zv
