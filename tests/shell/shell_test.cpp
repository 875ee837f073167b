// Shell pieces that need no display: the asset store, content types, the
// permission set, the configuration and the transport's small parsers.
#include <brotli/encode.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "shell/asset_store.hpp"
#include "shell/components.hpp"
#include "shell/dialog_options.hpp"
#include "shell/config.hpp"
#include "shell/permissions.hpp"
#include "shell/uri.hpp"
#include "shell/wire.hpp"
#include "util/error_excerpt.hpp"
#include "util/json_read.hpp"
#include "util/strict_json.hpp"

namespace {

// A store built the way the build tool builds it: sorted keys over one blob.
struct TestStore {
  // Owns the characters that the records' key pointers refer to, so its strings must stay where
  // they are once the constructor has taken those pointers.
  std::vector<std::string> keys;
  std::vector<zv::AssetRecord> records;
  std::string blob;

  // Takes the list by value because it is sorted in place. Afterwards keys[i], records[i] and the
  // i-th compressed run in the blob belong to the same file.
  explicit TestStore(std::vector<std::pair<std::string, std::string>> files) {
    std::sort(files.begin(), files.end());
    keys.reserve(files.size());
    for (const auto& [key, raw] : files) {
      // The encoder needs its worst-case size up front. The 16 spare bytes leave room even for an
      // empty file such as /assets/empty.txt.
      std::string out(BrotliEncoderMaxCompressedSize(raw.size()) + 16, '\0');
      // Goes in as the capacity of the buffer and comes back as the number of bytes written.
      std::size_t n = out.size();
      EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                                        reinterpret_cast<const uint8_t*>(raw.data()), &n,
                                        reinterpret_cast<uint8_t*>(out.data())));
      keys.push_back(key);
      // The offset is the blob's size before this file is appended, so the record must be pushed
      // first. If the first stream takes 40 bytes, its offset is 0 and the second file starts at
      // 40. The key stays null until the last loop.
      records.push_back({nullptr, static_cast<std::uint32_t>(blob.size()), static_cast<std::uint32_t>(n),
                         static_cast<std::uint32_t>(raw.size())});
      // Appends the n bytes written and leaves the unused tail of the buffer behind, so the
      // streams lie back to back.
      blob.append(out.data(), n);
    }
    // Key pointers are taken after the loop, when keys no longer grows. Short strings keep their
    // characters inside the string object, so a reallocation of the vector would leave earlier
    // pointers dangling.
    for (std::size_t i = 0; i < records.size(); ++i) records[i].key = keys[i].c_str();
  }
  // The table carries raw pointers into records and blob, so this TestStore has to outlive the use
  // of that table.
  zv::EmbeddedAssetStore store() const {
    return zv::EmbeddedAssetStore(
        zv::AssetTable{records.data(), records.size(), reinterpret_cast<const unsigned char*>(blob.data())});
  }
};

// Gives a missing file a visible marker, so that a lookup that found nothing cannot compare equal
// to a file that exists but is empty.
std::string text(const std::optional<std::vector<std::uint8_t>>& b) {
  return b ? std::string(b->begin(), b->end()) : std::string("<none>");
}

// Built on the first call and kept until the process ends, which keeps the table's pointers valid
// for the tests that share it. It is const, so tests that damage a store build their own.
const TestStore& sample() {
  static const TestStore s({
      {"/index.html", "<!doctype html><div id=\"root\"></div>"},
      {"/assets/index-C24-eo_5.js", std::string(50000, 'x') + "export{}"},
      {"/assets/index-TXV_aVwC.css", "body{}"},
      {"/assets/empty.txt", ""},
  });
  return s;
}

}  // namespace

// A query or a fragment is cut off before the lookup, and the empty file still counts as found.
TEST(AssetStore, ExactKeysResolveAndTheQueryIsIgnored) {
  auto store = sample().store();
  const std::pair<const char*, const char*> hits[] = {
      {"/index.html", "<!doctype html><div id=\"root\"></div>"},
      {"/index.html?restoreWindow=2", "<!doctype html><div id=\"root\"></div>"},
      {"/index.html#top", "<!doctype html><div id=\"root\"></div>"},
      {"/assets/index-TXV_aVwC.css", "body{}"},
      {"/assets/empty.txt", ""},
  };
  for (const auto& [req, body] : hits) EXPECT_EQ(text(store.get(req)), body) << req;
  // 50000 filler characters plus the 8 of "export{}" make 50008, which shows that a highly
  // compressible file comes back at full length.
  EXPECT_EQ(store.get("/assets/index-C24-eo_5.js")->size(), 50008u);
}

// The lookup neither folds case, adds a leading slash, resolves "./" nor maps a folder to its
// index page. The empty string sorts before the first key and "/zzz" after the last, which covers
// both ends of the sorted table.
TEST(AssetStore, NearMissesFindNothing) {
  auto store = sample().store();
  for (const char* req : {"/Index.html", "/INDEX.HTML", "index.html", "/index.html/", "/index.htm", "/",
                          "", "/assets/", "/assets/index-c24-eo_5.js", "/./index.html", "/zzz"})
    EXPECT_FALSE(store.get(req).has_value()) << req;
}

TEST(AssetStore, DamagedStreamIsNotServed) {
  TestStore s(std::vector<std::pair<std::string, std::string>>{{"/index.html", "hello world, hello world"}});
  // Flipping bits leaves the blob's length unchanged, so the record's offset and size still fit
  // and the damage lies purely in the stream's content.
  s.blob[s.blob.size() / 2] ^= 0x5a;
  s.blob.back() ^= 0x33;
  auto got = s.store().get("/index.html");
  if (got) {
    EXPECT_EQ(text(got), "hello world, hello world");  // brotli may still decode; never wrong bytes
  }
}

TEST(AssetStore, SharedBytesAreDecompressedOnceAndMatchAFreshRead) {
  auto store = sample().store();
  auto copy = store;  // the context holds a copy; they keep one set of files
  // The empty file matters here: shared() must return a non-null pointer to zero bytes, since null
  // is how it reports a miss.
  for (const char* req : {"/index.html", "/assets/index-C24-eo_5.js", "/assets/empty.txt"}) {
    auto first = store.shared(req);
    ASSERT_TRUE(first) << req;
    EXPECT_EQ(*first, *store.get(req)) << req;
    // Compares addresses, not contents: the copy must hand out the very object the first store
    // made, and a query must not create a second entry.
    EXPECT_EQ(copy.shared(std::string(req) + "?again=1").get(), first.get()) << req;
  }
  for (const char* req : {"/Index.html", "/assets/", ""}) EXPECT_FALSE(store.shared(req)) << req;
  zv::EmbeddedAssetStore empty;
  EXPECT_FALSE(empty.shared("/index.html"));
}

// A stream cut short has to be reported as missing, and the failed attempt must not leave a
// partial result behind for later requests.
TEST(AssetStore, DamagedStreamIsNotKept) {
  TestStore s(std::vector<std::pair<std::string, std::string>>{{"/index.html", std::string(4000, 'a') + "end"}});
  s.blob.resize(s.blob.size() / 2);
  // The record is shortened along with the blob; otherwise its size would reach past the end of
  // the remaining bytes.
  s.records[0].size = static_cast<std::uint32_t>(s.blob.size());
  auto store = s.store();
  EXPECT_FALSE(store.shared("/index.html"));
  // The same request again: had the first attempt stored an empty or half-filled result, this one
  // would find it.
  EXPECT_FALSE(store.shared("/index.html"));
}

// References come back in page order, from src and href alike. The second case yields nothing: one
// address is external, one is relative without a leading slash, and the last has no closing quote.
TEST(AssetStore, ThePageNamesItsFirstFiles) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {R"(<script type="module" crossorigin src="/assets/index-A.js"></script>
          <link rel="stylesheet" crossorigin href="/assets/index-B.css">)",
       {"/assets/index-A.js", "/assets/index-B.css"}},
      {R"(<a href="https://example.com/x"></a><img src="logo.png"><link href="/assets/f.woff2)", {}},
      {"", {}},
  };
  for (const auto& [html, want] : cases) EXPECT_EQ(zv::page_file_references(html), want) << html;
}

TEST(AssetStore, EmptyStoreFindsNothing) {
  zv::EmbeddedAssetStore empty;
  EXPECT_FALSE(empty.get("/index.html").has_value());
  EXPECT_EQ(empty.size(), 0u);
}

// Rows with empty content are decided by the name, and the "noext" rows by their leading bytes.
// The last row has ".js" in a folder name, which must not count as the file's extension; its
// content matches no known form, so it gets the generic type.
TEST(ContentType, ByExtensionThenByContent) {
  auto bytes = [](std::string s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
  const std::tuple<const char*, std::string, const char*> cases[] = {
      {"/index.html", "", "text/html"},
      {"/assets/index-C24-eo_5.js", "", "text/javascript"},
      {"/assets/a.CSS", "", "text/css"},
      {"/assets/f.woff2", "", "font/woff2"},
      {"/assets/f.woff", "", "font/woff"},
      {"/assets/x.json", "", "application/json"},
      {"/assets/i.svg", "", "image/svg+xml"},
      {"/assets/noext", "\x89PNG\r\n\x1a\n....", "image/png"},
      {"/assets/noext", "wOF2....", "font/woff2"},
      {"/assets/noext", "\xff\xd8\xff\xe0", "image/jpeg"},
      {"/assets/dir.js/noext", "plain", "application/octet-stream"},
  };
  for (const auto& [key, content, want] : cases) EXPECT_EQ(zv::content_type_for(key, bytes(content)), want) << key;
}

// An empty result means "not an image". The extension is what follows the last dot of the last
// path part: "a.png.sh" and "/x.png/secret" are refused and "png" without a dot is no extension,
// while a file named just ".png" qualifies.
TEST(ContentType, OnlyImageNamesAreImages) {
  const std::pair<const char*, const char*> cases[] = {
      {"/home/u/a.png", "image/png"}, {"/x/B.JPG", "image/jpeg"},   {"/x/c.jpeg", "image/jpeg"},
      {"/x/d.gif", "image/gif"},      {"/x/e.webp", "image/webp"},  {"/x/f.svg", "image/svg+xml"},
      {"/x/notes.txt", ""},           {"/etc/passwd", ""},          {"/x/png", ""},
      {"/x.png/secret", ""},          {"/x/a.png.sh", ""},          {"/x/.png", "image/png"},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(zv::image_type_for(name), want) << name;
}

TEST(Permissions, EditorWindowsGetOnlyThePageCommands) {
  auto set = zv::default_permission_set();
  struct Case {
    const char* key;
    const char* label;
    const char* error;  // nullptr = allowed
  };
  // The label must be "main" or start with "window-", so "windows" fails for want of the hyphen
  // and "Main" for its case. An unknown plugin gets its own message, while a known plugin with an
  // unlisted command gets the ACL message. Names are quoted as received, which is why an empty
  // plugin name leaves two spaces in a row and a trailing space is kept.
  const Case cases[] = {
      {"plugin:event|listen", "main", nullptr},
      {"plugin:event|unlisten", "window-12", nullptr},
      {"plugin:window|close", "main", nullptr},
      {"plugin:window|destroy", "window-1", nullptr},
      {"plugin:dialog|open", "main", nullptr},
      {"plugin:dialog|save", "window-3", nullptr},
      {"plugin:window|set_title", "main", "Command plugin:window|set_title not allowed by ACL"},
      {"plugin:fs|read_text_file", "main", "Command plugin:fs|read_text_file not allowed by ACL"},
      {"plugin:fs|write_text_file", "main", "Command plugin:fs|write_text_file not allowed by ACL"},
      {"plugin:dialog|confirm", "main", "Command plugin:dialog|confirm not allowed by ACL"},
      {"plugin:updater|check", "main", "Command plugin:updater|check not allowed by ACL"},
      {"plugin:dialog|save", "zorvane-export-1", "Command plugin:dialog|save not allowed by ACL"},
      {"plugin:dialog|save", "window-", nullptr},
      {"plugin:dialog|save", "windows", "Command plugin:dialog|save not allowed by ACL"},
      {"plugin:dialog|save", "Main", "Command plugin:dialog|save not allowed by ACL"},
      {"plugin:event|listen", "", "Command plugin:event|listen not allowed by ACL"},
      {"plugin:nosuch|thing", "main", "plugin nosuch not found"},
      {"plugin:|x", "main", "plugin  not found"},
      {"plugin:window", "main", "Command plugin:window not allowed by ACL"},
      {"plugin:event|listen ", "main", "Command plugin:event|listen  not allowed by ACL"},
  };
  for (const auto& c : cases) {
    auto r = set.check(c.key, c.label);
    if (!c.error) {
      EXPECT_TRUE(r.ok()) << c.key << " " << c.label << ": " << r.error();
    } else {
      // Stops the test here if the command was allowed, because the next line reads an error that
      // exists just for a refusal.
      ASSERT_FALSE(r.ok()) << c.key << " " << c.label;
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

// A star stands for any run of characters, including none, and the pattern must cover the whole
// label. "a*b*c" takes "axxbyyc" with "xx" and "yy" for the stars, but "axxbyy" has nothing left
// to match the final c.
TEST(Permissions, LabelPatterns) {
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"main", "main", true},        {"main", "main2", false},     {"window-*", "window-1", true},
      {"window-*", "window-", true}, {"window-*", "window", false}, {"*", "", true},
      {"a*b*c", "axxbyyc", true},    {"a*b*c", "axxbyy", false},   {"*-export-*", "zorvane-export-x", true},
  };
  for (const auto& [pat, label, want] : cases) EXPECT_EQ(zv::label_matches(pat, label), want) << pat << " " << label;
}

TEST(AppContext, ConfigurationOfTheBuild) {
  // The sample store contains /index.html, without which the context would be refused.
  auto ctx = zv::build_app_context(sample().store());
  ASSERT_TRUE(ctx.ok()) << ctx.error();
  EXPECT_EQ(ctx->config.product_name, "Zorvane");
  EXPECT_EQ(ctx->config.version, "0.1.8");
  // The version string "0.1.8" must agree with its three numeric parts, so a version change
  // touches both sets of expectations.
  EXPECT_EQ(ctx->package.major, 0);
  EXPECT_EQ(ctx->package.minor, 1);
  EXPECT_EQ(ctx->package.patch, 8);
  EXPECT_EQ(ctx->package.package_name, "zorvane");
  // Asserted, not just expected, because the lines below index into the list.
  ASSERT_EQ(ctx->config.windows.size(), 1u);
  const auto& w = ctx->config.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Zorvane");
  EXPECT_EQ(w.width, 1100);
  EXPECT_EQ(w.height, 720);
  EXPECT_EQ(w.min_width, 480);
  EXPECT_EQ(w.min_height, 320);
  // Three lower-case labels, the product word in the middle.
  EXPECT_EQ(ctx->config.identifier, "org.zorvane.app");
}

// The store holds a script but no /index.html, so building the context fails at once and no window
// is opened on a page that does not exist.
TEST(AppContext, APageWithoutIndexIsABrokenBuild) {
  TestStore s(std::vector<std::pair<std::string, std::string>>{{"/assets/a.js", "x"}});
  auto ctx = zv::build_app_context(s.store());
  EXPECT_FALSE(ctx.ok());
}

// A reply is one letter, o for success or e for failure, followed directly by JSON text. ok() and
// err() take JSON that is already encoded, which is why the error here carries its own quotes;
// json_string() does that encoding.
TEST(Wire, RepliesAndMessages) {
  EXPECT_EQ(zv::wire::ok("null"), "onull");
  EXPECT_EQ(zv::wire::err("\"x\""), "e\"x\"");
  EXPECT_EQ(zv::wire::json_string("Command \"a\" not found\n"), "\"Command \\\"a\\\" not found\\n\"");
  EXPECT_EQ(zv::wire::label_script("window-1"),
            "window.__ZORVANE_WINDOW__ = Object.freeze({label: \"window-1\"});");
  // A label cannot break out of the script.
  EXPECT_EQ(zv::wire::label_script("\"});alert(1);//"),
            "window.__ZORVANE_WINDOW__ = Object.freeze({label: \"\\\"});alert(1);//\"});");
}

TEST(Wire, SchemeAddresses) {
  struct Case {
    const char* uri;
    const char* host;  // nullptr = refused
    const char* path;
  };
  // The query stays part of the path, and an address without a path gets "/", so "localhost?x"
  // becomes "/?x". Percent escapes are passed on undecoded, since decoding is a separate step. An
  // empty host, another scheme, and a scheme that merely begins with the right letters are
  // refused.
  const Case cases[] = {
      {"zorvane://localhost/index.html", "localhost", "/index.html"},
      {"zorvane://localhost/index.html?restoreWindow=1", "localhost", "/index.html?restoreWindow=1"},
      {"zorvane://localhost", "localhost", "/"},
      {"zorvane://localhost?x", "localhost", "/?x"},
      {"zorvane://asset/%2Fhome%2Fa.png", "asset", "/%2Fhome%2Fa.png"},
      {"zorvane:///index.html", nullptr, nullptr},
      {"http://localhost/index.html", nullptr, nullptr},
      {"zorvanex://localhost/", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    auto t = zv::uri::parse_scheme_uri(c.uri, "zorvane");
    if (!c.host) {
      EXPECT_FALSE(t.has_value()) << c.uri;
      continue;
    }
    ASSERT_TRUE(t.has_value()) << c.uri;
    EXPECT_EQ(t->host, c.host);
    EXPECT_EQ(t->path, c.path);
  }
}

// Hex digits are accepted in either case, and the result is raw bytes: "%c3%A9" gives the two
// UTF-8 bytes of one character.
TEST(Wire, PercentDecoding) {
  const std::pair<const char*, const char*> good[] = {
      {"%2Fhome%2Fu%2Fa%20b.png", "/home/u/a b.png"},
      {"plain", "plain"},
      {"%25", "%"},
      {"%c3%A9", "\xc3\xa9"},
      {"", ""},
  };
  for (const auto& [in, out] : good) {
    auto r = zv::uri::percent_decode(in);
    ASSERT_TRUE(r.has_value()) << in;
    EXPECT_EQ(*r, out);
  }
  // An escape cut off at the end or with non-hex digits refuses the whole input instead of being
  // passed through. "%00" is refused too, even in the middle, because a zero byte would end a C
  // string early and change which path is opened.
  for (const char* bad : {"%", "%2", "%zz", "a%2", "%00", "%2Fetc%00.png"})
    EXPECT_FALSE(zv::uri::percent_decode(bad).has_value()) << bad;
}

// Lines may end in CRLF or LF, and the last one needs no ending. Comments and lines that are not
// file addresses are skipped one by one, so a web address does not cost the file listed after it.
// Paths come back percent-decoded.
TEST(Wire, DroppedUriLists) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"file:///home/u/a.txt\r\nfile:///home/u/b%20c.md\r\n", {"/home/u/a.txt", "/home/u/b c.md"}},
      {"# a comment\nfile:///x\n", {"/x"}},
      {"https://example.invalid/a.txt\nfile:///y", {"/y"}},
      {"", {}},
      {"not a uri\n", {}},
  };
  for (const auto& [list, want] : cases) EXPECT_EQ(zv::uri::paths_from_uri_list(list), want) << list;
}

TEST(Wire, ByteBodiesInBase64) {
  using Bytes = std::vector<std::uint8_t>;
  // In "+/+/" the digits are 62, 63, 62, 63; their 24 bits regroup into the bytes fb, ff and bf,
  // which exercises both non-alphanumeric digits.
  const std::pair<const char*, Bytes> good[] = {
      {"", {}},
      {"AA==", {0}},
      {"AAE=", {0, 1}},
      {"AAH+/w==", {0, 1, 254, 255}},
      {"YWJj", {'a', 'b', 'c'}},
      {"+/+/", {0xfb, 0xff, 0xbf}},
  };
  for (const auto& [text, bytes] : good) {
    auto r = zv::wire::base64_decode(text);
    ASSERT_TRUE(r.has_value()) << text;
    EXPECT_EQ(*r, bytes) << text;
  }
  // Decoding is strict: the length must be a multiple of four, padding is at most two signs and
  // sits at the very end, and neither whitespace nor the URL variant's "-" and "_" is accepted.
  for (const char* bad : {"A", "AA=", "A===", "====", "AA=A", "AA==AA==", " AA=", "AA\n==", "AA-_"})
    EXPECT_FALSE(zv::wire::base64_decode(bad).has_value()) << bad;
  // The explicit length keeps the zero byte in the input. As a plain C string the text would end
  // after "AAAA", which is valid and would decode.
  EXPECT_FALSE(zv::wire::base64_decode(std::string_view("AAAA\0AAA", 8)).has_value());
  // Every byte value survives.
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  // GLib's encoder serves as the independent counterpart. 256 is 85 groups of three plus one byte,
  // so the text also ends in double padding. The caller owns the returned string and frees it
  // below.
  gchar* text = g_base64_encode(all.data(), all.size());
  EXPECT_EQ(zv::wire::base64_decode(text), all);
  g_free(text);
}

TEST(DialogOptions, MembersAreReadByTypeAndDefaultsKept) {
  auto read = [](const char* text) { return zv::shell::read_file_dialog_options(zv::Json::parse(text)); };
  // The unknown member "extra" is ignored whatever its type, and the second filter leaves out its
  // name to show the default "Files".
  auto o = read(R"({"title":"Pick","defaultPath":"/tmp/a.md","multiple":true,"directory":false,"extra":[1],
                    "filters":[{"name":"Markdown","extensions":["md","markdown"]},{"extensions":["*"]}]})");
  ASSERT_TRUE(o.ok()) << o.error();
  EXPECT_EQ(o->title, "Pick");
  EXPECT_EQ(o->default_path, "/tmp/a.md");
  EXPECT_TRUE(o->multiple);
  EXPECT_FALSE(o->directory);
  ASSERT_EQ(o->filters.size(), 2u);
  EXPECT_EQ(o->filters[0].name, "Markdown");
  EXPECT_EQ(o->filters[0].extensions, (std::vector<std::string>{"md", "markdown"}));
  EXPECT_EQ(o->filters[1].name, "Files");
  // A null document, an empty object and members set to null all mean the same: keep the defaults.
  for (const char* empty : {"null", "{}", R"({"title":null,"filters":null,"multiple":null})"}) {
    auto d = read(empty);
    ASSERT_TRUE(d.ok()) << empty;
    EXPECT_EQ(d->title, "") << empty;
    EXPECT_TRUE(d->filters.empty()) << empty;
    EXPECT_FALSE(d->multiple) << empty;
  }
}

TEST(DialogOptions, WrongTypesAreRefusedWithTheReadersReasons) {
  // Each reason names the outermost value that does not fit, so "[]" and a deeply nested array
  // read alike. The reader also checks members within filters and list elements, down to a single
  // extension.
  const std::pair<const char*, const char*> cases[] = {
      {"[]", "invalid type: sequence, expected struct DialogOptions"},
      {"[[[[[]]]]]", "invalid type: sequence, expected struct DialogOptions"},
      {"\"x\"", "invalid type: string \"x\", expected struct DialogOptions"},
      {R"({"title":1})", "invalid type: integer `1`, expected a string"},
      {R"({"multiple":"true"})", "invalid type: string \"true\", expected a boolean"},
      {R"({"directory":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"filters":{}})", "invalid type: map, expected a sequence"},
      {R"({"filters":[["Markdown",["md"]]]})", "invalid type: sequence, expected struct DialogFilter"},
      {R"({"filters":[{"extensions":"md"}]})", "invalid type: string \"md\", expected a sequence"},
      {R"({"filters":[{"extensions":["md",[[[]]]]}]})", "invalid type: sequence, expected a string"},
      {R"({"title":"a","title":"b"})", "duplicate field `title`"},
  };
  for (const auto& [text, reason] : cases) {
    auto parsed = zv::parse_strict_json(text);
    // The text must pass the strict parser first, so the refusal below comes from the options
    // reader. This holds for the repeated title as well.
    ASSERT_TRUE(parsed.ok()) << text;
    auto o = zv::shell::read_file_dialog_options(*parsed);
    ASSERT_FALSE(o.ok()) << text;
    EXPECT_EQ(o.error(), reason) << text;
  }
}

TEST(ComponentArgs, NestingDepthIsMeasuredDownToTheLimitOnly) {
  // Depth 2 with brackets gives "[[]]", so the number of levels equals the argument.
  auto nested = [](std::size_t depth, char open, char close) {
    return zv::parse_strict_json(std::string(depth, open) + std::string(depth, close)).value();
  };
  // A scalar has depth 0 and an empty array depth 1; the answer is true when the depth exceeds the
  // limit. The object with "a" and "b" nests two maps and two arrays, so limit 4 is enough and
  // limit 3 is not.
  const std::tuple<const char*, std::size_t, bool> cases[] = {
      {"1", 0, false}, {"[]", 1, false}, {"[]", 0, true}, {"[[1],{}]", 2, false}, {"[[1],{}]", 1, true},
      {R"({"a":{"b":[[]]}})", 4, false}, {R"({"a":{"b":[[]]}})", 3, true}, {R"([1,2,[3,[4]]])", 3, false},
  };
  for (const auto& [text, limit, deeper] : cases)
    EXPECT_EQ(zv::shell::nested_deeper_than(zv::Json::parse(text), limit), deeper) << text << " " << limit;
  // 64 levels pass and 65 do not, which pins both the value of the constant and that the limit
  // itself is allowed.
  EXPECT_FALSE(zv::shell::nested_deeper_than(nested(64, '[', ']'), zv::shell::kMaxComponentArgDepth));
  EXPECT_TRUE(zv::shell::nested_deeper_than(nested(65, '[', ']'), zv::shell::kMaxComponentArgDepth));
  // A long flat list is one level, whatever its length.
  EXPECT_FALSE(zv::shell::nested_deeper_than(zv::Json(std::vector<int>(1000000, 1)), 1));
  // A million levels: read, measured and released without exhausting the stack.
  EXPECT_TRUE(zv::shell::nested_deeper_than(nested(1000000, '[', ']'), zv::shell::kMaxComponentArgDepth));
}

TEST(ErrorExcerpt, LongValuesAreCutToAPrefixOnACharacterBoundary) {
  const std::string e = "\u00e9";  // two bytes
  // The cut is at 64 bytes, not characters, and the ellipsis is added just when something was
  // removed. After 63 letters a two-byte character would occupy bytes 63 and 64 and cross the cut,
  // so 63 letters remain; after 61 letters a three-byte one ends exactly at 64 and stays.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {std::string(64, 'a'), std::string(64, 'a')},
      {std::string(65, 'a'), std::string(64, 'a') + "\u2026"},
      {std::string(200u << 20, 'x'), std::string(64, 'x') + "\u2026"},
      // A character that would be split at the cut is left out whole.
      {std::string(63, 'a') + e + "zz", std::string(63, 'a') + "\u2026"},
      {std::string(62, 'a') + e + "zz", std::string(62, 'a') + e + "\u2026"},
      {std::string(61, 'a') + "\u20ac" + "zz", std::string(61, 'a') + "\u20ac\u2026"},
      {std::string(62, 'a') + "\u20ac" + "zz", std::string(62, 'a') + "\u2026"},
  };
  // Reports the length on failure, because one input is 200 MiB and would flood the log.
  for (const auto& [in, out] : cases) EXPECT_EQ(zv::error_excerpt(in), out) << in.size();
}

TEST(ErrorExcerpt, ReaderReasonsQuoteAShortPrefix) {
  std::string big(200u << 20, 'q');
  EXPECT_EQ(zv::invalid_type_reason(zv::Json(big), "u64"),
            "invalid type: string \"" + std::string(64, 'q') + "\u2026\", expected u64");
  EXPECT_EQ(zv::invalid_type_reason(zv::Json("short"), "u64"), "invalid type: string \"short\", expected u64");
  // An unterminated string is the token the JSON reader quotes.
  auto parsed = zv::parse_strict_json("{\"a\":\"" + std::string(1 << 20, 'w'));
  ASSERT_FALSE(parsed.ok());
  EXPECT_LT(parsed.error().size(), 300u) << parsed.error().substr(0, 300);
  // The opening quote belongs to the quoted token and uses one of the 64 bytes, so 63 letters
  // follow it.
  EXPECT_NE(parsed.error().find("last read: '\"" + std::string(63, 'w') + "\u2026'"), std::string::npos)
      << parsed.error().substr(0, 300);
  auto ok_error = zv::parse_strict_json("[tru]");
  ASSERT_FALSE(ok_error.ok());
  // A short token is quoted whole, without an ellipsis.
  EXPECT_NE(ok_error.error().find("last read: '[tru]'"), std::string::npos) << ok_error.error();
}

TEST(ErrorExcerpt, RefusalsOfThePermissionSetQuoteAShortPrefix) {
  auto set = zv::default_permission_set();
  std::string long_name(1 << 20, 'n');
  // For an unknown plugin the plugin's name alone is cut, so all 64 bytes are the letter n.
  EXPECT_EQ(set.check("plugin:" + long_name + "|x", "main").error(), "plugin " + std::string(64, 'n') + "\u2026 not found");
  // Here the cut applies to the whole key. "plugin:window|" takes 14 of the 64 bytes and leaves 50
  // for the command name.
  EXPECT_EQ(set.check("plugin:window|" + long_name, "main").error(),
            "Command plugin:window|" + std::string(64 - 14, 'n') + "\u2026 not allowed by ACL");
}
