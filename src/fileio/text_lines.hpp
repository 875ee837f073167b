#pragma once
// Decoded text cut into the lines a page shows.
#include <string>
#include <string_view>
#include <vector>

namespace zv {

// Each line's text without its LF (and a CR right before it); no line after a
// final LF, none for no text. A lone CR stays in the line.
std::vector<std::string> split_lines(std::string_view text);

}  // namespace zv
