#pragma once
// Open documents in the back end: the read-only mapped file with its line index
// under a mutex, the indexer's cancel flag and the seek checkpoints, the
// registry that the document commands find them in (keyed by the path exactly
// as the page sent it, with the windows that hold each entry), and the
// same-file test.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "fileio/encoding.hpp"
#include "fileio/mapped_file.hpp"
#include "fileio/stamp.hpp"
#include "fileio/line_index.hpp"
#include "fileio/line_seek.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace zv {

struct IndexCell {
  std::mutex mutex;  // the index mutex
  IndexState state;
};
struct CheckpointSlot {
  std::mutex mutex;  // the checkpoints mutex
  std::optional<SeekCheckpoints> value;
};

// The handle to one open document; copies share every part.
struct SharedIndex {
  std::shared_ptr<const MappedFile> file;
  std::shared_ptr<IndexCell> index;
  std::shared_ptr<std::atomic<bool>> cancel;
  std::shared_ptr<CheckpointSlot> checkpoints;
  EncodingKind encoding_kind = EncodingKind::Utf8;
};

// The three shared parts around a first index; the caller adds file and kind.
SharedIndex new_shared_index(IndexState first);
SharedIndex make_shared_index(std::shared_ptr<const MappedFile> file, IndexState first,
                              EncodingKind kind);
bool index_is_complete(const SharedIndex& s);
struct IndexStatus {
  std::uint64_t line_count = 0;
  bool complete = false;
};
IndexStatus index_status(const SharedIndex& s);
// Sets cancel (sequentially consistent exchange); it never goes back.
void cancel_indexer(const SharedIndex& s);

using DocumentMap = std::unordered_map<std::string, SharedIndex>;
// The windows (by label) that show each key; "" stands for a caller without one.
using DocumentHolders = std::unordered_map<std::string, std::set<std::string>>;

class DocumentRegistry {
 public:
  std::mutex mutex;  // the registry mutex; guards the map and the holders
  DocumentMap map;
  // An entry is released only once no window holds it, so that one window
  // closing a file does not pull it from under another that still shows it.
  DocumentHolders holders;
};

// A held registry: the map under its mutex.
class RegistryGuard {
 public:
  explicit RegistryGuard(DocumentRegistry& r) : lock_(r.mutex), map_(&r.map), holders_(&r.holders) {}
  DocumentMap& map() { return *map_; }
  DocumentHolders& holders() { return *holders_; }
  DocumentMap* operator->() { return map_; }
  void unlock() { lock_.unlock(); }

 private:
  std::unique_lock<std::mutex> lock_;
  DocumentMap* map_;
  DocumentHolders* holders_;
};

inline constexpr const char* kRegistryLockPoisoned = "session state lock poisoned";
// The held registry. Fails with "session state lock poisoned" if the lock
// cannot be taken.
Result<RegistryGuard> lock_document_registry(DocumentRegistry& registry);

// Byte-equal, or both resolve to the same canonical path. Never fails.
bool same_file_path(const std::string& a, const std::string& b);

// Registry filters, used while the caller holds the guard.
// Keys equal to path or naming the same file, in the map's iteration order.
std::vector<std::string> next_matching_document(const DocumentMap& map, const std::string& path);
// Keys that differ from path byte-wise but name the same file.
std::vector<std::string> next_same_file_document(const DocumentMap& map, const std::string& path);
// Removes each key's entry, in list order; keys without an entry are dropped.
std::vector<std::pair<std::string, SharedIndex>> next_removed_document(DocumentMap& map,
                                                                       std::vector<std::string> keys);

}  // namespace zv
