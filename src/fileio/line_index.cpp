/*
 * Keeps the starts of a text's lines in compressed form and looks them up by line number or by
 * byte offset. New offsets gather as plain values in a tail; the 64th push seals the tail into a
 * block header and bit-packed differences, and removing from an empty tail unpacks the last block
 * again. An index strings such lists together and records the number of lines before each one, so
 * a lookup searches the lists, then decodes inside one of them. Set scanned_to before the trailing
 * line start is dropped, because that step compares against it.
 */
#include "fileio/line_index.hpp"

#include <algorithm>

#include "fileio/scan.hpp"

namespace zv {

namespace {

// Reads a w-bit field that may straddle two words. With pos 60 and w 8, four bits come from the
// top of word 0 and four from the bottom of word 1, shifted left by 4. The second read happens
// only when s is above 0, so the shift by 64 - s stays below 64.
inline std::uint64_t read_bits(const std::uint64_t* words, std::uint64_t pos, unsigned w) {
  const std::uint64_t q = pos >> 6;
  const unsigned s = static_cast<unsigned>(pos & 63);
  std::uint64_t v = words[q] >> s;
  if (s + w > 64) v |= words[q + 1] << (64 - s);
  // Shifting a 64-bit value by 64 is undefined, so the full width skips the mask.
  return w == 64 ? v : v & ((std::uint64_t{1} << w) - 1);
}

// The low 24 bits hold the 7-bit width and the 17-bit smallest distance, which leaves 40 bits for
// the position.
constexpr unsigned kPosShift = 24;

inline unsigned width_of(std::uint64_t meta) { return static_cast<unsigned>(meta & 127); }
inline std::uint64_t min_of(std::uint64_t meta) { return (meta >> 7) & ((std::uint64_t{1} << 17) - 1); }
inline std::uint64_t pos_of(std::uint64_t meta) { return meta >> kPosShift; }

}  // namespace

PackedOffsets PackedOffsets::clone() const {
  PackedOffsets c;
  c.blocks_ = blocks_;
  c.bits_ = bits_;
  c.bit_len_ = bit_len_;
  c.tail_ = tail_;
  c.tail_n_ = tail_n_;
  return c;
}

// Sums the first j distances instead of unpacking the block. With base 100, least 10 and excesses
// 0, 5 and 2, entry 3 is 100 + 30 + 7 = 137.
ByteOffset PackedOffsets::decode_at(const Block& b, std::size_t j) const {
  const unsigned w = width_of(b.meta);
  const std::uint64_t least = min_of(b.meta);
  std::uint64_t pos = pos_of(b.meta);
  ByteOffset v = b.base + least * j;
  if (w == 0) return v;
  const std::uint64_t* words = bits_.data();
  // Gives the same values as read_bits because byte k of a little-endian word sequence holds bits
  // 8k to 8k + 7.
  if (w == 8 && (pos & 7) == 0) {
    // The common case (lines under 256 bytes): whole bytes.
    const auto* p = reinterpret_cast<const std::uint8_t*>(words) + (pos >> 3);
    for (std::size_t k = 0; k < j; ++k) v += p[k];
    return v;
  }
  for (std::size_t k = 0; k < j; ++k, pos += w) v += read_bits(words, pos, w);
  return v;
}

// Writes kBlock values, so out must have room for a whole block.
void PackedOffsets::decode_block(const Block& b, ByteOffset* out) const {
  const unsigned w = width_of(b.meta);
  const std::uint64_t least = min_of(b.meta);
  std::uint64_t pos = pos_of(b.meta);
  ByteOffset v = b.base;
  out[0] = v;
  if (w == 0) {
    for (std::size_t k = 1; k < kBlock; ++k) out[k] = v += least;
    return;
  }
  for (std::size_t k = 1; k < kBlock; ++k, pos += w) {
    v += least + read_bits(bits_.data(), pos, w);
    out[k] = v;
  }
}

// Expects a full tail. Distances 10, 15 and 12 give a smallest distance of 10 and excesses 0, 5
// and 2, which need 3 bits each.
void PackedOffsets::seal_tail() {
  std::uint64_t least = ~std::uint64_t{0};
  for (std::size_t k = 1; k < kBlock; ++k) least = std::min(least, tail_[k] - tail_[k - 1]);
  // The header has 17 bits for this, so it stops at 131071. A block whose distances are all 200000
  // then stores an excess of 68929 for each.
  least = std::min(least, (std::uint64_t{1} << kMinBits) - 1);
  std::uint64_t widest = 0;
  // The OR has the same highest set bit as the largest excess, which is all the width depends on:
  // 5 | 2 is 7, and both 5 and 7 take 3 bits.
  for (std::size_t k = 1; k < kBlock; ++k) widest |= tail_[k] - tail_[k - 1] - least;
  // __builtin_clzll is undefined for 0, so equal distances are handled apart and store no bits.
  const unsigned w = widest == 0 ? 0 : 64 - static_cast<unsigned>(__builtin_clzll(widest));
  // Byte widths start on a byte, so the common case reads whole bytes.
  if (w == 8) bit_len_ = (bit_len_ + 7) & ~std::uint64_t{7};
  blocks_.push_back(Block{tail_[0], bit_len_ << kPosShift | least << 7 | w});
  const std::uint64_t end_bits = bit_len_ + std::uint64_t{w} * (kBlock - 1);
  // One spare word so that reads of a field never look past the end.
  const std::size_t need = static_cast<std::size_t>((end_bits + 63) / 64 + 1);
  // bits_ can already be longer than needed after pop_back has reopened a block, hence the test.
  if (bits_.size() < need) bits_.resize(need, 0);
  std::uint64_t pos = bit_len_;
  if (w > 0) {
    for (std::size_t k = 1; k < kBlock; ++k, pos += w) {
      const std::uint64_t d = tail_[k] - tail_[k - 1] - least;
      const std::uint64_t q = pos >> 6;
      const unsigned s = static_cast<unsigned>(pos & 63);
      // ORing works only onto zero bits. Fresh words are zero, and pop_back clears what it gives
      // up.
      bits_[q] |= d << s;
      if (s + w > 64) bits_[q + 1] |= d >> (64 - s);
    }
  }
  bit_len_ = end_bits;
  tail_n_ = 0;
}

// Room for one header per 64 offsets and about one byte per offset, since n / 8 words are n bytes.
void PackedOffsets::reserve(std::size_t n) {
  blocks_.reserve(n / kBlock + 1);
  bits_.reserve(n / 8 + 2);
}

// The list must not be empty. Usually this just shortens the tail; at a block boundary it unpacks
// 64 offsets first.
void PackedOffsets::pop_back() {
  if (tail_n_ == 0) {
    // Reopen the last block as the tail and clear its bits.
    const Block b = blocks_.back();
    decode_block(b, tail_.data());
    blocks_.pop_back();
    bit_len_ = pos_of(b.meta);
    const std::size_t keep = static_cast<std::size_t>((bit_len_ + 63) / 64);
    for (std::size_t q = keep; q < bits_.size(); ++q) bits_[q] = 0;
    // Bits below bit_len_ in a shared word belong to earlier blocks and must survive. With
    // bit_len_ 70, word 1 keeps its low 6 bits.
    if (bit_len_ & 63) bits_[keep - 1] &= (std::uint64_t{1} << (bit_len_ & 63)) - 1;
    tail_n_ = kBlock;
  }
  --tail_n_;
}

void PackedOffsets::shrink_to_fit() {
  // Keeps the spare word that seal_tail added behind the last field.
  const std::size_t need = blocks_.empty() ? 0 : static_cast<std::size_t>((bit_len_ + 63) / 64 + 1);
  if (bits_.size() > need) bits_.resize(need);
  bits_.shrink_to_fit();
  blocks_.shrink_to_fit();
}

void PackedOffsets::add_to_all(std::uint64_t delta) {
  for (Block& b : blocks_) b.base += delta;
  // Tail entries are absolute offsets, so each one has to move too.
  for (std::size_t k = 0; k < tail_n_; ++k) tail_[k] += delta;
}

std::vector<ByteOffset> PackedOffsets::slice(std::size_t from, std::size_t to) const {
  std::vector<ByteOffset> out;
  if (from >= to) return out;
  out.reserve(to - from);
  for_each(from, to, [&](ByteOffset v) { out.push_back(v); });
  return out;
}

std::optional<std::size_t> PackedOffsets::last_at_or_before(ByteOffset v) const {
  // Once this has passed, the search either ends at lo >= 1 or there are no blocks and the tail
  // holds the answer, so lo - 1 below cannot wrap.
  if (empty() || front() > v) return std::nullopt;
  // The last block (or the tail) whose first offset is <= v.
  std::size_t lo = 0, hi = blocks_.size();  // first block with base > v
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (blocks_[mid].base <= v)
      lo = mid + 1;
    else
      hi = mid;
  }
  std::size_t first;
  std::size_t n;
  ByteOffset buf[kBlock];
  const ByteOffset* vals;
  if (lo == blocks_.size() && tail_n_ > 0 && tail_[0] <= v) {
    first = blocks_.size() * kBlock;
    n = tail_n_;
    vals = tail_.data();
  } else {
    const std::size_t b = lo - 1;
    decode_block(blocks_[b], buf);
    first = b * kBlock;
    n = kBlock;
    vals = buf;
  }
  // Entry 0 is already known to be <= v. For 100, 110, 125 and v = 112 the scan stops at k = 2 and
  // the answer is position 1.
  std::size_t k = 1;
  while (k < n && vals[k] <= v) ++k;
  return first + k - 1;
}

std::size_t PackedOffsets::memory_bytes() const {
  return blocks_.capacity() * sizeof(Block) + bits_.capacity() * sizeof(std::uint64_t) +
         sizeof(tail_);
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

// For the two bytes "a\n" the starts are 0 and 2; with scanned_to at 2 the second is dropped and
// one line remains.
void drop_trailing_line_start(LineIndex& index) {
  if (index.line_count <= 1 || index.chunks.empty()) return;
  PackedOffsets& last = index.chunks.back();
  if (last.back() < index.scanned_to) return;
  last.pop_back();
  --index.line_count;
  // An empty chunk must not stay, because line_of_offset calls front() on the chunks it probes.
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
  // The subtraction is unsigned and relies on start being no greater than len.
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
  // Stopped early, by count or by the scan limit. The state stays incomplete even if the n-th
  // break was the data's last, since nothing looked further.
  if (found == n || scan_end < len) {
    // Read before the list is moved away. Using the last line start as scanned_to, not scan_end,
    // leaves a line cut by the limit to be scanned from its beginning.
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

// An offset before the first line start has no line; one past the last start belongs to the last
// line.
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
    // The defaulted move empties the vectors but leaves bit_len_ unchanged, so the list must be
    // replaced before reuse.
    b.open_chunk = PackedOffsets{};
  }
  b.open_chunk.push_back(offset);
}

LineIndex finish_line_index_builder(LineIndexBuilder b) {
  push_index_chunk(b.built, std::move(b.open_chunk));
  drop_trailing_line_start(b.built);
  // A member is not moved implicitly on return, and LineIndex cannot be copied.
  return std::move(b.built);
}

}  // namespace zv
