// Search benchmark driver.
//   bench_search gen PATH BYTES            text file of English-like lines (UTF-8)
//   bench_search gen16 SRC DST BYTES       the first BYTES/2 bytes of SRC as UTF-16 LE with BOM
//   bench_search scan PATH QUERY FLAGS RUNS
//       one call over the whole file; FLAGS: r (regex), i (case-insensitive);
//       prints "hits N" and "seconds S" (median of RUNS)
//   bench_search page PATH QUERY RUNS [FLAGS]  a page of 200 hits from the middle of the
//       file, with the continuation passed; prints "ms S" (median); FLAGS as for scan
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "search/matcher.hpp"

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int gen(const char* path, std::uint64_t bytes) {
  static const char* words[] = {"the", "of", "and", "to", "in", "a", "is", "that", "for", "it", "as", "was",
                                "with", "be", "by", "on", "not", "he", "this", "are", "or", "his", "from",
                                "at", "which", "but", "have", "an", "had", "they", "you", "were", "their",
                                "one", "all", "we", "can", "her", "has", "there", "been", "if", "more",
                                "when", "will", "would", "who", "so", "no", "window", "editor", "buffer",
                                "line", "search", "memory", "Holmes", "London", "river", "engine", "parse",
                                "value", "error", "result", "count", "offset", "index", "column", "page",
                                "café", "naïve", "über", "→", "—"};
  const int nw = sizeof words / sizeof *words;
  std::mt19937_64 rng(42);
  FILE* f = std::fopen(path, "wb");
  if (!f) return 1;
  std::string buf;
  buf.reserve(1 << 24);
  std::uint64_t written = 0;
  // The rare literal appears 16 times, spread over the file.
  const std::uint64_t rare_every = bytes / 16;
  std::uint64_t next_rare = rare_every / 2;
  while (written < bytes) {
    buf.clear();
    while (buf.size() < (1u << 24) - 256) {
      const int n = 6 + static_cast<int>(rng() % 14);
      for (int i = 0; i < n; ++i) {
        if (i) buf += ' ';
        buf += words[rng() % nw];
      }
      if (written + buf.size() >= next_rare) {
        buf += " Zorquintel";
        next_rare += rare_every;
      }
      buf += '\n';
    }
    std::size_t take = std::min<std::uint64_t>(buf.size(), bytes - written);
    if (take < buf.size()) {
      buf.resize(take);
      if (!buf.empty()) buf.back() = '\n';
    }
    std::fwrite(buf.data(), 1, buf.size(), f);
    written += buf.size();
  }
  return std::fclose(f) == 0 ? 0 : 1;
}

int gen16(const char* src, const char* dst, std::uint64_t bytes) {
  std::ifstream in(src, std::ios::binary);
  FILE* f = std::fopen(dst, "wb");
  if (!in || !f) return 1;
  std::fputc(0xFF, f);
  std::fputc(0xFE, f);
  std::vector<char> chunk(1 << 22);
  std::vector<unsigned char> out;
  std::uint64_t written = 2;
  std::size_t carry = 0;  // bytes of a character cut at the end of the last read
  while (written < bytes) {
    in.read(chunk.data() + carry, static_cast<std::streamsize>(chunk.size() - carry));
    const std::size_t n = carry + static_cast<std::size_t>(in.gcount());
    if (n == carry) break;
    out.clear();
    std::size_t i = 0;
    while (i < n) {
      const auto c = static_cast<unsigned char>(chunk[i]);
      char32_t cp;
      int len;
      if (c < 0x80) { cp = c; len = 1; }
      else if (c < 0xE0) { cp = c & 0x1F; len = 2; }
      else if (c < 0xF0) { cp = c & 0x0F; len = 3; }
      else { cp = c & 0x07; len = 4; }
      if (i + len > n) break;
      for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(chunk[i + k]) & 0x3F);
      i += len;
      out.push_back(cp & 0xFF);
      out.push_back((cp >> 8) & 0xFF);
    }
    carry = n - i;
    std::memmove(chunk.data(), chunk.data() + i, carry);
    std::size_t take = std::min<std::uint64_t>(out.size(), bytes - written) & ~std::size_t(1);
    std::fwrite(out.data(), 1, take, f);
    written += take;
  }
  return std::fclose(f) == 0 ? 0 : 1;
}

int scan(const char* path, const char* query, const char* flags, int runs) {
  zv::SearchOptions o{std::strchr(flags, 'r') != nullptr, std::strchr(flags, 'i') == nullptr, false};
  std::vector<double> times;
  std::size_t hits = 0;
  for (int r = 0; r < runs; ++r) {
    const double t0 = now();
    auto res = zv::search_mapped_file(path, query, o, 0, std::uint64_t(1) << 40, std::nullopt);
    const double t1 = now();
    if (!res) {
      std::fprintf(stderr, "%s\n", res.error().c_str());
      return 1;
    }
    hits = res->matches.size();
    times.push_back(t1 - t0);
  }
  std::printf("hits %zu\nseconds %.6f\n", hits, median(times));
  return 0;
}

int page(const char* path, const char* query, int runs, const char* flags) {
  zv::SearchOptions o{std::strchr(flags, 'r') != nullptr, std::strchr(flags, 'i') == nullptr, false};
  // Find a point in the middle first, as the page would have after paging there.
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  const std::uint64_t size = static_cast<std::uint64_t>(f.tellg());
  auto first = zv::search_mapped_file(path, query, o, size / 2, 1, zv::SearchResume{0, 0});
  if (!first || !first->next_offset) {
    std::fprintf(stderr, "no continuation\n");
    return 1;
  }
  std::vector<double> times;
  for (int r = 0; r < runs; ++r) {
    const double t0 = now();
    auto res = zv::search_mapped_file(path, query, o, *first->next_offset, 200, first->next_resume);
    const double t1 = now();
    if (!res || res->matches.size() != 200) return 1;
    times.push_back(t1 - t0);
  }
  std::printf("ms %.3f\n", median(times) * 1000);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && !std::strcmp(argv[1], "gen")) return gen(argv[2], std::strtoull(argv[3], nullptr, 10));
  if (argc >= 5 && !std::strcmp(argv[1], "gen16"))
    return gen16(argv[2], argv[3], std::strtoull(argv[4], nullptr, 10));
  if (argc >= 6 && !std::strcmp(argv[1], "scan")) return scan(argv[2], argv[3], argv[4], std::atoi(argv[5]));
  if (argc >= 5 && !std::strcmp(argv[1], "page"))
    return page(argv[2], argv[3], std::atoi(argv[4]), argc >= 6 ? argv[5] : "");
  std::fprintf(stderr, "usage: see bench/search.cpp\n");
  return 2;
}
