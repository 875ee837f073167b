// export_document through the real command table: arguments decoded in their
// order, and an HTML export written.
#include <gtest/gtest.h>

#include <filesystem>

#include "../support/dispatch_call.hpp"
#include "../support/temp_files.hpp"

namespace zv {
namespace {

namespace fs = std::filesystem;
using testing_support::call;
using testing_support::read_file;

// A complete set of valid arguments, so a case has to spoil just what it tests. The source holds
// one table with two columns, matched by one list of two widths.
Json full_args(const std::string& out) {
  return Json{{"source", "# Title\n\n| a | b |\n|---|---|\n| 1 | 2 |\n"},
              {"title", "notes.md"},
              {"mode", "markdown"},
              {"format", "html"},
              {"outPath", out},
              {"codeFont", "Fira Code"},
              {"locale", "en-US"},
              {"tableWidths", Json::parse("[[1, 3]]")}};
}

// Several cases spoil two arguments at once, and the message must name the earlier one: with
// source missing and title set to 1, it speaks of source. The last case decodes well and fails
// inside the command, so its message has no argument prefix, and it shows that format names are
// case-sensitive.
TEST(ExportCommand, DecodesArgumentsInOrder) {
  ManagedState ms;
  const std::string cmd = "export_document";
  auto missing = [&](const std::string& key) {
    return "invalid args `" + key + "` for command `" + cmd + "`: command " + cmd + " missing required key " + key;
  };
  auto wrong = [&](const std::string& key, const std::string& reason) {
    return "invalid args `" + key + "` for command `" + cmd + "`: " + reason;
  };
  struct Case {
    // Edits a fresh copy of the full arguments, so no case sees the changes of another.
    std::function<void(Json&)> change;
    std::string message;
  } cases[] = {
      {[](Json& a) { a.erase("source"); a["title"] = 1; }, missing("source")},
      {[](Json& a) { a["source"] = nullptr; }, wrong("source", "invalid type: null, expected a string")},
      {[](Json& a) { a.erase("title"); a.erase("outPath"); }, missing("title")},
      {[](Json& a) { a["mode"] = true; a["format"] = 1; }, wrong("mode", "invalid type: boolean `true`, expected a string")},
      {[](Json& a) { a.erase("format"); }, missing("format")},
      {[](Json& a) { a.erase("outPath"); a["codeFont"] = 3; }, missing("outPath")},
      {[](Json& a) { a["codeFont"] = 3; a["locale"] = 4; }, wrong("codeFont", "invalid type: integer `3`, expected a string")},
      {[](Json& a) { a["locale"] = Json::array(); }, wrong("locale", "invalid type: sequence, expected a string")},
      {[](Json& a) { a["tableWidths"] = "1,2"; }, wrong("tableWidths", "invalid type: string \"1,2\", expected a sequence")},
      {[](Json& a) { a["tableWidths"] = Json::parse("[[1, null]]"); }, wrong("tableWidths", "invalid type: null, expected f64")},
      {[](Json& a) { a["tableWidths"] = Json::parse("[true]"); }, wrong("tableWidths", "invalid type: boolean `true`, expected a sequence")},
      {[](Json& a) { a["format"] = "HTML"; }, "unknown export format \"HTML\""},
  };
  for (const auto& c : cases) {
    // The folder is not meant to exist, so a case that wrongly got past its check would fail to
    // write, with another message, instead of leaving a file behind.
    Json args = full_args("/nonexistent-folder/x.html");
    c.change(args);
    auto a = call(ms, cmd, args);
    EXPECT_FALSE(a.ok) << args.dump();
    EXPECT_EQ(a.json, to_json_text(Json(c.message))) << args.dump();
  }
}

TEST(ExportCommand, WritesTheHtmlPageAndAcceptsOptionalNulls) {
  ManagedState ms;
  // Must stay in scope to the end of the test, since dir below is a reference to its path.
  const testing_support::TempDir tmp("zv-export-cmd");
  const fs::path& dir = tmp.path();
  const std::string out = (dir / "notes.html").string();
  auto a = call(ms, "export_document", full_args(out));
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_EQ(a.json, "null");
  const std::string html = read_file(out);
  EXPECT_NE(html.find("--code-font: Fira Code, monospace;"), std::string::npos);
  // Widths are relative: 1 and 3 add up to 4, which gives 25% and 75%.
  EXPECT_NE(html.find("<col style=\"width: 25.00%\"><col style=\"width: 75.00%\">"), std::string::npos);

  Json args = full_args(out);
  // Null must be accepted for all three optional arguments. This run writes to the same path, so
  // the page read afterwards is the replaced one.
  args["codeFont"] = nullptr;
  args["locale"] = nullptr;
  args["tableWidths"] = nullptr;
  args["mode"] = "code";
  a = call(ms, "export_document", args);
  ASSERT_TRUE(a.ok) << a.json;
  // In code mode the heading mark stays in the text, because the source is shown as it is and not
  // rendered.
  EXPECT_NE(read_file(out).find("<pre class=\"zorvane-plain\"># Title"), std::string::npos);

  // Without a window shell a PDF cannot be made; the old file stays.
  args["format"] = "pdf";
  args["outPath"] = (dir / "notes.pdf").string();
  a = call(ms, "export_document", args);
  EXPECT_FALSE(a.ok);
  EXPECT_NE(a.json.find("couldn't create the export view"), std::string::npos) << a.json;
  // This path was not written before, so its absence shows that the failed export left no partial
  // file.
  EXPECT_FALSE(fs::exists(dir / "notes.pdf"));
}

}  // namespace
}  // namespace zv
