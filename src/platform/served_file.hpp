#pragma once
// A regular file opened to be streamed to the page: opened without blocking
// (a FIFO under the name cannot hold the caller) and checked on the opened
// descriptor, not on the name.
#include <cstdint>
#include <optional>
#include <string>


namespace zv::platform {

class ServedFile {
 public:
  ServedFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ServedFile(ServedFile&& o) noexcept : fd_(o.fd_), size_(o.size_) { o.fd_ = -1; }
  ServedFile& operator=(ServedFile&& o) noexcept;
  ServedFile(const ServedFile&) = delete;
  ServedFile& operator=(const ServedFile&) = delete;
  ~ServedFile();

  std::uint64_t size() const { return size_; }
  // Hands the descriptor to a new owner.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

enum class ServeRefusal { CannotOpen, NotRegular };

struct ServedFileResult {
  std::optional<ServedFile> file;
  ServeRefusal refusal = ServeRefusal::CannotOpen;
};

ServedFileResult open_served_file(const std::string& path);

}  // namespace zv::platform
