#pragma once
// The line index: byte offsets at which a mapped document's lines start, held
// in chunks (one per append) so that a large index grows by appending lists.
// Offsets are delta coded in blocks of 64: a block keeps its first offset,
// its smallest distance between neighbours, and the 63 distances' excess over
// it bit-packed at the width of the largest excess. Lines of up to 255 bytes
// cost at most a byte each plus a quarter byte of block header, lines of one
// length only the header. A lookup decodes at most one block.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "fileio/encoding.hpp"

namespace zv {

using LineNumber = std::uint64_t;
using ByteOffset = std::uint64_t;

// A strictly increasing list of offsets in packed form.
class PackedOffsets {
 public:
  static constexpr std::size_t kBlock = 64;

  PackedOffsets() = default;
  PackedOffsets(PackedOffsets&&) noexcept = default;
  PackedOffsets& operator=(PackedOffsets&&) noexcept = default;
  // Copying a chunk of millions of offsets is never what a caller wants.
  PackedOffsets(const PackedOffsets&) = delete;
  PackedOffsets& operator=(const PackedOffsets&) = delete;
  // An explicit copy, for the rare caller that needs one.
  PackedOffsets clone() const;

  std::size_t size() const { return blocks_.size() * kBlock + tail_n_; }
  bool empty() const { return size() == 0; }
  ByteOffset operator[](std::size_t i) const {
    const std::size_t b = i / kBlock;
    if (b == blocks_.size()) return tail_[i % kBlock];
    return decode_at(blocks_[b], i % kBlock);
  }
  ByteOffset front() const { return (*this)[0]; }
  ByteOffset back() const { return tail_n_ ? tail_[tail_n_ - 1] : (*this)[size() - 1]; }

  void reserve(std::size_t n);
  void push_back(ByteOffset v) {
    tail_[tail_n_++] = v;
    if (tail_n_ == kBlock) seal_tail();
  }
  void pop_back();
  void shrink_to_fit();
  // Adds delta (mod 2^64) to every offset: only block bases change, the
  // distances stay as they are.
  void add_to_all(std::uint64_t delta);
  // Offsets at positions [from, to), as plain values.
  std::vector<ByteOffset> slice(std::size_t from, std::size_t to) const;
  // Calls fn(offset) for positions [from, to) in order, decoding each block once.
  template <class Fn>
  void for_each(std::size_t from, std::size_t to, Fn&& fn) const {
    if (to > size()) to = size();
    ByteOffset buf[kBlock];
    while (from < to) {
      const std::size_t b = from / kBlock;
      const std::size_t j = from % kBlock;
      const std::size_t n = std::min(kBlock - j, to - from);
      if (b == blocks_.size()) {
        for (std::size_t k = 0; k < n; ++k) fn(tail_[j + k]);
      } else {
        decode_block(blocks_[b], buf);
        for (std::size_t k = 0; k < n; ++k) fn(buf[j + k]);
      }
      from += n;
    }
  }
  // Position of the last offset <= v, or none.
  std::optional<std::size_t> last_at_or_before(ByteOffset v) const;
  // Bytes held (capacity), for measuring.
  std::size_t memory_bytes() const;

 private:
  struct Block {
    ByteOffset base;
    // bit position of the excesses << 24 | smallest distance << 7 | width
    std::uint64_t meta;
  };
  static constexpr unsigned kMinBits = 17;  // a larger smallest distance is stored as the largest that fits
  ByteOffset decode_at(const Block& b, std::size_t j) const;
  void decode_block(const Block& b, ByteOffset* out) const;
  void seal_tail();

  std::vector<Block> blocks_;
  std::vector<std::uint64_t> bits_;  // the blocks' distances, low bits first
  std::uint64_t bit_len_ = 0;
  std::array<ByteOffset, kBlock> tail_{};  // the offsets not yet in a block
  std::size_t tail_n_ = 0;
};

struct LineIndex {
  std::vector<PackedOffsets> chunks;
  std::vector<LineNumber> chunk_first_lines;
  std::uint64_t line_count = 0;
  ByteOffset scanned_to = 0;

  LineIndex() = default;
  LineIndex(LineIndex&&) noexcept = default;
  LineIndex& operator=(LineIndex&&) noexcept = default;
  LineIndex(const LineIndex&) = delete;
  LineIndex& operator=(const LineIndex&) = delete;

  std::size_t memory_bytes() const;
};

struct IndexState {
  LineIndex line_starts;
  bool complete = false;
};

// The first scan stops after this many bytes of text even when it has not
// found its lines yet, so that opening a file without line breaks costs the
// same as opening any other; the background indexer goes on from there.
inline constexpr std::uint64_t kFirstScanBytes = 8388608;

// Starts of at most the first n + 1 lines (n >= 1) found in the first
// kFirstScanBytes bytes of text; complete when the data ended first. Reads `data` directly: mapped callers run it inside
// guard_mapped_reads.
IndexState build_initial_index(const std::uint8_t* data, std::uint64_t len, std::uint64_t n,
                               EncodingKind kind);

// Appends a non-empty list as a new chunk (an empty one is discarded).
// scanned_to is the caller's to set.
void push_index_chunk(LineIndex& index, std::vector<ByteOffset> list);
void push_index_chunk(LineIndex& index, PackedOffsets list);
// A final line break opens no further line; a one-line index keeps its line.
void drop_trailing_line_start(LineIndex& index);
std::optional<ByteOffset> line_start_offset(const LineIndex& index, LineNumber line);
std::optional<LineNumber> line_of_offset(const LineIndex& index, ByteOffset offset);
std::vector<ByteOffset> chunk_slice_for_lines(LineNumber start, LineNumber end,
                                              const PackedOffsets& chunk, LineNumber first);

struct LineIndexBuilder {
  static constexpr std::size_t kChunkLimit = 1048576;
  LineIndex built;
  PackedOffsets open_chunk;
};
// Starts empty with scanned_to = the data length of the file described.
LineIndexBuilder make_line_index_builder(std::uint64_t data_len);
void push_line_start(LineIndexBuilder& b, ByteOffset offset);
// Closes open_chunk into built and applies the final-break rule.
LineIndex finish_line_index_builder(LineIndexBuilder b);

}  // namespace zv
