#pragma once
// Opening documents and serving line ranges: the work of open_file,
// get_line_range and release_document over the DocumentRegistry.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fileio/background_index.hpp"
#include "fileio/document.hpp"
#include "fileio/text_lines.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace zv {

// Above this data length a document is degraded (shown as a window of lines);
// also the limit of a whole read.
inline constexpr std::uint64_t kFullLoadLimit = 67108864;

struct OpenFileResult {
  std::string path;
  std::uint64_t size_bytes = 0;
  EncodingKind encoding = EncodingKind::Utf8;
  LineEnding line_ending = LineEnding::LF;
  std::optional<std::uint64_t> line_count;
  std::string language;
  float language_confidence = 0;
  std::string mode;
  bool degraded = false;
  bool index_complete = false;
  bool lossy_decode = false;
  DocumentBaseline baseline;
};

// Maps, sniffs, detects, indexes the first 2000 lines, registers the document
// under the path exactly as sent (replacing and cancelling an old entry) and
// starts its background indexer when the index is incomplete.
Result<OpenFileResult> open_document(const IndexEventSink& emit, DocumentRegistry& registry,
                                     const std::string& path);
Json write_open_file_result(const OpenFileResult& r);

// The lossless test of open_file over the first 64 KiB of text.
bool open_sample_is_lossy(const std::uint8_t* data, std::uint64_t len, EncodingKind kind);

struct LineRange {
  std::uint64_t start_line = 0;
  std::uint64_t end_line = 0;
  std::vector<std::string> lines;
};
Result<LineRange> read_line_range(DocumentRegistry& registry, const std::string& path,
                                  std::uint64_t start_line, std::uint64_t end_line);
Json write_line_range(const LineRange& r);

// Removes every entry naming the same file, cancelling each.
Result<void> release_document_entries(DocumentRegistry& registry, const std::string& path);

}  // namespace zv
