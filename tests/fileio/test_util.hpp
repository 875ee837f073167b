#pragma once
// Shared helpers of the engine tests: a scratch folder and file writers.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace zv::testing {

class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zv-engine-XXXXXX").string();
    char* made = ::mkdtemp(tmpl.data());
    path_ = made ? made : tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string file(const std::string& name, const std::string& bytes) const {
    const std::string p = path_ + "/" + name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  std::string path(const std::string& name) const { return path_ + "/" + name; }
  const std::string& root() const { return path_; }

 private:
  std::string path_;
};

// Lines of random printable bytes, 0 to max_len long, each ending in LF.
inline std::string random_lines(std::uint64_t count, std::uint32_t seed, unsigned max_len = 80) {
  std::mt19937 rng(seed);
  std::string s;
  for (std::uint64_t i = 0; i < count; ++i) {
    const unsigned n = rng() % (max_len + 1);
    for (unsigned k = 0; k < n; ++k) s.push_back(static_cast<char>('a' + rng() % 26));
    s.push_back('\n');
  }
  return s;
}

// Reference split, written independently of the engine's: the text of each
// line, without its LF (and a CR before it); one empty line for no text.
inline std::vector<std::string> reference_lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(std::move(line));
  }
  if (out.empty()) out.push_back("");
  return out;
}

// UTF-16 LE bytes of ASCII text.
inline std::string utf16le(const std::string& ascii) {
  std::string s;
  for (char c : ascii) {
    s.push_back(c);
    s.push_back('\0');
  }
  return s;
}
inline std::string utf16be(const std::string& ascii) {
  std::string s;
  for (char c : ascii) {
    s.push_back('\0');
    s.push_back(c);
  }
  return s;
}

inline const std::uint8_t* bytes(const std::string& s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

}  // namespace zv::testing
