/*
 * Parses version text into three numbers, a list of pre-release identifiers and a build string,
 * and orders two parsed versions. Parsing cuts the text from the right, build first, then
 * pre-release, then the core, and gives nullopt as soon as a part is malformed. The comparison
 * relies on what parsing enforces, above all that numeric identifiers carry no leading zeros.
 */
#include "semver.hpp"

#include <limits>

namespace zv {
namespace {

bool is_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool is_ident(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
  return true;
}

std::optional<std::uint64_t> number(std::string_view s) {
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so v cannot wrap: 18446744073709551615 is accepted, and the same
    // number ending in 6 is rejected.
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

// Empty pieces are kept, so "1..2" gives "1", "" and "2", and the callers' checks can reject the
// gap. The views point into s and must not outlive it.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = s.find('.', start);
    out.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

// Comparing as text lets identifiers too large for 64 bits still be ordered.
int compare_numbers_text(std::string_view a, std::string_view b) {
  // Both are digits without leading zeros: longer is larger, else bytewise.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace

// Removes a whole run of "v", so "vv1.2.3" becomes "1.2.3".
std::string_view strip_version_prefix(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == 'v') ++i;
  return text.substr(i);
}

std::optional<SemVer> parse_semver(std::string_view text) {
  text = strip_version_prefix(text);
  SemVer v;
  // The build goes first because it may contain hyphens: in "1.0.0+a-b" the "-" must not start a
  // pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    std::string_view build = text.substr(plus + 1);
    for (auto id : split_dots(build))
      if (!is_ident(id)) return std::nullopt;
    v.build = std::string(build);
    text = text.substr(0, plus);
  }
  // Only the first hyphen separates, so "1.0.0-x-y" has the single identifier "x-y".
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    for (auto id : split_dots(text.substr(dash + 1))) {
      if (!is_ident(id)) return std::nullopt;
      if (is_digits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
      v.pre.emplace_back(id);
    }
    text = text.substr(0, dash);
  }
  auto core = split_dots(text);
  if (core.size() != 3) return std::nullopt;
  auto a = number(core[0]), b = number(core[1]), c = number(core[2]);
  if (!a || !b || !c) return std::nullopt;
  v.major = *a;
  v.minor = *b;
  v.patch = *c;
  return v;
}

// Returns -1, 0 or 1. Build text is not compared, so versions that differ only there are equal.
int compare_semver(const SemVer& a, const SemVer& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  if (a.pre.empty() || b.pre.empty()) {
    if (a.pre.empty() == b.pre.empty()) return 0;
    return a.pre.empty() ? 1 : -1;  // a release outranks its pre-releases
  }
  for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
    const std::string& x = a.pre[i];
    const std::string& y = b.pre[i];
    bool xn = is_digits(x), yn = is_digits(y);
    int c;
    if (xn && yn) {
      c = compare_numbers_text(x, y);
    } else if (xn != yn) {
      // A numeric identifier ranks below one with letters or hyphens, so "1.0.0-9" comes before
      // "1.0.0-a".
      c = xn ? -1 : 1;
    } else {
      int r = x.compare(y);
      c = r < 0 ? -1 : r > 0 ? 1 : 0;
    }
    if (c != 0) return c;
  }
  // With all shared identifiers equal, the longer list is greater: "alpha" comes before "alpha.1".
  if (a.pre.size() == b.pre.size()) return 0;
  return a.pre.size() < b.pre.size() ? -1 : 1;
}

}  // namespace zv
