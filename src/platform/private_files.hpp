#pragma once
// Files the program keeps to itself: a folder that only this user can enter,
// files created there exclusively (never an existing name, never through a
// link), and whole-file reads of small results such as a printed PDF.
#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace zv::platform {

// The process's private folder (mode 0700, owned by this user): made once,
// under $XDG_RUNTIME_DIR when usable, else under the temporary folder.
Result<std::string> private_temp_dir();

// Creates path with O_EXCL and mode 0600 and writes bytes; on failure
// nothing is left behind.
Result<void> write_new_private_file(const std::string& path, std::string_view bytes);

// The whole file, read through one descriptor; refuses anything that is not
// a regular file (a FIFO would block).
Result<std::string> read_regular_file(const std::string& path);

// True when path exists and is neither a regular file nor a folder (links
// followed): a FIFO, a device or a socket.
bool is_neither_file_nor_folder(const std::string& path);

// Whether a process of that id exists (ours or another user's).
bool process_exists(std::uint64_t pid);
// This process's id.
std::uint64_t current_pid();

// Deletes a file; every error is ignored.
void remove_file_quietly(const std::string& path);

}  // namespace zv::platform
