// Version precedence, the release manifest, the once-a-day throttle and the
// package signature, each as the updater uses them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "../support/temp_files.hpp"
#include "minisign.hpp"
#include "semver.hpp"
#include "update_manifest.hpp"

namespace zv {
namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::write_file;

// Failing to parse is reported with EXPECT, because ASSERT cannot be used in a function that
// returns a value. The 99 is none of -1, 0 and 1, so the caller's comparison fails too.
int cmp(const char* a, const char* b) {
  auto x = parse_semver(a), y = parse_semver(b);
  EXPECT_TRUE(x && y) << a << " / " << b;
  if (!x || !y) return 99;
  return compare_semver(*x, *y);
}

TEST(SemVer, PrecedenceTable) {
  struct Case {
    const char *a, *b;
    int expected;
  };
  // Build metadata after "+" does not count, and leading lower-case v's are skipped. The long
  // numbers sit at the edge of 64 bits: a version number may be as large as 18446744073709551615,
  // and a pre-release number may go beyond it.
  const Case cases[] = {
      {"0.1.9", "0.1.10", -1},  // bytewise the other way round
      {"0.9.0", "0.10.0", -1},
      {"1.10.0", "1.9.99", 1},
      {"1.0.0-alpha", "1.0.0", -1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},  // numeric below alphanumeric
      {"1.0.0-alpha.beta", "1.0.0-beta", -1},
      {"1.0.0-beta", "1.0.0-beta.2", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},  // numbers by value
      {"1.0.0-beta.11", "1.0.0-rc.1", -1},
      {"1.0.0-rc.1", "1.0.0", -1},
      {"1.0.0-rc.1", "0.9.9", 1},
      {"1.0.0-Beta", "1.0.0-alpha", -1},  // ASCII order: upper before lower
      {"1.0.0-1a", "1.0.0-2", 1},        // "1a" is alphanumeric
      {"1.0.0+build.1", "1.0.0+build.2", 0},
      {"1.0.0+zzz", "1.0.0", 0},
      {"1.0.0-a+x", "1.0.0-a", 0},
      {"v1.2.3", "1.2.3", 0},
      {"vv1.2.3", "1.2.4", -1},
      {"18446744073709551615.0.0", "18446744073709551614.9.9", 1},
      {"1.0.0-18446744073709551616", "1.0.0-18446744073709551615", 1},  // beyond 64 bits still by value
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cmp(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    // The swapped pair must give the opposite sign. A comparison that always leaned one way on
    // some path would pass the first line and fail here; for equal rows both must be 0.
    EXPECT_EQ(cmp(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
  }
}

TEST(SemVer, InvalidForms) {
  // Nothing is trimmed or repaired: spaces, a capital V, leading zeros and empty parts all refuse
  // the version. 18446744073709551616 is one too large for a version number, though the table
  // above accepts it as a pre-release number.
  for (const char* bad : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.00.0", "1.0.0-", "1.0.0-01", "1.0.0-a..b",
                          "1.0.0+", "1.0.0+a_b", "1.0.0 ", " 1.0.0", "V1.0.0", "1.-1.0", "a.b.c",
                          "18446744073709551616.0.0", "1.0.0-é"}) {
    EXPECT_FALSE(parse_semver(bad)) << '"' << bad << '"';
  }
}

const char* kSig = "c2lnbmF0dXJl";

TEST(Manifest, FormsAndAnswers) {
  struct Case {
    const char* what;
    // The HTTP status of the reply. 204 means no update and needs no body, while 500 is an error
    // even with valid JSON.
    long status;
    std::string body;
    const char* version;  // offered version, "" for none
    const char* error;    // prefix of the error, nullptr when it succeeds
  };
  const std::string plat = R"("platforms":{"windows-x86_64":{"url":"https://x/w","signature":"w"},"linux-x86_64":{"url":"https://h/z","signature":"c2lnbmF0dXJl"}})";
  // Three outcomes are covered: a newer version is offered, an equal or older one succeeds without
  // an offer, and a malformed reply gives an error. The deep nesting row has to come back with the
  // ordinary error instead of exhausting the stack.
  const Case cases[] = {
      {"per platform", 200, R"({"version":"0.2.0","notes":"n","pub_date":"2026-01-02T03:04:05Z",)" + plat + "}", "0.2.0", nullptr},
      {"top level", 200, R"({"version":"v0.1.9","url":"https://h/z","signature":"c2lnbmF0dXJl"})", "v0.1.9", nullptr},
      {"name for version", 200, R"({"name":"1.0.0","url":"https://h/z","signature":"s"})", "1.0.0", nullptr},
      {"no content", 204, "", "", nullptr},
      {"same version", 200, R"({"version":"0.1.8","url":"https://h/z","signature":"s"})", "", nullptr},
      {"same with v", 200, R"({"version":"v0.1.8","url":"https://h/z","signature":"s"})", "", nullptr},
      {"older", 200, R"({"version":"0.1.7","url":"https://h/z","signature":"s"})", "", nullptr},
      {"pre-release of the running one", 200, R"({"version":"0.1.8-rc.1","url":"https://h/z","signature":"s"})", "", nullptr},
      {"platform missing", 200, R"({"version":"0.2.0","platforms":{"windows-x86_64":{"url":"https://x","signature":"s"}}})", "",
       "None of the fallback platforms `[\"linux-x86_64\"]` were found in the response `platforms` object"},
      {"url missing", 200, R"({"version":"0.2.0","signature":"s"})", "", "the `url` field was not set on the updater response"},
      {"signature missing", 200, R"({"version":"0.2.0","url":"https://h/z"})", "", "the `signature` field was not set on the updater response"},
      {"bad date", 200, R"({"version":"0.2.0","pub_date":"yesterday","url":"https://h/z","signature":"s"})", "", "invalid value for `pub_date`: yesterday"},
      {"date without zone", 200, R"({"version":"0.2.0","pub_date":"2026-01-02T03:04:05","url":"https://h/z","signature":"s"})", "", "invalid value for `pub_date`"},
      {"plain http package", 200, R"({"version":"0.2.0","url":"http://h/z","signature":"s"})", "", "The update package URL must use https"},
      {"file package", 200, R"({"version":"0.2.0","url":"file:///etc/passwd","signature":"s"})", "", "The update package URL must use https"},
      {"not JSON", 200, "<html>", "", "Could not fetch a valid release JSON from the remote"},
      {"array", 200, "[]", "", "Could not fetch a valid release JSON from the remote"},
      {"no version", 200, R"({"url":"https://h/z","signature":"s"})", "", "Could not fetch a valid release JSON from the remote"},
      {"version a number", 200, R"({"version":2,"url":"https://h/z","signature":"s"})", "", "Could not fetch a valid release JSON from the remote"},
      {"not semver", 200, R"({"version":"2.0","url":"https://h/z","signature":"s"})", "", "Could not fetch a valid release JSON from the remote"},
      {"deep nesting", 200, R"({"version":"0.2.0","x":)" + std::string(5000, '[') + "}", "", "Could not fetch a valid release JSON from the remote"},
      {"server error", 500, "{}", "", "Could not fetch a valid release JSON from the remote"},
  };
  for (const auto& c : cases) {
    // Every row is judged against a running version of 0.1.8. That makes "0.1.8-rc.1" older and
    // "v0.1.8" the same, so neither is offered.
    auto r = read_release_manifest(c.status, c.body, "0.1.8");
    if (c.error) {
      ASSERT_FALSE(r) << c.what;
      // Searching backwards from position 0 can match only at the very start, so this tests for a
      // prefix. Details after it, such as a parser's message, are free to vary.
      EXPECT_EQ(r.error().rfind(c.error, 0), 0u) << c.what << ": " << r.error();
      continue;
    }
    // Two layers: r says whether the reply could be read, *r whether it offers an update. An error
    // and "nothing newer" must not be mixed up.
    ASSERT_TRUE(r) << c.what << ": " << r.error();
    if (!*c.version) {
      EXPECT_FALSE(*r) << c.what;
      continue;
    }
    ASSERT_TRUE(*r) << c.what;
    // The version is kept as the manifest wrote it, so "v0.1.9" keeps its v.
    EXPECT_EQ((*r)->version, c.version) << c.what;
    EXPECT_EQ((*r)->url, "https://h/z") << c.what;
    EXPECT_EQ((*r)->current_version, "0.1.8");
  }
}

TEST(Manifest, UpdateInfoNotesAndDate) {
  UpdateRecord r{"0.2.0", "0.1.8", "  fixed\n", "2026-01-02T03:04:05+01:00", "https://h/z", kSig};
  // Compared as text, so the order of the keys counts as well. The notes keep their surrounding
  // white space, and the URL and signature are not passed on.
  EXPECT_EQ(to_json_text(update_info_json(r)),
            R"({"version":"0.2.0","currentVersion":"0.1.8","notes":"  fixed\n","pubDate":"2026-01-02T03:04:05+01:00"})");
  // Notes made up of white space alone count as none. The last entry is multi-byte Unicode white
  // space, which trimming ASCII characters would leave in place.
  for (const char* blank : {"", " \t\r\n", "\xC2\xA0\xE2\x80\x83\xE3\x80\x80"}) {
    r.notes = blank;
    EXPECT_EQ(update_info_json(r)["notes"], nullptr) << blank;
  }
  r.notes.reset();
  r.pub_date.reset();
  EXPECT_EQ(update_info_json(r)["notes"], nullptr);
  EXPECT_EQ(update_info_json(r)["pubDate"], nullptr);
  // 2024 is a leap year, so its 29 February passes while that of 2023 below does not. Fractions,
  // negative offsets and lower-case t and z are accepted.
  for (const char* good : {"2024-02-29T00:00:00Z", "2026-12-31T23:59:60.123-05:30", "2026-01-01t00:00:00z"})
    EXPECT_TRUE(is_rfc3339(good)) << good;
  for (const char* bad : {"2023-02-29T00:00:00Z", "2026-13-01T00:00:00Z", "2026-01-01T24:00:00Z",
                          "2026-01-01T00:00:00+1:00", "2026-01-01T00:00:00.Z", "2026-01-01"})
    EXPECT_FALSE(is_rfc3339(bad)) << bad;
}

TEST(Throttle, TheDayRuleWithAFakeClock) {
  // A fixed time, so the rows do not depend on when the test runs. A day is 86400 seconds: a check
  // 86399 seconds ago still holds the next one back, one 86400 seconds ago does not.
  const std::uint64_t now = 1'800'000'000;
  struct Case {
    std::string text;
    bool skipped;
  };
  // 1799999999 is one second before now. Read as a valid time it would hold the check back, so the
  // malformed rows that carry it show that their form was refused, not that the time was too old.
  const Case cases[] = {
      {persisted_state_text(now - 86399), true},
      {persisted_state_text(now - 86400), false},
      {persisted_state_text(now), true},
      {persisted_state_text(now + 1), false},  // the clock was set back
      {R"( {"lastCheck": 1799999999, "other": [1]} )", true},
      {"", false},
      {"not json", false},
      {R"({"lastCheck":null})", false},
      {"{}", false},
      {R"({"lastCheck":-5})", false},
      {R"({"lastCheck":1799999999.5})", false},
      {R"({"lastCheck":1799999999}x)", false},
      {R"({"lastCheck":1799999999,"lastCheck":1})", false},
      {R"({"lastCheck":"1799999999"})", false},
      {R"({"lastCheck":99999999999999999999999})", false},
      {"[1799999999]", false},
      {std::string(100000, '{'), false},
  };
  for (const auto& c : cases) {
    auto last = read_last_check(c.text);
    // State that cannot be read counts as no earlier check, so a damaged file leads to a check
    // instead of blocking updates.
    bool skipped = last && check_is_throttled(now, *last);
    EXPECT_EQ(skipped, c.skipped) << c.text.substr(0, 60);
  }
  EXPECT_EQ(persisted_state_text(42), R"({"lastCheck":42})");
  // The real clock, tested only for a plausible lower bound in seconds since the epoch.
  EXPECT_GT(now_unix_seconds(), 1'700'000'000u);
}

// Keys and signatures made with the minisign tool, here and now.
class Signatures : public ::testing::Test {
 protected:
  // Runs once for the whole suite, so the tests share these keys and the package. It needs the
  // minisign program on the path and a writable /tmp.
  static void SetUpTestSuite() {
    // mkdtemp writes the chosen name over the X's, so this has to be an array that can be changed,
    // not a pointer to a literal.
    char tmpl[] = "/tmp/zv-minisign-XXXXXX";
    dir = ::mkdtemp(tmpl);
    // -G makes a key pair and -W leaves the secret key without a password, so no command waits for
    // input. Pair a signs; the public key of pair b serves as the wrong one.
    run("minisign -G -W -p " + (dir / "a.pub").string() + " -s " + (dir / "a.key").string() + " >/dev/null");
    run("minisign -G -W -p " + (dir / "b.pub").string() + " -s " + (dir / "b.key").string() + " >/dev/null");
    write_file(dir / "pkg", "the new program\n");
  }
  static void TearDownTestSuite() { fs::remove_all(dir); }
  // The assertion leaves run alone. A caller carries on after a failed command, and its later
  // steps may fail as a result.
  static void run(const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; }
  static std::string b64(const std::string& s) {
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Three bytes become four characters of six bits each: "abc" gives "YWJj". The casts keep
    // bytes from 0x80 up from being sign-extended into the higher bits, and i + 2 on the left
    // avoids an unsigned wrap on short input.
    for (; i + 2 < s.size(); i += 3) {
      unsigned v = (unsigned char)s[i] << 16 | (unsigned char)s[i + 1] << 8 | (unsigned char)s[i + 2];
      out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], t[v & 63]};
    }
    // What is left is padded to four characters: a single "a" gives "YQ==", and "ab" gives "YWI=".
    // With nothing left, neither branch runs.
    if (s.size() - i == 1) {
      unsigned v = (unsigned char)s[i] << 16;
      out += {t[v >> 18], t[(v >> 12) & 63], '=', '='};
    } else if (s.size() - i == 2) {
      unsigned v = (unsigned char)s[i] << 16 | (unsigned char)s[i + 1] << 8;
      out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], '='};
    }
    return out;
  }
  // The signature file of pkg with this trusted comment, Base64-encoded.
  static std::string sign(const std::string& key, const std::string& comment, bool legacy = false) {
    // The same path for every call, so a new signature replaces the last one. The returned string
    // is a copy and stays as it was.
    fs::path sig = dir / "pkg.minisig";
    // -l asks for the legacy signature format. The comment goes to the shell between single quotes
    // and must not contain one itself.
    run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + (dir / (key + ".key")).string() + " -m " +
        (dir / "pkg").string() + " -x " + sig.string() + " -t '" + comment + "' >/dev/null");
    return b64(read_file(sig));
  }
  static std::string pub(const std::string& key) { return read_file(dir / (key + ".pub")); }
  static std::vector<std::uint8_t> pkg() {
    std::string s = read_file(dir / "pkg");
    return {s.begin(), s.end()};
  }
  static inline fs::path dir;
};

TEST_F(Signatures, GoodAndRefused) {
  const std::string good = sign("a", "timestamp:1\tversion:0.2.0");
  // The key line alone, without the comment line above it, which is another form in which the key
  // may be given.
  const std::string pub_line = pub("a").substr(pub("a").find('\n') + 1);
  auto data = pkg();
  // The key is accepted as the whole file, as the bare key line or as the file in Base64. A
  // leading v on either the announced or the signed version makes no difference, and both
  // signature formats pass.
  EXPECT_TRUE(verify_update_signature(data, good, pub("a"), "0.2.0"));
  EXPECT_TRUE(verify_update_signature(data, good, pub_line, "v0.2.0"));
  EXPECT_TRUE(verify_update_signature(data, good, b64(pub("a")), "0.2.0"));
  EXPECT_TRUE(verify_update_signature(data, sign("a", "version:v0.2.0", true), pub("a"), "0.2.0"));

  struct Case {
    const char* what;
    std::string sig, key, version;
    std::vector<std::uint8_t> data;
    std::string error;
  };
  auto tampered = data;
  // Flipping one bit keeps the length the same, so the contents alone can give the change away.
  tampered[0] ^= 1;
  // The trusted comment changed after signing.
  std::string sig_text;
  {
    fs::path sig = dir / "pkg.minisig";
    // Called for the file it writes, since sign returns Base64 and the edit below needs the plain
    // text.
    sign("a", "timestamp:1\tversion:0.2.0");
    sig_text = read_file(sig);
    // 13 is the length of "version:0.2.0". The row that uses this announces 0.3.0, so the versions
    // agree and the refusal has to come from the signature over the trusted comment.
    sig_text.replace(sig_text.find("version:0.2.0"), 13, "version:0.3.0");
  }
  const std::string mismatch =
      "The update was signed for version 0.1.5 but the update endpoint announced version 0.2.0. The endpoint "
      "response may have been tampered with to force installing a different release.";
  // Each row changes one thing against the accepted calls above, and the error is compared in
  // full. The rows that call sign overwrite the signature file, which no longer matters: good and
  // sig_text already hold their own copies.
  const Case cases[] = {
      {"wrong key", good, pub("b"), "0.2.0", data, "The signature was created with a different key than the one provided"},
      {"tampered file", good, pub("a"), "0.2.0", tampered, "The signature verification failed"},
      {"legacy, tampered file", sign("a", "version:0.2.0", true), pub("a"), "0.2.0", tampered, "The signature verification failed"},
      {"tampered trusted comment", b64(sig_text), pub("a"), "0.3.0", data, "The signature verification failed"},
      {"version mismatch", sign("a", "timestamp:1\tversion:0.1.5"), pub("a"), "0.2.0", data, mismatch},
      {"no version", sign("a", "timestamp:1\tfile:pkg"), pub("a"), "0.2.0", data,
       "The update's signature names no version, so it cannot be matched to the announced version 0.2.0."},
      {"not Base64", "@@@", pub("a"), "0.2.0", data, "Couldn't decode the update signature as Base64"},
      {"not a signature", b64("hello\nworld\n"), pub("a"), "0.2.0", data, "Invalid encoding in minisign data"},
      {"bad key", good, "nonsense", "0.2.0", data, "Invalid encoding in minisign data"},
      {"empty key", good, "", "0.2.0", data, "Invalid encoding in minisign data"},
  };
  for (const auto& c : cases) {
    auto r = verify_update_signature(c.data, c.sig, c.key, c.version);
    // Fatal, because a wrongly accepted signature has no error to compare.
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
  }
}

}  // namespace
}  // namespace zv
