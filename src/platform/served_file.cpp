/*
 * Opens a path and judges the descriptor rather than the name, so the type and size reported
 * belong to the very file that will be read; links are followed.
 */
#include "platform/served_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

namespace zv::platform {

ServedFileResult open_served_file(const std::string& path) {
  ServedFileResult r;
  if (path.find('\0') != std::string::npos) return r;
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd) return r;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    r.refusal = ServeRefusal::NotRegular;
    return r;
  }
  r.file = ServedFile{std::move(fd), static_cast<std::uint64_t>(st.st_size)};
  return r;
}

}  // namespace zv::platform
