/*
 * Checks how a line number becomes a byte offset when the line lies beyond what the index has
 * recorded. Entries start with an index of a few lines. A seek past it counts line breaks in
 * chunks and keeps the running totals as checkpoints beside the entry, where later seeks find
 * them. Expected offsets come from a plain byte loop or from arithmetic on the test data, so the
 * engine is not compared with itself. The counts are read under the checkpoints' own mutex.
 */
#include "fileio/line_seek.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "fileio/document.hpp"
#include "fileio/document_open.hpp"
#include "../support/proc_status.hpp"
#include "test_util.hpp"

namespace zv {
namespace {

using testing::ScratchDir;

// An entry as get_line_range makes it: the first n lines, no indexer.
SharedIndex partial_entry(const std::string& path, std::uint64_t n) {
  auto m = open_mapped_file(path);
  EXPECT_TRUE(m.ok());
  const auto kind = sniff_encoding((*m)->data(), (*m)->len());
  return make_shared_index(*m, build_initial_index((*m)->data(), (*m)->len(), n, kind), kind);
}

// The reference count. UTF-16 is walked two bytes at a time from begin, so a 0x0A that is half of
// another character is not taken for a break. "a\nb" from 0 gives {0, 2}: one break, two line
// starts.
std::vector<std::uint64_t> break_offsets(const std::string& data, std::uint64_t begin, bool utf16) {
  std::vector<std::uint64_t> starts{begin};
  if (utf16) {
    for (std::uint64_t i = begin; i + 1 < data.size(); i += 2)
      if (data[i] == '\n' && data[i + 1] == 0) starts.push_back(i + 2);
  } else {
    for (std::uint64_t i = begin; i < data.size(); ++i)
      if (data[i] == '\n') starts.push_back(i + 1);
  }
  return starts;  // starts[n] = start of line n (n-th break), no trailing rule
}

TEST(LineSeek, WorkerCounts) {
  // Sixteen is capped at 8, 3 is used as it is, and 0 falls back to 4 so that a seek still has
  // workers.
  EXPECT_EQ(seek_worker_count(16), 8u);
  EXPECT_EQ(seek_worker_count(0), 4u);
  EXPECT_EQ(seek_worker_count(3), 3u);
}

// Seeking past an incomplete index gives the same offsets as a full count,
// for byte and UTF-16 units, near chunk edges and past the end.
TEST(LineSeek, MatchesAFullCount) {
  ScratchDir dir;
  const std::string text = testing::random_lines(150000, 21, 90);  // ~7 MB: several chunks
  struct Case {
    const char* name;
    std::string data;
    std::uint64_t begin;
    bool utf16;
  };
  const std::vector<Case> cases = {
      {"utf-8", text, 0, false},
      {"utf-8 bom", "\xEF\xBB\xBF" + text, 3, false},
      {"utf-16 le bom", "\xFF\xFE" + testing::utf16le(text.substr(0, 3'000'000)), 2, true},
  };
  for (const auto& c : cases) {
    const std::string p = dir.file(std::string(c.name) + ".txt", c.data);
    const auto starts = break_offsets(c.data, c.begin, c.utf16);
    const std::uint64_t breaks = starts.size() - 1;
    // Fifty lines are indexed out of many thousands, so most probes below have to go through the
    // checkpoints.
    SharedIndex s = partial_entry(p, 50);
    std::mt19937 rng(5);
    // 49, 50 and 51 straddle the end of the partial index; the last four straddle the end of the
    // file. The seed is fixed, so a failing probe can be repeated.
    std::vector<std::uint64_t> probes = {0, 1, 49, 50, 51, breaks - 1, breaks, breaks + 1, breaks + 1000};
    for (int i = 0; i < 40; ++i) probes.push_back(rng() % (breaks + 2));
    for (std::uint64_t n : probes) {
      auto r = byte_range_of_lines(s, n, n + 1);
      ASSERT_TRUE(r.ok());
      // Line number `breaks` is the text after the last break and still has a start. Beyond it
      // both ends settle at the file size, which makes an empty range and not an error.
      const std::uint64_t want_start = n <= breaks ? starts[n] : c.data.size();
      const std::uint64_t want_end = n + 1 <= breaks ? starts[n + 1] : c.data.size();
      EXPECT_EQ(r->first, want_start) << c.name << " line " << n;
      EXPECT_EQ(r->second, want_end) << c.name << " line " << n;
    }
    // The checkpoints were made for this data and kind and cover every chunk.
    std::lock_guard<std::mutex> g(s.checkpoints->mutex);
    ASSERT_TRUE(s.checkpoints->value);
    EXPECT_EQ(s.checkpoints->value->begin, c.begin);
    // cum has one entry more than there are chunks, because it holds totals at chunk edges; the
    // last one is the break count of the whole file.
    EXPECT_EQ(s.checkpoints->value->cum.size(), checkpoint_chunk_count(*s.checkpoints->value) + 1);
    EXPECT_EQ(s.checkpoints->value->cum.back(), breaks);
  }
}

TEST(LineSeek, MillionLinesFromAFiftyLineEntry) {
  ScratchDir dir;
  std::string data;
  data.reserve(9'000'000);
  for (int i = 0; i < 1'000'000; ++i) data += std::to_string(i) + "\n";
  const std::string p = dir.file("million.txt", data);
  DocumentRegistry reg;
  auto first = read_line_range(reg, p, 0, 50);
  ASSERT_TRUE(first.ok());
  auto far = read_line_range(reg, p, 999'990, 1'000'000);
  ASSERT_TRUE(far.ok());
  ASSERT_EQ(far->lines.size(), 10u);
  EXPECT_EQ(far->lines.front(), "999990");
  EXPECT_EQ(far->lines.back(), "999999");
  SharedIndex s;
  {
    auto g = lock_document_registry(reg);
    // Copied under the registry lock and used after it. The copy reaches the entry's checkpoints
    // through a pointer, so it also sees what later reads do to them.
    s = g->map()[p];
  }
  std::size_t counted;
  {
    // The block gives the mutex back before the next read, which must be free to take it.
    std::lock_guard<std::mutex> g(s.checkpoints->mutex);
    counted = s.checkpoints->value->cum.size();
  }
  // These lines come before the ones already sought, so the stored totals are enough to find them.
  auto near = read_line_range(reg, p, 999'980, 999'985);
  ASSERT_TRUE(near.ok());
  EXPECT_EQ(near->lines.front(), "999980");
  std::lock_guard<std::mutex> g(s.checkpoints->mutex);
  EXPECT_EQ(s.checkpoints->value->cum.size(), counted);  // nothing new was counted
}

TEST(LineSeek, InsideTheIndexLeavesCheckpointsAlone) {
  ScratchDir dir;
  const std::string p = dir.file("big.txt", testing::random_lines(10000, 22));
  SharedIndex s = partial_entry(p, 2000);
  auto r = byte_range_of_lines(s, 10, 1500);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(s.checkpoints->value);
  // A start after the end gives an empty range and succeeds.
  auto backwards = byte_range_of_lines(s, 5000, 4000);
  ASSERT_TRUE(backwards.ok());
  EXPECT_EQ(backwards->first, backwards->second);
}

TEST(LineSeek, SeekLineOffsetEdges) {
  // The literal is split because "\xBFa" would be read as one longer hex escape. The data is 9
  // bytes: a 3-byte mark, then three lines of 2.
  const std::string data = "\xEF\xBB\xBF" "a\nb\nc\n";
  SeekCheckpoints cp = make_seek_checkpoints(data.size(), EncodingKind::Utf8Bom);
  const auto* d = testing::bytes(data);
  EXPECT_EQ(*seek_line_offset(cp, d, data.size(), 0), std::optional<std::uint64_t>(3));
  EXPECT_EQ(*seek_line_offset(cp, d, data.size(), 3), std::optional<std::uint64_t>(data.size()));
  EXPECT_EQ(*seek_line_offset(cp, d, data.size(), 4), std::nullopt);
  EXPECT_EQ(checkpoint_chunk_count(cp), 1u);
  SeekCheckpoints empty = make_seek_checkpoints(0, EncodingKind::Utf8);
  EXPECT_EQ(checkpoint_chunk_count(empty), 0u);
  EXPECT_EQ(*seek_line_offset(empty, d, 0, 1), std::nullopt);
}

// Counting lines through a file only reads it: the process holds a few MiB a
// counting thread at a time, not the whole range it counted (VmHWM, the peak,
// reset first; it counts the mapped file's pages).
TEST(LineSeek, CountingThroughAFileKeepsFewPagesAtOnce) {
  if (!(std::ofstream("/proc/self/clear_refs") << "5")) GTEST_SKIP() << "the peak cannot be reset here";
  ScratchDir dir;
  const std::size_t n = 256u << 20;
  std::string line(99, 'x');
  line += '\n';
  std::string data;
  data.reserve(n);
  while (data.size() + line.size() <= n) data += line;
  const std::string p = dir.file("big.txt", data);
  const std::uint64_t lines = data.size() / line.size();
  // clear() would keep the capacity. The swap frees the 256 MiB before the baseline is taken, so
  // the buffer is in neither number.
  std::string().swap(data);
  SharedIndex e = partial_entry(p, 10);
  using testing_support::status_kb;
  // Building the data raised the peak again, so it is reset a second time; the first write only
  // found out whether a reset works.
  ASSERT_TRUE(std::ofstream("/proc/self/clear_refs") << "5");
  const long before = status_kb("VmRSS:");
  auto r = byte_range_of_lines(e, lines - 5, lines);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->first, (lines - 5) * line.size());
  const long peak = status_kb("VmHWM:");
  // The bound is 128 MiB, half the file. Keeping every counted page would add about 256 MiB and
  // fail.
  EXPECT_LT(peak - before, 128L * 1024) << "peak grew from " << before << " kB to " << peak << " kB";
}

}  // namespace
}  // namespace zv
