#pragma once
// Counting over byte runs for search positions: LFs, UTF-16 units of UTF-8,
// and LF units in raw UTF-16 or single-byte text. AVX2 where the processor has
// it; these loops touch every byte between hits, so they sit on the hot path.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace zv::search_detail {

std::uint64_t count_byte(const std::uint8_t* p, std::size_t n, std::uint8_t b);
std::uint64_t count_units(const std::uint8_t* p, std::size_t n);

// The LF units of raw text whose units are `width` bytes (1, or 2 in the
// given byte order), taken from p onwards.
struct RawBreaks {
  std::uint64_t count = 0;
  std::optional<std::size_t> last_after;  // offset from p just after the last LF unit
};
RawBreaks count_raw_breaks(const std::uint8_t* p, std::size_t n, int width, bool big_endian);
// Offset from p just after the first LF unit, or none.
std::optional<std::size_t> find_raw_break(const std::uint8_t* p, std::size_t n, int width,
                                          bool big_endian);

}  // namespace zv::search_detail
