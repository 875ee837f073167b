#pragma once
// The background line indexer: scans a document's whole mapping in large
// blocks, appends each block's line starts to its index, reports progress and
// completion through a sink, and stops silently once the document's cancel
// flag is set (checked every few MiB, not only between blocks).
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "fileio/document.hpp"

namespace zv {

// Receives "line-index-progress" / "line-index-complete" and the payload as
// JSON text. Called on the indexer thread.
using IndexEventSink = std::function<void(const std::string& event, std::string payload_json)>;

// The indexer's block size for a data length: max(1 MiB, len / 20), even.
std::uint64_t background_block_size(std::uint64_t len);

// The body of the indexer thread.
void run_background_index(const IndexEventSink& emit, const std::string& path, SharedIndex shared);
// Starts run_background_index on a thread of its own.
std::thread start_background_index(IndexEventSink emit, std::string path, SharedIndex shared);

// Appends one block under the index mutex: the first block replaces the whole
// index; the last applies the final-break rule and marks the index complete.
// None when the document was cancelled.
std::optional<std::uint64_t> append_indexed_lines(IndexCell& index, const std::atomic<bool>& cancel,
                                                  bool first, PackedOffsets starts,
                                                  std::uint64_t scanned_to, bool last);

std::string line_index_progress_payload(const std::string& path, std::uint64_t lines_indexed,
                                        std::uint64_t bytes_scanned, std::uint64_t total_bytes);
std::string line_index_complete_payload(const std::string& path, std::uint64_t line_count);

}  // namespace zv
