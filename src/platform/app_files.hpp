#pragma once
// The program's own small files in its data folder (the session): whole
// reads that never block on a FIFO, folder creation, and a replacement that leaves either the old file or the whole
// new one, whatever happens during the write.
#include <functional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace zv::platform {

// The whole file, links followed. A folder, a pipe or a device is refused
// without reading (nothing blocks on a FIFO).
Result<std::string> read_whole_file(const std::string& path);

// The folder and its missing ancestors.
Result<void> create_folders(const std::string& path);

// Writes bytes to a temporary file next to path (the link's target when path
// is a symbolic link), flushes it to disk and renames it over path. On any
// failure the temporary file is removed and path is left as it was. A path
// that names a folder, a pipe or a device is refused, never replaced.
// after_write, for tests, runs once the temporary file holds the bytes and
// before it is flushed and renamed; it gets the temporary file's path.
Result<void> replace_file_atomically(const std::string& path, std::string_view bytes,
                                     const std::function<void(const std::string& temp)>& after_write = {});

}  // namespace zv::platform
