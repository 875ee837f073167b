/*
 * Cuts text at each LF in one forward pass, copying every line.
 */
#include "fileio/text_lines.hpp"

namespace zv {

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t nl = text.find('\n', i);
    if (nl == std::string_view::npos) {
      lines.emplace_back(text.substr(i));
      break;
    }
    std::size_t stop = nl;
    // For an empty line stop equals i, and stop - 1 would lie outside the line.
    if (stop > i && text[stop - 1] == '\r') --stop;
    lines.emplace_back(text.substr(i, stop - i));
    i = nl + 1;
  }
  return lines;
}

}  // namespace zv
