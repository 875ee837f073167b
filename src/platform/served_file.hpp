#pragma once
// A regular file opened to be streamed to the page: opened without blocking
// (a FIFO under the name cannot hold the caller) and checked on the opened
// descriptor, not on the name.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/unique_fd.hpp"

namespace zv::platform {

struct ServedFile {
  UniqueFd fd;
  std::uint64_t size = 0;
};

enum class ServeRefusal { CannotOpen, NotRegular };

struct ServedFileResult {
  std::optional<ServedFile> file;
  ServeRefusal refusal = ServeRefusal::CannotOpen;
};

ServedFileResult open_served_file(const std::string& path);

}  // namespace zv::platform
