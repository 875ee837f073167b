#pragma once
// Saving documents: the whole-file save (the complete text, encoded in any of
// the seven encodings and three line endings, with the lossy, changed-on-disk
// and encoding refusals the page answers with an option) and the window save
// of a degraded document (an edited window of lines spliced into a copy of the
// file, also as Save As). Both write a temporary file next to the target and
// rename it onto the target (fileio/replace_file.hpp).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fileio/background_index.hpp"
#include "fileio/document.hpp"
#include "fileio/encoding.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace zv {

struct SaveFormat {
  EncodingKind encoding = EncodingKind::Utf8;
  LineEnding line_ending = LineEnding::LF;
};

struct SaveOptions {
  bool overwrite = false;
  bool accept_lossy = false;
  bool allow_encoding_change = false;
};

struct SaveWindow {
  std::uint64_t start_line = 0;
  std::uint64_t end_line = 0;
  std::vector<std::string> expected_lines;
  std::optional<std::string> source_path;
};

struct SavedWindow {
  std::vector<std::string> region_lines;
  std::optional<std::uint64_t> line_count;
  bool index_complete = false;
};

struct SaveFileResult {
  EncodingKind encoding = EncodingKind::Utf8;
  LineEnding line_ending = LineEnding::LF;
  std::uint64_t size_bytes = 0;
  std::optional<SavedWindow> window;
  std::optional<DocumentBaseline> baseline;
};
// {encoding, encodingId, hasBom, lineEnding, sizeBytes, window, baseline}
Json write_save_file_result(const SaveFileResult& r);

// Line breaks rewritten to `ending`, encoded in `kind`, BOM in front.
struct EncodedDocument {
  std::string bytes;
  std::optional<EncodeError> error;
};
EncodedDocument encode_document_text(std::string_view text, EncodingKind kind, LineEnding ending);

std::string lossy_decode_message(const std::string& path);
std::string changed_on_disk_message(const std::string& path);
std::string encoding_change_message(const EncodeError& e);
// M(L) of the window save.
std::string window_changed_message(const std::string& source);

// Points inside a save where tests change files.
struct SaveHooks {
  // Once the temporary file is complete, before the registry steps.
  std::function<void()> after_temp_written;
};

// With `window` the window save, otherwise the whole-file save. Blocks for the
// whole save (up to 5 s waiting for readers of the file): run it off the main
// thread. `emit` feeds the background indexers the save restarts.
Result<SaveFileResult> save_document(const IndexEventSink& emit, DocumentRegistry& registry, const std::string& path,
                                     const std::string& content, const std::optional<SaveWindow>& window,
                                     const std::optional<SaveFormat>& format, const SaveOptions& options,
                                     const std::optional<DocumentBaseline>& expected, const SaveHooks& hooks = {});

}  // namespace zv
