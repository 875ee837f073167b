#pragma once
// Shared helpers of the engine tests: a scratch folder and file writers.
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../support/temp_files.hpp"
#include "../support/utf16.hpp"

namespace zv::testing {

// A fresh folder for the test's files, removed with them at the end.
class ScratchDir {
 public:
  std::string file(const std::string& name, const std::string& bytes) const {
    const std::string p = path(name);
    testing_support::write_file(p, bytes);
    return p;
  }
  std::string path(const std::string& name) const { return root() + "/" + name; }
  const std::string& root() const { return root_; }

 private:
  testing_support::TempDir dir_{"zv-engine"};
  std::string root_ = dir_.path().string();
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

using testing_support::utf16be;
using testing_support::utf16le;

inline const std::uint8_t* bytes(const std::string& s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

}  // namespace zv::testing
