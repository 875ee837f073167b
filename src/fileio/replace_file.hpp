#pragma once
// Safe replacement of saved files, shared by the whole-file and the window
// save: the bytes go to a temporary file next to the target (created
// exclusively, private until it is complete), which is then renamed onto the
// target, so the target is always either the old file or the complete new one.
// Also the registry steps around the rename: taking every entry that names the
// target file out, waiting until nobody maps it, and putting entries back.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "fileio/document.hpp"
#include "util/result.hpp"

namespace zv {

// What the file attributes of the target become on this system: permission
// bits, and owner and group where the process may set them.
struct FileAttributes {
  mode_t mode = 0644;
  uid_t uid = 0;
  gid_t gid = 0;
};

// Size and last-write time: what a stamp and a snapshot's reuse are built on.
struct FileIdentity {
  std::uint64_t size = 0;
  std::optional<FileTime> modified;
  bool operator==(const FileIdentity&) const = default;
};
// Metadata of the path (links followed); the errno on failure.
struct FileMetadata {
  FileIdentity identity;
  FileAttributes attributes;
};
std::optional<FileMetadata> read_file_metadata(const std::string& path, int* err = nullptr);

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

// The bytes a save copies around its splice. `fd`, when not -1, is an open
// descriptor of the same file contents, so that the unchanged head and tail can
// be copied inside the kernel; the mapping is the fallback.
struct OldBytes {
  const std::uint8_t* data = nullptr;
  std::uint64_t len = 0;
  int fd = -1;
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

// ---- Registry steps (the caller holds the registry guard).

struct TakenDocument {
  std::string key;
  SharedIndex shared;  // `file` is dropped once the wait has succeeded
  FileIdentity mapped;  // the mapping's stored size and last-write time
};

// A complete index copied out of a document, with the file it was made for.
struct IndexSnapshot {
  LineIndex index;
  std::optional<FileIdentity> made_for;  // reuse only on a file that still matches
};
struct ReopenedDocument {
  SharedIndex shared;
  bool needs_indexer = false;
};
using IndexerStart = std::pair<std::string, SharedIndex>;

bool registry_contains_path(const DocumentMap& map, const std::string& path);
// Other keys naming the same file, then path itself; each removed and cancelled.
std::vector<TakenDocument> take_out_same_file_documents(DocumentMap& map, const std::string& path);

inline constexpr std::chrono::milliseconds kReleaseWait{5000};
inline constexpr const char* kStillBeingRead =
    "Cannot save right now: the file is still being read. Please try again.";
// True once no holder other than the taken entries maps their files.
bool wait_for_document_release(const std::vector<TakenDocument>& taken,
                               std::chrono::milliseconds limit = kReleaseWait);
// Puts every key back on its old mapping with a fresh index.
std::vector<IndexerStart> restore_documents_after_timeout(DocumentMap& map, std::vector<TakenDocument>& taken);
// Puts every key back on a new mapping of the (unchanged) file.
std::vector<IndexerStart> restore_documents_by_reopen(DocumentMap& map, std::vector<TakenDocument>& taken);

std::optional<IndexSnapshot> snapshot_complete_index(IndexCell& index);
// Maps path again; the snapshot is the new index when it covers exactly the
// new length and (when it names one) the file still has the size and time it
// was made for. Otherwise the first 2000 lines are indexed.
Result<ReopenedDocument> reopen_document(const std::string& path, EncodingKind kind,
                                         std::optional<IndexSnapshot> snapshot);

}  // namespace zv
