#pragma once
// The window save of a large file: the loaded lines replaced in a copy of the
// file, the rest copied unchanged, and the line index shifted rather than
// rebuilt.
#include <optional>
#include <string>

#include "fileio/save.hpp"

namespace zv {

Result<SaveFileResult> save_window(const IndexEventSink& emit, DocumentRegistry& registry, const std::string& path,
                                   const std::string& content, const SaveWindow& window,
                                   const std::optional<SaveFormat>& format,
                                   const std::optional<DocumentBaseline>& expected, const SaveHooks& hooks);

}  // namespace zv
