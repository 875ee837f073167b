#pragma once
// UTF-16 bytes of ASCII text, for tests of files in that encoding.
#include <string>

namespace zv::testing_support {

inline std::string utf16le(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

inline std::string utf16be(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out.push_back('\0');
    out.push_back(c);
  }
  return out;
}

}  // namespace zv::testing_support
