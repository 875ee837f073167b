#include "fileio/line_index.hpp"

#include <algorithm>

#include "fileio/scan.hpp"

namespace zv {

void PackedOffsets::reserve(std::size_t n) {
  if (wide_) {
    wide_values_.reserve(n);
  } else {
    rel_.reserve(n);
    bases_.reserve(n / kGroup + 1);
  }
}

void PackedOffsets::widen() {
  wide_values_.reserve(rel_.size() + 1);
  for (std::size_t i = 0; i < rel_.size(); ++i) wide_values_.push_back(bases_[i / kGroup] + rel_[i]);
  rel_ = {};
  bases_ = {};
  wide_ = true;
}

void PackedOffsets::pop_back() {
  if (wide_) {
    wide_values_.pop_back();
    return;
  }
  rel_.pop_back();
  if (rel_.size() % kGroup == 0) bases_.pop_back();
}

void PackedOffsets::shrink_to_fit() {
  rel_.shrink_to_fit();
  bases_.shrink_to_fit();
  wide_values_.shrink_to_fit();
}

std::vector<ByteOffset> PackedOffsets::slice(std::size_t from, std::size_t to) const {
  std::vector<ByteOffset> out;
  if (from >= to) return out;
  out.reserve(to - from);
  for (std::size_t i = from; i < to; ++i) out.push_back((*this)[i]);
  return out;
}

std::optional<std::size_t> PackedOffsets::last_at_or_before(ByteOffset v) const {
  std::size_t lo = 0, hi = size();  // first position with value > v
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if ((*this)[mid] <= v)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == 0) return std::nullopt;
  return lo - 1;
}

std::size_t PackedOffsets::memory_bytes() const {
  return rel_.capacity() * sizeof(std::uint32_t) + bases_.capacity() * sizeof(ByteOffset) +
         wide_values_.capacity() * sizeof(ByteOffset);
}

std::size_t LineIndex::memory_bytes() const {
  std::size_t n = chunks.capacity() * sizeof(PackedOffsets) +
                  chunk_first_lines.capacity() * sizeof(LineNumber);
  for (const auto& c : chunks) n += c.memory_bytes();
  return n;
}

void push_index_chunk(LineIndex& index, PackedOffsets list) {
  if (list.empty()) return;
  list.shrink_to_fit();
  index.chunk_first_lines.push_back(index.line_count);
  index.line_count += list.size();
  index.chunks.push_back(std::move(list));
}

void push_index_chunk(LineIndex& index, std::vector<ByteOffset> list) {
  if (list.empty()) return;
  PackedOffsets packed;
  packed.reserve(list.size());
  for (ByteOffset v : list) packed.push_back(v);
  push_index_chunk(index, std::move(packed));
}

void drop_trailing_line_start(LineIndex& index) {
  if (index.line_count <= 1 || index.chunks.empty()) return;
  PackedOffsets& last = index.chunks.back();
  if (last.back() < index.scanned_to) return;
  last.pop_back();
  --index.line_count;
  if (last.empty()) {
    index.chunks.pop_back();
    index.chunk_first_lines.pop_back();
  }
}

IndexState build_initial_index(const std::uint8_t* data, std::uint64_t len, std::uint64_t n,
                               EncodingKind kind) {
  if (n == 0) n = 1;
  const std::uint64_t start = text_start(len, kind);
  // An estimate of 20 bytes a line, never more than the data can hold.
  const std::uint64_t estimate = std::min<std::uint64_t>(len / 20 + 1, n) + 1;
  PackedOffsets offsets;
  offsets.reserve(static_cast<std::size_t>(estimate));
  offsets.push_back(start);
  const std::uint64_t scan_end = len - start > kFirstScanBytes ? start + kFirstScanBytes : len;
  LineBreaks lb = make_line_breaks(data, len, start, scan_end, line_break_unit(kind));
  std::uint64_t found = 0;
  IndexState st;
  while (found < n) {
    const auto b = next_line_break(lb);
    if (!b) break;
    offsets.push_back(*b);
    ++found;
  }
  if (found == n || scan_end < len) {
    const ByteOffset last = offsets.back();
    push_index_chunk(st.line_starts, std::move(offsets));
    st.line_starts.scanned_to = last;
    st.complete = false;
    return st;
  }
  push_index_chunk(st.line_starts, std::move(offsets));
  st.line_starts.scanned_to = len;
  drop_trailing_line_start(st.line_starts);
  st.complete = true;
  return st;
}

std::optional<ByteOffset> line_start_offset(const LineIndex& index, LineNumber line) {
  if (line >= index.line_count || index.chunks.empty()) return std::nullopt;
  const auto it = std::upper_bound(index.chunk_first_lines.begin(), index.chunk_first_lines.end(), line);
  const std::size_t c = static_cast<std::size_t>(it - index.chunk_first_lines.begin()) - 1;
  return index.chunks[c][static_cast<std::size_t>(line - index.chunk_first_lines[c])];
}

std::optional<LineNumber> line_of_offset(const LineIndex& index, ByteOffset offset) {
  std::size_t lo = 0, hi = index.chunks.size();  // first chunk whose first offset > offset
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (index.chunks[mid].front() <= offset)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == 0) return std::nullopt;
  const std::size_t c = lo - 1;
  const auto pos = index.chunks[c].last_at_or_before(offset);
  if (!pos) return std::nullopt;
  return index.chunk_first_lines[c] + *pos;
}

std::vector<ByteOffset> chunk_slice_for_lines(LineNumber start, LineNumber end,
                                              const PackedOffsets& chunk, LineNumber first) {
  const LineNumber lo = std::max(start, first);
  const LineNumber hi = std::min<LineNumber>(end, first + chunk.size());
  if (lo >= hi) return {};
  return chunk.slice(static_cast<std::size_t>(lo - first), static_cast<std::size_t>(hi - first));
}

LineIndexBuilder make_line_index_builder(std::uint64_t data_len) {
  LineIndexBuilder b;
  b.built.scanned_to = data_len;
  return b;
}

void push_line_start(LineIndexBuilder& b, ByteOffset offset) {
  if (b.open_chunk.size() >= LineIndexBuilder::kChunkLimit) {
    push_index_chunk(b.built, std::move(b.open_chunk));
    b.open_chunk = PackedOffsets{};
  }
  b.open_chunk.push_back(offset);
}

LineIndex finish_line_index_builder(LineIndexBuilder b) {
  push_index_chunk(b.built, std::move(b.open_chunk));
  drop_trailing_line_start(b.built);
  return std::move(b.built);
}

}  // namespace zv
