// The search commands as the page calls them: argument records, replies, and
// the two rows of the bridge.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>

#include "api/call.hpp"
#include "app.hpp"
#include "commands/search_commands.hpp"
#include "state.hpp"
#include "../support/dispatch_call.hpp"
#include "util/strict_json.hpp"

namespace zv {
namespace {

// Uses EXPECT and not ASSERT because a fatal assertion cannot be used in a function that returns a
// value. Text that does not parse marks the test as failed and then goes on as a default Json.
Json parse(const std::string& text) {
  auto j = parse_strict_json(text);
  EXPECT_TRUE(j.ok()) << text;
  return j.ok() ? std::move(j).value() : Json();
}

// The options may come as an object, with keys in any order and unknown ones ignored, or as an
// array of exactly three booleans in the order isRegex, caseSensitive, wholeWord. The
// duplicate-field row also needs parse_strict_json to accept a repeated key and leave it visible
// to the reader, since parse would otherwise fail the test first.
TEST(SearchRecords, OptionsReader) {
  struct Case { std::string json; std::string want; };  // want: "r c w" as 0/1, or the reason
  const Case cases[] = {
      {R"({"isRegex":true,"caseSensitive":false,"wholeWord":true})", "1 0 1"},
      {R"({"wholeWord":false,"extra":5,"isRegex":false,"caseSensitive":true})", "0 1 0"},
      {R"([true,true,false])", "1 1 0"},
      {R"({"isRegex":true,"caseSensitive":false})", "missing field `wholeWord`"},
      {R"({"isRegex":true,"isRegex":true,"caseSensitive":false,"wholeWord":true})", "duplicate field `isRegex`"},
      {R"({"isRegex":1,"caseSensitive":false,"wholeWord":true})", "invalid type: integer `1`, expected a boolean"},
      {R"({"isRegex":"true","caseSensitive":false,"wholeWord":true})",
       "invalid type: string \"true\", expected a boolean"},
      {R"([true,false])", "invalid length 2, expected struct SearchOptions with 3 elements"},
      {R"([true,false,true,false])", "invalid length 4, expected struct SearchOptions with 3 elements"},
      {R"(null)", "invalid type: null, expected struct SearchOptions"},
      {R"("x")", "invalid type: string \"x\", expected struct SearchOptions"},
  };
  for (const auto& c : cases) {
    auto r = read_search_options(parse(c.json));
    // std::to_string turns a bool into 1 or 0, so a good result and an error text can both be
    // compared as one string.
    const std::string got = r.ok() ? std::to_string(r->is_regex) + " " + std::to_string(r->case_sensitive) + " " +
                                         std::to_string(r->whole_word)
                                   : r.error();
    EXPECT_EQ(got, c.want) << c.json;
  }
}

// 18446744073709551615 is 2^64 - 1, the largest u64, so the row holding it fails if the reader
// goes through a signed or floating type. A negative integer is an invalid value, while a fraction
// is an invalid type.
TEST(SearchRecords, ResumeReader) {
  struct Case { std::string json; std::string want; };
  const Case cases[] = {
      {R"({"line":3,"column":7})", "3 7"},
      {R"({"column":7,"line":18446744073709551615,"x":null})", "18446744073709551615 7"},
      {R"([2,9])", "2 9"},
      {R"({"line":3})", "missing field `column`"},
      {R"({"line":3,"line":4,"column":1})", "duplicate field `line`"},
      {R"({"line":-1,"column":1})", "invalid value: integer `-1`, expected u64"},
      {R"({"line":1.5,"column":1})", "invalid type: floating point `1.5`, expected u64"},
      {R"([1])", "invalid length 1, expected struct SearchResume with 2 elements"},
      {R"(true)", "invalid type: boolean `true`, expected struct SearchResume"},
  };
  for (const auto& c : cases) {
    auto r = read_search_resume(parse(c.json));
    const std::string got = r.ok() ? std::to_string(r->line) + " " + std::to_string(r->column) : r.error();
    EXPECT_EQ(got, c.want) << c.json;
  }
  EXPECT_EQ(next_u64_value(nullptr).error(), "value is missing");
  // The matchers give the field's position in the record, counted from 0, and compare names with
  // case: caseSensitive is 1, casesensitive is no field.
  EXPECT_EQ(match_search_options_field("caseSensitive"), 1u);
  EXPECT_FALSE(match_search_options_field("casesensitive"));
  EXPECT_EQ(match_search_resume_field("column"), 1u);
}

using testing_support::call;

TEST(SearchRows, DecodeAndAnswer) {
  namespace fs = std::filesystem;
  // mkdtemp overwrites the six X characters in place, so the template has to be a writable string.
  std::string dir = (fs::temp_directory_path() / "zv-search-rows-XXXXXX").string();
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  const std::string path = dir + "/a.txt";
  std::ofstream(path, std::ios::binary) << "one two\r\nthree two";

  auto ms = std::make_unique<ManagedState>();
  const Json options = {{"isRegex", false}, {"caseSensitive", true}, {"wholeWord", false}};
  struct Case {
    const char* name;
    Json args;
    bool ok;
    std::string json;
  } cases[] = {
      {"search_file",
       {{"path", path}, {"query", "two"}, {"options", options}, {"startOffset", 0}, {"maxMatches", 1}},
       true,
       R"({"matches":[{"start":4,"end":7,"line":0,"column":4,"lenUtf16":3}],"nextOffset":15,)"
       R"("nextResume":{"line":1,"column":6}})"},
      {"search_file",
       {{"path", path}, {"query", "two"}, {"options", Json::array({false, true, false})}, {"startOffset", 15},
        {"maxMatches", 5}, {"resume", Json::array({1, 6})}},
       true, R"({"matches":[{"start":15,"end":18,"line":1,"column":6,"lenUtf16":3}],"nextOffset":null,"nextResume":null})"},
      {"search_file",
       {{"path", path}, {"query", "("}, {"options", Json::array({true, true, false})}, {"startOffset", 0},
        {"maxMatches", 5}, {"resume", nullptr}},
       false, ""},
      {"search_file",
       {{"path", path}, {"query", "two"}, {"options", Json::array({true, true})}, {"startOffset", 0},
        {"maxMatches", 5}},
       false,
       "\"invalid args `options` for command `search_file`: invalid length 2, expected struct SearchOptions "
       "with 3 elements\""},
      {"search_file",
       {{"path", path}, {"query", "two"}, {"options", options}, {"startOffset", 0}, {"maxMatches", 5},
        {"resume", {{"line", 1}}}},
       false, "\"invalid args `resume` for command `search_file`: missing field `column`\""},
      {"replace_in_buffer",
       {{"content", "aaa"}, {"query", "a"}, {"options", options}, {"replacement", "bb"}, {"startAt", 1},
        {"replaceAll", false}},
       true, R"({"content":"abba","replacedCount":1,"nextMatchOffset":3})"},
      {"replace_in_buffer",
       {{"content", "ab"}, {"query", "x*"}, {"options", Json::array({true, true, false})}, {"replacement", "-"},
        {"startAt", 0}, {"replaceAll", true}},
       true, R"({"content":"-a-b-","replacedCount":3,"nextMatchOffset":null})"},
      {"replace_in_buffer",
       {{"content", "ab"}, {"query", "x"}, {"options", options}, {"replacement", "-"}, {"startAt", 0}},
       false, "\"invalid args `replaceAll` for command `replace_in_buffer`: command replace_in_buffer missing "
              "required key replaceAll\""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + to_json_text(c.args));
    auto a = call(*ms, c.name, c.args);
    EXPECT_EQ(a.ok, c.ok) << a.json;
    // An empty json field marks the bad pattern row, where only the start of the message is fixed
    // and the rest is left open. rfind with position 0 can match only at the very beginning, so it
    // works as a prefix test; the leading quote is there because errors are JSON strings too.
    if (!c.json.empty()) EXPECT_EQ(a.json, c.json);
    else EXPECT_EQ(a.json.rfind("\"invalid search pattern: ", 0), 0u) << a.json;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace zv
