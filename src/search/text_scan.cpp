/*
 * Counts line feeds and UTF-16 units in runs of bytes and turns the counts into line and column
 * movement for a search position. The counting functions choose at run time between an AVX2 loop
 * and a scalar one, and both must give the same answer. The vector loops take whole blocks and
 * leave the tail to scalar code. Apart from the cached processor check nothing is shared, so calls
 * do not depend on one another.
 */
#include "search/text_scan.hpp"

#include <immintrin.h>

#include <cstring>

#include "search/matcher.hpp"

namespace zv::search_detail {
namespace {

// The static is initialised once, and thread-safely, so later calls only read it. Both features
// are tested because the vector functions are compiled to use both.
bool have_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
  return yes;
}

std::uint64_t count_byte_scalar(const std::uint8_t* p, std::size_t n, std::uint8_t b) {
  std::uint64_t c = 0;
  for (std::size_t i = 0; i < n; ++i) c += p[i] == b;
  return c;
}

// Not a continuation byte (0x80..0xBF), plus lead bytes of four-byte sequences.
std::uint64_t count_units_scalar(const std::uint8_t* p, std::size_t n) {
  std::uint64_t c = 0;
  // A four-byte sequence becomes a surrogate pair, hence the second term: F0 9F 98 80 counts 2,
  // while C3 A9 counts 1. Bytes are judged one by one, with no check that the sequence is valid.
  for (std::size_t i = 0; i < n; ++i) c += (p[i] < 0x80 || p[i] > 0xBF) + (p[i] >= 0xF0);
  return c;
}

__attribute__((target("avx2,popcnt"))) std::uint64_t count_byte_avx2(const std::uint8_t* p,
                                                                     std::size_t n, std::uint8_t b) {
  const __m256i needle = _mm256_set1_epi8(static_cast<char>(b));
  std::uint64_t c = 0;
  std::size_t i = 0;
  // With n = 200 this loop takes 128 bytes, the next takes two blocks of 32, and the last 8 go to
  // the scalar count.
  for (; i + 128 <= n; i += 128) {
    // The cast to unsigned matters: a mask with its top bit set would otherwise sign-extend when
    // widened to 64 bits and add false matches.
    auto m0 = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)), needle)));
    auto m1 = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32)), needle)));
    auto m2 = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 64)), needle)));
    auto m3 = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 96)), needle)));
    c += _mm_popcnt_u64((std::uint64_t(m1) << 32) | m0) + _mm_popcnt_u64((std::uint64_t(m3) << 32) | m2);
  }
  for (; i + 32 <= n; i += 32) {
    auto m = static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)), needle)));
    c += _mm_popcnt_u32(m);
  }
  return c + count_byte_scalar(p + i, n - i, b);
}

__attribute__((target("avx2,popcnt"))) std::uint64_t count_units_avx2(const std::uint8_t* p,
                                                                      std::size_t n) {
  // As signed bytes, continuation bytes are -128..-65 and four-byte leads -16..-1.
  const __m256i cont_max = _mm256_set1_epi8(-65);
  // AVX2 offers a signed greater-than for bytes, so "at least -16" is written as "greater than
  // -17". ASCII bytes pass that test too, and the comparison with zero below removes them.
  const __m256i lead4_min = _mm256_set1_epi8(-17);
  const __m256i zero = _mm256_setzero_si256();
  std::uint64_t c = 0;
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    const __m256i not_cont = _mm256_cmpgt_epi8(v, cont_max);
    const __m256i lead4 = _mm256_and_si256(_mm256_cmpgt_epi8(v, lead4_min), _mm256_cmpgt_epi8(zero, v));
    c += _mm_popcnt_u32(static_cast<std::uint32_t>(_mm256_movemask_epi8(not_cont))) +
         _mm_popcnt_u32(static_cast<std::uint32_t>(_mm256_movemask_epi8(lead4)));
  }
  return c + count_units_scalar(p + i, n - i);
}

inline bool is_break_unit(const std::uint8_t* u, int width, bool big_endian) {
  if (width == 1) return u[0] == 0x0A;
  return big_endian ? (u[0] == 0 && u[1] == 0x0A) : (u[0] == 0x0A && u[1] == 0);
}

// Compares whole 16-bit lanes, so p must start on a unit boundary. A 0A that belongs to a
// different unit value, such as 0A 0A, does not match.
__attribute__((target("avx2,popcnt"))) RawBreaks count_raw_breaks16_avx2(const std::uint8_t* p,
                                                                         std::size_t n, bool be) {
  const __m256i lf = _mm256_set1_epi16(be ? 0x0A00 : 0x000A);  // as loaded little-endian
  RawBreaks r;
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    auto m = static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_cmpeq_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)), lf)));
    // __builtin_clz is undefined for zero, so a block without a match must skip this.
    if (m) {
      // A matching unit sets two mask bits, one per byte, hence the halving.
      r.count += _mm_popcnt_u32(m) / 2;
      // The highest set bit is the second byte of the last match. A match at bytes 4 and 5 gives m
      // = 0x30 and clz 26, so the offset is i + 6.
      r.last_after = i + (31 - __builtin_clz(m)) + 1;
    }
  }
  for (; i + 2 <= n; i += 2) {
    if (is_break_unit(p + i, 2, be)) {
      ++r.count;
      r.last_after = i + 2;
    }
  }
  return r;
}

}  // namespace

std::uint64_t count_byte(const std::uint8_t* p, std::size_t n, std::uint8_t b) {
  return have_avx2() ? count_byte_avx2(p, n, b) : count_byte_scalar(p, n, b);
}

std::uint64_t count_units(const std::uint8_t* p, std::size_t n) {
  return have_avx2() ? count_units_avx2(p, n) : count_units_scalar(p, n);
}

// Any width other than 1 is handled as 2, and an odd byte at the end is ignored. When there is no
// LF unit, count stays 0 and last_after stays empty.
RawBreaks count_raw_breaks(const std::uint8_t* p, std::size_t n, int width, bool big_endian) {
  RawBreaks r;
  if (width == 1) {
    const void* last = memrchr(p, 0x0A, n);
    if (last) {
      const auto after = static_cast<std::size_t>(static_cast<const std::uint8_t*>(last) - p) + 1;
      // Nothing after the last LF can add to the count, so counting stops there.
      r.count = count_byte(p, after, 0x0A);
      r.last_after = after;
    }
    return r;
  }
  if (have_avx2()) return count_raw_breaks16_avx2(p, n, big_endian);
  for (std::size_t i = 0; i + 2 <= n; i += 2) {
    if (is_break_unit(p + i, 2, big_endian)) {
      ++r.count;
      r.last_after = i + 2;
    }
  }
  return r;
}

// Stops at the first hit. The 16-bit case steps by two bytes from p, so a 0A 00 pair at an odd
// offset is not taken for a break.
std::optional<std::size_t> find_raw_break(const std::uint8_t* p, std::size_t n, int width,
                                          bool big_endian) {
  if (width == 1) {
    const void* q = std::memchr(p, 0x0A, n);
    if (!q) return std::nullopt;
    return static_cast<std::size_t>(static_cast<const std::uint8_t*>(q) - p) + 1;
  }
  for (std::size_t i = 0; i + 2 <= n; i += 2) {
    if (is_break_unit(p + i, 2, big_endian)) return i + 2;
  }
  return std::nullopt;
}

}  // namespace zv::search_detail

namespace zv {

std::uint64_t utf16_unit_count(const std::uint8_t* p, std::size_t n) {
  return search_detail::count_units(p, n);
}

// The run must begin exactly where pos stands. Units are counted byte by byte, so cutting a text
// into several runs, even inside a character, gives the same final position.
void advance_search_position(SearchResume& pos, const std::uint8_t* p, std::size_t n) {
  if (n == 0) return;
  const void* last = memrchr(p, 0x0A, n);
  if (!last) {
    pos.column += search_detail::count_units(p, n);
    return;
  }
  const auto after = static_cast<std::size_t>(static_cast<const std::uint8_t*>(last) - p) + 1;
  pos.line += search_detail::count_byte(p, after, 0x0A);
  pos.column = search_detail::count_units(p + after, n - after);
}

}  // namespace zv
