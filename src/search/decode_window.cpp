/*
 * Turns UTF-16 bytes into UTF-8 by alternating two paths: a vector routine takes runs of ASCII,
 * and a scalar loop handles whatever stopped it. Both advance the same input offset and output
 * pointer, so neither needs to know where the other began. The caller supplies the output buffer,
 * and no bounds are checked while writing.
 */
#include "search/decode_window.hpp"

namespace zv::search_detail {
namespace {

bool have_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}

inline std::uint16_t unit_at(const std::uint8_t* p, bool be) {
  return be ? static_cast<std::uint16_t>((p[0] << 8) | p[1]) : static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline char* put_utf8(char* o, char32_t c) {
  if (c < 0x80) {
    *o++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *o++ = static_cast<char>(0xC0 | (c >> 6));
    *o++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *o++ = static_cast<char>(0xE0 | (c >> 12));
    *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *o++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *o++ = static_cast<char>(0xF0 | (c >> 18));
    *o++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *o++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return o;
}

}  // namespace

std::size_t decode_utf16_into(const std::uint8_t* d, std::size_t len, bool be, char* out) {
  char* o = out;
  std::size_t i = 0;
  const bool simd = have_avx2();
  while (i + 1 < len) {
    if (simd && len - i >= 32) {
      const std::size_t took = utf16_ascii_blocks_avx2(d + i, len - i, be, o);
      i += took;
      o += took / 2;
      if (i + 1 >= len) break;
    }
    // One unit (or pair) at a time until the vector loop can go on.
    const std::size_t stop = (simd && len - i >= 34) ? i + 2 : len;
    // With 34 bytes or more left, one unit is decoded and the vector path tried again, as 32 still
    // remain for a block; otherwise this loop runs to the end.
    while (i + 1 < len && i < stop) {
      const std::uint16_t u = unit_at(d + i, be);
      i += 2;
      if (u < 0x80) {
        *o++ = static_cast<char>(u);
      } else if (u >= 0xD800 && u <= 0xDBFF) {
        if (i + 1 >= len) {
          // A lead surrogate at the end, odd byte or not: one error (WHATWG).
          o = put_utf8(o, 0xFFFD);
          // Skips an odd byte as well, so the check after the loop adds no second U+FFFD.
          i = len;
          break;
        }
        const std::uint16_t u2 = unit_at(d + i, be);
        if (u2 >= 0xDC00 && u2 <= 0xDFFF) {
          i += 2;
          // For example, D83D DE00 gives 0x10000 + (0xF400 | 0x200) = U+1F600.
          o = put_utf8(o, 0x10000 + ((static_cast<char32_t>(u - 0xD800) << 10) | (u2 - 0xDC00)));
          continue;
        }
        // Only the lead is consumed; the unit after it is decoded on its own next.
        o = put_utf8(o, 0xFFFD);
      } else if (u >= 0xDC00 && u <= 0xDFFF) {
        o = put_utf8(o, 0xFFFD);
      } else {
        o = put_utf8(o, u);
      }
    }
  }
  if (i < len) o = put_utf8(o, 0xFFFD);  // an odd final byte
  return static_cast<std::size_t>(o - out);
}

}  // namespace zv::search_detail
