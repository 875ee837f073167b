#pragma once
// The registry steps around a save's rename (the caller holds the registry
// guard): taking every entry that names the target file out, waiting until
// nobody maps it, and putting the entries back on the old or the new file.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fileio/background_index.hpp"
#include "fileio/document.hpp"
#include "fileio/replace_file.hpp"
#include "util/result.hpp"

namespace zv {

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

// Starts a background indexer for each entry put back without a whole index.
void start_indexers(const IndexEventSink& emit, std::vector<IndexerStart>& starts);

// The registry half of every save, run under the registry lock: the file's
// entries are taken out and waited for, `still_valid` is asked once nothing
// maps the file any more (an error refuses the save and puts the entries back
// on the unchanged file), then the temporary file replaces the target. On
// success the taken entries are returned for the caller to put back.
Result<std::vector<TakenDocument>> replace_under_registry(DocumentMap& map, const std::string& path,
                                                          SaveTempFile& tmp, std::vector<IndexerStart>& starts,
                                                          const std::function<Result<void>()>& still_valid);

// Every key that named the replaced file now names its one new entry.
void put_back_reopened(DocumentMap& map, const std::string& path, const std::vector<TakenDocument>& taken,
                       const ReopenedDocument& re, std::vector<IndexerStart>& starts);

}  // namespace zv
