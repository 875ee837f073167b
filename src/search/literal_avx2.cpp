// The literal fast path's vector loop. This file alone is built for AVX2; its
// functions run only after the processor was checked.
#pragma GCC target("avx2,bmi")
#include <immintrin.h>

#include <cstring>

#include "search/literal.hpp"

namespace zv::search_detail {
namespace {

// p needs a.n readable bytes, which holds for starts up to last when last + n stays within the
// haystack.
template <bool Fold>
inline bool full_match(const AnchorScan& a, const std::uint8_t* p) {
  if constexpr (!Fold) {
    return std::memcmp(p, a.needle, a.n) == 0;
  } else {
    for (std::size_t k = 0; k < a.n; ++k)
      if ((p[k] | a.mask[k]) != a.needle[k]) return false;
    return true;
  }
}

// Two anchor bytes filter 64 candidate starts per step; a step with no
// candidate costs four loads' worth of compares and one test.
template <bool Fold>
std::size_t anchor_scan(const AnchorScan& a, const std::uint8_t* hay, std::size_t from, std::size_t last,
                        std::size_t* resume_at) {
  const __m256i v1 = _mm256_set1_epi8(static_cast<char>(a.needle[a.i1]));
  const __m256i v2 = _mm256_set1_epi8(static_cast<char>(a.needle[a.i2]));
  // Both variants read the mask at the anchors, so it must be valid for an exact scan too,
  // although only folding applies it.
  const __m256i m1 = _mm256_set1_epi8(static_cast<char>(a.mask[a.i1]));
  const __m256i m2 = _mm256_set1_epi8(static_cast<char>(a.mask[a.i2]));
  const std::uint8_t* p1 = hay + a.i1;
  const std::uint8_t* p2 = hay + a.i2;
  // Lane j stands for start s + j. The loads reach at most s + 31 + i2, which is inside the last
  // candidate's needle span as long as s + 31 <= last.
  auto block = [&](std::size_t s) {
    __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p1 + s));
    __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p2 + s));
    if constexpr (Fold) {
      x = _mm256_or_si256(x, m1);
      y = _mm256_or_si256(y, m2);
    }
    return _mm256_and_si256(_mm256_cmpeq_epi8(x, v1), _mm256_cmpeq_epi8(y, v2));
  };
  // Tries candidates from the lowest bit up, so the leftmost full match wins. For mask 0b10100 it
  // checks s + 2, clears that bit, then checks s + 4. The loop condition also keeps __builtin_ctz
  // from a zero argument, where its result is undefined.
  auto drain = [&](std::size_t s, std::uint32_t mask) -> std::size_t {
    while (mask) {
      const std::size_t c = s + static_cast<std::size_t>(__builtin_ctz(mask));
      if (full_match<Fold>(a, hay + c)) return c;
      mask &= mask - 1;
    }
    return LiteralFinder::npos;
  };
  std::size_t s = from;
  // Adding to s, instead of subtracting from last, avoids wrapping when last is below 63.
  for (; s + 63 <= last; s += 64) {
    const __m256i e0 = block(s);
    const __m256i e1 = block(s + 32);
    const __m256i any = _mm256_or_si256(e0, e1);
    if (_mm256_testz_si256(any, any)) continue;
    // The lower half must be drained before the upper one, or a later hit could be returned first.
    std::size_t r = drain(s, static_cast<std::uint32_t>(_mm256_movemask_epi8(e0)));
    if (r != LiteralFinder::npos) return r;
    r = drain(s + 32, static_cast<std::uint32_t>(_mm256_movemask_epi8(e1)));
    if (r != LiteralFinder::npos) return r;
  }
  // At most 63 starts remain, so this runs at most once.
  for (; s + 31 <= last; s += 32) {
    const std::size_t r = drain(s, static_cast<std::uint32_t>(_mm256_movemask_epi8(block(s))));
    if (r != LiteralFinder::npos) return r;
  }
  *resume_at = s;
  // At most 31 starts are left for the caller, from s through last. A hit returns earlier and
  // leaves *resume_at untouched.
  return LiteralFinder::npos;
}

}  // namespace

std::size_t anchor_scan_exact_avx2(const AnchorScan& a, const std::uint8_t* hay, std::size_t from,
                                   std::size_t last, std::size_t* resume_at) {
  return anchor_scan<false>(a, hay, from, last, resume_at);
}

std::size_t anchor_scan_fold_avx2(const AnchorScan& a, const std::uint8_t* hay, std::size_t from,
                                  std::size_t last, std::size_t* resume_at) {
  return anchor_scan<true>(a, hay, from, last, resume_at);
}

}  // namespace zv::search_detail
