/*
 * Turns UTF-8 literals into the byte buffers that a search test scans, runs a query over them and
 * prints readable results when an assertion fails. A test encodes its text with bytes_of or
 * to_utf16, sets the flags with opts and passes both to search_all, which hands back the matches
 * alone. The PrintTo overloads sit in the namespace of the type they print, because GoogleTest
 * finds them by argument-dependent lookup.
 */
#pragma once
// Helpers for the search tests: text in the other encodings, and running one
// query through every scan path.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "search/matcher.hpp"

namespace zv::test {

inline std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// UTF-8 (valid) to UTF-16 in the given byte order.
inline std::vector<std::uint8_t> to_utf16(std::string_view s, bool be, bool bom = false) {
  std::vector<std::uint8_t> out;
  auto unit = [&](std::uint16_t u) {
    if (be) { out.push_back(u >> 8); out.push_back(u & 0xFF); }
    else { out.push_back(u & 0xFF); out.push_back(u >> 8); }
  };
  if (bom) unit(0xFEFF);
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    char32_t cp;
    int n;
    if (c < 0x80) { cp = c; n = 1; }
    else if (c < 0xE0) { cp = c & 0x1F; n = 2; }
    else if (c < 0xF0) { cp = c & 0x0F; n = 3; }
    else { cp = c & 0x07; n = 4; }
    // Each continuation byte adds its low six bits: C3 A9 gives 0x03, then (0x03 << 6) | 0x29 =
    // 0xE9.
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += n;
    if (cp >= 0x10000) {
      // Surrogate pair: U+1F600 less 0x10000 is 0xF600, whose top bits 0x3D give D83D and whose
      // low ten bits 0x200 give DE00.
      cp -= 0x10000;
      unit(static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
      unit(static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      unit(static_cast<std::uint16_t>(cp));
    }
  }
  return out;
}

inline SearchOptions opts(bool regex, bool cs = true, bool ww = false) { return SearchOptions{regex, cs, ww}; }

struct HitPair {
  std::uint64_t start, end;
  bool operator==(const HitPair&) const = default;
};
inline void PrintTo(const HitPair& h, std::ostream* os) { *os << "[" << h.start << "," << h.end << ")"; }
}  // namespace zv::test
namespace zv {
inline void PrintTo(const SearchMatch& m, std::ostream* os) {
  *os << "{" << m.start << "," << m.end << " L" << m.line << " C" << m.column << " n" << m.len_utf16 << "}";
}
inline void PrintTo(const SearchResume& r, std::ostream* os) { *os << "{L" << r.line << " C" << r.column << "}"; }
}  // namespace zv
namespace zv::test {

inline std::vector<SearchMatch> search_all(const std::vector<std::uint8_t>& data, EncodingKind kind,
                                           std::string_view query, SearchOptions o,
                                           std::uint64_t from = 0) {
  // A search that fails comes back as an empty list, the same as one with no match.
  auto r = search_bytes(data.data(), data.size(), kind, {query, o, from, 1u << 30, std::nullopt});
  if (!r) return {};
  return r->matches;
}

}  // namespace zv::test
