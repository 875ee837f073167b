/*
 * Keeps one file open and appends lines to it; the lock keeps a line and its break together when
 * several threads write.
 */
#include "platform/append_file.hpp"

namespace zv::platform {

AppendFile::AppendFile(const std::string& path) {
  if (!path.empty()) out_ = std::fopen(path.c_str(), "a");
}

AppendFile::~AppendFile() {
  if (out_) std::fclose(out_);
}

void AppendFile::append_line(std::string_view line) {
  if (!out_) return;
  std::lock_guard lk(mu_);
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fputc('\n', out_);
  std::fflush(out_);
}

}  // namespace zv::platform
