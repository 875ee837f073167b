#pragma once
// A file that lines are appended to from any thread, each one flushed as it
// is written (a trace that a benchmark reads while the program runs).
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace zv::platform {

class AppendFile {
 public:
  // An empty path, or one that cannot be opened, leaves it off.
  explicit AppendFile(const std::string& path);
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  bool on() const { return out_ != nullptr; }
  // The line and a line break; nothing when off.
  void append_line(std::string_view line);

 private:
  std::FILE* out_ = nullptr;
  std::mutex mu_;
};

}  // namespace zv::platform
