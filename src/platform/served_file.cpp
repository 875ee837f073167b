#include "platform/served_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zv::platform {

ServedFile& ServedFile::operator=(ServedFile&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.release();
    size_ = o.size_;
  }
  return *this;
}

ServedFile::~ServedFile() {
  if (fd_ >= 0) ::close(fd_);
}

ServedFileResult open_served_file(const std::string& path) {
  ServedFileResult r;
  if (path.find('\0') != std::string::npos) return r;
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return r;
  ServedFile file(fd, 0);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    r.refusal = ServeRefusal::NotRegular;
    return r;
  }
  r.file.emplace(file.release(), static_cast<std::uint64_t>(st.st_size));
  return r;
}

}  // namespace zv::platform
