#pragma once
// Whole-document read: a file of at most 64 MiB read, decoded and normalised
// to LF, with its encoding, line ending, mixed-endings and lossy flags and the
// baseline for a later save. Touches no registry.
#include <cstdint>
#include <string>

#include "fileio/document.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace zv {

struct ReadDocumentResult {
  std::string text;
  EncodingKind encoding = EncodingKind::Utf8;
  LineEnding line_ending = LineEnding::LF;
  std::uint64_t size_bytes = 0;
  bool lossy_decode = false;
  bool mixed_line_endings = false;
  DocumentBaseline baseline;
};

// limit: the full-load limit (67,108,864 for the command; smaller in tests).
Result<ReadDocumentResult> read_document(const std::string& path, std::uint64_t limit = 67108864);
// Decoding of bytes already read, with the stamp's size and time.
ReadDocumentResult decode_whole_document(std::string bytes, std::uint64_t size,
                                         std::optional<FileTime> modified);
Json write_read_document_result(const ReadDocumentResult& r);

}  // namespace zv
