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
// under the path exactly as sent (replacing and cancelling an old entry) with
// `holder` (the calling window) among its holders, and starts its background
// indexer when the index is incomplete.
Result<OpenFileResult> open_document(const IndexEventSink& emit, DocumentRegistry& registry,
                                     const std::string& path, const std::string& holder = {});
Json write_open_file_result(const OpenFileResult& r);

// The lossless test of open_file over the first 64 KiB of text.
bool open_sample_is_lossy(const std::uint8_t* data, std::uint64_t len, EncodingKind kind);

struct LineRange {
  std::uint64_t start_line = 0;
  std::uint64_t end_line = 0;
  std::vector<std::string> lines;
};
// Also makes `holder` a holder of the entry. A range of more than
// kMaxLineRangeBytes bytes is refused: such lines cannot be shown whole.
inline constexpr std::uint64_t kMaxLineRangeBytes = 67108864;
std::string line_range_too_long_message(std::uint64_t start_line, std::uint64_t end_line, std::uint64_t bytes);
Result<LineRange> read_line_range(DocumentRegistry& registry, const std::string& path,
                                  std::uint64_t start_line, std::uint64_t end_line,
                                  const std::string& holder = {});
Json write_line_range(const LineRange& r);

// `holder` lets go of every entry naming the same file; an entry that no
// window holds any more is removed and cancelled.
Result<void> release_document_entries(DocumentRegistry& registry, const std::string& path,
                                      const std::string& holder = {});
// A window that is gone lets go of everything it held.
void release_window_documents(DocumentRegistry& registry, const std::string& holder);

}  // namespace zv
