// The strict JSON reader, typed reads with their reasons, record fields, the
// session records, lossy UTF-8, the task pool and the data folder.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <future>
#include <vector>

#include "platform/app_paths.hpp"
#include "util/json_read.hpp"
#include "util/strict_json.hpp"
#include "util/task_pool.hpp"
#include "util/utf8_lossy.hpp"
#include "window_state.hpp"

namespace zv {
namespace {

TEST(StrictJson, KeepsRepeatedKeysInOrder) {
  auto j = parse_strict_json(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(j) << j.error();
  std::vector<std::string> keys;
  // Iteration must show both "a" entries where they stood, because the record reader relies on
  // this to report a duplicate field.
  for (const auto& [k, v] : j->items()) keys.push_back(k + "=" + v.dump());
  EXPECT_EQ(keys, (std::vector<std::string>{"a=1", "b=2", "a=3"}));
  EXPECT_EQ(j->at("a"), 1);  // lookups see the first
}

TEST(StrictJson, NestedValuesAreBuiltWhole) {
  auto j = parse_strict_json(" \n{\"x\":[1,{\"y\":null,\"z\":[true,\"s\"]},-2.5],\"big\":18446744073709551615}\t");
  ASSERT_TRUE(j) << j.error();
  EXPECT_EQ(to_json_text(*j), R"({"x":[1,{"y":null,"z":[true,"s"]},-2.5],"big":18446744073709551615})");
  // The number is 2^64-1, too large for a signed 64-bit integer. It must stay an unsigned integer,
  // since a double would round it to 2^64.
  EXPECT_TRUE(j->at("big").is_number_unsigned());
}

TEST(StrictJson, RefusalsCarryLineAndColumn) {
  struct Case {
    const char* text;
  } cases[] = {{""}, {"   "}, {"{} x"}, {"[1,]"}, {"{\"a\":1,}"}, {"\n\n{\"a\" 1}"}, {"\"\xFF\""}, {"// c\n1"}};
  for (const auto& c : cases) {
    auto j = parse_strict_json(c.text);
    ASSERT_FALSE(j) << c.text;
    EXPECT_NE(j.error().find("line"), std::string::npos) << j.error();
    // The JSON library starts its messages with "[json.exception"; the reader's own error text
    // must not carry that prefix.
    EXPECT_EQ(j.error().find("[json.exception"), std::string::npos) << j.error();
  }
  auto j = parse_strict_json("\n\n{\"a\" 1}");
  EXPECT_NE(j.error().find("line 3"), std::string::npos) << j.error();
}

// Two kinds of refusal are kept apart: "invalid type" for the wrong sort of JSON value and
// "invalid value" for an integer outside the range. So 4294967296 is an invalid value for u32,
// while 3.0 is an invalid type for u64 although it is whole. An integer such as -7 is accepted as
// f64.
TEST(JsonRead, ScalarReasons) {
  struct Case {
    const char* json;
    char kind;  // s, b, 4 (u32), 8 (u64), f
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"\"\"", 's', nullptr},
      {"3", 's', "invalid type: integer `3`, expected a string"},
      {"null", 'b', "invalid type: null, expected a boolean"},
      {"1", 'b', "invalid type: integer `1`, expected a boolean"},
      {"\"true\"", 'b', "invalid type: string \"true\", expected a boolean"},
      {"4294967295", '4', nullptr},
      {"4294967296", '4', "invalid value: integer `4294967296`, expected u32"},
      {"-1", '4', "invalid value: integer `-1`, expected u32"},
      {"18446744073709551615", '8', nullptr},
      {"0", '8', nullptr},
      {"-1", '8', "invalid value: integer `-1`, expected u64"},
      {"1.5", '8', "invalid type: floating point `1.5`, expected u64"},
      {"3.0", '8', "invalid type: floating point `3.0`, expected u64"},
      {"\"3\"", '8', "invalid type: string \"3\", expected u64"},
      {"[]", '8', "invalid type: sequence, expected u64"},
      {"{}", '8', "invalid type: map, expected u64"},
      {"-7", 'f', nullptr},
      {"false", 'f', "invalid type: boolean `false`, expected f64"},
  };
  for (const auto& c : cases) {
    // Dereferenced without a check because each text in the table is valid JSON; only the typed
    // read may refuse.
    Json v = *parse_strict_json(c.json);
    // Stays empty when the read succeeds, which is what a null expected error is compared with
    // below.
    std::string err;
    switch (c.kind) {
      case 's': if (auto r = read_json_string(v); !r) err = r.error(); break;
      case 'b': if (auto r = read_json_bool(v); !r) err = r.error(); break;
      case '4': if (auto r = read_json_u32(v); !r) err = r.error(); break;
      case '8': if (auto r = read_json_u64(v); !r) err = r.error(); break;
      case 'f': if (auto r = read_json_f64(v); !r) err = r.error(); break;
    }
    EXPECT_EQ(err, c.error ? c.error : "") << c.json << " as " << c.kind;
  }
  // The largest values must come back exact, which a detour through a double would not manage for
  // u64.
  EXPECT_EQ(*read_json_u64(*parse_strict_json("18446744073709551615")), 18446744073709551615ull);
  EXPECT_EQ(*read_json_u32(*parse_strict_json("4294967295")), 4294967295u);
}

// A tab may be an object or an array of its five fields in order. The object may leave out path
// and carry unknown keys, but the array needs all five elements, with null for a tab without a
// path.
TEST(TabStateReader, FormsAndRefusals) {
  struct Case {
    const char* json;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {R"({"path":"/a","cursorLine":1,"cursorColumn":2,"scrollTop":3.5,"mode":"code"})", nullptr},
      {R"({"cursorLine":1,"cursorColumn":2,"scrollTop":0,"mode":"code","extra":[]})", nullptr},
      {R"({"path":null,"cursorLine":1,"cursorColumn":2,"scrollTop":-1,"mode":"code"})", nullptr},
      {R"(["/a",1,2,3,"code"])", nullptr},
      {R"([null,1,2,3,"code"])", nullptr},
      {R"(["/a",1,2,3])", "invalid length 4, expected struct TabState with 5 elements"},
      {R"(["/a",1,2,3,"code",6])", "invalid length 6, expected struct TabState with 5 elements"},
      {R"({"cursorLine":1,"cursorColumn":2,"scrollTop":0})", "missing field `mode`"},
      {R"({"cursorLine":1,"cursorLine":2,"cursorColumn":2,"scrollTop":0,"mode":"c"})",
       "duplicate field `cursorLine`"},
      {R"({"cursorLine":-1,"cursorColumn":2,"scrollTop":0,"mode":"c"})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"cursorLine":1,"cursorColumn":2,"scrollTop":"0","mode":"c"})",
       "invalid type: string \"0\", expected f64"},
      {R"({"path":5,"cursorLine":1,"cursorColumn":2,"scrollTop":0,"mode":"c"})",
       "invalid type: integer `5`, expected a string"},
      {R"("tab")", "invalid type: string \"tab\", expected struct TabState"},
      {R"(null)", "invalid type: null, expected struct TabState"},
  };
  for (const auto& c : cases) {
    auto v = parse_strict_json(c.json);
    ASSERT_TRUE(v) << c.json;
    auto t = read_tab_state(*v);
    EXPECT_EQ(t ? std::string() : t.error(), c.error ? c.error : "") << c.json;
  }
  // The array's position decides the field: path, line, column, scroll, mode. The distinct numbers
  // 1, 2 and 3.25 would expose a swap.
  auto t = read_tab_state(*parse_strict_json(R"([null,1,2,3.25,"markdown"])"));
  ASSERT_TRUE(t);
  EXPECT_FALSE(t->path);
  EXPECT_EQ(t->cursor_line, 1u);
  EXPECT_EQ(t->cursor_column, 2u);
  EXPECT_EQ(t->scroll_top, 3.25);
  EXPECT_EQ(t->mode, "markdown");
}

TEST(WindowStateReader, FormsAndRefusals) {
  // Index 7 is accepted with no tabs at all: the reader does not compare it with the list, so code
  // using it cannot assume it is in range.
  auto ok = read_window_state(*parse_strict_json(R"({"tabs":[],"activeTabIndex":7})"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->active_tab_index, 7u);
  // The array form nests: the outer array is the window, its first element the tab list, and each
  // tab is again an array.
  EXPECT_TRUE(read_window_state(*parse_strict_json(R"([[["/a",1,2,3,"code"]],0])")));
  auto missing = read_window_state(*parse_strict_json(R"({"tabs":[]})"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "missing field `activeTabIndex`");
  auto bad_tabs = read_tab_states(*parse_strict_json(R"({"a":1})"));
  ASSERT_FALSE(bad_tabs);
  EXPECT_EQ(bad_tabs.error(), "invalid type: map, expected a sequence");
}

// Bytes that begin a valid sequence but are cut short share one replacement: E2 82 gives one.
// After ED only 80 to 9F may follow, so in ED A0 80 the lead byte stands alone and each of the
// three bytes gets its own.
TEST(Utf8Lossy, MaximalInvalidSubsequencesBecomeOneReplacement) {
  const std::string R = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"a\xFF" "b", "a" + R + "b"},
      {"\xE2\x82", R},              // cut sequence: one replacement
      {"\xE2\x82" "A", R + "A"},
      {"\xED\xA0\x80", R + R + R},  // surrogate: the lead byte does not start a valid prefix
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xC0\xAF", R + R},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out);
}

TEST(TaskPool, RunsEveryTaskPostedBeforeItIsDestroyed) {
  // Declared outside the inner block so that it outlives the pool, whose tasks hold a reference to
  // it. Leaving the block destroys the pool, and that must run whatever is still queued before the
  // count is read.
  std::atomic<int> ran{0};
  {
    TaskPool pool(3);
    for (int i = 0; i < 100; ++i) pool.post([&ran] { ran.fetch_add(1); });
  }
  EXPECT_EQ(ran.load(), 100);
}

TEST(TaskPool, MoveOnlyTasksAndAThrowingTaskDoNotStopTheWorkers) {
  // A single worker makes the test strict: the thread that met the exception is the same one that
  // must run the next task.
  TaskPool pool(1);
  pool.post([] { throw std::runtime_error("boom"); });
  std::promise<int> p;
  auto f = p.get_future();
  auto value = std::make_unique<int>(42);
  // The captured unique_ptr and promise cannot be copied, so post() has to take move-only
  // callables. The lambda is mutable because set_value changes the captured promise.
  pool.post([v = std::move(value), p = std::move(p)]() mutable { p.set_value(*v); });
  EXPECT_EQ(f.get(), 42);
}

// Remembers one environment variable and puts it back when the scope ends, so that changes made by
// a test do not reach later ones. It keeps the name as a bare pointer, which must outlive the
// guard; string literals do.
class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : name_(name) {
    // The value is copied because a later setenv may invalidate the pointer that getenv returned.
    if (const char* v = std::getenv(name)) old_ = v;
  }
  ~EnvGuard() {
    // A variable that was unset is removed again, not set to empty, since the two are different
    // states.
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }
 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(AppDataDir, ConfigFolderUnderXdgOrHome) {
  // Both guards are made before the first setenv; otherwise they would save the test's own values.
  EnvGuard xdg("XDG_CONFIG_HOME"), home("HOME");
  ::setenv("HOME", "/home/u", 1);
  // An unset, empty or relative XDG_CONFIG_HOME falls back to .config under HOME. A trailing slash
  // does not produce a double one in the result.
  struct Case {
    const char* xdg;  // nullptr: unset
    const char* out;
  } cases[] = {
      {"/cfg", "/cfg/Zorvane"},
      {"/cfg/", "/cfg/Zorvane"},
      {nullptr, "/home/u/.config/Zorvane"},
      {"", "/home/u/.config/Zorvane"},
      {"relative/cfg", "/home/u/.config/Zorvane"},  // not absolute: ignored
  };
  for (const auto& c : cases) {
    if (c.xdg) ::setenv("XDG_CONFIG_HOME", c.xdg, 1);
    else ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(app_data_dir(), c.out) << (c.xdg ? c.xdg : "(unset)");
  }
}

// The one record reader: optional trailing fields, array lengths, and the
// order in which its reasons come.
TEST(RecordReader, ShapesAndReasonOrder) {
  // Taken together the cases below require a and b, let c be left out, and accept arrays of two or
  // three elements.
  static constexpr std::array<std::string_view, 3> fields = {"a", "b", "c"};
  static constexpr RecordShape shape{"struct R", fields, 2, 2, 3};
  struct Case {
    const char* json;
    const char* error;  // nullptr: accepted
    // For an array of four, the three known fields are visited before the length is refused. With
    // a repeated "a", the second one is refused before it reaches the visitor, so only one "a" is
    // recorded.
    const char* seen;   // fields visited, in order
  } cases[] = {
      {R"({"b":true,"a":false})", nullptr, "ba"},
      {R"({"a":true,"b":true,"c":true,"zz":1})", nullptr, "abc"},
      {R"([true,true])", nullptr, "ab"},
      {R"([true,true,true])", nullptr, "abc"},
      {R"([true])", "invalid length 1, expected struct R with 3 elements", "a"},
      {R"([true,true,true,true])", "invalid length 4, expected struct R with 3 elements", "abc"},
      // A refused value comes before the wrong length and before a missing field.
      {R"([1])", "invalid type: integer `1`, expected a boolean", "a"},
      {R"({"b":1})", "invalid type: integer `1`, expected a boolean", "b"},
      {R"({"b":true})", "missing field `a`", "b"},
      {R"({"a":true,"a":true,"b":true})", "duplicate field `a`", "a"},
      {R"("r")", "invalid type: string \"r\", expected struct R", ""},
      {R"(null)", "invalid type: null, expected struct R", ""},
  };
  for (const auto& c : cases) {
    auto v = parse_strict_json(c.json);
    ASSERT_TRUE(v) << c.json;
    std::string seen;
    auto r = read_record(*v, shape, [&](std::size_t i, const Json& value) -> Result<void> {
      // Recorded before the value is read, so a field whose value is refused still shows up in the
      // trace.
      seen += fields[i];
      auto b = read_json_bool(value);
      // Returning the error ends the walk; read_record passes the reason on unchanged.
      if (!b) return std::move(b).take_error();
      return {};
    });
    EXPECT_EQ(r ? std::string() : r.error(), c.error ? c.error : "") << c.json;
    EXPECT_EQ(seen, c.seen) << c.json;
  }
}

// A missing key and a value that is no object both give null, not an error. An array is not
// searched by index, so "0" finds nothing in it.
TEST(RecordReader, FindMemberSeesTheFirstOfAnObjectOnly) {
  auto v = parse_strict_json(R"({"k":1,"k":2})");
  ASSERT_TRUE(v);
  ASSERT_NE(find_member(*v, "k"), nullptr);
  EXPECT_EQ(*find_member(*v, "k"), Json(1));
  EXPECT_EQ(find_member(*v, "x"), nullptr);
  EXPECT_EQ(find_member(Json::array({1}), "0"), nullptr);
  EXPECT_EQ(find_member(Json("k"), "k"), nullptr);
}

TEST(StrictJson, NestingIsBounded) {
  for (const char* open_close : {"[]", "{}"}) {
    // Wraps a 0 in the given number of containers: depth 2 gives [[0]] or {"k":{"k":0}}. The inner
    // 0 adds no level, so exactly kMaxJsonDepth passes and one more is refused.
    auto nest = [&](std::size_t depth) {
      std::string s;
      for (std::size_t i = 0; i < depth; ++i) s += open_close[0] == '[' ? "[" : "{\"k\":";
      s += "0";
      for (std::size_t i = 0; i < depth; ++i) s += open_close[1];
      return s;
    };
    EXPECT_TRUE(parse_strict_json(nest(kMaxJsonDepth), kMaxJsonDepth)) << open_close;
    auto deep = parse_strict_json(nest(kMaxJsonDepth + 1), kMaxJsonDepth);
    ASSERT_FALSE(deep) << open_close;
    EXPECT_NE(deep.error().find("nesting deeper than 128 levels"), std::string::npos) << deep.error();
    // A million levels are refused at once, not parsed into a tree.
    EXPECT_FALSE(parse_strict_json(nest(1'000'000), kMaxJsonDepth)) << open_close;
  }
}

}  // namespace
}  // namespace zv
