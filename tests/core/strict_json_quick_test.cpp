// The strict JSON reader's quick road against its full one: the same value,
// with the same number kinds and repeated keys, or the same refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "util/strict_json.hpp"

namespace zv {
namespace {

using strict_json_detail::full_parse;
using strict_json_detail::quick_parse;

// Equal values of equal kinds: Json's own == takes 1 and 1u and 1.0 as equal.
bool same(const Json& a, const Json& b) {
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    auto i = a.items().begin();
    auto j = b.items().begin();
    for (; i != a.items().end(); ++i, ++j)
      if (i.key() != j.key() || !same(i.value(), j.value())) return false;
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
      if (!same(a[k], b[k])) return false;
    return true;
  }
  if (a.is_number_float()) return std::signbit(a.get<double>()) == std::signbit(b.get<double>()) && a == b;
  return a == b;
}

// Whatever the quick road accepts, the full road accepts as the same value;
// and parse_strict_json then answers as the full road does.
// taken: the quick road must take every text the full road accepts, which
// holds for all but the few it leaves to the full reader on purpose.
void expect_agree(const std::string& text, std::size_t depth = static_cast<std::size_t>(-1), bool taken = true) {
  auto full = full_parse(text, depth);
  auto quick = quick_parse(text, depth);
  if (taken && full) {
    EXPECT_TRUE(quick) << "the quick road gave up on " << text;
  }
  if (quick) {
    ASSERT_TRUE(full) << "quick accepted what full refuses: " << text << " / " << full.error();
    EXPECT_TRUE(same(*quick, *full)) << text << "\n quick " << quick->dump() << "\n full  " << full->dump();
  }
  auto both = parse_strict_json(text, depth);
  ASSERT_EQ(static_cast<bool>(both), static_cast<bool>(full)) << text;
  if (!full) {
    EXPECT_EQ(both.error(), full.error()) << text;
  }
}

TEST(StrictJsonQuick, BoundaryCasesAgreeWithTheFullReader) {
  const std::vector<std::string> cases = {
      // shapes
      "{}", "[]", " { } ", "[[]]", "{\"a\":{}}", "[1,[2,[3]]]", "{\"a\":1,\"a\":2,\"b\":[],\"a\":3}",
      "{\"\":0}", "\t\r\n[ 1 , 2 ]\n", "[1,]", "[,1]", "{,}", "{\"a\":1,}", "{\"a\" 1}", "{\"a\":}", "{1:2}",
      "[1 2]", "{\"a\":1}}", "[1]]", "[", "{", "", "  ", "{} x", "{}{}", "\xEF\xBB\xBF{}", "// c\n1",
      // literals
      "true", "false", "null", "tru", "nul", "True", "[true,false,null]", "nullx", "[null1]",
      // numbers
      "0", "-0", "1", "-1", "01", "-01", "00", "1.", ".5", "1.5", "-1.5", "1e5", "1E+5", "1e-5", "1e", "1e+",
      "-", "--1", "+1", "0x10", "1.5e308", "1e309", "-1e309", "1e-400", "4.9e-324", "2.2250738585072014e-308",
      "18446744073709551615", "18446744073709551616", "-9223372036854775808", "-9223372036854775809",
      "9223372036854775808", "123456789012345678901234567890", "0.1", "0.30000000000000004", "-0.0", "1e0",
      "[1,-2,3.5,4e2]", "{\"n\":12345678901234567890123}", "NaN", "Infinity", "-Infinity",
      // strings
      "\"\"", "\"abc\"", "\"abc", "\"a\\\"b\"", "\"\\\\\"", "\"\\/\"", "\"\\b\\f\\n\\r\\t\"", "\"\\x\"",
      "\"\\u0041\"", "\"\\u00e9\\u00E9\"", "\"\\u0000\"", "\"\\u20AC\"", "\"\\uD83D\\uDE00\"", "\"\\uD83D\"",
      "\"\\uD83D\\u0041\"", "\"\\uDE00\"", "\"\\uD83Dx\"", "\"\\u12\"", "\"\\u12G4\"", "\"\\", "\"a\\u",
      std::string("\"a\0b\"", 5), std::string("[\0]", 3), "\"\x01\"", "\"\x1f\"", "\"\x7f\"", "\"tab\there\"",
      "\"caf\xC3\xA9\"", "\"\xE2\x82\xAC\"", "\"\xF0\x9F\x98\x80\"", "\"\xC0\xAF\"", "\"\xC1\xBF\"", "\"\xC2\x80\"",
      "\"\xDF\xBF\"", "\"\xE0\x80\xAF\"", "\"\xE0\xA0\x80\"", "\"\xED\x9F\xBF\"", "\"\xED\xA0\x80\"",
      "\"\xEF\xBF\xBF\"", "\"\xF0\x8F\xBF\xBF\"", "\"\xF0\x90\x80\x80\"", "\"\xF4\x8F\xBF\xBF\"",
      "\"\xF4\x90\x80\x80\"", "\"\xF5\x80\x80\x80\"", "\"\xFF\"", "\"\x80\"", "\"\xC3\"", "\"\xE2\x82\"",
      "\"\xF0\x9F\x98\"", "\"\xC3\x28\"", "\"\xE2\x28\xA1\"", "\"\xF0\x9F\x28\x80\"",
      // runs that cross the 8-byte steps, with the special byte at every place
      "\"0123456\"", "\"01234567\"", "\"012345678\"", "\"0123456789abcdef\\n0123456789abcdef\"",
      "{\"key\":\"value\",\"k2\":[\"x\",\"\\u00e9\"]}",
  };
  // Left to the full reader: a byte-order mark, and floats beyond the exact
  // conversion's range (the full reader takes an underflow as 0 or a subnormal).
  const std::vector<std::string> left = {"\xEF\xBB\xBF{}", "1e-400", "4.9e-324"};
  for (const auto& c : cases) expect_agree(c, static_cast<std::size_t>(-1), std::find(left.begin(), left.end(), c) == left.end());
  // A special byte at each place of a run: the word-wide scan must stop at it.
  for (const char* special : {"\\n", "\"", "\x01", "\xC3\xA9", "\xFF", "\\u0041"}) {
    for (int at = 0; at < 20; ++at) {
      std::string s = "\"" + std::string(at, 'a') + special + std::string(19 - at, 'b') + "\"";
      expect_agree(s);
      expect_agree("{\"k\":" + s + "}");
    }
  }
}

TEST(StrictJsonQuick, DepthLimitsAgree) {
  for (std::size_t depth : {0u, 1u, 2u, 3u}) {
    for (const char* text : {"1", "[]", "[[]]", "[[[]]]", "{\"a\":[{}]}", "{\"a\":{\"b\":{\"c\":[]}}}"})
      expect_agree(text, depth);
  }
  // Deep nesting costs the quick road no call depth.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  auto q = quick_parse(deep, static_cast<std::size_t>(-1));
  ASSERT_TRUE(q);
  expect_agree(deep, kMaxJsonDepth);
}

// Mutations of a realistic call: every byte changed, dropped or doubled in
// turn, so that a refusal anywhere goes the full reader's way.
TEST(StrictJsonQuick, MutatedCallsAgree) {
  const std::string base =
      "{\"path\":\"/tmp/a \\u00e9.rs\",\"source\":\"fn main() {\\n\\t\\\"x\\\"\xE2\x82\xAC\"," 
      "\"startByte\":0,\"endByte\":-12,\"f\":1.25e-3,\"l\":[true,false,null,{}],\"path\":\"b\"}";
  expect_agree(base);
  const std::string bytes = std::string("\"\\{}[],:.-+eE0123456789tfnu\x01\x80\xC3\xED\xF0\xFF ", 36) + '\0';
  std::mt19937 rng(17);
  for (std::size_t i = 0; i < base.size(); ++i) {
    expect_agree(base.substr(0, i) + base.substr(i + 1));
    expect_agree(base.substr(0, i) + base[i] + base.substr(i));
    for (int k = 0; k < 4; ++k) {
      std::string m = base;
      m[i] = bytes[rng() % bytes.size()];
      expect_agree(m);
    }
  }
}

}  // namespace
}  // namespace zv
