// A search through a file only reads it: the process holds some MiB of the
// mapping at a time, not all the search read (VmHWM, the peak, reset first;
// it counts the mapped file's pages).
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "search/matcher.hpp"
#include "search_test_util.hpp"
#include "../support/temp_files.hpp"

namespace zv {
namespace {

using test::opts;

constexpr std::uint64_t MiB = 1024 * 1024;

long status_kb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string l;
  while (std::getline(in, l))
    if (l.rfind(key, 0) == 0) return std::stol(l.substr(std::string(key).size()));
  return -1L;
}

// n bytes of short lines, "needle" at the start of every `every` bytes when
// set; UTF-16LE with its BOM when wide.
std::string write_lines(const std::filesystem::path& p, std::uint64_t n, std::uint64_t every, bool wide) {
  std::string block;
  while (block.size() < MiB) block += "a line of text 1234 that goes on\n";
  block.resize(MiB - 1);
  block += '\n';
  if (every) block.replace(0, 6, "needle");
  std::string out;
  if (wide) {
    out = "\xff\xfe";
    for (char c : block) {
      out += c;
      out += '\0';
    }
  } else {
    out = block;
  }
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  const std::uint64_t step = every ? every : MiB;
  std::string plain = out;
  if (every) plain.replace(wide ? 2 : 0, wide ? 12 : 6, wide ? std::string("l\0i\0n\0e\0 \0o\0", 12) : "line o");
  for (std::uint64_t at = 0; at < n; at += out.size()) f << (at % step == 0 ? out : plain);
  return p.string();
}

TEST(SearchPages, ASearchThroughAFileKeepsFewPagesAtOnce) {
  if (!(std::ofstream("/proc/self/clear_refs") << "5")) GTEST_SKIP() << "the peak cannot be reset here";
  testing_support::TempDir dir("zv-search-pages");
  const std::uint64_t n = 256 * MiB;
  const std::string plain = write_lines(dir.path() / "plain.txt", n, 0, false);
  const std::string hits = write_lines(dir.path() / "hits.txt", n, 16 * MiB, false);
  const std::string wide = write_lines(dir.path() / "wide.txt", n, 0, true);
  struct Case {
    const char* what;
    const std::string& path;
    const char* q;
    SearchOptions o;
    std::size_t want;
  };
  const Case cases[] = {
      {"text without a hit", plain, "needle", opts(false), 0},
      {"text with hits every 16 MiB", hits, "needle", opts(false), 16},
      {"a regular expression of fixed start", plain, R"(needle\d+)", opts(true), 0},
      {"a regular expression in pieces", plain, R"(\d+@\d+)", opts(true), 0},
      {"UTF-16 text", wide, "needle", opts(false), 0},
      {"UTF-16 text, regular expression", wide, R"(\d+@\d+)", opts(true), 0},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(std::ofstream("/proc/self/clear_refs") << "5");
    const long before = status_kb("VmRSS:");
    auto r = search_mapped_file(c.path, c.q, c.o, 0, 1000, std::nullopt);
    const long peak = status_kb("VmHWM:");
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
    EXPECT_EQ(r->matches.size(), c.want) << c.what;
    EXPECT_LT(peak - before, 128L * 1024) << c.what << ": peak grew from " << before << " kB to " << peak << " kB";
  }
}

}  // namespace
}  // namespace zv
