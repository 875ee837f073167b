#pragma once
// A field of this process's /proc/self/status in kB (VmRSS:, VmHWM:,
// RssAnon:, RssFile:, ...), or -1 when the field is missing.
#include <fstream>
#include <string>

namespace zv::testing_support {

inline long status_kb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string k = key;
  while (std::getline(in, line))
    if (line.rfind(k, 0) == 0) return std::stol(line.substr(k.size()));
  return -1;
}

}  // namespace zv::testing_support
