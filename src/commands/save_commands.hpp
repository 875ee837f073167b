#pragma once
// The save_file command: readers of its argument records (each as an object
// with its keys, or as an array of its values in order) and the work, which
// runs as a task because a save blocks for as long as it writes.
#include <optional>
#include <string>

#include "api/app_handle.hpp"
#include "fileio/document.hpp"
#include "fileio/save.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace zv {

// Reasons name "struct SaveWindow", "struct SaveFormat", "struct SaveOptions"
// and "struct DocumentBaseline". An encoding or line ending is its id string,
// or an object whose one key is the id and whose value is null.
Result<SaveWindow> read_save_window(const Json& v);
Result<SaveFormat> read_save_format(const Json& v);
Result<SaveOptions> read_save_options(const Json& v);
Result<DocumentBaseline> read_document_baseline(const Json& v);

Result<Json> save_file_command(AppHandle& app, DocumentRegistry& documents, const std::string& path,
                               const std::string& content, const std::optional<SaveWindow>& window,
                               const std::optional<SaveFormat>& format, const std::optional<SaveOptions>& options,
                               const std::optional<DocumentBaseline>& expected_baseline);

}  // namespace zv
