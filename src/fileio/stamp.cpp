/*
 * Formats a file's size and last-write time as one comparable string, and writes the baseline
 * record that carries it as JSON.
 */
#include "fileio/stamp.hpp"

#include <cstdio>

namespace zv {

std::string file_stamp(std::uint64_t size, std::optional<FileTime> modified) {
  std::string time;
  if (!modified) {
    time = "none";
  } else {
    const FileTime m = *modified;
    const bool before = m < kFileTimeUnixEpoch;
    // Subtracting the smaller from the larger keeps the unsigned d from wrapping; 55000000 ticks
    // of 100 ns give 5 seconds and 500000000 nanoseconds.
    const std::uint64_t d = before ? kFileTimeUnixEpoch - m : m - kFileTimeUnixEpoch;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%llu.%09llu", before ? "-" : "",
                  static_cast<unsigned long long>(d / 10000000),
                  static_cast<unsigned long long>((d % 10000000) * 100));
    time = buf;
  }
  return std::to_string(size) + ":" + time + ":0";
}

Json write_document_baseline(const DocumentBaseline& b) {
  Json j = Json::object();
  j["stamp"] = b.stamp;
  j["lossy"] = b.lossy;
  return j;
}

void write_baseline_field(Json& obj, const DocumentBaseline& b) {
  obj["baseline"] = write_document_baseline(b);
}

}  // namespace zv
