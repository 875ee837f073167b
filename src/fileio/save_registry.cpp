/*
 * Swaps a saved file underneath the documents that have it open. replace_under_registry takes them
 * out of the map, waits until nobody else holds their mappings, drops its own, asks still_valid
 * and renames the temporary file onto the target. After a timeout the documents are restored on
 * their old mappings, after a later failure by opening the file again. On success the removed
 * entries are returned, and put_back_reopened ties their keys to the new file. Indexers still
 * needed are collected in starts for start_indexers to launch.
 */
#include "fileio/save_registry.hpp"

#include <thread>

#include "platform/mapped_guard.hpp"

namespace zv {

namespace {

IndexState copy_index(const LineIndex& src, bool complete) {
  IndexState out;
  for (std::size_t c = 0; c < src.chunks.size(); ++c) {
    const PackedOffsets& from = src.chunks[c];
    out.line_starts.chunks.push_back(from.clone());
  }
  out.line_starts.chunk_first_lines = src.chunk_first_lines;
  out.line_starts.line_count = src.line_count;
  out.line_starts.scanned_to = src.scanned_to;
  out.complete = complete;
  return out;
}

// The first 2000 lines of a mapping; none when the mapping vanished.
std::optional<IndexState> initial_index_of(const MappedFile& f, EncodingKind kind) {
  IndexState st;
  // The guard reports a page that vanished during the scan as an error, and the partial index is
  // then dropped.
  auto g = guard_mapped_reads([&] { st = build_initial_index(f.data(), f.len(), 2000, kind); });
  if (!g) return std::nullopt;
  return st;
}

}  // namespace

bool registry_contains_path(const DocumentMap& map, const std::string& path) {
  return map.find(path) != map.end();
}

std::vector<TakenDocument> take_out_same_file_documents(DocumentMap& map, const std::string& path) {
  std::vector<std::string> keys = next_same_file_document(map, path);
  if (registry_contains_path(map, path)) keys.push_back(path);
  std::vector<TakenDocument> taken;
  for (auto& [key, shared] : next_removed_document(map, std::move(keys))) {
    TakenDocument t;
    t.key = std::move(key);
    // Copied now because replace_under_registry drops the mapping before
    // restore_documents_by_reopen needs its size and time.
    if (shared.file) t.mapped = FileIdentity{shared.file->size, shared.file->modified};
    t.shared = std::move(shared);
    taken.push_back(std::move(t));
  }
  // An indexer is handed the whole shared document, so one left running could hold the mapping and
  // make wait_for_document_release time out.
  for (const auto& t : taken) cancel_indexer(t.shared);
  return taken;
}

bool wait_for_document_release(const std::vector<TakenDocument>& taken, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::size_t i = 0;
  while (i < taken.size()) {
    const auto& f = taken[i].shared.file;
    long ours = 0;
    for (const auto& t : taken)
      if (t.shared.file == f) ++ours;
    // Each taken entry holds one reference. With two keys on one mapping ours is 2, so a count of
    // 3 means that somebody else still has it. f is bound by reference and adds nothing to the
    // count.
    if (!f || f.use_count() <= ours) {
      ++i;
      continue;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Starting over means that true is returned only after one pass without a pause found every
    // mapping free.
    i = 0;
  }
  return true;
}

std::vector<IndexerStart> restore_documents_after_timeout(DocumentMap& map, std::vector<TakenDocument>& taken) {
  std::vector<IndexerStart> starts;
  for (auto& t : taken) {
    std::optional<IndexState> state;
    if (auto snap = snapshot_complete_index(*t.shared.index)) {
      IndexState s;
      s.line_starts = std::move(snap->index);
      s.complete = true;
      state = std::move(s);
    } else if (t.shared.file) {
      state = initial_index_of(*t.shared.file, t.shared.encoding_kind);
    }
    if (!state) continue;  // the mapping vanished: the key is left out
    const bool complete = state->complete;
    // The old index was cancelled when it was taken out, so a fresh one goes over the same
    // mapping; an unfinished one begins again from its first lines.
    SharedIndex fresh = make_shared_index(t.shared.file, std::move(*state), t.shared.encoding_kind);
    map[t.key] = fresh;
    if (!complete) starts.emplace_back(t.key, std::move(fresh));
  }
  return starts;
}

std::vector<IndexerStart> restore_documents_by_reopen(DocumentMap& map, std::vector<TakenDocument>& taken) {
  std::vector<IndexerStart> starts;
  for (auto& t : taken) {
    auto snap = snapshot_complete_index(*t.shared.index);
    // The old index belongs to the file as it was mapped: reuse it only while
    // the file still has that size and last-write time.
    if (snap) snap->made_for = t.mapped;
    auto re = reopen_document(t.key, t.shared.encoding_kind, std::move(snap));
    if (!re) continue;
    map[t.key] = re->shared;
    if (re->needs_indexer) starts.emplace_back(t.key, re->shared);
  }
  return starts;
}

std::optional<IndexSnapshot> snapshot_complete_index(IndexCell& index) {
  // One lock covers both the flag and the copy, so the snapshot is of the index that was found
  // complete.
  std::lock_guard<std::mutex> g(index.mutex);
  if (!index.state.complete) return std::nullopt;
  IndexSnapshot s;
  s.index = std::move(copy_index(index.state.line_starts, true).line_starts);
  return s;
}

Result<ReopenedDocument> reopen_document(const std::string& path, EncodingKind kind,
                                         std::optional<IndexSnapshot> snapshot) {
  auto mapped = open_mapped_file(path);
  if (!mapped) return std::move(mapped).take_error();
  std::shared_ptr<const MappedFile> file = std::move(mapped.value());
  const FileIdentity now{file->size, file->modified};
  ReopenedDocument out;
  // Length alone is not enough: a 1,000-byte file rewritten with 1,000 other bytes still equals
  // scanned_to, but its new write time differs from made_for and forces a rebuild. A snapshot
  // without made_for is checked by length only.
  if (snapshot && snapshot->index.scanned_to == file->len() &&
      (!snapshot->made_for || *snapshot->made_for == now)) {
    IndexState s;
    s.line_starts = std::move(snapshot->index);
    s.complete = true;
    out.shared = make_shared_index(std::move(file), std::move(s), kind);
    out.needs_indexer = false;
    return out;
  }
  auto state = initial_index_of(*file, kind);
  if (!state) return make_error(kMappedFileTruncated);
  // Read before the next line moves the state away.
  out.needs_indexer = !state->complete;
  out.shared = make_shared_index(std::move(file), std::move(*state), kind);
  return out;
}

void start_indexers(const IndexEventSink& emit, std::vector<IndexerStart>& starts) {
  for (auto& [key, shared] : starts) start_background_index(emit, key, std::move(shared)).detach();
  starts.clear();
}

Result<std::vector<TakenDocument>> replace_under_registry(DocumentMap& map, const std::string& path,
                                                          SaveTempFile& tmp, std::vector<IndexerStart>& starts,
                                                          const std::function<Result<void>()>& still_valid) {
  std::vector<TakenDocument> taken = take_out_same_file_documents(map, path);
  if (!wait_for_document_release(taken)) {
    starts = restore_documents_after_timeout(map, taken);
    return make_error(kStillBeingRead);
  }
  // Only the mappings go; the indexes stay, since restore_documents_by_reopen takes its snapshots
  // from them.
  for (auto& t : taken) t.shared.file.reset();  // this process no longer maps the file
  // Asked after the wait, as the file may have changed during it, and before the rename, while
  // refusing still leaves the target as it was.
  if (Result<void> valid = still_valid(); !valid) {
    tmp.discard();
    starts = restore_documents_by_reopen(map, taken);
    return std::move(valid).take_error();
  }
  // No discard is needed on failure, because replace_with_temp_file has then deleted the temporary
  // file itself.
  if (auto r = replace_with_temp_file(tmp); !r) {
    starts = restore_documents_by_reopen(map, taken);
    return std::move(r).take_error();
  }
  return taken;
}

void put_back_reopened(DocumentMap& map, const std::string& path, const std::vector<TakenDocument>& taken,
                       const ReopenedDocument& re, std::vector<IndexerStart>& starts) {
  map[path] = re.shared;
  for (const auto& t : taken)
    if (t.key != path) map[t.key] = re.shared;
  // All the keys share one index, so one start under path serves them all, even if three were
  // taken out.
  if (re.needs_indexer) starts.emplace_back(path, re.shared);
}

}  // namespace zv
