/*
 * Finds LF breaks in raw bytes, either as the single byte 0A or as a UTF-16 unit in either byte
 * order. Counting and collecting clamp the range first, run an AVX2 loop over whole 64- or
 * 128-byte steps where the processor allows it, and leave the rest to a plain loop, so both routes
 * give the same result. The UTF-16 vector helpers advance the caller's i by reference, and the
 * scalar loop resumes there. Reported offsets point just after the break, where the next line
 * starts.
 */
#include "fileio/scan.hpp"

#include <immintrin.h>

#include <cstring>

namespace zv::scan {

namespace {

// The AVX2 functions below are compiled for all three features, so each must be present before one
// is called: the popcounts need popcnt, the tzcnt and blsr steps need bmi. The check runs during
// static initialisation, hence the explicit cpu init first.
const bool kHasAvx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
         __builtin_cpu_supports("bmi");
}();

// Exclusive bound for a unit's first byte, from i < end and i + 1 < len. With len 5 and end 5 it
// is 4, so units at 0 and 2 are read and the odd last byte is ignored. Empty data is handled first
// because len - 1 would wrap.
inline std::uint64_t utf16_limit(std::uint64_t len, std::uint64_t end) {
  if (len == 0) return 0;
  return end < len - 1 ? end : len - 1;
}

// A big-endian LF is the bytes 00 0A, which a little-endian load turns into 0x0A00; swapping the
// constant saves swapping each unit.
inline std::uint16_t break_unit_value(bool be) { return be ? 0x0A00 : 0x000A; }  // as read LE

inline std::uint16_t load_le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// ---- portable versions ----

std::uint64_t count_bytes_plain(const std::uint8_t* d, std::uint64_t pos, std::uint64_t end) {
  std::uint64_t n = 0;
  while (pos < end) {
    const void* hit = std::memchr(d + pos, '\n', end - pos);
    if (!hit) break;
    ++n;
    // Resume just past the hit; a break in the last byte makes pos equal end and stops the loop.
    pos = static_cast<const std::uint8_t*>(hit) - d + 1;
  }
  return n;
}

void collect_bytes_plain(const std::uint8_t* d, std::uint64_t pos, std::uint64_t end,
                         PackedOffsets& out) {
  while (pos < end) {
    const void* hit = std::memchr(d + pos, '\n', end - pos);
    if (!hit) break;
    pos = static_cast<const std::uint8_t*>(hit) - d + 1;
    out.push_back(pos);
  }
}

// ---- AVX2 versions: compare 64 bytes, walk the mask ----

__attribute__((target("avx2,popcnt,bmi"))) std::uint64_t count_bytes_avx2(const std::uint8_t* d,
                                                                         std::uint64_t i,
                                                                         std::uint64_t end) {
  const __m256i nl = _mm256_set1_epi8('\n');
  std::uint64_t n = 0;
  // 128 bytes a step: four compares, four masks, popcounts.
  for (; i + 128 <= end; i += 128) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i + 32));
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i + 64));
    const __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i + 96));
    // movemask returns a signed int, so it goes through uint32 before widening. Otherwise a match
    // at byte 31 would sign-extend into the upper 32 bits and count false breaks.
    const std::uint64_t m0 =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, nl))) |
        (static_cast<std::uint64_t>(
             static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, nl))))
         << 32);
    const std::uint64_t m1 =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(c, nl))) |
        (static_cast<std::uint64_t>(
             static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(e, nl))))
         << 32);
    n += static_cast<std::uint64_t>(_mm_popcnt_u64(m0)) + _mm_popcnt_u64(m1);
  }
  return n + count_bytes_plain(d, i, end);
}

__attribute__((target("avx2,popcnt,bmi"))) void collect_bytes_avx2(const std::uint8_t* d,
                                                                 std::uint64_t i,
                                                                 std::uint64_t end,
                                                                 PackedOffsets& out) {
  const __m256i nl = _mm256_set1_epi8('\n');
  for (; i + 64 <= end; i += 64) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i + 32));
    std::uint64_t m =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, nl))) |
        (static_cast<std::uint64_t>(
             static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, nl))))
         << 32);
    while (m) {
      // The lowest set bit comes first, so offsets are appended in ascending order: with i = 64
      // and bit 5 set, the break is byte 69 and 70 is stored.
      out.push_back(i + static_cast<std::uint64_t>(_tzcnt_u64(m)) + 1);
      m = _blsr_u64(m);
    }
  }
  collect_bytes_plain(d, i, end, out);
}

// UTF-16: a unit matches when both of its bytes match, which leaves two mask
// bits per unit; keep the one at the unit's first byte (even positions from i).
__attribute__((target("avx2,popcnt,bmi"))) std::uint64_t utf16_mask_avx2(const std::uint8_t* p,
                                                                        __m256i unit) {
  // Lanes are compared as units counted from p, so p must sit on a unit boundary; a matching byte
  // pair that straddles two units is not a break.
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  const std::uint64_t m =
      static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(a, unit))) |
      (static_cast<std::uint64_t>(
           static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(b, unit))))
       << 32);
  return m & 0x5555555555555555ULL;
}

__attribute__((target("avx2,popcnt,bmi"))) std::uint64_t count_utf16_avx2(const std::uint8_t* d,
                                                                         std::uint64_t& i,
                                                                         std::uint64_t limit,
                                                                         bool be) {
  const __m256i unit = _mm256_set1_epi16(static_cast<short>(break_unit_value(be)));
  std::uint64_t n = 0;
  // The step's last unit starts at i + 62, so i + 63 <= limit keeps it below limit. As limit is at
  // most len - 1, the 64-byte load also ends inside the data.
  for (; i + 63 <= limit; i += 64) n += _mm_popcnt_u64(utf16_mask_avx2(d + i, unit));
  return n;
}

__attribute__((target("avx2,popcnt,bmi"))) void collect_utf16_avx2(const std::uint8_t* d,
                                                                 std::uint64_t& i,
                                                                 std::uint64_t limit, bool be,
                                                                 PackedOffsets& out) {
  const __m256i unit = _mm256_set1_epi16(static_cast<short>(break_unit_value(be)));
  for (; i + 63 <= limit; i += 64) {
    std::uint64_t m = utf16_mask_avx2(d + i, unit);
    while (m) {
      // The mask bit marks the unit's first byte, so the next line starts 2 bytes later.
      out.push_back(i + static_cast<std::uint64_t>(_tzcnt_u64(m)) + 2);
      m = _blsr_u64(m);
    }
  }
}

}  // namespace

std::uint64_t count_breaks(const std::uint8_t* d, std::uint64_t len, std::uint64_t pos,
                           std::uint64_t end, LineBreakUnit unit) {
  if (unit == LineBreakUnit::Byte0A) {
    if (end > len) end = len;
    if (pos >= end) return 0;
    return kHasAvx2 ? count_bytes_avx2(d, pos, end) : count_bytes_plain(d, pos, end);
  }
  const bool be = unit == LineBreakUnit::Utf16Be000A;
  const std::uint64_t limit = utf16_limit(len, end);
  std::uint64_t i = pos, n = 0;
  // Vector steps need all 32 units of a step to start before limit.
  if (kHasAvx2) n = count_utf16_avx2(d, i, limit, be);
  const std::uint16_t want = break_unit_value(be);
  for (; i < limit; i += 2) n += load_le16(d + i) == want;
  return n;
}

void collect_breaks(const std::uint8_t* d, std::uint64_t len, std::uint64_t pos, std::uint64_t end,
                    LineBreakUnit unit, PackedOffsets& out) {
  if (unit == LineBreakUnit::Byte0A) {
    if (end > len) end = len;
    if (pos >= end) return;
    if (kHasAvx2)
      collect_bytes_avx2(d, pos, end, out);
    else
      collect_bytes_plain(d, pos, end, out);
    return;
  }
  const bool be = unit == LineBreakUnit::Utf16Be000A;
  const std::uint64_t limit = utf16_limit(len, end);
  std::uint64_t i = pos;
  if (kHasAvx2) collect_utf16_avx2(d, i, limit, be, out);
  const std::uint16_t want = break_unit_value(be);
  for (; i < limit; i += 2)
    if (load_le16(d + i) == want) out.push_back(i + 2);
}

std::optional<std::uint64_t> next_utf16_break(const std::uint8_t* d, std::uint64_t len,
                                              std::uint64_t& pos, std::uint64_t end, bool be) {
  const std::uint64_t limit = utf16_limit(len, end);
  const std::uint16_t want = break_unit_value(be);
  std::uint64_t i = pos;
  for (; i < limit; i += 2) {
    if (load_le16(d + i) == want) {
      pos = i + 2;
      return i + 2;
    }
  }
  // Without a hit, pos can pass end by one when the last unit straddles it: from 0 with end 3,
  // units 0 and 2 are read and pos becomes 4. When len stopped the scan early, pos still moves up
  // to end.
  pos = i > end ? i : (end > pos ? end : pos);
  return std::nullopt;
}

}  // namespace zv::scan
