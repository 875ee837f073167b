// The save_file argument records in every accepted form, the reasons of the
// refused ones, and the reply record's keys and order.
#include <gtest/gtest.h>

#include "commands/save_commands.hpp"
#include "util/strict_json.hpp"

namespace zv {
namespace {

// The tests feed JSON text to the argument readers and compare the parsed fields or the whole
// error text, then write reply records and compare the whole JSON text. A record may come as an
// object with named fields or as an array in field order, and both must end in the same struct.
// Readers return a result that holds either the value or the reason, so ok() is asserted before a
// field is read. Most tests walk a table and print the failing JSON with the mismatch.
TEST(SaveRecords, FormatAcceptsObjectArrayAndEnumObjects) {
  struct Case {
    const char* json;
    EncodingKind kind;
    LineEnding ending;
  } cases[] = {
      {R"({"encoding":"utf-16le","lineEnding":"CRLF"})", EncodingKind::Utf16Le, LineEnding::CRLF},
      {R"(["windows-1252","CR"])", EncodingKind::Windows1252, LineEnding::CR},
      {R"({"encoding":{"utf-8-bom":null},"lineEnding":{"LF":null},"other":1})", EncodingKind::Utf8Bom,
       LineEnding::LF},
      {R"([{"utf-16be-nobom":null},"LF"])", EncodingKind::Utf16BeNoBom, LineEnding::LF},
  };
  for (const auto& c : cases) {
    auto r = read_save_format(Json::parse(c.json));
    ASSERT_TRUE(r.ok()) << c.json << ": " << r.error();
    EXPECT_EQ(r->encoding, c.kind) << c.json;
    EXPECT_EQ(r->line_ending, c.ending) << c.json;
  }
}

// Every row has one fault, so the reason it gives is not a matter of which check runs first. Names
// are matched by case: `UTF-8` and `lf` are refused although `utf-8` and `LF` are accepted.
TEST(SaveRecords, RefusedFormsGiveTheReaderReason) {
  struct Case {
    const char* json;
    const char* reason;
  } cases[] = {
      {R"({"encoding":"UTF-8","lineEnding":"LF"})",
       "unknown variant `UTF-8`, expected one of `utf-8`, `utf-8-bom`, `utf-16le`, `utf-16be`, `utf-16le-nobom`, "
       "`utf-16be-nobom`, `windows-1252`"},
      {R"({"encoding":"utf-8","lineEnding":"lf"})", "unknown variant `lf`, expected one of `LF`, `CRLF`, `CR`"},
      {R"({"encoding":"utf-8"})", "missing field `lineEnding`"},
      {R"(["utf-8"])", "invalid length 1, expected struct SaveFormat with 2 elements"},
      {R"(["utf-8","LF","x"])", "invalid length 3, expected struct SaveFormat with 2 elements"},
      {R"("utf-8")", "invalid type: string \"utf-8\", expected struct SaveFormat"},
      {R"({"encoding":{"utf-8":1},"lineEnding":"LF"})", "invalid type: integer `1`, expected unit variant"},
      {R"({"encoding":{"utf-8":null,"utf-16le":null},"lineEnding":"LF"})",
       "invalid value: map, expected map with a single key"},
      {R"({"encoding":7,"lineEnding":"LF"})", "invalid type: integer `7`, expected enum EncodingKind"},
      {R"({"encoding":"utf-8","encoding":"utf-8","lineEnding":"LF"})", "duplicate field `encoding`"},
  };
  for (const auto& c : cases) {
    // The last row depends on this parser: one that merged equal keys would hand the reader a
    // valid object and the duplicate would go unnoticed.
    auto parsed = parse_strict_json(c.json);  // keeps a repeated key, as the bridge does
    // Every row is well-formed JSON, so a refusal further down comes from the record reader and
    // not from the parser.
    ASSERT_TRUE(parsed.ok());
    auto r = read_save_format(*parsed);
    ASSERT_FALSE(r.ok()) << c.json;
    EXPECT_EQ(r.error(), c.reason) << c.json;
  }
}

// Array elements count by position: overwrite, accept_lossy, allow_encoding_change. A short array
// leaves the rest false, so [false,true] sets accept_lossy alone. Unknown object keys such as "x"
// are passed over.
TEST(SaveRecords, OptionsDefaultToFalse) {
  struct Case {
    const char* json;
    bool overwrite, lossy, change;
  } cases[] = {
      {"{}", false, false, false},
      {"[]", false, false, false},
      {"[true]", true, false, false},
      {"[false,true]", false, true, false},
      {"[true,true,true]", true, true, true},
      {R"({"allowEncodingChange":true,"x":0})", false, false, true},
      {R"({"acceptLossy":true,"overwrite":false})", false, true, false},
  };
  for (const auto& c : cases) {
    auto r = read_save_options(Json::parse(c.json));
    ASSERT_TRUE(r.ok()) << c.json << ": " << r.error();
    EXPECT_EQ(r->overwrite, c.overwrite) << c.json;
    EXPECT_EQ(r->accept_lossy, c.lossy) << c.json;
    EXPECT_EQ(r->allow_encoding_change, c.change) << c.json;
  }
  // Leaving elements out is allowed but adding one is not, since a fourth has no field to go to.
  auto four = read_save_options(Json::parse("[true,true,true,true]"));
  ASSERT_FALSE(four.ok());
  EXPECT_EQ(four.error(), "invalid length 4, expected struct SaveOptions with 3 elements");
  // A string is not turned into a boolean, whatever it says.
  auto bad = read_save_options(Json::parse(R"({"overwrite":"yes"})"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "invalid type: string \"yes\", expected a boolean");
}

// The fourth array element, the source path, may be left out, while the first three are required:
// [3, 5, [...]] is read and [0, 1] is refused.
TEST(SaveRecords, WindowInBothForms) {
  auto a = read_save_window(Json::parse(R"([3, 5, ["a", "b"]])"));
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_EQ(a->start_line, 3u);
  EXPECT_EQ(a->end_line, 5u);
  EXPECT_EQ(a->expected_lines, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(a->source_path);

  auto b = read_save_window(Json::parse(R"([0, 1, [], "/src.txt"])"));
  ASSERT_TRUE(b.ok()) << b.error();
  EXPECT_EQ(b->source_path, "/src.txt");

  auto c = read_save_window(Json::parse(R"({"startLine":1,"endLine":2,"expectedLines":["x"],"sourcePath":null})"));
  ASSERT_TRUE(c.ok()) << c.error();
  // An explicit null means the same as a missing source path.
  EXPECT_FALSE(c->source_path);

  // The length reasons speak of 4 elements although 3 are accepted, because the text gives the
  // full size of the record. Line numbers are unsigned, so -1 is refused as a value and not
  // wrapped to a huge line.
  struct Case {
    const char* json;
    const char* reason;
  } refused[] = {
      {R"([0, 1])", "invalid length 2, expected struct SaveWindow with 4 elements"},
      {R"([0, 1, [], null, 5])", "invalid length 5, expected struct SaveWindow with 4 elements"},
      {R"({"startLine":0,"expectedLines":[]})", "missing field `endLine`"},
      {R"({"startLine":-1,"endLine":0,"expectedLines":[]})", "invalid value: integer `-1`, expected u64"},
      {R"({"startLine":0,"endLine":0,"expectedLines":[1]})", "invalid type: integer `1`, expected a string"},
      {R"({"startLine":0,"endLine":0,"expectedLines":"a"})", "invalid type: string \"a\", expected a sequence"},
      {R"({"startLine":0,"endLine":0,"expectedLines":[],"sourcePath":3})",
       "invalid type: integer `3`, expected a string"},
  };
  for (const auto& r : refused) {
    auto w = read_save_window(Json::parse(r.json));
    ASSERT_FALSE(w.ok()) << r.json;
    EXPECT_EQ(w.error(), r.reason) << r.json;
  }
}

// The stamp is handed over as the text it came in, both for a size and time and for "absent".
// Unlike the save options, lossy has no default, so an object without it is refused.
TEST(SaveRecords, Baseline) {
  auto a = read_document_baseline(Json::parse(R"({"stamp":"12:5.500000000:0","lossy":true})"));
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a->stamp, "12:5.500000000:0");
  EXPECT_TRUE(a->lossy);
  auto b = read_document_baseline(Json::parse(R"(["absent", false])"));
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b->stamp, "absent");
  auto c = read_document_baseline(Json::parse(R"({"stamp":"absent"})"));
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error(), "missing field `lossy`");
  auto d = read_document_baseline(Json::parse(R"(true)"));
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error(), "invalid type: boolean `true`, expected struct DocumentBaseline");
}

// The output is compared as text and not as parsed JSON, because parsed objects could compare
// equal with their keys in another order.
TEST(SaveRecords, ReplyKeysInOrder) {
  SaveFileResult whole;
  // One encoding value yields three reply fields: the display name, the id and hasBom, which is
  // true here and false for plain utf-8 below.
  whole.encoding = EncodingKind::Utf16Le;
  whole.line_ending = LineEnding::CRLF;
  whole.size_bytes = 2;
  whole.baseline = DocumentBaseline{"2:1.000000000:0", false};
  EXPECT_EQ(to_json_text(write_save_file_result(whole)),
            R"({"encoding":"UTF-16 LE","encodingId":"utf-16le","hasBom":true,"lineEnding":"CRLF","sizeBytes":2,)"
            R"("window":null,"baseline":{"stamp":"2:1.000000000:0","lossy":false}})");

  // Encoding and line ending are left at their defaults, which the reply shows as UTF-8 and LF.
  SaveFileResult win;
  win.size_bytes = 9;
  // An unknown line count is written as null and its key stays, as do the window and baseline keys
  // when those are empty.
  win.window = SavedWindow{{"a", "b"}, std::nullopt, false};
  EXPECT_EQ(to_json_text(write_save_file_result(win)),
            R"({"encoding":"UTF-8","encodingId":"utf-8","hasBom":false,"lineEnding":"LF","sizeBytes":9,)"
            R"("window":{"regionLines":["a","b"],"lineCount":null,"indexComplete":false},"baseline":null})");
}

}  // namespace
}  // namespace zv
