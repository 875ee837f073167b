#pragma once
// The whole-file save: the page's text encoded and written over the target.
#include <optional>
#include <string>

#include "fileio/save.hpp"

namespace zv {

Result<SaveFileResult> save_whole_file(const IndexEventSink& emit, DocumentRegistry& registry,
                                       const std::string& path, const std::string& content,
                                       const std::optional<SaveFormat>& format, const SaveOptions& options,
                                       const std::optional<DocumentBaseline>& expected, const SaveHooks& hooks);

}  // namespace zv
