#pragma once
// Pure pieces of the page transport, kept apart from GTK so they can be tested.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zv::wire {

// Reply texts the page's bindings decode: "o" + JSON (resolve) or "e" + JSON (reject).
std::string ok(std::string_view json_text);
std::string err(std::string_view json_text);
// A message as a JSON string value.
std::string json_string(std::string_view text);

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

// Raw byte bodies cross the script-message bridge as standard Base64 text
// (with padding): WebKitGTK hands a posted Uint8Array to the back end as a
// plain object of numbered members and an ArrayBuffer as an empty object.
// nullopt for text that is not Base64.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

// The script that tells a page its window label before any of its own code runs.
std::string label_script(std::string_view label);

}  // namespace zv::wire
