// The query language, the iteration rule and the literal fast path.
#include <gtest/gtest.h>

#include <random>

#include "search/matcher.hpp"
#include "search_test_util.hpp"

namespace zv {
namespace {

using test::HitPair;

// Returns the hits as pairs of byte offsets, the end exclusive. A query that does not compile
// gives an empty list, so the EXPECT_TRUE below records the failure even where the caller expects
// no hits.
std::vector<HitPair> hits_of(std::string_view text, std::string_view query, SearchOptions o,
                             PatternVariant v) {
  auto m = Matcher::compile(query, o, v);
  EXPECT_TRUE(m.ok()) << (m.ok() ? "" : m.error());
  if (!m) return {};
  std::vector<HitPair> out;
  // The length is passed along because a string_view need not end in a NUL. The largest size_t as
  // the limit in the loop means no stretch ends early with NotBefore. Any status other than Hit
  // ends the list, so Failed looks like the end of the text here.
  HitIterator it(*m, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  Hit h;
  while (it.next(h, static_cast<std::size_t>(-1)) == FindStatus::Hit) out.push_back({h.start, h.end});
  return out;
}

TEST(BuildSearchPattern, EscapesExactlyTheMetaCharacters) {
  struct Case { std::string query; bool regex, word; std::string want; };
  // Metacharacters are escaped for plain text only; a regular expression passes through untouched,
  // even the broken "(", which is left for compile to refuse. Word search needs the group: without
  // it "\ba|b\b" would read as "\ba" or "b\b", each bounded on one side only.
  const Case cases[] = {
      {"a.b", false, false, "a\\.b"},
      {"#$&()*+-.?[\\]^{|}~", false, false, "\\#\\$\\&\\(\\)\\*\\+\\-\\.\\?\\[\\\\\\]\\^\\{\\|\\}\\~"},
      {"a b\n\xc3\xa9/!@%,=<>'\"", false, false, "a b\n\xc3\xa9/!@%,=<>'\""},
      {"a|b", true, false, "a|b"},
      {"a|b", true, true, "\\b(?:a|b)\\b"},
      {"cat", false, true, "\\b(?:cat)\\b"},
      {"(", true, false, "("},
  };
  for (const auto& c : cases) EXPECT_EQ(build_search_pattern(c.query, c.regex, c.word), c.want) << c.query;
}

// Each case runs through both variants; `bytes` and `text` differ only where an
// empty hit could fall inside a character.
TEST(HitIteration, LeftmostFirstWithEmptyHitRule) {
  struct Case {
    std::string text, query;
    bool regex;
    std::vector<HitPair> bytes, text_hits;
  };
  const std::string e_acute = "\xc3\xa9";
  // An empty alternative that comes first wins: "|a" on "a" gives {0,0}, then the search goes on
  // at 1 and gives {1,1}, never {0,1}. An empty hit right at the end of the previous hit is
  // dropped: "a*" on "aab" takes {0,2}, skips {2,2} and gives {3,3}. Offsets are bytes in both
  // variants, so after the two-byte e acute the Text variant goes from 0 to 2.
  const Case cases[] = {
      {"a", "|a", true, {{0, 0}, {1, 1}}, {{0, 0}, {1, 1}}},
      {"ab", "x*", true, {{0, 0}, {1, 1}, {2, 2}}, {{0, 0}, {1, 1}, {2, 2}}},
      {"aab", "a*", true, {{0, 2}, {3, 3}}, {{0, 2}, {3, 3}}},
      {e_acute, "x*", true, {{0, 0}, {1, 1}, {2, 2}}, {{0, 0}, {2, 2}}},
      {"", "x*", true, {{0, 0}}, {{0, 0}}},
      {"", "x", false, {}, {}},
      {"aaa", "aa", false, {{0, 2}}, {{0, 2}}},
      {"a\n", "a$", true, {}, {}},
      {"a\nb", "^b", true, {}, {}},
      {"a\nb", "a.b", true, {}, {}},
      {"a\rb", "a.b", true, {{0, 3}}, {{0, 3}}},
      {"a b", "a b", true, {{0, 3}}, {{0, 3}}},
      {"samwise", "sam|samwise", true, {{0, 3}}, {{0, 3}}},
      {"a.b axb", "a.b", false, {{0, 3}}, {{0, 3}}},
      {"(a+ [b", "(a+ [b", false, {{0, 6}}, {{0, 6}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hits_of(c.text, c.query, test::opts(c.regex), PatternVariant::Bytes), c.bytes)
        << c.query << " on " << c.text;
    EXPECT_EQ(hits_of(c.text, c.query, test::opts(c.regex), PatternVariant::Text), c.text_hits)
        << c.query << " on " << c.text;
  }
}

TEST(HitIteration, WholeWordUsesUnicodeBoundaries) {
  struct Case { std::string text, query; std::vector<HitPair> want; };
  // In the first text the earlier word is followed by "s" and fails; the second starts at byte 7
  // and ends at 12, its last letter taking two bytes. Accented letters and "_" count as word
  // characters on either side of "cat". The split string literals keep "ca" from being read as
  // more digits of the hex escape.
  const Case cases[] = {
      {"caf\xc3\xa9s caf\xc3\xa9.", "caf\xc3\xa9", {{7, 12}}},
      {"concat cat.", "cat", {{7, 10}}},
      {"\xc3\xa9" "cat cat\xc3\xa9", "cat", {}},
      {"x_cat cat_", "cat", {}},
  };
  for (const auto& c : cases) {
    for (auto v : {PatternVariant::Bytes, PatternVariant::Text})
      EXPECT_EQ(hits_of(c.text, c.query, test::opts(false, true, true), v), c.want) << c.text;
  }
  // An alternation is bounded as a whole.
  EXPECT_EQ(hits_of("ab ba", "a|b", test::opts(true, true, true), PatternVariant::Bytes), std::vector<HitPair>{});
}

TEST(HitIteration, CaseInsensitiveIsUnicode) {
  // The fast path must agree with the regex engine on K/KELVIN SIGN and s/LONG S.
  const std::string text = "K \xe2\x84\xaa k \xc5\xbf S \xc3\x89";
  // A hit may be longer than the query: the one-byte "k" also matches the three-byte KELVIN SIGN
  // at {2,5}, so an end offset cannot be worked out from the query's length.
  EXPECT_EQ(hits_of(text, "k", test::opts(false, false), PatternVariant::Bytes),
            (std::vector<HitPair>{{0, 1}, {2, 5}, {6, 7}}));
  EXPECT_EQ(hits_of(text, "s", test::opts(false, false), PatternVariant::Bytes),
            (std::vector<HitPair>{{8, 10}, {11, 12}}));
  EXPECT_EQ(hits_of(text, "\xc3\xa9", test::opts(false, false), PatternVariant::Text),
            (std::vector<HitPair>{{13, 15}}));
}

TEST(Matcher, RefusesBadPatternsClearly) {
  // The parentheses balance, so this pattern is refused for its nesting depth and not for a syntax
  // error.
  const std::string deep = std::string(251, '(') + "a" + std::string(251, ')');
  for (const std::string& p : {std::string("("), std::string("a{2,1}"), deep}) {
    auto m = Matcher::compile(p, test::opts(true), PatternVariant::Bytes);
    ASSERT_FALSE(m.ok()) << p;
    // rfind with position 0 can match only at the start, which makes this a prefix check.
    EXPECT_EQ(m.error().rfind("invalid search pattern: ", 0), 0u) << m.error();
  }
  // Literal text with the same characters compiles.
  EXPECT_TRUE(Matcher::compile("(", test::opts(false), PatternVariant::Bytes).ok());
  EXPECT_TRUE(Matcher::compile(deep, test::opts(false), PatternVariant::Bytes).ok());
}

// Whether a pattern's hits can hold a LF decides whether a file may be
// searched in pieces cut after line breaks; any doubt must read as "can".
TEST(Matcher, LineBoundOnlyWhenNoHitCanHoldALineBreak) {
  struct Case { std::string q; bool regex; bool bound; };
  // A dot is bound because it stops at LF, until "(?s)" or a changed newline such as "(*CR)" lets
  // it match one. Negated classes and ranges count by what they contain: "[\t-\r]" spans 9 to 13
  // and so includes 10. Text that only looks like a class, inside "\Q...\E" or a "(?#...)"
  // comment, must not count. "(?x)a b" could never hit a LF, yet is expected to read as "can", the
  // cautious answer.
  const Case cases[] = {
      {R"(\w+@\w+\.[A-Z]{3})", true, true},
      {"a.b", true, true},
      {"[a-z_]+[]x-]", true, true},
      {R"(\d{3}-\d{4}\b)", true, true},
      {"(?i)foo|(?:bar)+?", true, true},
      {"(?<=x)y(?!z)", true, true},
      {R"(\p{L}+\p{Nd})", true, true},
      {"[[:alpha:]]+", true, true},
      {R"(\x41\x{263a})", true, true},
      {R"(\Q[^\E)", true, true},
      {"(?#[^x])a", true, true},
      {R"((a)\1\S\h\N)", true, true},
      {R"(a\Kb$)", true, true},
      {"cat", false, true},
      {R"(a\sb)", true, false},
      {"[^a]", true, false},
      {R"(\n)", true, false},
      {"(?s)a.b", true, false},
      {"(?x)a b", true, false},
      {"(*CR)a.b", true, false},
      {R"(\x0a)", true, false},
      {R"(\x{A})", true, false},
      {R"([\x00-\x7f])", true, false},
      {R"([\t-\r])", true, false},
      {R"([\b-z])", true, false},
      {R"([\s])", true, false},
      {"[[:space:]]", true, false},
      {"[[:^alpha:]]", true, false},
      {R"(\R|\X|\v)", true, false},
      {R"(\W)", true, false},
      {R"(\D)", true, false},
      {R"(\H)", true, false},
      {R"(\p{Cc})", true, false},
      {R"(\P{L})", true, false},
      {R"(\p{Any})", true, false},
      {R"(\012)", true, false},
      {R"(\cJ)", true, false},
      {R"(\N{U+000A})", true, false},
      {"a\nb", true, false},
      {"a\nb", false, false},
  };
  for (const auto& c : cases) {
    auto m = Matcher::compile(c.q, test::opts(c.regex), PatternVariant::Bytes);
    // ASSERT and not EXPECT, since the next line reads through m and needs a compiled matcher.
    ASSERT_TRUE(m.ok()) << c.q << ": " << m.error();
    EXPECT_EQ(m->line_bound(), c.bound) << c.q;
  }
}

TEST(Matcher, RunawayBacktrackingFailsInsteadOfHanging) {
  auto m = Matcher::compile("(a+)+$", test::opts(true), PatternVariant::Bytes);
  ASSERT_TRUE(m.ok());
  // The final "b" makes "$" fail after every way of splitting the run of "a" among the repeated
  // groups. Forty letters can be split in 2^39 ways from the first position alone.
  const std::string s = std::string(40, 'a') + "b";
  Hit h;
  EXPECT_EQ(m->find(reinterpret_cast<const std::uint8_t*>(s.data()), s.size(), 0, s.size(), h),
            FindStatus::Failed);
  // The message comes from the matcher itself, as compiling succeeded and only the search failed.
  EXPECT_NE(m->error().find("too complex"), std::string::npos) << m->error();
}

// The literal fast path must give exactly the hits of the regex path, on
// arbitrary bytes (invalid UTF-8 included) and with either case rule.
TEST(LiteralFastPath, AgreesWithRegexPathOnRandomBytes) {
  // The fixed seed, with "%" in place of a library distribution, gives the same cases on every
  // run, so a failing round can be repeated.
  std::mt19937 rng(20261219);
  // The two lone bytes are the halves of e acute: side by side they form the character, elsewhere
  // they are invalid UTF-8.
  const std::vector<std::string> atoms = {"a", "b", "A", "B", "x", "\n", " ", "\xc3\xa9", "\xc3", "\xa9",
                                          "\xf0\x9f\x98\x80", "\xe2\x84\xaa", "ab", "Ab"};
  for (int round = 0; round < 400; ++round) {
    std::string text;
    const int n = 1 + static_cast<int>(rng() % 300);
    for (int i = 0; i < n; ++i) text += atoms[rng() % atoms.size()];
    std::string query;
    const int qn = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < qn; ++i) {
      const std::string& a = atoms[rng() % atoms.size()];
      if (a == "\xc3" || a == "\xa9") continue;  // queries are valid UTF-8
      query += a;
    }
    // Every atom drawn may have been skipped above, and an empty query would not test the literal
    // path.
    if (query.empty()) query = "a";
    for (bool cs : {true, false}) {
      auto lit = Matcher::compile(query, test::opts(false, cs), PatternVariant::Bytes);
      // The same text, escaped and compiled as a regular expression, gives the hits to compare
      // with.
      auto re = Matcher::compile(build_search_pattern(query, false, false), test::opts(true, cs),
                                 PatternVariant::Bytes);
      ASSERT_TRUE(lit.ok() && re.ok());
      std::vector<HitPair> a, b;
      for (auto* pair : {&a, &b}) {
        Matcher& m = pair == &a ? *lit : *re;
        HitIterator it(m, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        Hit h;
        // Small stretches exercise the literal path's NotBefore answers.
        for (;;) {
          // The limit is taken anew from position() on each turn. After NotBefore the loop simply
          // asks again, so it relies on the iterator having moved on; otherwise it would never
          // end.
          const FindStatus st = it.next(h, it.position() + 7);
          if (st == FindStatus::NotBefore) continue;
          if (st != FindStatus::Hit) break;
          pair->push_back({h.start, h.end});
        }
      }
      ASSERT_EQ(a, b) << "query " << query << " cs " << cs << " round " << round;
    }
  }
}

TEST(LiteralFastPath, LongHaystackFindsEveryHitAcrossSimdBlocks) {
  std::string text(100000, 'x');
  std::vector<HitPair> want;
  // The needle is ten bytes, so the hit at 63 crosses byte 64, the one at 4095 crosses 4096, and
  // the last ends exactly at the end of the text. The replacement keeps the length, so earlier
  // offsets stay valid.
  for (std::size_t at : {0u, 21u, 42u, 63u, 4095u, 50000u, 99990u}) {
    text.replace(at, 10, "needleNEED");
    want.push_back({at, at + 10});
  }
  EXPECT_EQ(hits_of(text, "needleNEED", test::opts(false), PatternVariant::Bytes), want);
  // Each letter has the opposite case from the text, so nothing matches without case folding.
  EXPECT_EQ(hits_of(text, "NEEDLEneed", test::opts(false, false), PatternVariant::Bytes), want);
}

// A regular expression that starts with fixed text, and whole-word text, are
// searched by finding that text first; the hits must be those of the plain
// engine, which a leading "(?:)" keeps from taking that road.
TEST(RegexPrefixPath, AgreesWithPlainEngine) {
  std::mt19937 rng(99);
  // "aab" and "abcabc" repeat their own beginnings, which tests restarting after a partial match.
  // The heads with "k" or "s" have letters whose case partners lie outside ASCII.
  const std::vector<std::string> heads = {"abc", "aab", "ab ", "AbC", "kab", "abcabc", "abck", "abcs\xc3\xa9"};
  // "\K" moves the start of the hit past the fixed text, so the place where that text was found is
  // not always the start to report. The lookahead and "\b" depend on what follows the hit.
  const std::vector<std::string> tails = {"", "\\w+", "[ab]*", "x?", "(?=b)", "\\b", "$", ".", "\\K", "c{2}",
                                          "c*", "(b|c)", "\\d", "a+?", "\\s"};
  const std::vector<std::string> atoms = {"a", "b", "c", "A", "B", "C", " ", "\n", "x", "1", "\xc3\xa9", "\xff",
                                          "k", "\xe2\x84\xaa", "abc", "aab"};
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const int n = static_cast<int>(rng() % 200);
    for (int i = 0; i < n; ++i) text += atoms[rng() % atoms.size()];
    const std::string pat = heads[rng() % heads.size()] + tails[rng() % tails.size()] + tails[rng() % tails.size()];
    for (bool cs : {true, false}) {
      for (auto v : {PatternVariant::Bytes, PatternVariant::Text}) {
        // The Text variant is given valid UTF-8 only, and "\xff" is the one atom that breaks it.
        if (v == PatternVariant::Text && text.find('\xff') != std::string::npos) continue;
        for (bool ww : {false, true}) {
          const auto a = hits_of(text, pat, test::opts(true, cs, ww), v);
          const auto b = hits_of(text, "(?:)" + pat, test::opts(true, cs, ww), v);
          ASSERT_EQ(a, b) << pat << " cs " << cs << " ww " << ww << " round " << round;
        }
        // Whole-word literal text takes the same road.
        const std::string& head = heads[round % heads.size()];
        // The head is escaped without word bounds here, because the options already ask for whole
        // words and the bounds then also enclose the "(?:)".
        ASSERT_EQ(hits_of(text, head, test::opts(false, cs, true), v),
                  hits_of(text, "(?:)" + build_search_pattern(head, false, false), test::opts(true, cs, true), v))
            << head << " cs " << cs << " round " << round;
      }
    }
  }
}

TEST(Positions, UnitCountAndAdvance) {
  struct Case { std::string bytes; SearchResume from, want; };
  // Positions are a line and a column in UTF-16 units. The emoji takes two units, so "a", emoji,
  // "b" moves the column from 0 to 4. A LF adds a line and restarts the column, dropping the 7 of
  // {3, 7}; a CR alone is an ordinary unit.
  const Case cases[] = {
      {"a\xf0\x9f\x98\x80" "b", {0, 0}, {0, 4}},
      {"ab\ncd", {3, 7}, {4, 2}},
      {"ab\r\n", {0, 5}, {1, 0}},
      {"a\rb\rc", {0, 0}, {0, 5}},
      {"\xc3\xa9\xa9\xff", {1, 1}, {1, 4}},  // stray bytes count by the same rule
      {"", {2, 3}, {2, 3}},
  };
  for (const auto& c : cases) {
    SearchResume p = c.from;
    advance_search_position(p, c.bytes);
    EXPECT_EQ(p, c.want) << c.bytes;
  }
  // Long runs go through the vector loops.
  std::string big;
  for (int i = 0; i < 1000; ++i) big += "\xc3\xa9\xf0\x9f\x98\x80z\n";
  big += "\xf0\x9f\x98\x80q";
  SearchResume p;
  advance_search_position(p, big);
  EXPECT_EQ(p, (SearchResume{1000, 3}));
  // The plain count takes no notice of lines, so it includes every LF and comes to 5003.
  EXPECT_EQ(utf16_unit_count(reinterpret_cast<const std::uint8_t*>(big.data()), big.size()), 1000u * 5 + 3);
}

}  // namespace
}  // namespace zv
