#pragma once
// Putting a new program executable in place of the running one, and starting
// the program again as a new process.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace zv::platform {

// Writes bytes to a private folder (mode 0700) beside target, as a file made
// with O_EXCL and mode 0700, flushes and reads it back, then renames it over
// target. Fails, leaving target untouched, when target's folder is not
// writable (a system package) or anything on the way fails.
Result<void> replace_executable(const std::string& target, std::span<const std::uint8_t> bytes);

// Starts path with args (argv[0] is path) as a detached process.
Result<void> spawn_process(const std::string& path, const std::vector<std::string>& args);

}  // namespace zv::platform
