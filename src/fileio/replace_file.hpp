#pragma once
// Safe replacement of saved files, shared by the whole-file and the window
// save: the bytes go to a temporary file next to the target (created
// exclusively, private until it is complete), which is then renamed onto the
// target, so the target is always either the old file or the complete new one.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "fileio/mapped_file.hpp"
#include "platform/file.hpp"
#include "util/result.hpp"

namespace zv {

// What the file attributes of the target become on this system: permission
// bits, and owner and group where the process may set them.
struct FileAttributes {
  std::uint32_t mode = 0644;
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
};

// Size and last-write time: what a stamp and a snapshot's reuse are built on.
struct FileIdentity {
  std::uint64_t size = 0;
  std::optional<FileTime> modified;
  bool operator==(const FileIdentity&) const = default;
};
// The stamp of a file with this size and last-write time.
std::string stamp_of(const FileIdentity& id);

// Metadata of the path (links followed); the system's error and code on failure.
struct FileMetadata {
  FileIdentity identity;
  FileAttributes attributes;
};
Result<FileMetadata> read_file_metadata(const std::string& path);

// ".{name}.zorvane-save-{pid}-{counter}.tmp" in the resolved target's folder.
std::string save_temp_path(const std::string& resolved_target, std::uint64_t pid, std::uint64_t counter);

// The temporary file of one save. Released unpersisted, it deletes its file.
class SaveTempFile {
 public:
  SaveTempFile() = default;
  SaveTempFile(std::string temp_path, std::string target)
      : temp_path_(std::move(temp_path)), target_(std::move(target)), live_(true) {}
  ~SaveTempFile() { discard(); }
  SaveTempFile(SaveTempFile&& o) noexcept { *this = std::move(o); }
  SaveTempFile& operator=(SaveTempFile&& o) noexcept;
  SaveTempFile(const SaveTempFile&) = delete;
  SaveTempFile& operator=(const SaveTempFile&) = delete;

  const std::string& temp_path() const { return temp_path_; }
  const std::string& target() const { return target_; }
  bool persisted() const { return persisted_; }
  // Size and last-write time of the complete temporary file (kept by rename).
  std::optional<FileIdentity> written;

  // Deletes the file unless persisted (errors ignored).
  void discard();

 private:
  friend Result<void> replace_with_temp_file(SaveTempFile& t);
  std::string temp_path_;
  std::string target_;
  bool persisted_ = false;
  bool live_ = false;
};

// The bytes a save copies around its splice. `file`, when set, is open on the
// same file contents, so that the unchanged head and tail can be copied inside
// the kernel; the mapping is the fallback.
struct OldBytes {
  const std::uint8_t* data = nullptr;
  std::uint64_t len = 0;
  const platform::File* file = nullptr;
};

// Writes old[0, start) + new_bytes + old[end, len) to a fresh temporary file
// next to target, forces it to the disk and gives it the target's attributes
// (or the fallback ones for a new target). The whole-file save passes no old
// bytes and the range 0..0.
Result<SaveTempFile> write_save_temp_file(const OldBytes& old, std::uint64_t start, std::uint64_t end,
                                          std::string_view new_bytes, const std::string& target,
                                          const std::optional<FileAttributes>& fallback);
inline void discard_temp_file(SaveTempFile& t) { t.discard(); }
// Renames the temporary file onto its target and makes the rename durable.
// On failure the temporary file is gone and the target untouched.
Result<void> replace_with_temp_file(SaveTempFile& t);

// True when the file is missing, or its current stamp equals `stamp`.
bool stamp_matches(const std::string& path, const std::string& stamp);

}  // namespace zv
