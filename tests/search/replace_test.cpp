// Replace in text: single and replace-all, and the template rules.
#include <gtest/gtest.h>

#include "search/matcher.hpp"
#include "search_test_util.hpp"

namespace zv {
namespace {

using test::opts;

struct Case {
  std::string content, query;
  SearchOptions o;
  std::string replacement;
  std::uint64_t start_at;
  bool all;
  std::string want;
  std::uint64_t count;
  std::optional<std::uint64_t> next;
};

TEST(ReplaceMatches, Cases) {
  const Case cases[] = {
      // Empty queries change nothing, also as regular expressions.
      {"abc", "", opts(false), "x", 0, true, "abc", 0, std::nullopt},
      {"abc", "", opts(true), "x", 0, false, "abc", 0, std::nullopt},
      // Replace-all ignores startAt; empty hits follow the iteration rule.
      {"a-a-a", "a", opts(false), "b", 4, true, "b-b-b", 3, std::nullopt},
      {"ab", "x*", opts(true), "-", 0, true, "-a-b-", 3, std::nullopt},
      {"a", "|a", opts(true), "-", 0, true, "-a-", 2, std::nullopt},
      {"aab", "a*", opts(true), "-", 0, true, "-b-", 2, std::nullopt},
      {"abc", "z", opts(false), "-", 0, true, "abc", 0, std::nullopt},
      // Single replace from a point, and the next call after the inserted text.
      {"aaa", "a", opts(false), "bb", 1, false, "abba", 1, 3},
      {"abba", "a", opts(false), "bb", 3, false, "abbbb", 1, 5},
      {"aaa", "a", opts(false), "b", 3, false, "aaa", 0, std::nullopt},
      // Beyond the text: only a pattern that matches at the very end replaces.
      {"abc", "$", opts(true), "!", 99, false, "abc!", 1, 4},
      {"abc", "c", opts(false), "!", 99, false, "abc", 0, std::nullopt},
      // ^ cannot match after offset 0; the text before startAt is seen.
      {"aa", "^a", opts(true), "b", 1, false, "aa", 0, std::nullopt},
      {"aa", "^a", opts(true), "b", 0, false, "ba", 1, 1},
      {"xa", "(?<=x)a", opts(true), "b", 1, false, "xb", 1, 2},
      // A start in the middle of a word does not make the rest a whole word.
      {"concat cat", "cat", opts(false, true, true), "dog", 3, false, "concat dog", 1, 10},
      // A start inside a character moves to the next character boundary.
      {"\xc3\xa9\xc3\xa9", ".", opts(true), "x", 1, false, "\xc3\xa9x", 1, 3},
      // Literal replacement keeps "$"; a template expands groups.
      {"ab", "a", opts(false), "$1$$", 0, true, "$1$$b", 1, std::nullopt},
      {"ab", "(a)", opts(true), "[$1]", 0, true, "[a]b", 1, std::nullopt},
      {"ab", "a", opts(true), "[$1]", 0, true, "[]b", 1, std::nullopt},
      {"ab", "a", opts(false, false), "z", 0, true, "zb", 1, std::nullopt},
      {"Ab aB", "ab", opts(false, false), "-", 0, true, "- -", 2, std::nullopt},
      // a$ does not match before a final LF.
      {"a\n", "a$", opts(true), "b", 0, true, "a\n", 0, std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = replace_matches(c.content, c.query, c.o, c.replacement, c.start_at, c.all);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->content, c.want) << c.query << " on " << c.content;
    EXPECT_EQ(r->replaced_count, c.count) << c.query << " on " << c.content;
    EXPECT_EQ(r->next_match_offset, c.next) << c.query << " on " << c.content;
  }
}

TEST(ReplaceMatches, BadPatternsAndRunawayPatternsFail) {
  auto r = replace_matches("abc", "(", opts(true), "x", 0, true);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("invalid search pattern: ", 0), 0u);
  r = replace_matches(std::string(40, 'a') + "b", "(a+)+$", opts(true), "x", 0, true);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("too complex"), std::string::npos);
  // Literal text that looks like a broken pattern is fine.
  r = replace_matches("a(b", "(", opts(false), "x", 0, true);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->content, "axb");
}

TEST(ReplacementTemplate, Expansion) {
  struct T { std::string pattern, text, replacement, want; };
  const T cases[] = {
      {"(a)(b)", "ab", "$2$1", "ba"},
      {"(a)(b)", "ab", "$1a", ""},        // group "1a" does not exist
      {"(a)(b)", "ab", "${1}a", "aa"},
      {"(a)(b)", "ab", "$$1", "$1"},
      {"(a)(b)", "ab", "x$", "x$"},       // a trailing "$" is literal
      {"(a)(b)", "ab", "${x", "${x"},     // no closing brace
      {"(a)(b)", "ab", "$-", "$-"},
      {"(a)(b)", "ab", "$0|${0}", "ab|ab"},
      {"(a)(b)", "ab", "$9", ""},
      {"(a)(b)", "ab", "$99999999999999999999999", ""},
      {"(?<first>a)(?<second_2>b)", "ab", "$second_2-${first}-$first_", "b-a-"},
      {"(a)|(b)", "b", "[$1][$2]", "[][b]"},  // a group that did not take part
      {"(\xc3\xa9)", "\xc3\xa9", "<$1>", "<\xc3\xa9>"},
  };
  for (const auto& c : cases) {
    auto r = replace_matches(c.text, c.pattern, opts(true), c.replacement, 0, true);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->content, c.want) << c.replacement;
  }
}

}  // namespace
}  // namespace zv
