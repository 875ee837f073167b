#pragma once
// Seeking lines beyond a document's index: line breaks are counted in 1 MiB
// chunks of the mapped file on several threads at once, and the cumulative
// counts are kept as checkpoints in the document's SharedIndex so that later
// requests start where earlier ones stopped.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "fileio/encoding.hpp"
#include "util/result.hpp"

namespace zv {

struct SharedIndex;

struct SeekCheckpoints {
  // cum[k]: line breaks between begin and begin + k * chunk_size (capped).
  std::vector<std::uint64_t> cum{0};
  std::uint64_t data_len = 0;
  std::uint64_t begin = 0;
  std::uint64_t chunk_size = 1048576;
  std::uint64_t workers = 4;
  EncodingKind encoding_kind = EncodingKind::Utf8;
};

// Processor count capped at 8; 4 when it reads as zero.
std::uint64_t seek_worker_count(unsigned reported_processors);
SeekCheckpoints make_seek_checkpoints(std::uint64_t data_len, EncodingKind kind);
std::uint64_t checkpoint_chunk_count(const SeekCheckpoints& cp);

// Byte range [start, end) of lines [start_line, end_line); lines at or past
// the document's end map to the data length. Fails only when the mapped file
// was truncated underneath.
Result<std::pair<std::uint64_t, std::uint64_t>> byte_range_of_lines(const SharedIndex& shared,
                                                                     std::uint64_t start_line,
                                                                     std::uint64_t end_line);

// Start of line n, or none when the data holds fewer than n breaks. Called
// with the checkpoints mutex held; reads the mapping (guarded inside).
Result<std::optional<std::uint64_t>> seek_line_offset(SeekCheckpoints& cp, const std::uint8_t* data,
                                                      std::uint64_t len, std::uint64_t n);

// One counting thread: breaks of chunks [first_chunk, first_chunk + out.size()).
// Returns false when the mapping vanished under it.
bool count_newlines_worker(const std::uint8_t* data, std::uint64_t begin, std::uint64_t chunk_size,
                           std::uint64_t data_len, EncodingKind kind, std::uint64_t first_chunk,
                           std::uint64_t* out, std::uint64_t out_count);

}  // namespace zv
