/*
 * Checks the line index, which maps line numbers to byte offsets and back, and PackedOffsets, a
 * compact store for rising offsets. A builder gathers line starts in an open chunk and closes it
 * at a size limit. Beside its chunks the index keeps the number of the first line in each, and the
 * two lists must stay in step. Expected results come from hand-written tables or from a plain
 * vector filled alongside.
 */
#include "fileio/line_index.hpp"

#include <gtest/gtest.h>

#include <random>

#include "test_util.hpp"

namespace zv {
namespace {

using testing::bytes;

std::vector<std::uint64_t> all_starts(const LineIndex& li) {
  std::vector<std::uint64_t> out;
  for (const auto& c : li.chunks)
    for (std::size_t i = 0; i < c.size(); ++i) out.push_back(c[i]);
  return out;
}

TEST(BuildInitialIndex, SmallFiles) {
  struct Case {
    const char* name;
    std::string data;
    EncodingKind kind;
    std::vector<std::uint64_t> starts;
  };
  // Even an empty file has one line, and the first line starts after the BOM. A later start that
  // falls at the end of the file is dropped. In the UTF-16 LE case ab and its LF fill bytes 2 to
  // 7, so the next line starts at 8. A last 0A without its partner byte ends no line, but behind a
  // real break it keeps that line alive: the start at 6 stays because the size is 7.
  const std::vector<Case> cases = {
      {"empty", "", EncodingKind::Utf8, {0}},
      {"a LF: the final break opens no line", "a\n", EncodingKind::Utf8, {0}},
      {"a LF b", "a\nb", EncodingKind::Utf8, {0, 2}},
      {"one LF", "\n", EncodingKind::Utf8, {0}},
      {"two LFs", "\n\n", EncodingKind::Utf8, {0, 1}},
      {"CR alone never ends a line", "a\rb\rc\r", EncodingKind::Utf8, {0}},
      {"CRLF breaks at the LF", "a\r\nb", EncodingKind::Utf8, {0, 3}},
      {"utf-8 bom only", "\xEF\xBB\xBF", EncodingKind::Utf8Bom, {3}},
      {"utf-8 bom and LF", "\xEF\xBB\xBF\n", EncodingKind::Utf8Bom, {3}},
      {"utf-16 le bom only", "\xFF\xFE", EncodingKind::Utf16Le, {2}},
      {"utf-16 le lines", "\xFF\xFE" + testing::utf16le("ab\nc\nd"), EncodingKind::Utf16Le, {2, 8, 12}},
      {"utf-16 be lines", "\xFE\xFF" + testing::utf16be("x\ny"), EncodingKind::Utf16Be, {2, 6}},
      {"utf-16 lone final 0A byte", "\xFF\xFE" + testing::utf16le("a") + "\x0A", EncodingKind::Utf16Le, {2}},
      {"utf-16 odd final byte is no unit", "\xFF\xFE" + testing::utf16le("a\n") + "\x0A", EncodingKind::Utf16Le, {2, 6}},
  };
  for (const auto& c : cases) {
    const IndexState st = build_initial_index(bytes(c.data), c.data.size(), 2000, c.kind);
    EXPECT_TRUE(st.complete) << c.name;
    EXPECT_EQ(all_starts(st.line_starts), c.starts) << c.name;
    EXPECT_EQ(st.line_starts.line_count, c.starts.size()) << c.name;
    EXPECT_EQ(st.line_starts.scanned_to, c.data.size()) << c.name;
  }
}

TEST(BuildInitialIndex, ExactlyTwoThousandLinesIsIncomplete) {
  const std::string exact = testing::random_lines(2000, 1);
  const IndexState st = build_initial_index(bytes(exact), exact.size(), 2000, EncodingKind::Utf8);
  EXPECT_FALSE(st.complete);
  // The 2000th break reaches the limit, so the index stays incomplete although all bytes were
  // scanned. The start after that break, at the end of the file, is not dropped yet, which gives
  // 2001.
  EXPECT_EQ(st.line_starts.line_count, 2001u);
  EXPECT_EQ(st.line_starts.scanned_to, exact.size());

  const std::string fewer = testing::random_lines(1999, 1);
  const IndexState st2 = build_initial_index(bytes(fewer), fewer.size(), 2000, EncodingKind::Utf8);
  EXPECT_TRUE(st2.complete);
  EXPECT_EQ(st2.line_starts.line_count, 1999u);

  // 1999 breaks and a last line without one: 2000 lines, complete at once.
  std::string unterminated = fewer + "tail";
  const IndexState st3 =
      build_initial_index(bytes(unterminated), unterminated.size(), 2000, EncodingKind::Utf8);
  EXPECT_TRUE(st3.complete);
  EXPECT_EQ(st3.line_starts.line_count, 2000u);
}

TEST(LineIndexLookups, OffsetsAndLines) {
  LineIndex li;
  push_index_chunk(li, std::vector<std::uint64_t>{3, 10, 20});
  push_index_chunk(li, std::vector<std::uint64_t>{});  // discarded
  push_index_chunk(li, std::vector<std::uint64_t>{25, 40});
  li.scanned_to = 50;
  EXPECT_EQ(li.chunks.size(), 2u);
  EXPECT_EQ(li.chunk_first_lines, (std::vector<std::uint64_t>{0, 3}));
  EXPECT_EQ(line_start_offset(li, 0), std::optional<std::uint64_t>(3));
  EXPECT_EQ(line_start_offset(li, 3), std::optional<std::uint64_t>(25));
  EXPECT_EQ(line_start_offset(li, 4), std::optional<std::uint64_t>(40));
  EXPECT_FALSE(line_start_offset(li, 5));
  struct Of {
    std::uint64_t offset;
    std::optional<std::uint64_t> line;
  };
  for (const Of& c : std::vector<Of>{{0, std::nullopt}, {2, std::nullopt}, {3, 0}, {9, 0}, {10, 1},
                                     {24, 2}, {25, 3}, {39, 3}, {1000, 4}})
    EXPECT_EQ(line_of_offset(li, c.offset), c.line) << c.offset;
  EXPECT_EQ(chunk_slice_for_lines(1, 4, li.chunks[0], 0), (std::vector<std::uint64_t>{10, 20}));
  EXPECT_EQ(chunk_slice_for_lines(4, 9, li.chunks[1], 3), (std::vector<std::uint64_t>{40}));
  EXPECT_TRUE(chunk_slice_for_lines(0, 3, li.chunks[1], 3).empty());
  EXPECT_FALSE(line_of_offset(LineIndex{}, 5));
}

TEST(LineIndexLookups, TrailingRuleRemovesEmptiedChunk) {
  LineIndex li;
  push_index_chunk(li, std::vector<std::uint64_t>{0, 5});
  push_index_chunk(li, std::vector<std::uint64_t>{9});
  // The last start equals scanned_to, so no byte follows it and it opens no line. Removing it
  // empties the second chunk, which must leave both vectors together.
  li.scanned_to = 9;
  drop_trailing_line_start(li);
  EXPECT_EQ(li.line_count, 2u);
  EXPECT_EQ(li.chunks.size(), 1u);
  EXPECT_EQ(li.chunk_first_lines.size(), 1u);
  LineIndex one;
  push_index_chunk(one, std::vector<std::uint64_t>{0});
  // This start equals scanned_to as well, but as the sole one it stays: an empty file has one
  // line.
  one.scanned_to = 0;
  drop_trailing_line_start(one);
  EXPECT_EQ(one.line_count, 1u);
}

TEST(PackedOffsets, PacksAndFallsBackForHugeGaps) {
  PackedOffsets p;
  std::vector<std::uint64_t> want;
  std::uint64_t v = 7;
  for (int i = 0; i < 200000; ++i) {  // several groups
    want.push_back(v);
    p.push_back(v);
    v += 1 + (i % 300);
  }
  EXPECT_LE(p.memory_bytes(), want.size() * 4 + 1024 + want.size() * 4 /* growth slack */);
  for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(p[i], want[i]);
  // A gap of more than 4 GiB inside a group: plain 64-bit offsets from then on.
  const std::uint64_t far = v + (std::uint64_t{5} << 32);
  p.push_back(far);
  want.push_back(far);
  p.push_back(far + 1);
  want.push_back(far + 1);
  ASSERT_EQ(p.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(p[i], want[i]);
  EXPECT_EQ(p.last_at_or_before(far), std::optional<std::size_t>(want.size() - 2));
  p.pop_back();
  EXPECT_EQ(p.back(), far);
}

// Every lookup agrees with a plain list, also after popping back across a
// block boundary and pushing again.
void expect_same(const PackedOffsets& p, const std::vector<std::uint64_t>& want) {
  ASSERT_EQ(p.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(p[i], want[i]) << "at " << i;
  EXPECT_EQ(p.slice(0, want.size()), want);
  if (want.empty()) return;
  EXPECT_EQ(p.back(), want.back());
  // Asks just below the first offset, where there is no entry: a first offset of 5 asks for 4. If
  // the first is 0, the subtraction wraps and the added 1 brings it back to 0, which is found at
  // index 0.
  EXPECT_EQ(p.last_at_or_before(want.front() - 1 + (want.front() == 0)),
            want.front() == 0 ? std::optional<std::size_t>(0) : std::nullopt);
  for (std::size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(p.last_at_or_before(want[i]), std::optional<std::size_t>(i));
    // With a gap of 1 the offset before the next entry is the entry itself, already checked above.
    if (i + 1 < want.size() && want[i + 1] > want[i] + 1)
      ASSERT_EQ(p.last_at_or_before(want[i + 1] - 1), std::optional<std::size_t>(i));
  }
  EXPECT_EQ(p.last_at_or_before(~std::uint64_t{0}), std::optional<std::size_t>(want.size() - 1));
}

TEST(PackedOffsets, BlockBoundaries) {
  struct Case {
    const char* name;
    std::size_t count;
    std::uint64_t first;
    // Distance from entry i to entry i + 1, at least 1 so that offsets keep rising. The lambdas
    // capture nothing, so they convert to this plain function pointer.
    std::uint64_t (*gap)(std::size_t i);
  };
  // Blocks hold 64 offsets, so the counts include 63, 64, 65, 128 and 129. Gaps of 255 and 256
  // straddle what 8 bits can hold, and the huge gap at i == 64 falls inside the second block,
  // between entries 64 and 65.
  const Case cases[] = {
      {"empty", 0, 0, [](std::size_t) -> std::uint64_t { return 1; }},
      {"one", 1, 5, [](std::size_t) -> std::uint64_t { return 1; }},
      {"one short of a block", 63, 0, [](std::size_t) -> std::uint64_t { return 1; }},
      {"one block", 64, 0, [](std::size_t i) -> std::uint64_t { return 1 + i % 200; }},
      {"one past a block", 65, 3, [](std::size_t i) -> std::uint64_t { return 1 + i % 200; }},
      {"two blocks", 128, 0, [](std::size_t) -> std::uint64_t { return 255; }},
      {"byte width edge", 129, 0, [](std::size_t i) -> std::uint64_t { return i % 2 ? 255 : 256; }},
      {"width one", 200, 0, [](std::size_t) -> std::uint64_t { return 1; }},
      {"odd widths", 300, 7, [](std::size_t i) -> std::uint64_t { return 1 + (i * 37) % 1000; }},
      {"gaps of terabytes", 200, 1, [](std::size_t i) -> std::uint64_t {
         return i % 64 == 10 ? (std::uint64_t{1} << 40) : 3;
       }},
      {"widest gaps", 130, 0, [](std::size_t i) -> std::uint64_t {
         return i == 64 ? (std::uint64_t{1} << 62) : 1;
       }},
      {"lines of one length", 200, 9, [](std::size_t) -> std::uint64_t { return 64; }},
      {"one length, one longer", 130, 0, [](std::size_t i) -> std::uint64_t { return i == 70 ? 65 : 64; }},
      {"similar lengths", 300, 0, [](std::size_t i) -> std::uint64_t { return 100 + (i * 7) % 31; }},
      {"long equal lines", 200, 0, [](std::size_t) -> std::uint64_t { return 1u << 20; }},
      {"long lines around the smallest kept", 200, 0, [](std::size_t i) -> std::uint64_t {
         return (1u << 17) - 2 + i % 5;
       }},
      {"empty lines only", 130, 0, [](std::size_t) -> std::uint64_t { return 1; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PackedOffsets p;
    std::vector<std::uint64_t> want;
    std::uint64_t v = c.first;
    for (std::size_t i = 0; i < c.count; ++i) {
      want.push_back(v);
      p.push_back(v);
      v += c.gap(i);
    }
    expect_same(p, want);
    // Pop back over the last boundary, push the same values again.
    const std::size_t back_by = std::min<std::size_t>(want.size(), 66);
    for (std::size_t k = 0; k < back_by; ++k) p.pop_back();
    std::vector<std::uint64_t> shorter(want.begin(), want.end() - back_by);
    expect_same(p, shorter);
    for (std::size_t k = shorter.size(); k < want.size(); ++k) p.push_back(want[k]);
    p.shrink_to_fit();
    expect_same(p, want);
    expect_same(p.clone(), want);
  }
}

TEST(PackedOffsets, RandomRoundTripAndSize) {
  std::mt19937_64 rng(20261219);
  PackedOffsets p;
  std::vector<std::uint64_t> want;
  std::uint64_t v = 0;
  for (int i = 0; i < 300000; ++i) {
    want.push_back(v);
    p.push_back(v);
    // Mostly lines of 0-200 bytes, now and then a long one.
    v += 1 + (rng() % 50 == 0 ? rng() % 100000 : rng() % 201);
  }
  p.shrink_to_fit();
  expect_same(p, want);
  std::vector<std::uint64_t> walked;
  // The range is half open, and both ends lie inside a block: 1000 is 15 * 64 + 40 and 250000 is
  // 3906 * 64 + 16.
  p.for_each(1000, 250000, [&](std::uint64_t o) { walked.push_back(o); });
  EXPECT_EQ(walked, std::vector<std::uint64_t>(want.begin() + 1000, want.begin() + 250000));
  // Random pops and pushes keep it equal to the list.
  for (int round = 0; round < 50; ++round) {
    // Up to 149 entries go per round, more than two blocks. Over 50 rounds that is at most 7450 of
    // 300000, so want.back() below never meets an empty list.
    const std::size_t pop = rng() % 150;
    for (std::size_t k = 0; k < pop; ++k) {
      p.pop_back();
      want.pop_back();
    }
    const std::size_t push = rng() % 150;
    for (std::size_t k = 0; k < push; ++k) {
      const std::uint64_t next = want.back() + 1 + rng() % 300;
      want.push_back(next);
      p.push_back(next);
    }
  }
  expect_same(p, want);
}

TEST(PackedOffsets, ShortLinesCostAboutAByteAndAQuarter) {
  std::mt19937_64 rng(7);
  PackedOffsets p;
  std::uint64_t v = 0;
  const std::size_t n = 1 << 20;
  for (std::size_t i = 0; i < n; ++i) {
    p.push_back(v);
    v += 1 + rng() % 201;
  }
  // Spare capacity from growth would count as memory, so it is released before measuring. Gaps of
  // 1 to 201 fit in 8 bits, which leaves 0.3 bytes per offset, about 19 bytes per block of 64, for
  // everything else.
  p.shrink_to_fit();
  EXPECT_LE(static_cast<double>(p.memory_bytes()) / n, 1.3);
}

// Lines of one length (a fixed-width log) cost only the block headers.
TEST(PackedOffsets, LinesOfOneLengthCostAQuarterByte) {
  PackedOffsets p;
  const std::size_t n = 1 << 20;
  for (std::size_t i = 0; i < n; ++i) p.push_back(i * 64);
  p.shrink_to_fit();
  EXPECT_LE(static_cast<double>(p.memory_bytes()) / n, 0.3);
  EXPECT_EQ(p[n - 1], (n - 1) * 64);
  EXPECT_EQ(p.last_at_or_before(64 * 1000 + 63), std::optional<std::size_t>(1000));
}

TEST(LineIndexBuilder, ClosesChunksAtTheLimit) {
  LineIndexBuilder b = make_line_index_builder(10'000'000);
  // One more than a full chunk of 1048576, so the last push lands in a new chunk that stays in
  // open_chunk until the builder is finished.
  for (std::uint64_t i = 0; i < 1048577; ++i) push_line_start(b, i * 3);
  EXPECT_EQ(b.built.chunks.size(), 1u);
  EXPECT_EQ(b.built.chunks[0].size(), 1048576u);
  EXPECT_EQ(b.open_chunk.size(), 1u);
  const LineIndex li = finish_line_index_builder(std::move(b));
  EXPECT_EQ(li.chunks.size(), 2u);
  EXPECT_EQ(li.line_count, 1048577u);
  EXPECT_EQ(line_start_offset(li, 1048576), std::optional<std::uint64_t>(1048576u * 3));
}

}  // namespace
}  // namespace zv
