// Vector part of the window decoder; built for AVX2, run only when present.
#pragma GCC target("avx2")
#include <immintrin.h>

#include "search/decode_window.hpp"

namespace zv::search_detail {

std::size_t utf16_ascii_blocks_avx2(const std::uint8_t* d, std::size_t len, bool be, char* out) {
  const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5, 4,
                                        7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
  const __m256i high = _mm256_set1_epi16(static_cast<short>(0xFF80));
  std::size_t i = 0;
  // Two blocks a step while both are ASCII: 64 bytes in, 32 out.
  for (; i + 64 <= len; i += 64) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i + 32));
    if (be) {
      a = _mm256_shuffle_epi8(a, swap);
      b = _mm256_shuffle_epi8(b, swap);
    }
    const __m256i both = _mm256_or_si256(a, b);
    if (!_mm256_testz_si256(both, high)) break;
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i / 2), packed);
  }
  for (; i + 32 <= len; i += 32) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
    if (be) v = _mm256_shuffle_epi8(v, swap);
    // 16 units become 16 bytes; only those before the first unit of 0x80 or
    // more count, the rest of the store is overwritten by what follows.
    const __m256i packed = _mm256_packus_epi16(v, v);
    const __m256i ordered = _mm256_permute4x64_epi64(packed, 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i / 2), _mm256_castsi256_si128(ordered));
    if (!_mm256_testz_si256(v, high)) {
      const auto wide = static_cast<std::uint32_t>(
          _mm256_movemask_epi8(_mm256_cmpeq_epi16(_mm256_and_si256(v, high), _mm256_setzero_si256())));
      return i + static_cast<std::size_t>(__builtin_ctz(~wide) & ~1u);
    }
  }
  return i;
}

}  // namespace zv::search_detail
