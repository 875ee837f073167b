#include "fileio/background_index.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/mapped_guard.hpp"
#include "platform/mapped_pages.hpp"
#include "fileio/scan.hpp"

namespace zv {

namespace {

// Cancellation is checked at least this often inside a block: a block of a
// 10 GB file is 500 MB, and a save must not wait for a whole one.
constexpr std::uint64_t kCancelStep = 4 * 1048576;
// Scanned pages go back every 16 MiB a thread: six threads then hold about
// 100 MiB of the file at once, and larger steps were no faster.
constexpr std::uint64_t kReleaseStep = 16 * 1048576;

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

namespace {

// Blocks are scanned by a few threads at once and appended in order, so the
// events and the index grow exactly as a single scan would make them.
class BlockScans {
 public:
  BlockScans(const std::uint8_t* data, std::uint64_t len, LineBreakUnit unit, std::uint64_t start,
             std::uint64_t block, const std::atomic<bool>& cancel, const std::string& path)
      : data_(data), len_(len), unit_(unit), start_(start), block_(block), cancel_(cancel), path_(path) {
    for (std::uint64_t pos = start; pos < len || blocks_.empty(); pos += block) {
      blocks_.emplace_back();
      if (pos >= len) break;
    }
    const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
    threads_ = std::min<std::size_t>({blocks_.size(), hw, kMaxThreads});
    for (std::size_t t = 0; t < threads_; ++t) workers_.emplace_back([this] { work(); });
  }
  ~BlockScans() {
    {
      std::lock_guard<std::mutex> g(mutex_);
      stop_ = true;
    }
    ready_.notify_all();
    for (auto& w : workers_) w.join();
  }

  std::size_t count() const { return blocks_.size(); }
  std::uint64_t end_of(std::size_t k) const { return std::min(start_ + (k + 1) * block_, len_); }
  // The starts of block k once scanned; none when the scan failed or was cancelled.
  std::optional<PackedOffsets> take(std::size_t k) {
    std::unique_lock<std::mutex> g(mutex_);
    ready_.wait(g, [&] { return blocks_[k].done; });
    taken_ = k + 1;
    ready_.notify_all();
    if (!blocks_[k].ok) return std::nullopt;
    return std::move(blocks_[k].starts);
  }

 private:
  static constexpr std::size_t kMaxThreads = 6;
  struct Slot {
    PackedOffsets starts;
    bool done = false;
    bool ok = false;
  };

  void work() {
    for (;;) {
      std::size_t k;
      {
        std::unique_lock<std::mutex> g(mutex_);
        // Stay a few blocks ahead of the appends at most.
        ready_.wait(g, [&] { return stop_ || next_ >= blocks_.size() || next_ < taken_ + 2 * threads_; });
        if (stop_ || next_ >= blocks_.size()) return;
        k = next_++;
      }
      PackedOffsets starts;
      const bool ok = scan(k, starts);
      {
        std::lock_guard<std::mutex> g(mutex_);
        blocks_[k].starts = std::move(starts);
        blocks_[k].ok = ok;
        blocks_[k].done = true;
      }
      ready_.notify_all();
    }
  }

  bool scan(std::size_t k, PackedOffsets& starts) {
    const std::uint64_t pos = start_ + k * block_;
    const std::uint64_t h = end_of(k);
    if (k == 0) starts.push_back(start_);
    starts.reserve(static_cast<std::size_t>((h - pos) / 64));
    // Scan in steps (even sizes keep UTF-16 alignment) so cancel is seen soon.
    std::uint64_t released = pos;
    for (std::uint64_t at = pos; at < h;) {
      const std::uint64_t step_end = std::min(h, at + kCancelStep);
      auto r = guard_mapped_reads([&] { scan::collect_breaks(data_, len_, at, step_end, unit_, starts); });
      if (!r) {
        std::fprintf(stderr, "line index: %s: %s\n", path_.c_str(), r.error().c_str());
        return false;
      }
      at = step_end;
      // Indexing only reads the text: its pages go back once scanned, in
      // steps of some MiB (each release costs the other threads a TLB flush).
      if ((at - released >= kReleaseStep || at == h)) {
        platform::release_mapped_pages(data_, len_, released, at);
        released = at;
      }
      if (cancel_.load()) return false;
    }
    return true;
  }

  const std::uint8_t* data_;
  std::uint64_t len_;
  LineBreakUnit unit_;
  std::uint64_t start_;
  std::uint64_t block_;
  const std::atomic<bool>& cancel_;
  const std::string& path_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<Slot> blocks_;
  std::size_t next_ = 0;
  std::size_t taken_ = 0;
  std::size_t threads_ = 1;
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace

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

  BlockScans scans(data, len, unit, start, block, cancel, path);
  for (std::size_t k = 0; k < scans.count(); ++k) {
    const bool first = k == 0;
    std::optional<PackedOffsets> starts = scans.take(k);
    if (!starts) return;
    const std::uint64_t h = scans.end_of(k);
    if (k + 1 < scans.count()) {
      const auto count = append_indexed_lines(*shared.index, cancel, first, std::move(*starts), h, false);
      if (!count) return;
      send("line-index-progress", line_index_progress_payload(path, *count, h, len));
      if (cancel.load()) return;
    } else {
      const auto count = append_indexed_lines(*shared.index, cancel, first, std::move(*starts), len, true);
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
