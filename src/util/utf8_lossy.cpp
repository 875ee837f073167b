/*
 * Copies well-formed UTF-8 through unchanged in one pass from left to right, putting U+FFFD in
 * place of whatever cannot be part of a valid sequence.
 */
#include "util/utf8_lossy.hpp"

#include <cstdint>

namespace zv {

std::string utf8_lossy(std::string_view bytes) {
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t n = bytes.size(), i = 0;
  while (i < n) {
    std::uint8_t b = p[i];
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    // Length of the sequence and the allowed range of its second byte.
    std::size_t len = 0;
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      // The narrowed second-byte ranges refuse overlong forms (after E0 and F0), surrogates (after
      // ED) and values above U+10FFFF (after F4).
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    }
    if (len == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    std::size_t k = 1;
    for (; k < len && i + k < n; ++k) {
      std::uint8_t c = p[i + k];
      std::uint8_t l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
      if (c < l || c > h) break;
    }
    if (k == len) {
      out.append(bytes.data() + i, len);
    } else {
      out += kReplacement;  // the valid prefix and its lead byte count as one
    }
    // The byte that broke the sequence is not consumed but examined afresh: E2 82 41 gives one
    // U+FFFD, then "A".
    i += k;
  }
  return out;
}

}  // namespace zv
