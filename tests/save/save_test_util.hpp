#pragma once
// Helpers of the save tests: a scratch folder, file contents, the registry of
// a test, and an event recorder standing in for the windows.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "../support/temp_files.hpp"
#include "../support/utf16.hpp"
#include "fileio/background_index.hpp"
#include "fileio/document.hpp"
#include "fileio/document_open.hpp"
#include "fileio/save.hpp"
#include "util/json.hpp"

namespace zv::savetest {

// A fresh folder for the test's files, removed with them at the end.
class Scratch {
 public:
  const std::string& dir() const { return dir_; }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

 private:
  testing_support::TempDir tmp_{"zv-save"};
  std::string dir_ = tmp_.path().string();
};

using testing_support::read_file;
using testing_support::write_file;

inline bool file_exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Names in the folder that look like a save's temporary file.
inline std::vector<std::string> temp_files_in(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n.find(".zorvane-save-") != std::string::npos) out.push_back(n);
    }
    ::closedir(d);
  }
  return out;
}

struct Recorder {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::pair<std::string, Json>> events;
  IndexEventSink sink() {
    return [this](const std::string& e, std::string payload) {
      std::lock_guard<std::mutex> g(mu);
      events.emplace_back(e, Json::parse(payload));
      cv.notify_all();
    };
  }
};

inline std::vector<std::uint64_t> all_starts(const LineIndex& idx) {
  std::vector<std::uint64_t> out;
  for (const auto& c : idx.chunks)
    for (std::size_t i = 0; i < c.size(); ++i) out.push_back(c[i]);
  return out;
}

// Waits (without a deadline) until the entry's index is complete.
inline void wait_index_complete(const SharedIndex& s) {
  while (!index_is_complete(s)) ::usleep(2000);
}

inline SaveWindow window_of(std::uint64_t start, std::uint64_t end, std::vector<std::string> expected,
                            std::optional<std::string> source = std::nullopt) {
  SaveWindow w;
  w.start_line = start;
  w.end_line = end;
  w.expected_lines = std::move(expected);
  w.source_path = std::move(source);
  return w;
}

using testing_support::utf16be;
using testing_support::utf16le;

}  // namespace zv::savetest
