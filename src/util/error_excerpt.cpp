#include "util/error_excerpt.hpp"

namespace zv {

std::string error_excerpt(std::string_view text) {
  if (text.size() <= kErrorExcerptBytes) return std::string(text);
  std::size_t end = kErrorExcerptBytes;
  // Back up over continuation bytes so that a character is not split (at
  // most three; bytes that are not UTF-8 are cut where they fall).
  for (int i = 0; i < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++i) --end;
  std::string out(text.substr(0, end));
  out += "\u2026";
  return out;
}

}  // namespace zv
