/*
 * Builds the shared handles to open documents and answers questions about them, and finds or
 * removes registry entries by path. Index state is read under the index mutex, while cancellation
 * is an atomic flag that needs no lock. The registry helpers take no lock themselves. Closing a
 * file can run in two steps: collect the matching keys, then pass them to the removal.
 */
#include "fileio/document.hpp"

#include "platform/file.hpp"

namespace zv {

namespace {

std::optional<std::string> canonical_path(const std::string& p) {
  auto r = platform::real_path(p);
  if (!r) return std::nullopt;
  return std::move(r.value());
}

}  // namespace

SharedIndex new_shared_index(IndexState first) {
  SharedIndex s;
  s.index = std::make_shared<IndexCell>();
  s.index->state = std::move(first);
  s.cancel = std::make_shared<std::atomic<bool>>(false);
  s.checkpoints = std::make_shared<CheckpointSlot>();
  return s;
}

SharedIndex make_shared_index(std::shared_ptr<const MappedFile> file, IndexState first,
                              EncodingKind kind) {
  SharedIndex s = new_shared_index(std::move(first));
  s.file = std::move(file);
  s.encoding_kind = kind;
  return s;
}

bool index_is_complete(const SharedIndex& s) {
  // The indexer changes this state under the same mutex, so the flag is never read halfway through
  // an append.
  std::lock_guard<std::mutex> g(s.index->mutex);
  return s.index->state.complete;
}

IndexStatus index_status(const SharedIndex& s) {
  // One lock covers both values, so the count and the flag belong to the same moment.
  std::lock_guard<std::mutex> g(s.index->mutex);
  return {s.index->state.line_starts.line_count, s.index->state.complete};
}

void cancel_indexer(const SharedIndex& s) {
  if (s.cancel) s.cancel->exchange(true, std::memory_order_seq_cst);
}

Result<RegistryGuard> lock_document_registry(DocumentRegistry& registry) {
  // std::mutex has no poisoned state: a thread that fails while holding it
  // unwinds and releases it, so taking it cannot fail here.
  return RegistryGuard(registry);
}

bool same_file_path(const std::string& a, const std::string& b) {
  if (a == b) return true;
  // Equal strings have already matched without touching the file system. From here both paths must
  // resolve, so a path that no longer does matches only its exact spelling.
  const auto ca = canonical_path(a);
  if (!ca) return false;
  const auto cb = canonical_path(b);
  if (!cb) return false;
  return *ca == *cb;
}

std::vector<std::string> next_matching_document(const DocumentMap& map, const std::string& path) {
  // Keys are copied out, so the result stays valid when the caller then erases those entries from
  // the map.
  std::vector<std::string> out;
  for (const auto& [key, _] : map)
    if (key == path || same_file_path(key, path)) out.push_back(key);
  return out;
}

std::vector<std::string> next_same_file_document(const DocumentMap& map, const std::string& path) {
  std::vector<std::string> out;
  for (const auto& [key, _] : map)
    if (key != path && same_file_path(key, path)) out.push_back(key);
  return out;
}

std::vector<std::pair<std::string, SharedIndex>> next_removed_document(DocumentMap& map,
                                                                       std::vector<std::string> keys) {
  std::vector<std::pair<std::string, SharedIndex>> out;
  for (auto& key : keys) {
    auto it = map.find(key);
    // A key listed twice is found once: for a, b, a the result holds a and b.
    if (it == map.end()) continue;
    // The handle is moved out before the erase, so its shared parts live on in the result and the
    // caller can still cancel the indexer.
    SharedIndex s = std::move(it->second);
    map.erase(it);
    out.emplace_back(std::move(key), std::move(s));
  }
  return out;
}

}  // namespace zv
