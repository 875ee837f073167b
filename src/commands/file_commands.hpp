#pragma once
// The document commands: open_file, get_line_range, release_document and
// read_document. Each takes decoded arguments and gives the reply record as
// JSON (keys in the reply's order) or the error text.
#include <cstdint>
#include <string>

#include "api/app_handle.hpp"
#include "fileio/document.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace zv {

// Registers the document, held by the calling window; its background indexer
// emits line-index-progress / line-index-complete to every window through app.
Result<Json> open_file_command(AppHandle& app, DocumentRegistry& documents, const std::string& path,
                               const std::string& caller = {});
Result<Json> get_line_range_command(DocumentRegistry& documents, const std::string& path,
                                    std::uint64_t start_line, std::uint64_t end_line,
                                    const std::string& caller = {});
// The calling window lets go of the document. Reply null.
Result<Json> release_document_command(DocumentRegistry& documents, const std::string& path,
                                      const std::string& caller = {});
// Blocking read of up to 64 MiB: run it off the main thread.
Result<Json> read_document_command(const std::string& path);

}  // namespace zv
