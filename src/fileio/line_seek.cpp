/*
 * Turns line numbers into byte offsets, from the index where it reaches far enough and otherwise
 * by counting line breaks on several threads. A range request past the index first fills
 * checkpoints from the lines already indexed, then seeks its end and its start. Each seek extends
 * the running totals batch by batch until they reach the wanted break, then scans the one chunk
 * that contains it. The checkpoints mutex is held throughout the counting, the index mutex only
 * for short reads.
 */
#include "fileio/line_seek.hpp"

#include <algorithm>
#include <atomic>
#include <thread>

#include "fileio/document.hpp"
#include "platform/mapped_guard.hpp"
#include "platform/mapped_pages.hpp"
#include "fileio/scan.hpp"

namespace zv {

namespace {

// How far a counting thread gets before it gives pages back: eight chunks of 1 MiB.
constexpr std::uint64_t kSeekReleaseStep = 8 * 1048576;

}  // namespace

std::uint64_t seek_worker_count(unsigned reported_processors) {
  if (reported_processors == 0) return 4;
  return std::min<std::uint64_t>(reported_processors, 8);
}

SeekCheckpoints make_seek_checkpoints(std::uint64_t data_len, EncodingKind kind) {
  SeekCheckpoints cp;
  cp.cum = {0};
  cp.data_len = data_len;
  cp.begin = text_start(data_len, kind);
  cp.chunk_size = 1048576;
  cp.workers = seek_worker_count(std::thread::hardware_concurrency());
  cp.encoding_kind = kind;
  return cp;
}

// Rounds up, so a partial last chunk counts: 2.5 MiB of text makes 3 chunks.
std::uint64_t checkpoint_chunk_count(const SeekCheckpoints& cp) {
  if (cp.data_len <= cp.begin) return 0;
  return (cp.data_len - cp.begin + cp.chunk_size - 1) / cp.chunk_size;
}

// Each thread writes its own stretch of the counts, so they need no lock.
bool count_newlines_worker(const std::uint8_t* data, std::uint64_t begin, std::uint64_t chunk_size,
                           std::uint64_t data_len, EncodingKind kind, std::uint64_t first_chunk,
                           std::uint64_t* out, std::uint64_t out_count) {
  const LineBreakUnit unit = line_break_unit(kind);
  // Counting only reads: the pages go back as it goes, so that a seek through
  // gigabytes holds a few MiB a thread rather than all it counted.
  std::uint64_t released = std::min(data_len, begin + first_chunk * chunk_size);
  auto r = guard_mapped_reads([&] {
    for (std::uint64_t k = 0; k < out_count; ++k) {
      const std::uint64_t c = first_chunk + k;
      const std::uint64_t start = std::min(data_len, begin + c * chunk_size);
      const std::uint64_t stop = std::min(data_len, start + chunk_size);
      out[k] = scan::count_breaks(data, data_len, start, stop, unit);
      // The last chunk releases whatever remains, even if it is less than a full step.
      if (stop - released >= kSeekReleaseStep || k + 1 == out_count) {
        platform::release_mapped_pages(data, data_len, released, stop);
        released = stop;
      }
    }
  });
  return r.ok();
}

Result<std::optional<std::uint64_t>> seek_line_offset(SeekCheckpoints& cp, const std::uint8_t* data,
                                                      std::uint64_t len, std::uint64_t n) {
  if (n == 0) return std::optional<std::uint64_t>(cp.begin);
  if (cp.cum.empty()) {
    std::fprintf(stderr, "cum always has a leading 0\n");
    std::abort();
  }
  std::uint64_t factor = 2;
  const std::uint64_t total = checkpoint_chunk_count(cp);
  while (cp.cum.back() < n) {
    const std::uint64_t done = cp.cum.size() - 1;
    if (done >= total) break;
    // Batches start small so that a nearby line costs little, and double for far ones. With 8
    // workers the first is at most 16 chunks and later ones grow up to 512.
    const std::uint64_t batch = std::min(total - done, factor * cp.workers);
    // Rounded up so that no more than cp.workers threads start: 10 chunks for 4 workers split into
    // 3, 3, 3 and 1.
    const std::uint64_t per = (batch + cp.workers - 1) / cp.workers;
    std::vector<std::uint64_t> counts(batch, 0);
    std::vector<std::thread> threads;
    std::atomic<bool> vanished{false};
    for (std::uint64_t run = 0; run < batch; run += per) {
      const std::uint64_t cnt = std::min(per, batch - run);
      // run and cnt are captured by value because the loop moves on while the thread runs. The
      // rest may be references, since the threads are joined before any of it goes out of scope.
      threads.emplace_back([&, run, cnt] {
        if (!count_newlines_worker(data, cp.begin, cp.chunk_size, cp.data_len, cp.encoding_kind,
                                   done + run, counts.data() + run, cnt))
          vanished.store(true);
      });
    }
    for (auto& t : threads) t.join();
    // Checked before anything is appended, so a failed batch leaves the earlier totals intact.
    if (vanished.load()) return make_error(kMappedFileTruncated);
    for (std::uint64_t c : counts) cp.cum.push_back(cp.cum.back() + c);
    factor = std::min<std::uint64_t>(2 * factor, 64);
  }
  if (cp.cum.back() < n) return std::optional<std::uint64_t>();
  // Last f with cum[f] < n: the n-th break lies in chunk f.
  const auto it = std::lower_bound(cp.cum.begin(), cp.cum.end(), n);
  // With cum 0, 5, 5, 9 and n = 6, the search finds entry 3, so f is 2 and the wanted break is
  // number 6 - 5 - 1 = 0 within that chunk. Since cum[0] is 0 and n is at least 1, the subtraction
  // cannot wrap.
  const std::uint64_t f = static_cast<std::uint64_t>(it - cp.cum.begin()) - 1;
  const std::uint64_t hi = std::min({len, cp.data_len, cp.begin + (f + 1) * cp.chunk_size});
  const std::uint64_t lo = std::min({cp.data_len, cp.begin + f * cp.chunk_size, hi});
  std::optional<std::uint64_t> found;
  auto r = guard_mapped_reads([&] {
    LineBreaks lb = make_line_breaks(data, len, lo, hi, line_break_unit(cp.encoding_kind));
    found = line_breaks_nth(lb, n - cp.cum[f] - 1);
  });
  if (!r) return std::move(r).take_error();
  return found;
}

Result<std::pair<std::uint64_t, std::uint64_t>> byte_range_of_lines(const SharedIndex& shared,
                                                                     std::uint64_t start,
                                                                     std::uint64_t end) {
  const std::uint64_t len = shared.file->len();
  {
    std::lock_guard<std::mutex> g(shared.index->mutex);
    const IndexState& st = shared.index->state;
    // An incomplete index can answer only when it knows where line end starts. In a complete one,
    // a missing line lies past the end and gets scanned_to.
    if (st.complete || end < st.line_starts.line_count) {
      const auto& li = st.line_starts;
      const std::uint64_t sb = line_start_offset(li, start).value_or(li.scanned_to);
      std::uint64_t eb = line_start_offset(li, end).value_or(li.scanned_to);
      eb = std::max(eb, sb);
      return std::make_pair(sb, eb);
    }
  }
  // The index lock above is already released. Below, the index mutex is taken while this one is
  // held; taking them in the opposite order elsewhere could deadlock.
  std::lock_guard<std::mutex> cg(shared.checkpoints->mutex);
  auto& slot = shared.checkpoints->value;
  // Totals counted for another length or encoding do not apply, so they start afresh.
  if (!slot || slot->data_len != len || slot->encoding_kind != shared.encoding_kind)
    slot = make_seek_checkpoints(len, shared.encoding_kind);
  SeekCheckpoints& cp = *slot;
  {
    // Prefill from what the index already covers: that region is never counted.
    std::lock_guard<std::mutex> g(shared.index->mutex);
    const LineIndex& li = shared.index->state.line_starts;
    const std::uint64_t bound = std::min(len, li.scanned_to);
    const std::uint64_t chunks = checkpoint_chunk_count(cp);
    while (cp.cum.size() < chunks + 1) {
      const std::uint64_t k = cp.cum.size();
      const std::uint64_t off = std::min(cp.data_len, cp.begin + k * cp.chunk_size);
      // From scanned_to on, the index may not know every break, so its line numbers can't serve as
      // totals.
      if (off >= bound) break;
      cp.cum.push_back(line_of_offset(li, off).value_or(0));
    }
  }
  // The counting only reads the pages it counts: they go back afterwards,
  // and the range read maps what it serves.
  const std::uint64_t counted_from = cp.begin + (cp.cum.size() - 1) * cp.chunk_size;
  auto release_counted = [&] {
    const std::uint64_t counted_to = cp.begin + cp.cum.size() * cp.chunk_size;
    platform::release_mapped_pages(shared.file->data(), len, counted_from, counted_to);
  };
  // The end goes first: its totals normally cover the start as well, which then needs just one
  // chunk scanned.
  auto e = seek_line_offset(cp, shared.file->data(), len, end);
  if (!e) {
    release_counted();
    return std::move(e).take_error();
  }
  auto s = seek_line_offset(cp, shared.file->data(), len, start);
  release_counted();
  if (!s) return std::move(s).take_error();
  const std::uint64_t eb = e->value_or(len);
  const std::uint64_t sb = s->value_or(len);
  return std::make_pair(sb, std::max(eb, sb));
}

}  // namespace zv
