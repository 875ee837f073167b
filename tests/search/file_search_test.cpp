// Searching file bytes: positions, continuation, encodings and decoded windows.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "fileio/document.hpp"
#include "platform/mapped_guard.hpp"
#include "search/decode_window.hpp"
#include "search/matcher.hpp"
#include "search_test_util.hpp"

namespace zv {
namespace {

using test::bytes_of;
using test::opts;
using test::to_utf16;

constexpr std::uint64_t MiB = 1024 * 1024;

SearchFileResult run(const std::vector<std::uint8_t>& d, EncodingKind k, std::string_view q, SearchOptions o,
                     std::uint64_t start = 0, std::uint64_t max = 1000,
                     std::optional<SearchResume> resume = std::nullopt) {
  auto r = search_bytes(d.data(), d.size(), k, {q, o, start, max, resume});
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  return r.ok() ? std::move(r).value() : SearchFileResult{};
}

// One text, searched as UTF-8 and in each decoded kind: the lines, columns and
// UTF-16 lengths agree, and offsets follow each kind's unit width.
TEST(SearchBytes, SameHitsInEveryEncoding) {
  const std::string text = "one a\xf0\x9f\x98\x80" "b\r\nx b\rb\n\xc3\xa9 b";
  struct Want { std::uint64_t line, column, len; };
  const std::vector<Want> want = {{0, 7, 1}, {1, 2, 1}, {1, 4, 1}, {2, 2, 1}};
  struct Kind { EncodingKind k; std::vector<std::uint8_t> data; int w; std::uint64_t bom; };
  const std::vector<Kind> kinds = {
      {EncodingKind::Utf8, bytes_of(text), 0, 0},
      {EncodingKind::Utf8Bom, bytes_of("\xef\xbb\xbf" + text), 0, 3},
      {EncodingKind::Utf16Le, to_utf16(text, false, true), 2, 2},
      {EncodingKind::Utf16Be, to_utf16(text, true, true), 2, 2},
      {EncodingKind::Utf16LeNoBom, to_utf16(text, false), 2, 0},
      {EncodingKind::Utf16BeNoBom, to_utf16(text, true), 2, 0},
  };
  for (const auto& k : kinds) {
    const auto r = run(k.data, k.k, "b", opts(false));
    ASSERT_EQ(r.matches.size(), want.size()) << encoding_id(k.k);
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(r.matches[i].line, want[i].line) << encoding_id(k.k) << " hit " << i;
      EXPECT_EQ(r.matches[i].column, want[i].column) << encoding_id(k.k) << " hit " << i;
      EXPECT_EQ(r.matches[i].len_utf16, want[i].len) << encoding_id(k.k);
      EXPECT_EQ(r.matches[i].end - r.matches[i].start, k.w ? 2u : 1u);
      if (k.w) {
        // The unit at the hit's offset is the letter b.
        const std::uint64_t a = r.matches[i].start;
        const bool be = k.k == EncodingKind::Utf16Be || k.k == EncodingKind::Utf16BeNoBom;
        EXPECT_EQ(k.data[a + (be ? 1 : 0)], 'b');
        EXPECT_EQ(k.data[a + (be ? 0 : 1)], 0);
      } else {
        EXPECT_EQ(k.data[r.matches[i].start], 'b');
      }
    }
    EXPECT_FALSE(r.next_offset);
    EXPECT_FALSE(r.next_resume);
  }
}

TEST(SearchBytes, CodePointLengthsAndBomStart) {
  const auto d = bytes_of("a\xf0\x9f\x98\x80" "b");
  auto r = run(d, EncodingKind::Utf8, "b", opts(false));
  ASSERT_EQ(r.matches.size(), 1u);
  EXPECT_EQ(r.matches[0], (SearchMatch{5, 6, 0, 3, 1}));
  r = run(d, EncodingKind::Utf8, "\xf0\x9f\x98\x80", opts(false));
  ASSERT_EQ(r.matches.size(), 1u);
  EXPECT_EQ(r.matches[0].len_utf16, 2u);

  const auto bom = bytes_of("\xef\xbb\xbfxy");
  r = run(bom, EncodingKind::Utf8Bom, "x", opts(false));
  ASSERT_EQ(r.matches.size(), 1u);
  EXPECT_EQ(r.matches[0], (SearchMatch{3, 4, 0, 0, 1}));
  // The mark is never searched, even for a pattern that matches anything.
  r = run(bom, EncodingKind::Utf8Bom, "^", opts(true));
  ASSERT_EQ(r.matches.size(), 1u);
  EXPECT_EQ(r.matches[0].start, 3u);
}

TEST(SearchBytes, EmptyQueriesStartsPastTheEndAndEmptyFiles) {
  const auto d = bytes_of("abc");
  for (bool regex : {false, true}) {
    const auto r = run(d, EncodingKind::Utf8, "", opts(regex));
    EXPECT_TRUE(r.matches.empty());
    EXPECT_FALSE(r.next_offset);
  }
  EXPECT_TRUE(run(d, EncodingKind::Utf8, "c", opts(false), 10).matches.empty());
  EXPECT_TRUE(run(to_utf16("abc", false), EncodingKind::Utf16LeNoBom, "c", opts(false), 10).matches.empty());
  const std::vector<std::uint8_t> empty;
  EXPECT_TRUE(run(empty, EncodingKind::Utf8, "a", opts(false)).matches.empty());
  const auto r = run(empty, EncodingKind::Utf8, "x*", opts(true));
  ASSERT_EQ(r.matches.size(), 1u);
  EXPECT_EQ(r.matches[0], (SearchMatch{0, 0, 0, 0, 0}));
}

TEST(SearchBytes, EmptyHitsFallBetweenBytesOnlyInUtf8) {
  const std::string text = "\xc3\xa9z";
  auto r = run(bytes_of(text), EncodingKind::Utf8, "x*", opts(true));
  std::vector<std::uint64_t> starts;
  for (const auto& m : r.matches) starts.push_back(m.start);
  EXPECT_EQ(starts, (std::vector<std::uint64_t>{0, 1, 2, 3}));
  r = run(to_utf16(text, false), EncodingKind::Utf16LeNoBom, "x*", opts(true));
  starts.clear();
  for (const auto& m : r.matches) starts.push_back(m.start);
  EXPECT_EQ(starts, (std::vector<std::uint64_t>{0, 2, 4}));
}

TEST(SearchBytes, TextBeforeTheStartIsNotSeen) {
  const auto d = bytes_of("xa concat");
  // Look-behind, ^ and word boundaries judge the start as the start of a text.
  EXPECT_EQ(run(d, EncodingKind::Utf8, "(?<=x)a", opts(true), 1).matches.size(), 0u);
  EXPECT_EQ(run(d, EncodingKind::Utf8, "(?<=x)a", opts(true), 0).matches.size(), 1u);
  auto r = run(d, EncodingKind::Utf8, "^a", opts(true), 1);
  ASSERT_EQ(r.matches.size(), 1u);
  EXPECT_EQ(r.matches[0].start, 1u);
  r = run(d, EncodingKind::Utf8, "cat", opts(false, true, true), 6);
  ASSERT_EQ(r.matches.size(), 1u);
  EXPECT_EQ(r.matches[0].start, 6u);
  EXPECT_EQ(r.matches[0].column, 6u);
}

TEST(SearchBytes, MaxMatchesAndContinuation) {
  const auto d = bytes_of("ab ab ab");
  auto r = run(d, EncodingKind::Utf8, "ab", opts(false), 0, 0);  // 0 counts as 1
  ASSERT_EQ(r.matches.size(), 1u);
  EXPECT_EQ(r.next_offset, 3u);
  EXPECT_EQ(r.next_resume, (SearchResume{0, 3}));
  r = run(d, EncodingKind::Utf8, "ab", opts(false), 0, 3);  // exactly M hits
  EXPECT_EQ(r.matches.size(), 3u);
  EXPECT_FALSE(r.next_offset);
  EXPECT_FALSE(r.next_resume);
  // A resume is used as passed.
  r = run(d, EncodingKind::Utf8, "ab", opts(false), 6, 10, SearchResume{40, 2});
  ASSERT_EQ(r.matches.size(), 1u);
  EXPECT_EQ(r.matches[0], (SearchMatch{6, 8, 40, 2, 2}));
}

// 450 hits over several lines, walked 200 at a time, give exactly the hits of
// one long call, in every scan path.
// A pattern that matches empty text everywhere with a huge maxMatches: one
// reply holds a bounded number of hits and says where the rest continue; the
// pages together hold every hit once.
TEST(SearchBytes, OneReplyHoldsBoundedHits) {
  for (EncodingKind k : {EncodingKind::Utf8, EncodingKind::Windows1252}) {
    const std::uint64_t n = kMaxMatchesPerReply + kMaxMatchesPerReply / 2;  // more empty hits than one reply holds
    const std::vector<std::uint8_t> d(n, 'b');
    std::uint64_t start = 0, total = 0, pages = 0;
    std::optional<SearchResume> resume;
    for (;;) {
      SearchFileResult r = run(d, k, "a*", opts(true), start, std::uint64_t(1) << 62, resume);
      ASSERT_LE(r.matches.size(), kMaxMatchesPerReply);
      if (!r.matches.empty()) {
        EXPECT_EQ(r.matches.front().start, start);
      }
      total += r.matches.size();
      ++pages;
      if (!r.next_offset) break;
      EXPECT_EQ(r.matches.size(), kMaxMatchesPerReply);
      EXPECT_EQ(*r.next_offset, start + kMaxMatchesPerReply);
      start = *r.next_offset;
      resume = r.next_resume;
    }
    EXPECT_EQ(total, n + 1);  // an empty hit before every byte and one at the end
    EXPECT_EQ(pages, 2u);
  }
}

TEST(SearchBytes, ResumeAcrossPagesMatchesOneLongScan) {
  std::string text;
  for (int i = 0; i < 450; ++i) text += (i % 7 == 0 ? "\xc3\xa9 word\n" : "x word ");
  struct Kind { EncodingKind k; std::vector<std::uint8_t> d; };
  const std::vector<Kind> kinds = {{EncodingKind::Utf8, bytes_of(text)},
                                   {EncodingKind::Utf16Le, to_utf16(text, false, true)},
                                   {EncodingKind::Utf16BeNoBom, to_utf16(text, true)}};
  for (const auto& k : kinds) {
    for (SearchOptions o : {opts(false), opts(true), opts(false, false, true)}) {
      const auto all = run(k.d, k.k, "word", o, 0, 10000).matches;
      ASSERT_EQ(all.size(), 450u);
      std::vector<SearchMatch> paged;
      std::uint64_t start = 0;
      std::optional<SearchResume> resume;
      int calls = 0;
      for (;;) {
        const auto r = run(k.d, k.k, "word", o, start, 200, resume);
        paged.insert(paged.end(), r.matches.begin(), r.matches.end());
        ++calls;
        if (!r.next_offset) break;
        start = *r.next_offset;
        resume = r.next_resume;
      }
      EXPECT_EQ(calls, 3);
      EXPECT_EQ(paged, all) << encoding_id(k.k);
      // Without the resume the position is rebuilt from the file.
      const auto again = run(k.d, k.k, "word", o, all[300].start, 1).matches;
      ASSERT_EQ(again.size(), 1u);
      EXPECT_EQ(again[0], all[300]);
    }
  }
}

TEST(SearchBytes, Utf16StartOnOddByteMovesDown) {
  const auto d = to_utf16("abc", false, true);  // BOM, then a b c
  auto r = run(d, EncodingKind::Utf16Le, "b", opts(false), 3);
  ASSERT_EQ(r.matches.size(), 1u);
  EXPECT_EQ(r.matches[0], (SearchMatch{4, 6, 0, 1, 1}));
  r = run(d, EncodingKind::Utf16Le, "a", opts(false), 3);  // searched from byte 2
  ASSERT_EQ(r.matches.size(), 1u);
  EXPECT_EQ(r.matches[0].start, 2u);
}

// A UTF-16 file of odd length: its last byte decodes to one unit, and hits on
// it and after it keep their offsets within the file, in replies and in
// where the next one starts.
TEST(SearchBytes, Utf16FinalOddByteKeepsOffsetsInTheFile) {
  for (bool be : {false, true}) {
    const EncodingKind kind = be ? EncodingKind::Utf16BeNoBom : EncodingKind::Utf16LeNoBom;
    auto d = to_utf16("ab", be);
    d.push_back('x');
    auto r = run(d, kind, ".", opts(true));
    EXPECT_EQ(r.matches, (std::vector<SearchMatch>{{0, 2, 0, 0, 1}, {2, 4, 0, 1, 1}, {4, 5, 0, 2, 1}}));
    r = run(d, kind, "$", opts(true));
    EXPECT_EQ(r.matches, (std::vector<SearchMatch>{{5, 5, 0, 3, 0}}));
    r = run(d, kind, "x*", opts(true), 0, 3);  // the fourth, empty, is at the end
    EXPECT_EQ(r.matches.size(), 3u);
    EXPECT_EQ(r.next_offset, 5u);
    EXPECT_EQ(r.next_resume, (SearchResume{0, 3}));
  }
}

TEST(SearchBytes, Windows1252) {
  std::vector<std::uint8_t> d = {'c', 'a', 'f', 0xE9, ' ', 0x81, '\n', 0x80, 'x'};
  auto r = run(d, EncodingKind::Windows1252, "\xc3\xa9", opts(false));
  ASSERT_EQ(r.matches.size(), 1u);
  EXPECT_EQ(r.matches[0], (SearchMatch{3, 4, 0, 3, 1}));
  r = run(d, EncodingKind::Windows1252, "\xe2\x82\xac" "x", opts(false));  // the euro sign is 0x80
  ASSERT_EQ(r.matches.size(), 1u);
  EXPECT_EQ(r.matches[0], (SearchMatch{7, 9, 1, 0, 2}));
  r = run(d, EncodingKind::Windows1252, "x", opts(false), 8);
  ASSERT_EQ(r.matches.size(), 1u);
  EXPECT_EQ(r.matches[0], (SearchMatch{8, 9, 1, 1, 1}));
}

// No LF for more than 8 MiB: the first window ends at 4 MiB, or 2 bytes before
// when a high surrogate would be cut from its pair.
TEST(SearchBytes, Utf16WindowCutsKeepSurrogatePairs) {
  for (bool be : {false, true}) {
    const EncodingKind kind = be ? EncodingKind::Utf16BeNoBom : EncodingKind::Utf16LeNoBom;
    const std::uint64_t units = 9 * MiB / 2;
    std::string text(units, 'a');
    // Unit 2 MiB - 1 and 2 MiB hold a pair: its high half ends the first 4 MiB.
    const std::size_t pair_unit = 2 * MiB - 1;
    auto d = to_utf16(text, be);
    const auto emoji = to_utf16("\xf0\x9f\x98\x80", be);
    std::copy(emoji.begin(), emoji.end(), d.begin() + pair_unit * 2);
    auto r = run(d, kind, "\xf0\x9f\x98\x80", opts(false));
    ASSERT_EQ(r.matches.size(), 1u);
    EXPECT_EQ(r.matches[0], (SearchMatch{pair_unit * 2, pair_unit * 2 + 4, 0, pair_unit, 2}));
    // "aa" across the 4 MiB - 2 cut is lost; hits on both sides are exact.
    r = run(d, kind, "a\xf0\x9f\x98\x80" "a", opts(false));
    EXPECT_TRUE(r.matches.empty());
    r = run(d, kind, "\xf0\x9f\x98\x80" "a", opts(false));
    ASSERT_EQ(r.matches.size(), 1u);
    EXPECT_EQ(r.matches[0].column, pair_unit);

    // Without the pair the cut is at 4 MiB exactly: "bc" across it is lost,
    // "b" just before and "c" just after are found with exact offsets.
    auto plain = to_utf16(text, be);
    const auto bc = to_utf16("bc", be);
    std::copy(bc.begin(), bc.end(), plain.begin() + 4 * MiB - 2);
    EXPECT_TRUE(run(plain, kind, "bc", opts(false)).matches.empty());
    r = run(plain, kind, "c", opts(false));
    ASSERT_EQ(r.matches.size(), 1u);
    EXPECT_EQ(r.matches[0], (SearchMatch{4 * MiB, 4 * MiB + 2, 0, 2 * MiB, 1}));
  }
}

// With an LF in the second 4 MiB the window ends just after it, so a hit that
// runs past 4 MiB on that line is still found.
TEST(SearchBytes, Windows1252WindowEndsAfterALineBreak) {
  std::vector<std::uint8_t> d(9 * MiB, 'a');
  d[5 * MiB] = '\n';
  const std::uint64_t at = 4 * MiB - 1;
  d[at] = 'b';
  d[at + 1] = 'c';
  auto r = run(d, EncodingKind::Windows1252, "bc", opts(false));
  ASSERT_EQ(r.matches.size(), 1u);
  EXPECT_EQ(r.matches[0], (SearchMatch{at, at + 2, 0, at, 2}));
  // "^a" matches at the start of each window only: 0 and just after the LF.
  r = run(d, EncodingKind::Windows1252, "^a", opts(true));
  ASSERT_EQ(r.matches.size(), 2u);
  EXPECT_EQ(r.matches[1], (SearchMatch{5 * MiB + 1, 5 * MiB + 2, 1, 0, 1}));
}

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zv-search-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string write(const std::string& name, std::string_view bytes) {
    const std::string p = dir_ + "/" + name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  std::string dir_;
};

TEST_F(TempDir, SearchesAFileOnDiskAndDetectsItsEncoding) {
  const std::string p = write("a.txt", "\xef\xbb\xbfhello\nworld hello");
  auto r = search_mapped_file(p, "hello", opts(false), 0, 10, std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->matches.size(), 2u);
  EXPECT_EQ(r->matches[0], (SearchMatch{3, 8, 0, 0, 5}));
  EXPECT_EQ(r->matches[1], (SearchMatch{15, 20, 1, 6, 5}));
  auto bad = search_mapped_file(p, "(", opts(true), 0, 10, std::nullopt);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().rfind("invalid search pattern: ", 0), 0u);
  auto missing = search_mapped_file(dir_ + "/nope", "x", opts(false), 0, 10, std::nullopt);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  auto folder = search_mapped_file(dir_, "x", opts(false), 0, 10, std::nullopt);
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), "Is a directory (os error 21)");
}

TEST_F(TempDir, AFileTruncatedDuringTheSearchFailsCleanly) {
  const std::string p = write("big.txt", std::string(4 * MiB, 'x'));
  auto mapped = open_mapped_file(p);
  ASSERT_TRUE(mapped.ok()) << mapped.error();
  const auto file = mapped.value();
  ASSERT_EQ(truncate(p.c_str(), 0), 0);
  for (EncodingKind k : {EncodingKind::Utf8, EncodingKind::Windows1252}) {
    auto r = search_bytes(file->data(), file->len(), k, {"needle", opts(false), 0, 10, std::nullopt});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), kMappedFileTruncated);
  }
}

// Truncated past the part a search scans alone: the helpers meet the fault.
TEST_F(TempDir, ATruncatedFileFailsCleanlyWithHelpersToo) {
  std::string text;
  while (text.size() < 100 * MiB) text += "a line of text that goes on\n";
  const std::string p = write("huge.txt", text);
  auto mapped = open_mapped_file(p);
  ASSERT_TRUE(mapped.ok()) << mapped.error();
  const auto file = mapped.value();
  ASSERT_EQ(truncate(p.c_str(), 40 * MiB), 0);
  struct Case { EncodingKind k; const char* q; SearchOptions o; };
  const Case cases[] = {{EncodingKind::Utf8, "needle", opts(false)},
                        {EncodingKind::Utf8, "needle", opts(false, false)},
                        {EncodingKind::Utf8, "ne+dle", opts(true)},
                        {EncodingKind::Utf8, R"(\w+@\w+)", opts(true)},
                        {EncodingKind::Utf16LeNoBom, "needle", opts(false)},
                        {EncodingKind::Utf16LeNoBom, "ne+dle", opts(true)},
                        {EncodingKind::Windows1252, "needle", opts(false)}};
  for (const auto& c : cases) {
    auto r = search_bytes(file->data(), file->len(), c.k, {c.q, c.o, 0, 10, std::nullopt});
    ASSERT_FALSE(r.ok()) << c.q;
    EXPECT_EQ(r.error(), kMappedFileTruncated);
  }
}

}  // namespace
}  // namespace zv

namespace zv {
namespace {

// The search decodes UTF-16 windows itself; its text must be exactly what
// decode_bytes gives, broken surrogates and odd lengths included.
TEST(WindowDecoder, SameTextAsDecodeBytes) {
  std::mt19937 rng(7);
  const std::uint16_t units[] = {'a', 'Z', '\n', 0x7F, 0x80, 0xE9, 0x7FF, 0x800, 0x20AC, 0xD83D, 0xDE00, 0xDBFF,
                                 0xDC00, 0xFFFD, 0xFFFF, 0x0000};
  // Lead surrogates at the end, with and without an odd byte after them.
  const std::vector<std::vector<std::uint8_t>> ends = {
      {0x61, 0x00, 0x3D, 0xD8}, {0x61, 0x00, 0x3D, 0xD8, 0x78}, {0x3D, 0xD8, 0x3D, 0xD8, 0x78}, {0x3D, 0xD8, 0x00}};
  for (const auto& d : ends) {
    for (bool be : {false, true}) {
      std::vector<char> out(search_detail::utf16_decode_capacity(d.size()));
      const std::size_t got = search_detail::decode_utf16_into(d.data(), d.size(), be, out.data());
      EXPECT_EQ(std::string(out.data(), got),
                decode_bytes(d.data(), d.size(), be ? EncodingKind::Utf16BeNoBom : EncodingKind::Utf16LeNoBom));
    }
  }
  for (int round = 0; round < 300; ++round) {
    std::vector<std::uint8_t> d;
    const int n = static_cast<int>(rng() % 200);
    for (int i = 0; i < n; ++i) {
      // Long ASCII runs reach the vector loop.
      const std::uint16_t u = rng() % 3 ? static_cast<std::uint16_t>('a' + rng() % 26) : units[rng() % std::size(units)];
      d.push_back(u & 0xFF);
      d.push_back(u >> 8);
    }
    if (rng() % 4 == 0) d.push_back('x');  // odd final byte
    for (bool be : {false, true}) {
      std::vector<char> out(search_detail::utf16_decode_capacity(d.size()));
      const std::size_t got = search_detail::decode_utf16_into(d.data(), d.size(), be, out.data());
      const std::string want = decode_bytes(d.data(), d.size(), be ? EncodingKind::Utf16BeNoBom : EncodingKind::Utf16LeNoBom);
      ASSERT_EQ(std::string(out.data(), got), want) << "round " << round << " be " << be;
    }
  }
}

}  // namespace
}  // namespace zv
