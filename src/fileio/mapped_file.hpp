#pragma once
// A whole file mapped read-only, shared by every holder, and the time base of
// its last-write time.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/file.hpp"
#include "util/result.hpp"

namespace zv {

// 100-nanosecond intervals since 1601-01-01 UTC (the stamp's time base).
using FileTime = std::uint64_t;
inline constexpr FileTime kFileTimeUnixEpoch = 116444736000000000ULL;
// From seconds and nanoseconds since 1970 (negative before 1970).
FileTime file_time_from_unix(std::int64_t sec, std::int64_t nsec);

// One mapped file, shared by every holder and never changed after it is made.
// The mapping goes when the last holder lets go (a save waits for that by
// watching the shared_ptr's use_count after setting the entries' cancel). Reads of data() may fault if
// another program truncates the file: read it inside guard_mapped_reads.
class MappedFile {
 public:
  MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // An empty file maps to a valid pointer with nothing behind it.
  const std::uint8_t* data() const { return region_.len() ? region_.data() : kEmpty; }
  std::uint64_t len() const { return region_.len(); }  // the data length (of the mapping)
  std::uint64_t size = 0;                               // from the open file's metadata
  std::optional<FileTime> modified;

 private:
  friend Result<std::shared_ptr<const MappedFile>> open_mapped_file(const std::string& path);
  static constexpr std::uint8_t kEmpty[1] = {0};
  platform::MappedRegion region_;
};

// Maps the whole file read-only; the system's error text and code on failure.
Result<std::shared_ptr<const MappedFile>> open_mapped_file(const std::string& path);

}  // namespace zv
