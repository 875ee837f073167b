/*
 * Checks the exported HTML page from the outside: inputs go into build_export_page, and the tests
 * compare or search the string that comes back. The helpers cut out what lies between the body
 * tags, so the Markdown and plain-text cases do not depend on the head or the style sheet. Code
 * font, table widths and escaping are also driven through their own functions, with case tables
 * that mix accepted and refused input. No state passes from one test to another, so their order
 * does not matter.
 */
#include "export/export_page.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zv {
namespace {

// The closing marker is searched from the end, so a body that happens to contain the same tags is
// not cut short.
std::string body_of(const std::string& page) {
  const auto b = page.find("<body>\n");
  const auto e = page.rfind("\n</body>\n</html>\n");
  EXPECT_NE(b, std::string::npos);
  EXPECT_NE(e, std::string::npos);
  // The opening marker is seven characters long with its newline, hence both sevens: for a marker
  // at 100 and the end at 110, the body is the 3 characters from 107.
  return page.substr(b + 7, e - b - 7);
}

// Leaving widths out gives an empty list, so no table in the source has an entry. The title is
// fixed because body_of drops the head anyway.
std::string markdown_body(const std::string& source, TableWidths widths = {}) {
  ExportPageInput in;
  in.source = source;
  in.title = "t";
  in.table_widths = std::move(widths);
  return body_of(build_export_page(in, false));
}

TEST(ExportPage, PageLayoutAroundTheBody) {
  ExportPageInput in;
  // Quotes stay as they are in the expected title, since it is element text and not an attribute
  // value; only the ampersand and the angle bracket change.
  in.title = R"(a < b & c "q" 'x')";
  const std::string page = build_export_page(in, false);
  const std::string head =
      "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>a &lt; b &amp; c \"q\" 'x'</title>\n<style>\n:root { --code-font: " +
      std::string(kDefaultCodeFont) + "; }\n";
  // Comparing a prefix pins the exact order of the head up to the font rule and leaves the rest of
  // the style sheet free to change.
  EXPECT_EQ(page.substr(0, head.size()), head);
  // With an empty source nothing stands between the two newlines, which shows that the body is
  // framed by one newline on each side.
  EXPECT_NE(page.find("\n</style>\n</head>\n<body>\n\n</body>\n</html>\n"), std::string::npos);
  // The screen page follows the reader's scheme; the printed one is light.
  EXPECT_NE(page.find("color-scheme: light dark;"), std::string::npos);
  EXPECT_NE(page.find("@media (prefers-color-scheme: dark)"), std::string::npos);
  const std::string printed = build_export_page(in, true);
  // The semicolon keeps the two searches apart: the screen rule reads "light dark;", so it cannot
  // satisfy the later search for "light;".
  EXPECT_EQ(printed.find("color-scheme: light dark;"), std::string::npos);
  EXPECT_NE(printed.find("color-scheme: light;"), std::string::npos);
  EXPECT_NE(printed.find("html { background: #ffffff; }"), std::string::npos);
}

// Plain sources bypass Markdown: a leading # stays text, a final newline is kept, and even an
// empty source yields the pre element. The whole body is compared, so nothing may be added around
// that block.
TEST(ExportPage, PlainTextIsOneEscapedBlock) {
  struct Case {
    std::string source, body;
  } cases[] = {
      {"", R"(<pre class="zorvane-plain"></pre>)"},
      {"a<b>&c\n\"x\" 'y'\n", "<pre class=\"zorvane-plain\">a&lt;b&gt;&amp;c\n\"x\" 'y'\n</pre>"},
      {"# not a heading\n<script>alert(1)</script>",
       "<pre class=\"zorvane-plain\"># not a heading\n&lt;script&gt;alert(1)&lt;/script&gt;</pre>"},
  };
  for (const auto& c : cases) {
    ExportPageInput in;
    in.source = c.source;
    in.plain = true;
    EXPECT_EQ(body_of(build_export_page(in, true)), c.body) << c.source;
  }
}

// Each case lists fragments that must or must not occur, not the full markup, so details of the
// renderer's output can change without breaking it. The absent list proves that syntax was
// consumed: "[x]" has to vanish once the checkbox is there.
TEST(ExportPage, MarkdownConstructs) {
  struct Case {
    std::string source;
    std::vector<std::string> present, absent;
  } cases[] = {
      {"", {}, {"<p>"}},
      {"# Title\n\nSome *em* and ~~gone~~.", {"<h1>Title</h1>", "<em>em</em>", "<del>gone</del>"}, {}},
      {"| a | b |\n|---|:-:|\n| 1 | 2 |\n",
       {"<table>", "<thead>", "<th>a</th>", "<td>1</td>"},
       {"colgroup"}},
      {"Note[^1].\n\n[^1]: The footnote.\n", {"footnote", "The footnote."}, {"[^1]"}},
      {"- [ ] open\n- [x] done\n", {"type=\"checkbox\"", "checked"}, {"[x]"}},
      {"```rust\nfn main() { a < b }\n```\n", {"<pre", "<code", "a &lt; b"}, {}},
      {"![pic](images/p.png)", {"<img src=\"images/p.png\" alt=\"pic\""}, {}},
      // Raw HTML never reaches the page.
      {"<script>alert(1)</script>\n\nText <b onclick=\"x()\">bold</b>\n\n<img src=x onerror=alert(1)>",
       {"raw HTML omitted"},
       {"<script", "onclick", "onerror", "<b>"}},
      {"[link](javascript:alert(1))", {}, {"javascript:"}},
      // No autolinks: the other extensions stay off.
      {"see www.example.com", {"www.example.com"}, {"<a "}},
  };
  for (const auto& c : cases) {
    const std::string body = markdown_body(c.source);
    for (const auto& p : c.present) EXPECT_NE(body.find(p), std::string::npos) << c.source << "\n" << body;
    for (const auto& a : c.absent) EXPECT_EQ(body.find(a), std::string::npos) << c.source << "\n" << body;
  }
}

// The cell text a only tells two tables apart. The table always has two columns, so a width entry
// fits it only with exactly two numbers.
std::string two_col(const std::string& a) { return "| " + a + " | b |\n|---|---|\n| 1 | 2 |\n"; }

// Widths are relative shares of their sum: 1, 1, 2 add up to 4 and become 25, 25 and 50 percent.
// Equal thirds are each rounded to 33.33, and the missing hundredth is not handed to any column.
TEST(ExportPage, TableWidthsBecomeColumnGroups) {
  const std::string three = "| a | b | c |\n|---|---|---|\n| 1 | 2 | 3 |\n";
  const std::string g3 =
      R"(<table><colgroup class="zorvane-widths"><col style="width: 25.00%"><col style="width: 25.00%"><col style="width: 50.00%"></colgroup>
<thead>)";
  EXPECT_NE(markdown_body(three, {std::vector<double>{1, 1, 2}}).find(g3), std::string::npos);
  EXPECT_NE(markdown_body(three, {std::vector<double>{1, 1, 1}})
                .find(R"(<col style="width: 33.33%"><col style="width: 33.33%"><col style="width: 33.33%">)"),
            std::string::npos);

  // Entries pair with tables by position. A null entry uses up its place, and a zero, negative or
  // wrongly sized entry drops the group for its own table only, so the next table still gets its
  // widths. Surplus entries are ignored. Tiny values are valid: 0.001 beside 1e-300 rounds to
  // 100.00 percent.
  struct Case {
    TableWidths widths;
    std::vector<std::string> groups;  // expected per table, "" for none
  } cases[] = {
      {{std::nullopt, std::vector<double>{3, 1}},
       {"", R"(<col style="width: 75.00%"><col style="width: 25.00%">)"}},
      {{std::vector<double>{1, 0}, std::vector<double>{1, 1}}, {"", R"(<col style="width: 50.00%">)"}},
      {{std::vector<double>{-1, 2}, std::vector<double>{1, 3}}, {"", R"(<col style="width: 25.00%">)"}},
      {{std::vector<double>{1, -0.0}}, {"", ""}},
      {{std::vector<double>{1, 1, 1}, std::vector<double>{1}}, {"", ""}},  // column counts differ
      {{std::vector<double>{1, 1}}, {R"(<col style="width: 50.00%">)", ""}},  // fewer entries than tables
      {{std::vector<double>{1, 1}, std::vector<double>{1, 1}, std::vector<double>{1, 1}},
       {R"(<col style="width: 50.00%">)", R"(<col style="width: 50.00%">)"}},
      {{std::vector<double>{1.0 / 3, 2.0 / 3}, std::vector<double>{0.001, 1e-300}},
       {R"(<col style="width: 33.33%"><col style="width: 66.67%">)", R"(<col style="width: 100.00%">)"}},
  };
  for (const auto& c : cases) {
    // The paragraph between them keeps the two tables from running together into one.
    const std::string body = markdown_body(two_col("x") + "\ntext\n\n" + two_col("z"), c.widths);
    std::size_t at = 0;
    for (const auto& g : c.groups) {
      // The search resumes behind the previous table's tag, so the nth expected group is checked
      // against the nth table.
      at = body.find("<table>", at);
      ASSERT_NE(at, std::string::npos) << body;
      const std::size_t next = at + 7;
      if (g.empty()) {
        // The group has to follow the table tag directly, so only the next nine characters are
        // compared; a later table's group cannot be mistaken for this one.
        EXPECT_NE(body.compare(next, 9, "<colgroup"), 0) << body;
      } else {
        EXPECT_EQ(body.compare(next, 9, "<colgroup"), 0) << body;
        const std::size_t end = body.find("</colgroup>", next);
        // Searching only up to this group's end tag keeps the second table's widths from
        // satisfying the first table's case.
        EXPECT_NE(body.substr(next, end - next).find(g), std::string::npos) << body;
      }
      at = next;
    }
  }
}

// The table in the list item takes the null entry, and the last one takes 1 to 3, which is 25 and
// 75 percent. If nested tables were not counted, the last table would get the null entry and no
// group. The piped footnote line has no delimiter row, so it is no table and uses no entry.
TEST(ExportPage, TablesInsideOtherBlocksCountInDocumentOrder) {
  const std::string src = "- item\n\n  " + std::string("| a | b |\n  |---|---|\n  | 1 | 2 |\n") + "\n" +
                          "Footnote[^n].\n\n[^n]: in here\n\n    not | a | table\n\n" + two_col("last");
  const std::string body = markdown_body(src, {std::nullopt, std::vector<double>{1, 3}});
  const auto first = body.find("<table>");
  const auto second = body.find("<table>", first + 1);
  ASSERT_NE(second, std::string::npos) << body;
  // Both searches agree only if no group comes before the second table. They would also agree if
  // there were none at all, which the next check rules out.
  EXPECT_EQ(body.find("colgroup"), body.find("colgroup", second)) << body;
  EXPECT_NE(body.find(R"(<col style="width: 25.00%"><col style="width: 75.00%">)"), std::string::npos) << body;
}

// A list is taken whole or not at all: one unclosed quote or character outside the rule gives the
// default font. Accepted lists gain a generic monospace fallback.
TEST(ExportPage, CodeFontRule) {
  const std::string def(kDefaultCodeFont);
  // These sit on both sides of the length limit. It applies after trimming, since 300 letters with
  // a space at each end still pass.
  const std::string s300(300, 'a'), s301(301, 'a');
  struct Case {
    std::optional<std::string> in;
    std::string out;
  } cases[] = {
      {std::nullopt, def},
      {"  Fira Code  ", "Fira Code, monospace"},
      {"\"JetBrains Mono\", Consolas", "\"JetBrains Mono\", Consolas, monospace"},
      {"'Source Code Pro', mono_2.1-x", "'Source Code Pro', mono_2.1-x, monospace"},
      {"\u00a0\u3000Noto\u00a0", "Noto, monospace"},  // Unicode white space trimmed
      {"ＭＳ ゴシック, Моноширинный, ١٢٣", "ＭＳ ゴシック, Моноширинный, ١٢٣, monospace"},
      {"\"Fira", def},
      {"'a' 'b", def},
      {"Fira; } body { color: red", def},
      {"a</style><script>", def},
      {"Fira\tCode", def},
      {"Fira\nCode", def},
      {"Fira/Code", def},
      {"Fira\u00a0Code", def},  // only U+0020 inside
      {"   ", def},
      {"", def},
      {s300, s300 + ", monospace"},
      {s301, def},
      {" " + s300 + " ", s300 + ", monospace"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(export_code_font(c.in), c.out) << (c.in ? *c.in : "(none)");
  }
  // The page has to apply the same rule itself, so untrimmed input goes in here.
  ExportPageInput in;
  in.code_font = "  Fira Code ";
  EXPECT_NE(build_export_page(in, false).find(":root { --code-font: Fira Code, monospace; }\n"), std::string::npos);
}

// A null entry and an empty array stay distinct: the first gives no value, the second a present
// but empty list. The reason is null for accepted input and is read only in the failure branch.
TEST(ExportPage, ReadTableWidths) {
  struct Case {
    const char* json;
    bool ok;
    TableWidths want;
    const char* reason;
  } cases[] = {
      {"null", true, {}, nullptr},
      {"[]", true, {}, nullptr},
      {"[null, [1, 2.5]]", true, {std::nullopt, std::vector<double>{1, 2.5}}, nullptr},
      {"[[]]", true, {std::vector<double>{}}, nullptr},
      {"{}", false, {}, "invalid type: map, expected a sequence"},
      {"\"1,2\"", false, {}, "invalid type: string \"1,2\", expected a sequence"},
      {"[1]", false, {}, "invalid type: integer `1`, expected a sequence"},
      {"[[1, null]]", false, {}, "invalid type: null, expected f64"},
      {"[[1, \"2\"]]", false, {}, "invalid type: string \"2\", expected f64"},
      {"[[[1]]]", false, {}, "invalid type: sequence, expected f64"},
  };
  for (const auto& c : cases) {
    auto r = read_table_widths(Json::parse(c.json));
    // This must stop the test on a mismatch, because the lines below read either the value or the
    // error depending on it.
    ASSERT_EQ(r.ok(), c.ok) << c.json;
    if (c.ok) {
      EXPECT_EQ(*r, c.want) << c.json;
    } else {
      EXPECT_EQ(r.error(), c.reason) << c.json;
    }
  }
}

TEST(ExportPage, EscapeHtml) {
  // An existing entity is not recognised: its ampersand is escaped again, so "&lt;" becomes
  // "&amp;lt;" and the reader sees the source as typed.
  EXPECT_EQ(escape_html("&lt; <a href=\"x\">'&'</a>"), "&amp;lt; &lt;a href=\"x\"&gt;'&amp;'&lt;/a&gt;");
  EXPECT_EQ(escape_html(""), "");
  // The explicit length of 3 keeps the NUL and the b in the string; a plain literal would end
  // after the a.
  EXPECT_EQ(escape_html(std::string("a\0b", 3)), std::string("a\0b", 3));
}

}  // namespace
}  // namespace zv
