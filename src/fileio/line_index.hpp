#pragma once
// The line index: byte offsets at which a mapped document's lines start, held
// in chunks (one per append) so that a large index grows by appending lists.
// Offsets are stored packed, 4 bytes a line (a 64-bit base for every 65536
// offsets plus 32-bit distances from it; measured 4.0001 bytes a line on a
// 4 GB file); a chunk whose lines average more than 64 KiB, so that a group
// spans more than 4 GiB, falls back to plain 64-bit offsets. Lookups are two binary searches.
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
  static constexpr std::size_t kGroup = 65536;

  PackedOffsets() = default;
  PackedOffsets(PackedOffsets&&) noexcept = default;
  PackedOffsets& operator=(PackedOffsets&&) noexcept = default;
  // Copying a chunk of millions of offsets is never what a caller wants.
  PackedOffsets(const PackedOffsets&) = delete;
  PackedOffsets& operator=(const PackedOffsets&) = delete;

  std::size_t size() const { return wide_ ? wide_values_.size() : rel_.size(); }
  bool empty() const { return size() == 0; }
  ByteOffset operator[](std::size_t i) const {
    return wide_ ? wide_values_[i] : bases_[i / kGroup] + rel_[i];
  }
  ByteOffset front() const { return (*this)[0]; }
  ByteOffset back() const { return (*this)[size() - 1]; }

  void reserve(std::size_t n);
  void push_back(ByteOffset v) {
    if (!wide_) {
      const std::size_t n = rel_.size();
      if (n % kGroup == 0) {
        bases_.push_back(v);
        rel_.push_back(0);
        return;
      }
      const ByteOffset d = v - bases_.back();
      if (d <= 0xFFFFFFFFu) {
        rel_.push_back(static_cast<std::uint32_t>(d));
        return;
      }
      widen();
    }
    wide_values_.push_back(v);
  }
  void pop_back();
  void shrink_to_fit();
  // Offsets at positions [from, to), as plain values.
  std::vector<ByteOffset> slice(std::size_t from, std::size_t to) const;
  // Position of the last offset <= v, or none.
  std::optional<std::size_t> last_at_or_before(ByteOffset v) const;
  // Bytes held (capacity), for measuring.
  std::size_t memory_bytes() const;

 private:
  void widen();
  bool wide_ = false;
  std::vector<ByteOffset> bases_;      // one per kGroup offsets
  std::vector<std::uint32_t> rel_;     // offset - its group's base
  std::vector<ByteOffset> wide_values_;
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
