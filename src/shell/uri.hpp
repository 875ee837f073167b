#pragma once
// Addresses the shell reads: its own scheme's URIs and the file URIs of a
// dropped text/uri-list. Kept apart from GTK so they can be tested.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zv::uri {

// Splits "zorvane://host/path?query" into host and path (with query); nullopt
// for another scheme or a missing host.
struct SchemeTarget {
  std::string host;
  std::string path;
};
std::optional<SchemeTarget> parse_scheme_uri(std::string_view uri, std::string_view scheme);

// %XX decoding; nullopt for a malformed escape or an encoded NUL.
std::optional<std::string> percent_decode(std::string_view s);

// The local file paths of a text/uri-list (file: URIs only; comments and
// other schemes skipped).
std::vector<std::string> paths_from_uri_list(std::string_view list);

}  // namespace zv::uri
