#include "fileio/background_index.hpp"

#include <algorithm>
#include <cstdio>

#include "platform/mapped_guard.hpp"
#include "fileio/scan.hpp"

namespace zv {

namespace {

// Cancellation is checked at least this often inside a block: a block of a
// 10 GB file is 500 MB, and a save must not wait for a whole one.
constexpr std::uint64_t kCancelStep = 4 * 1048576;

}  // namespace

std::uint64_t background_block_size(std::uint64_t len) {
  std::uint64_t block = std::max<std::uint64_t>(1048576, len / 20);
  return (block + 1) & ~std::uint64_t{1};
}

std::string line_index_progress_payload(const std::string& path, std::uint64_t lines_indexed,
                                        std::uint64_t bytes_scanned, std::uint64_t total_bytes) {
  const float percent =
      static_cast<float>(bytes_scanned) / static_cast<float>(total_bytes) * 100.0f;
  Json j = Json::object();
  j["path"] = path;
  j["linesIndexed"] = lines_indexed;
  j["bytesScanned"] = bytes_scanned;
  j["totalBytes"] = total_bytes;
  j["percent"] = json_f32(percent);
  return to_json_text(j);
}

std::string line_index_complete_payload(const std::string& path, std::uint64_t line_count) {
  Json j = Json::object();
  j["path"] = path;
  j["lineCount"] = line_count;
  return to_json_text(j);
}

std::optional<std::uint64_t> append_indexed_lines(IndexCell& index, const std::atomic<bool>& cancel,
                                                  bool first, PackedOffsets starts,
                                                  std::uint64_t scanned_to, bool last) {
  std::lock_guard<std::mutex> g(index.mutex);
  if (cancel.load()) return std::nullopt;
  LineIndex& li = index.state.line_starts;
  if (first) {
    LineIndex fresh;
    push_index_chunk(fresh, std::move(starts));
    fresh.scanned_to = scanned_to;
    li = std::move(fresh);
  } else {
    push_index_chunk(li, std::move(starts));
    li.scanned_to = scanned_to;
  }
  if (last) drop_trailing_line_start(li);
  index.state.complete = last;
  return li.line_count;
}

void run_background_index(const IndexEventSink& emit, const std::string& path, SharedIndex shared) {
  const std::uint64_t len = shared.file->len();
  const std::uint8_t* data = shared.file->data();
  const EncodingKind kind = shared.encoding_kind;
  const LineBreakUnit unit = line_break_unit(kind);
  const std::uint64_t start = text_start(len, kind);
  const std::uint64_t block = background_block_size(len);
  const std::atomic<bool>& cancel = *shared.cancel;
  if (cancel.load()) return;

  auto send = [&](const char* event, std::string payload) {
    if (!emit) return;
    try {
      emit(event, std::move(payload));
    } catch (...) {
      // A failed emission is ignored; the scan goes on.
    }
  };

  std::uint64_t pos = start;
  bool first = true;
  for (;;) {
    const std::uint64_t block_end = pos + block;
    const std::uint64_t h = std::min(block_end, len);
    PackedOffsets starts;
    if (first) starts.push_back(start);
    // Scan in steps (even sizes keep UTF-16 alignment) so cancel is seen soon.
    bool cancelled = false;
    for (std::uint64_t at = pos; at < h;) {
      const std::uint64_t step_end = std::min(h, at + kCancelStep);
      auto r = guard_mapped_reads([&] { scan::collect_breaks(data, len, at, step_end, unit, starts); });
      if (!r) {
        std::fprintf(stderr, "line index: %s: %s\n", path.c_str(), r.error().c_str());
        return;
      }
      at = step_end;
      if (cancel.load()) {
        cancelled = true;
        break;
      }
    }
    if (cancelled) return;
    if (block_end < len) {
      const auto count = append_indexed_lines(*shared.index, cancel, first, std::move(starts), h, false);
      if (!count) return;
      send("line-index-progress", line_index_progress_payload(path, *count, h, len));
      if (cancel.load()) return;
      pos = h;
      first = false;
    } else {
      const auto count = append_indexed_lines(*shared.index, cancel, first, std::move(starts), len, true);
      if (!count) return;
      send("line-index-complete", line_index_complete_payload(path, *count));
      return;
    }
  }
}

std::thread start_background_index(IndexEventSink emit, std::string path, SharedIndex shared) {
  return std::thread([emit = std::move(emit), path = std::move(path), shared = std::move(shared)]() mutable {
    run_background_index(emit, path, std::move(shared));
  });
}

}  // namespace zv
