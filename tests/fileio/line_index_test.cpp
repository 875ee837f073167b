#include "fileio/line_index.hpp"

#include <gtest/gtest.h>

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
  li.scanned_to = 9;
  drop_trailing_line_start(li);
  EXPECT_EQ(li.line_count, 2u);
  EXPECT_EQ(li.chunks.size(), 1u);
  EXPECT_EQ(li.chunk_first_lines.size(), 1u);
  LineIndex one;
  push_index_chunk(one, std::vector<std::uint64_t>{0});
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

TEST(LineIndexBuilder, ClosesChunksAtTheLimit) {
  LineIndexBuilder b = make_line_index_builder(10'000'000);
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
