#pragma once
// Line-break scanning over raw bytes, vectorised (AVX2 when the processor has
// it, memchr otherwise): the hot loops of indexing and seeking. Callers that
// pass mapped memory run these inside guard_mapped_reads.
//
// UTF-16 units are examined at pos, pos + 2, ... while the unit starts before
// `end` and both of its bytes lie inside the data (i + 1 < len).
#include <cstdint>
#include <optional>
#include <vector>

#include "fileio/encoding.hpp"
#include "fileio/line_index.hpp"

namespace zv::scan {

// Number of breaks in [pos, end).
std::uint64_t count_breaks(const std::uint8_t* data, std::uint64_t len, std::uint64_t pos,
                           std::uint64_t end, LineBreakUnit unit);

// Appends the offset after each break in [pos, end).
void collect_breaks(const std::uint8_t* data, std::uint64_t len, std::uint64_t pos,
                    std::uint64_t end, LineBreakUnit unit, PackedOffsets& out);

// The next UTF-16 break unit at pos, pos + 2, ...; pos moves past every
// examined unit, and to max(pos, end) when none is found.
std::optional<std::uint64_t> next_utf16_break(const std::uint8_t* data, std::uint64_t len,
                                              std::uint64_t& pos, std::uint64_t end, bool be);

}  // namespace zv::scan
