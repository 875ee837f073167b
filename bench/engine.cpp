// Document engine benchmark.
//   bench_engine gen PATH BYTES [utf8|utf16le|cp1252]   random lines of 0-200 bytes
//   bench_engine run PATH LABEL WC_SECONDS              prints bench/ratio lines
// The file should be in the page cache (the suite runs `wc -l` on it first).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "fileio/background_index.hpp"
#include "fileio/document_open.hpp"

using namespace zv;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The seed is fixed, so the same arguments produce the same file on each run. The state must not
// be zero: shifts and xors of zero give zero, and every line would come out empty.
struct Rng {
  std::uint64_t s = 0x9E3779B97F4A7C15ULL;
  std::uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
};

// Lines are added whole until the size reaches the request, so bytes is a minimum: in UTF-8 a last
// line of 200 characters and its newline can overshoot by up to 200 bytes. An encoding name other
// than the two tested below gives plain ASCII.
int generate(const std::string& path, std::uint64_t bytes, const std::string& enc) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror(path.c_str());
    return 1;
  }
  const bool u16 = enc == "utf16le";
  const bool cp = enc == "cp1252";
  Rng rng;
  std::string buf;
  buf.reserve(1 << 21);
  std::uint64_t written = 0;
  if (u16) {
    buf += "\xFF\xFE";
  }
  while (written + buf.size() < bytes) {
    const unsigned n = rng.next() % 201;
    std::uint64_t r = rng.next();
    for (unsigned k = 0; k < n; ++k) {
      // Each character uses up eight bits of r, so one 64-bit draw lasts for eight characters.
      if ((k & 7) == 0) r = rng.next();
      // Six bits give 0x20 to 0x5F, for example 33 gives 'A'. No newline can arise here, so line
      // ends come only from the push after the loop.
      char c = static_cast<char>(' ' + (r & 63));
      r >>= 8;
      // r is already shifted, so this tests the byte the next character will use. At the eighth
      // character of a draw r is zero, so no replacement happens there.
      if (cp && (r & 0xFF) == 7) c = static_cast<char>(0xE9);  // é in Windows-1252
      if (u16) {
        buf.push_back(c);
        buf.push_back('\0');
      } else {
        buf.push_back(c);
      }
    }
    if (u16) {
      buf.push_back('\n');
      buf.push_back('\0');
    } else {
      buf.push_back('\n');
    }
    if (buf.size() >= (1 << 20)) {
      std::fwrite(buf.data(), 1, buf.size(), f);
      written += buf.size();
      buf.clear();
    }
  }
  std::fwrite(buf.data(), 1, buf.size(), f);
  std::fclose(f);
  return 0;
}

// key must include the colon; n + 1 also steps over the tab after it, and atol stops at the unit:
// a value of "5120 kB" gives 5120. The result is -1 when no line starts with key.
long status_kb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(key);
  while (std::getline(in, line))
    if (line.compare(0, n, key) == 0) return std::atol(line.c_str() + n + 1);
  return -1;
}

void bench(const std::string& label, const char* what, double value, const char* unit) {
  std::printf("bench engine_%s_%s %.4g %s\n", what, label.c_str(), value, unit);
}

// Returns the mean in seconds, not a median, so a slow first read is spread over reps. An empty
// result counts as a failure and ends the process.
double time_range(DocumentRegistry& reg, const std::string& path, std::uint64_t start, int reps) {
  const auto t0 = Clock::now();
  for (int i = 0; i < reps; ++i) {
    auto r = read_line_range(reg, path, start, start + 500);
    if (!r || r->lines.empty()) {
      std::fprintf(stderr, "range %llu failed\n", static_cast<unsigned long long>(start));
      std::exit(1);
    }
  }
  return seconds_since(t0) / reps;
}

// open_file latency in ms: median of several opens (each starts an indexer
// that the release stops at once); negative when the open fails.
double median_open_ms(const std::string& path) {
  std::vector<double> opens;
  for (int i = 0; i < 15; ++i) {
    DocumentRegistry reg;
    const auto t0 = Clock::now();
    auto r = open_document(nullptr, reg, path);
    // The time is taken before the check and the release, so stopping the indexer is not counted.
    opens.push_back(seconds_since(t0));
    if (!r) {
      std::fprintf(stderr, "open failed: %s\n", r.error().c_str());
      return -1;
    }
    (void)release_document_entries(reg, path);
  }
  std::sort(opens.begin(), opens.end());
  return opens[opens.size() / 2] * 1e3;
}

int run(const std::string& path, const std::string& label, double wc_seconds) {
  const double open_ms = median_open_ms(path);
  if (open_ms < 0) return 1;
  bench(label, "open_latency", open_ms, "ms");

  // Seeking before the index exists: fresh entries without an indexer.
  auto mapped = open_mapped_file(path);
  if (!mapped) return 1;
  const std::uint64_t len = (*mapped)->len();
  const EncodingKind kind = sniff_encoding((*mapped)->data(), len);

  // Background indexing: the one indexer thread, run here.
  SharedIndex shared = make_shared_index(*mapped, build_initial_index((*mapped)->data(), len, 2000, kind), kind);
  const auto t0 = Clock::now();
  run_background_index(nullptr, path, shared);
  const double index_s = seconds_since(t0);
  const IndexStatus st = index_status(shared);
  const double gbps = len / index_s / 1e9;
  bench(label, "index_throughput", gbps, "GB/s");
  // A wc_seconds of zero leaves out the comparison. A ratio above 1 means indexing was faster: 2 s
  // for wc against 0.5 s prints 4.000.
  if (wc_seconds > 0) {
    bench(label, "wc_l_throughput", len / wc_seconds / 1e9, "GB/s");
    std::printf("ratio engine_index_vs_wc_l_%s %.3f\n", label.c_str(), wc_seconds / index_s);
  }
  std::size_t index_bytes;
  {
    std::lock_guard<std::mutex> g(shared.index->mutex);
    index_bytes = shared.index->state.line_starts.memory_bytes();
  }
  bench(label, "index_bytes_per_line", static_cast<double>(index_bytes) / st.line_count, "B");
  bench(label, "lines", static_cast<double>(st.line_count), "lines");

  // The file needs at least 1500 lines, since the counts are unsigned and a read below starts at
  // end - 1000. With 10000 lines, mid is 5000, end is 9500 and that read starts at 8500.
  const std::uint64_t mid = st.line_count / 2, end = st.line_count - 500;
  {
    DocumentRegistry reg;
    (void)read_line_range(reg, path, 0, 1);
    const auto t1 = Clock::now();
    (void)read_line_range(reg, path, mid, mid + 500);
    const double s = seconds_since(t1);
    bench(label, "range_mid_unindexed", s * 1e3, "ms");
    // Reaching the middle line means counting through about half the bytes, hence len / 2; the
    // read near the end below divides all of len.
    bench(label, "seek_count_throughput_mid", (len / 2) / s / 1e9, "GB/s");
  }
  {
    DocumentRegistry reg;
    (void)read_line_range(reg, path, 0, 1);
    const auto t1 = Clock::now();
    (void)read_line_range(reg, path, end, end + 500);
    const double s = seconds_since(t1);
    bench(label, "range_end_unindexed", s * 1e3, "ms");
    bench(label, "seek_count_throughput_end", len / s / 1e9, "GB/s");
    // A nearby request after the counting: one chunk scan.
    bench(label, "range_end_after_seek", time_range(reg, path, end - 1000, 20) * 1e3, "ms");
  }
  {
    DocumentRegistry reg;
    {
      // The entry put in here carries the finished index from above, unlike the two blocks before.
      // The inner scope drops the registry lock before time_range reads through the same registry.
      auto g = lock_document_registry(reg);
      g->map().emplace(path, shared);
    }
    bench(label, "range_mid_indexed", time_range(reg, path, mid, 50) * 1e3, "ms");
    bench(label, "range_end_indexed", time_range(reg, path, end, 50) * 1e3, "ms");
  }
  // VmHWM counts the mapped file's resident pages too (each mapping of it).
  bench(label, "peak_rss_with_mapped_pages", status_kb("VmHWM:") / 1024.0, "MiB");
  // RssAnon leaves out file-backed pages, so the mapped document's pages are not in this figure.
  bench(label, "anon_rss", status_kb("RssAnon:") / 1024.0, "MiB");
  // The document open, indexed and read at its end: what the process holds now.
  bench(label, "rss_indexed_at_end", status_kb("VmRSS:") / 1024.0, "MiB");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == "gen")
    return generate(argv[2], std::strtoull(argv[3], nullptr, 10), argc > 4 ? argv[4] : "utf8");
  if (argc >= 5 && std::string(argv[1]) == "run") return run(argv[2], argv[3], std::atof(argv[4]));
  if (argc >= 4 && std::string(argv[1]) == "open") {
    const double ms = median_open_ms(argv[2]);
    if (ms < 0) return 1;
    bench(argv[3], "open_latency", ms, "ms");
    return 0;
  }
  std::fprintf(stderr, "usage: bench_engine gen PATH BYTES [utf8|utf16le|cp1252] | run PATH LABEL WC_SECONDS | open PATH LABEL\n");
  return 2;
}
