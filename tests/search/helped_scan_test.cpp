// Long scans that hand work to helper threads must give exactly the hits,
// positions and continuation of a plain scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "search/matcher.hpp"
#include "search_test_util.hpp"

namespace zv {
namespace {

using test::opts;
using test::to_utf16;

constexpr std::size_t MiB = 1024 * 1024;

// Non-overlapping hits of an ASCII needle in ASCII text, with their positions.
std::vector<SearchMatch> oracle(const std::string& text, std::string needle, bool fold, std::size_t from,
                                int width, std::uint64_t bom) {
  std::string hay = text;
  if (fold) {
    std::transform(hay.begin(), hay.end(), hay.begin(), [](unsigned char c) { return std::tolower(c); });
    std::transform(needle.begin(), needle.end(), needle.begin(), [](unsigned char c) { return std::tolower(c); });
  }
  std::vector<SearchMatch> out;
  std::uint64_t line = 0, line_start = 0;
  std::size_t counted = 0;
  for (std::size_t at = hay.find(needle, from); at != std::string::npos; at = hay.find(needle, at + needle.size())) {
    for (; counted < at; ++counted)
      if (hay[counted] == '\n') {
        ++line;
        line_start = counted + 1;
      }
    const std::uint64_t w = width ? width : 1;
    out.push_back(SearchMatch{bom + at * w, bom + (at + needle.size()) * w, line, at - line_start, needle.size()});
  }
  return out;
}

std::string long_text() {
  std::string t;
  t.reserve(120 * MiB);
  while (t.size() < 120 * MiB) t += "the quick brown fox jumps over the lazy dog and keeps running far away\n";
  auto put = [&](std::size_t at, const std::string& s) { t.replace(at, s.size(), s); };
  // Hits in the part scanned alone, at the hand-over, across helper chunk
  // edges (chunks of 8 MiB from 32 MiB on), and a run of overlapping starts
  // that overflows one chunk's list.
  for (std::size_t at : {std::size_t(100), 32 * MiB - 3, 32 * MiB + 5, 40 * MiB - 2, 48 * MiB - 1, 77 * MiB,
                         119 * MiB})
    put(at, "NeedLE");
  put(56 * MiB - 150, std::string(301, 'n') + "eedle");
  return t;
}

TEST(HelpedScan, Utf8LiteralMatchesPlainScan) {
  const std::string text = long_text();
  const std::vector<std::uint8_t> d(text.begin(), text.end());
  for (bool fold : {false, true}) {
    for (const std::string& q : {std::string("NeedLE"), std::string("nn"), std::string("lazy dog and keeps")}) {
      if (!fold && q == "nn") continue;
      const auto want = oracle(text, q, fold, 0, 0, 0);
      ASSERT_FALSE(want.empty());
      // Every hit, in as many replies as the cap on one reply needs.
      std::vector<SearchMatch> got;
      std::uint64_t from = 0;
      std::optional<SearchResume> at;
      for (;;) {
        auto r = search_bytes(d.data(), d.size(), EncodingKind::Utf8, {q, opts(false, !fold), from, 1u << 30, at});
        ASSERT_TRUE(r.ok());
        got.insert(got.end(), r->matches.begin(), r->matches.end());
        if (!r->next_offset) break;
        ASSERT_EQ(r->matches.size(), kMaxMatchesPerReply);
        from = *r->next_offset;
        at = r->next_resume;
      }
      ASSERT_EQ(got.size(), want.size()) << q << " fold " << fold;
      EXPECT_TRUE(got == want) << q << " fold " << fold;
      // A page that ends inside the helped part holds back the right hit.
      if (want.size() > 20) {
        const std::size_t m = want.size() / 2;
        auto p = search_bytes(d.data(), d.size(), EncodingKind::Utf8, {q, opts(false, !fold), 0, m, std::nullopt});
        ASSERT_TRUE(p.ok());
        ASSERT_EQ(p->matches.size(), m);
        EXPECT_EQ(p->next_offset, want[m].start);
        EXPECT_EQ(p->next_resume, (SearchResume{want[m].line, want[m].column}));
      }
    }
  }
  // The regex path agrees.
  auto r = search_bytes(d.data(), d.size(), EncodingKind::Utf8, {"N[e]edLE", opts(true), 0, 1000, std::nullopt});
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->matches == oracle(text, "NeedLE", false, 0, 0, 0));
}

// Every hit of one plain scan with the matcher alone, positions counted as it goes.
std::vector<SearchMatch> plain_scan(const std::vector<std::uint8_t>& d, const std::string& q, const SearchOptions& o) {
  auto m = Matcher::compile(q, o, PatternVariant::Bytes);
  EXPECT_TRUE(m.ok());
  std::vector<SearchMatch> out;
  HitIterator it(*m, d.data(), d.size());
  SearchResume pos;
  std::size_t done = 0;
  Hit h;
  while (it.next(h, static_cast<std::size_t>(-1)) == FindStatus::Hit) {
    advance_search_position(pos, d.data() + done, h.start - done);
    out.push_back(SearchMatch{h.start, h.end, pos.line, pos.column, utf16_unit_count(d.data() + h.start, h.end - h.start)});
    advance_search_position(pos, d.data() + h.start, h.end - h.start);
    done = h.end;
  }
  return out;
}

// The hits in pages of a third each, each page continued where the one before
// said: the same hits as `want`, and every continuation at the next of them.
void expect_pages_match(const std::vector<std::uint8_t>& d, EncodingKind kind, const std::string& q,
                        const std::vector<SearchMatch>& want) {
  std::vector<SearchMatch> got;
  std::uint64_t from = 0;
  std::optional<SearchResume> at;
  for (;;) {
    auto p = search_bytes(d.data(), d.size(), kind, {q, opts(true), from, want.size() / 3 + 1, at});
    ASSERT_TRUE(p.ok());
    got.insert(got.end(), p->matches.begin(), p->matches.end());
    if (!p->next_offset) break;
    ASSERT_LT(got.size(), want.size());
    ASSERT_EQ(p->next_offset, want[got.size()].start);
    ASSERT_EQ(p->next_resume, (SearchResume{want[got.size()].line, want[got.size()].column}));
    from = *p->next_offset;
    at = p->next_resume;
  }
  ASSERT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);
}

// Regular expressions that start with fixed text, and whole words: helpers
// find the text, each place is tried in order.
TEST(HelpedScan, Utf8PrefixedRegexMatchesPlainScan) {
  std::string text = long_text();
  // A hit that runs over a helper chunk's edge, and one that swallows the next candidate.
  text.replace(64 * MiB - 4, 12, "NeedLEwwwwww");
  text.replace(72 * MiB - 10, 20, "NeedLENeedLE_NeedLE ");
  const std::vector<std::uint8_t> d(text.begin(), text.end());
  struct Case {
    std::string q;
    SearchOptions o;
  };
  const Case cases[] = {
      {R"(NeedLE\w*)", opts(true)},
      {R"(Nee(?:dLE|d)\b)", opts(true)},
      {R"(nnn\w*)", opts(true)},
      {R"(need(?=le))", opts(true, false)},
      {"keeps", opts(false, true, true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.q);
    const auto want = plain_scan(d, c.q, c.o);
    ASSERT_FALSE(want.empty());
    std::vector<SearchMatch> got;
    std::uint64_t from = 0;
    std::optional<SearchResume> at;
    for (;;) {
      auto r = search_bytes(d.data(), d.size(), EncodingKind::Utf8, {c.q, c.o, from, 1u << 30, at});
      ASSERT_TRUE(r.ok());
      got.insert(got.end(), r->matches.begin(), r->matches.end());
      if (!r->next_offset) break;
      from = *r->next_offset;
      at = r->next_resume;
    }
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
    const std::size_t m = want.size() / 2;
    if (want.size() > 20 && m < kMaxMatchesPerReply) {
      auto p = search_bytes(d.data(), d.size(), EncodingKind::Utf8, {c.q, c.o, 0, m, std::nullopt});
      ASSERT_TRUE(p.ok());
      ASSERT_EQ(p->matches.size(), m);
      EXPECT_EQ(p->next_offset, want[m].start);
      EXPECT_EQ(p->next_resume, (SearchResume{want[m].line, want[m].column}));
    }
  }
}

// Regular expressions without fixed text whose hits cannot hold a LF: pieces
// of the file cut after line breaks are searched side by side and merged.
// Every line starts and ends with a hit, so every cut between pieces has hits
// on both sides; one query has more hits than a piece keeps, one crosses lines
// (searched alone), one ends at the file's end.
TEST(HelpedScan, Utf8RegexInPiecesMatchesPlainScan) {
  std::string line = "ab@cd.COM ";
  while (line.size() < 1990) line += "---------q";
  line += " ef@gh.COM\n";
  std::string text;
  text.reserve(41 * MiB);
  while (text.size() < 40 * MiB) text += line;
  text += "caf\xc3\xa9 zz@yy.COM";
  const std::vector<std::uint8_t> d(text.begin(), text.end());
  struct Case {
    std::string q;
    bool bound;
  };
  const Case cases[] = {
      {R"(\w+@\w+\.[A-Z]{3})", true},
      {R"(q\w?)", true},             // about a hit in ten bytes: more than a piece's list
      {R"((?=ef@)|\.COM$)", true},   // empty hits, and the end of the file
      {R"(\b\w{2}(?=@))", true},
      {R"(COM\s+ab)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.q);
    auto m = Matcher::compile(c.q, opts(true), PatternVariant::Bytes);
    ASSERT_TRUE(m.ok());
    ASSERT_EQ(m->line_bound(), c.bound);
    const auto want = plain_scan(d, c.q, opts(true));
    ASSERT_GT(want.size(), 20u);
    // All hits in one reply, and in pages of a third each through the continuation.
    auto r = search_bytes(d.data(), d.size(), EncodingKind::Utf8, {c.q, opts(true), 0, 1u << 30, std::nullopt});
    ASSERT_TRUE(r.ok());
    if (want.size() <= kMaxMatchesPerReply) {
      ASSERT_EQ(r->matches.size(), want.size());
      EXPECT_TRUE(r->matches == want);
      EXPECT_FALSE(r->next_offset);
    }
    expect_pages_match(d, EncodingKind::Utf8, c.q, want);
    // A start in the middle with the position counted, not passed.
    const std::size_t mid = want.size() / 2;
    auto tail = search_bytes(d.data(), d.size(), EncodingKind::Utf8, {c.q, opts(true), want[mid].start, 50, std::nullopt});
    ASSERT_TRUE(tail.ok());
    ASSERT_EQ(tail->matches.size(), 50u);
    EXPECT_TRUE(std::equal(tail->matches.begin(), tail->matches.end(), want.begin() + mid));
  }
}

// \G holds only where the search (or the previous hit) left off: a long
// file cut into pieces or stretches must not give it new places to match.
TEST(HelpedScan, Utf8RegexAnchoredAtSearchStartIsNotCut) {
  std::string text;
  while (text.size() < 40 * MiB) text += std::string(999, 'a') + "\n";
  const std::vector<std::uint8_t> d(text.begin(), text.end());
  for (const std::string q : {R"(\Ga)", R"(\Ga|\Gb\s)", R"((?:\G|x)a)"}) {
    SCOPED_TRACE(q);
    const auto want = plain_scan(d, q, opts(true));
    ASSERT_EQ(want.size(), 999u);
    auto r = search_bytes(d.data(), d.size(), EncodingKind::Utf8, {q, opts(true), 0, 1u << 30, std::nullopt});
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->matches.size(), want.size());
    EXPECT_TRUE(r->matches == want);
  }
  // An escaped backslash before G is a plain G.
  auto m = Matcher::compile(R"(\\Ga)", opts(true), PatternVariant::Bytes);
  ASSERT_TRUE(m.ok());
  EXPECT_TRUE(m->line_bound());
}

TEST(HelpedScan, Utf16WindowsDecodedByHelpersMatchPlainScan) {
  std::string text;
  while (text.size() < 50 * MiB) text += "a line of plain text for the windows to cut\n";
  for (std::size_t at : {std::size_t(7), 16 * MiB + 1, 33 * MiB, 49 * MiB}) text.replace(at, 6, "NeedLE");
  const auto d = to_utf16(text, false, true);
  const auto want = oracle(text, "needle", true, 0, 2, 2);
  ASSERT_EQ(want.size(), 4u);
  auto r = search_bytes(d.data(), d.size(), EncodingKind::Utf16Le, {"needle", opts(false, false), 0, 1000, std::nullopt});
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->matches == want);
  r = search_bytes(d.data(), d.size(), EncodingKind::Utf16Le, {"needle", opts(false, false), 0, 3, std::nullopt});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->next_offset, want[3].start);
  EXPECT_EQ(r->next_resume, (SearchResume{want[3].line, want[3].column}));
}

// Regular expressions over decoded windows are tried by the helpers that
// decode them. The plain form: each window (4 MiB of the file, then up to
// the next LF) searched on its own, positions counted over the whole text.
TEST(HelpedScan, Utf16RegexSearchedByHelpersMatchesWindowByWindowScan) {
  auto line_of = [](char q, std::size_t every) {
    std::string l = "ab@cd.COM ";
    while (l.size() < 290) l += (l.size() % every == 0) ? q : '-';
    return l + " ef@gh.COM\n";
  };
  const std::string sparse = line_of('q', 100), dense = line_of('q', 10);
  std::string text;
  text.reserve(49 * MiB);
  while (text.size() < 48 * MiB) text += (text.size() >= 30 * MiB && text.size() < 33 * MiB) ? dense : sparse;
  const auto d = to_utf16(text, false, true);
  for (const std::string q : {R"(\w+@\w+\.[A-Z]{3})", R"(^\w+)", R"(q\w?)", R"(COM\s+ab)"}) {
    SCOPED_TRACE(q);
    auto m = Matcher::compile(q, opts(true), PatternVariant::Text);
    ASSERT_TRUE(m.ok());
    std::vector<SearchMatch> want;
    std::uint64_t line = 0;
    std::size_t counted = 0, line_start = 0;
    for (std::size_t f = 2; f < d.size();) {
      std::size_t e = d.size();
      if (f + 4 * MiB < d.size()) e = 2 + 2 * (text.find('\n', (f - 2) / 2 + 2 * MiB) + 1);
      const std::size_t c0 = (f - 2) / 2, n = (e - f) / 2;
      HitIterator it(*m, reinterpret_cast<const std::uint8_t*>(text.data() + c0), n);
      Hit h;
      while (it.next(h, static_cast<std::size_t>(-1)) == FindStatus::Hit) {
        const std::size_t g = c0 + h.start;
        for (; counted < g; ++counted)
          if (text[counted] == '\n') {
            ++line;
            line_start = counted + 1;
          }
        want.push_back(SearchMatch{2 + 2 * g, 2 + 2 * (g + h.end - h.start), line, g - line_start, h.end - h.start});
      }
      f = e;
    }
    ASSERT_GT(want.size(), 20u);
    auto r = search_bytes(d.data(), d.size(), EncodingKind::Utf16Le, {q, opts(true), 0, 1u << 30, std::nullopt});
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->matches.size(), want.size());
    EXPECT_TRUE(r->matches == want);
    // Continued calls cut their windows from their own start, so a hit across
    // a line break may turn up there: paging is compared for the others.
    if (!m->line_bound()) continue;
    expect_pages_match(d, EncodingKind::Utf16Le, q, want);
  }
}

// A matcher that gives up (runaway backtracking) ends the search with its
// error wherever it gives up: alone, in a piece, in a piece so crowded with
// hits that the merge searches it itself, in a window searched here or by a
// helper; the hits before it are not passed off as the whole answer.
TEST(HelpedScan, AMatcherFailureEndsTheSearchWithItsError) {
  // Lines of 200 bytes that "x" hits once, or of 2 bytes in the MiB before
  // the bad line when crowded.
  auto text_of = [](std::size_t size, std::size_t bad_at, bool crowded) {
    std::string t;
    t.reserve(size + 300);
    bool bad = false;
    while (t.size() < size) {
      if (!bad && t.size() >= bad_at) {
        t += std::string(30, 'a') + "b\n";
        bad = true;
      }
      t += crowded && !bad && t.size() + MiB >= bad_at ? std::string("x\n") : "xyz" + std::string(196, '-') + "\n";
    }
    return t;
  };
  struct Case {
    const char* what;
    std::size_t size, bad_at;
    bool crowded, wide;
  };
  for (const Case& c : {Case{"UTF-8 alone", 64 * 1024, 1000, false, false},
                        Case{"UTF-8 in pieces", 24 * MiB, 20 * MiB, false, false},
                        Case{"UTF-8 in a crowded piece", 24 * MiB, 20 * MiB, true, false},
                        Case{"UTF-16 here", 64 * 1024, 1000, false, true},
                        Case{"UTF-16 by helpers", 44 * MiB, 36 * MiB, false, true}}) {
    SCOPED_TRACE(c.what);
    const std::string text = text_of(c.size, c.bad_at, c.crowded);
    const auto d = c.wide ? to_utf16(text, false, true) : std::vector<std::uint8_t>(text.begin(), text.end());
    const EncodingKind kind = c.wide ? EncodingKind::Utf16Le : EncodingKind::Utf8;
    // "x" hits every line before the bad one (fewer than a reply holds): a reply
    // of them would look whole.
    auto r = search_bytes(d.data(), d.size(), kind, {R"(x|(a+)+$)", opts(true), 0, 1u << 30, std::nullopt});
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("too complex"), std::string::npos) << r.error();
  }
}

TEST(HelpedScan, Windows1252WindowsDecodedByHelpersMatchPlainScan) {
  std::string text;
  while (text.size() < 100 * MiB) text += "caf\xe9 and more plain text on a line\n";
  for (std::size_t at : {std::size_t(3), 20 * MiB + 7, 70 * MiB, 99 * MiB}) text.replace(at, 6, "NeedLE");
  const std::vector<std::uint8_t> d(text.begin(), text.end());
  const auto want = oracle(text, "NeedLE", false, 0, 1, 0);
  ASSERT_EQ(want.size(), 4u);
  auto r = search_bytes(d.data(), d.size(), EncodingKind::Windows1252, {"NeedLE", opts(false), 0, 1000, std::nullopt});
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->matches == want);
  // A character outside ASCII: one unit, one byte in the file.
  r = search_bytes(d.data(), d.size(), EncodingKind::Windows1252, {"\xc3\xa9 and", opts(false), 80 * MiB, 1, std::nullopt});
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->matches.size(), 1u);
  EXPECT_EQ(r->matches[0].end - r->matches[0].start, 5u);
  EXPECT_EQ(d[r->matches[0].start], 0xE9);
}

}  // namespace
}  // namespace zv
