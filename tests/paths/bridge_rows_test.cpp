// The three commands as the page calls them: by name, through the bridge.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>

#include "api/call.hpp"
#include "app.hpp"
#include "state.hpp"
#include "../support/dispatch_call.hpp"
#include "../support/temp_files.hpp"

namespace zv {
namespace {

using testing_support::call;

TEST(LangAndPathRows, DecodeAndAnswer) {
  const testing_support::TempDir tmp("zv-rows");
  // Replies contain full paths, so the expected texts are built from this folder's real name.
  const std::string home = tmp.path().string();
  testing_support::write_file(home + "/a.txt", "x");
  // HOME has to point at the folder before the calls below, since the page sends just "~/a.txt"
  // and the home folder is looked up while the command runs.
  const testing_support::ScopedEnv env({{"HOME", home}});

  auto ms = std::make_unique<ManagedState>();
  struct Case {
    const char* name;
    Json args;
    bool ok;
    // On failure this is the error message, also as JSON, which is why it has its own quotes.
    std::string json;
  } cases[] = {
      {"detect_language", {{"path", "/x/lib.rs"}}, true,
       R"({"language":"Rust","confidence":0.95,"candidates":[{"language":"Rust","confidence":0.95}]})"},
      {"detect_language", {{"path", "/x/lib.rs"}, {"override", nullptr}}, true,
       R"({"language":"Rust","confidence":0.95,"candidates":[{"language":"Rust","confidence":0.95}]})"},
      {"detect_language", {{"path", "/x/lib.rs"}, {"override", "Go"}}, true,
       R"({"language":"Go","confidence":1.0,"candidates":[{"language":"Go","confidence":1.0}]})"},
      {"resolve_open_path", {{"input", "~/a.txt"}}, true, "\"" + home + "/a.txt\""},
      {"resolve_open_path", {{"input", "  "}}, false, R"("Type the path of a file to open.")"},
      {"complete_path", {{"input", "~/a"}}, true, R"([{"name":"a.txt","text":"~/a.txt","isDir":false}])"},
      {"complete_path", {{"input", "~/zzz"}}, true, "[]"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + to_json_text(c.args));
    auto a = call(*ms, c.name, c.args);
    EXPECT_EQ(a.ok, c.ok);
    // Compares the text and not parsed values, so key order and the form "1.0" count. An override
    // of null gives the same reply as leaving it out.
    EXPECT_EQ(a.json, c.json);
  }

  // Argument errors are the bridge's; the wording is checked where it is made.
  for (auto& [name, args] : std::vector<std::pair<std::string, Json>>{
           {"detect_language", Json::object()},
           {"detect_language", {{"path", 5}}},
           {"detect_language", {{"path", "a.py"}, {"override", 3}}},
           {"resolve_open_path", {{"input", nullptr}}},
           {"complete_path", Json::object()},
       }) {
    SCOPED_TRACE(name + " " + to_json_text(args));
    // Null is refused for "input", which is required, although the rows above accept it for the
    // optional "override". Missing keys and wrong types end in the same kind of error.
    auto a = call(*ms, name, args);
    EXPECT_FALSE(a.ok);
    EXPECT_NE(a.json.find("invalid args"), std::string::npos) << a.json;
  }
}

}  // namespace
}  // namespace zv
