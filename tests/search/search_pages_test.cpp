// A search through a file only reads it: the process holds some MiB of the
// mapping at a time, not all the search read (VmHWM, the peak, reset first;
// it counts the mapped file's pages).
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "fileio/mapped_file.hpp"
#include "search/matcher.hpp"
#include "search_test_util.hpp"
#include "../support/proc_status.hpp"
#include "../support/temp_files.hpp"

namespace zv {
namespace {

using test::opts;
using test::to_utf16;
using testing_support::status_kb;

constexpr std::uint64_t MiB = 1024 * 1024;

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
      {"a regular expression whose hits may cross lines", plain, R"(\s+needleX)", opts(true), 0},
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

// Hits across the boundaries of pages, helpers' chunks and released steps:
// the same hits, lines and columns whether the pages go back or stay.
TEST(SearchPages, GivingPagesBackKeepsTheHits) {
  testing_support::TempDir dir("zv-search-pages");
  std::string text;
  while (text.size() < 160 * MiB) text += "a line of text 1234 that goes on\n";
  for (std::uint64_t at = 4 * MiB - 3; at + 16 < text.size(); at += 4 * MiB) text.replace(at, 11, "needle12@34");
  const std::string u8 = (dir.path() / "u8.txt").string();
  const std::string u16 = (dir.path() / "u16.txt").string();
  testing_support::write_file(u8, text);
  const std::vector<std::uint8_t> wide = to_utf16(text, false);
  testing_support::write_file(u16, std::string_view(reinterpret_cast<const char*>(wide.data()), wide.size()));
  std::string().swap(text);
  struct Case {
    const std::string& path;
    EncodingKind k;
    const char* q;
    SearchOptions o;
  };
  const Case cases[] = {
      {u8, EncodingKind::Utf8, "needle", opts(false)},
      {u8, EncodingKind::Utf8, "NEEDLE", opts(false, false)},
      {u8, EncodingKind::Utf8, R"(needle\d+)", opts(true)},
      {u8, EncodingKind::Utf8, R"(\d+@\d+)", opts(true)},
      {u8, EncodingKind::Utf8, R"(1\d*@)", opts(true)},
      {u16, EncodingKind::Utf16LeNoBom, "needle", opts(false)},
      {u16, EncodingKind::Utf16LeNoBom, R"(\d+@\d+)", opts(true)},
  };
  for (const Case& c : cases) {
    auto mapped = open_mapped_file(c.path);
    ASSERT_TRUE(mapped.ok()) << mapped.error();
    const auto file = mapped.value();
    for (std::uint64_t from : {std::uint64_t{0}, 70 * MiB}) {
      SearchRequest req{c.q, c.o, from, 1000, std::nullopt};
      auto kept = search_bytes(file->data(), file->len(), c.k, req);
      req.release_read_pages = true;
      auto given = search_bytes(file->data(), file->len(), c.k, req);
      ASSERT_TRUE(kept.ok() && given.ok()) << c.q;
      // From 70 MiB of the file: 72 MiB of UTF-8 on, 36 MiB of UTF-16 text on.
      EXPECT_EQ(kept->matches.size(), from ? (c.k == EncodingKind::Utf8 ? 22u : 31u) : 39u) << c.q;
      EXPECT_EQ(given->matches, kept->matches) << c.q << " from " << from;
    }
  }
}

}  // namespace
}  // namespace zv
