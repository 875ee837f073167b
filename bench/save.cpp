// Save benchmark.
//   bench_save gen PATH BYTES                 random text lines (0-200 bytes), for when no file exists yet
//   bench_save window SRC DST RUNS            one-line edit of the middle line of SRC saved as a window to DST
//   bench_save whole DST PAYLOAD BYTES RUNS   whole-file save of BYTES of text to DST; the same bytes go to
//                                             PAYLOAD for the reference writer
// Prints "time NAME SECONDS" lines (median of RUNS); the suite turns them into bench/ratio lines.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "fileio/document_open.hpp"
#include "fileio/partial_save.hpp"
#include "fileio/save.hpp"
#include "timing.hpp"

using namespace zv;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

std::string text_lines(std::uint64_t bytes) {
  std::string s;
  s.reserve(bytes);
  std::uint64_t x = 0x9E3779B97F4A7C15ULL;
  while (s.size() < bytes) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    const std::size_t len = x % 201;
    for (std::size_t i = 0; i < len && s.size() + 1 < bytes; ++i) s.push_back(static_cast<char>('a' + (x >> (i % 50)) % 26));
    s.push_back('\n');
  }
  s.resize(bytes);
  return s;
}

int generate(const std::string& path, std::uint64_t bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 1;
  const std::uint64_t block = 64ull << 20;
  const std::string chunk = text_lines(block);
  for (std::uint64_t done = 0; done < bytes; done += block) {
    const std::uint64_t n = std::min(block, bytes - done);
    if (std::fwrite(chunk.data(), 1, n, f) != n) return 1;
  }
  return std::fclose(f) == 0 ? 0 : 1;
}

const IndexEventSink kNoEvents = [](const std::string&, std::string) {};

int window(const std::string& src, const std::string& dst, int runs) {
  DocumentRegistry registry;
  auto opened = open_document(kNoEvents, registry, src);
  if (!opened) {
    std::fprintf(stderr, "open: %s\n", opened.error().c_str());
    return 1;
  }
  // Let the background indexer finish: a complete index is shifted, not rebuilt.
  while (!index_is_complete(registry.map.at(src))) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::uint64_t lines = index_status(registry.map.at(src)).line_count;
  const std::uint64_t mid = lines / 2;
  auto range = read_line_range(registry, src, mid, mid + 1);
  if (!range || range->lines.size() != 1) return 1;
  SaveWindow w;
  w.start_line = mid;
  w.end_line = mid + 1;
  w.expected_lines = range->lines;
  w.source_path = src;
  const std::string content = range->lines[0] + " (edited)";
  {
    // The index shift alone, as the save runs it under the registry lock.
    const SharedIndex& e = registry.map.at(src);
    std::lock_guard<std::mutex> g(e.index->mutex);
    const auto t0 = Clock::now();
    LineIndex shifted = shift_index_after_window(e.index->state.line_starts, 0, 0, "x\n", e.encoding_kind, true);
    std::printf("time index_shift %.6f\n", seconds_since(t0));
  }

  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    (void)release_document_entries(registry, dst);
    ::unlink(dst.c_str());
    ::sync();
    const auto t0 = Clock::now();
    auto r = save_document(kNoEvents, registry, dst, content, w, std::nullopt, {}, std::nullopt);
    times.push_back(seconds_since(t0));
    if (!r) {
      std::fprintf(stderr, "save: %s\n", r.error().c_str());
      return 1;
    }
  }
  (void)release_document_entries(registry, dst);
  ::unlink(dst.c_str());
  std::printf("time window_save %.6f\n", zv::bench::median(times));
  std::printf("info lines %llu\n", static_cast<unsigned long long>(lines));
  return 0;
}

int whole(const std::string& dst, const std::string& payload, std::uint64_t bytes, int runs) {
  const std::string text = text_lines(bytes);
  if (std::FILE* f = std::fopen(payload.c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  } else {
    return 1;
  }
  DocumentRegistry registry;
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    ::unlink(dst.c_str());
    ::sync();
    const auto t0 = Clock::now();
    auto r = save_document(kNoEvents, registry, dst, text, std::nullopt, std::nullopt, {}, std::nullopt);
    times.push_back(seconds_since(t0));
    if (!r) {
      std::fprintf(stderr, "save: %s\n", r.error().c_str());
      return 1;
    }
  }
  ::unlink(dst.c_str());
  std::printf("time whole_save %.6f\n", zv::bench::median(times));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "gen" && argc == 4) return generate(argv[2], std::strtoull(argv[3], nullptr, 10));
  if (mode == "window" && argc == 5) return window(argv[2], argv[3], std::atoi(argv[4]));
  if (mode == "whole" && argc == 6) return whole(argv[2], argv[3], std::strtoull(argv[4], nullptr, 10), std::atoi(argv[5]));
  std::fprintf(stderr, "usage: see the top of bench/save.cpp\n");
  return 2;
}
