/*
 * Splits and decodes addresses with plain string work, using GLib only to turn file URIs into
 * paths. The functions share no state. The two that read a single text report bad input as
 * nullopt, while the list reader drops a bad entry and goes on.
 */
#include "shell/uri.hpp"

#include <glib.h>

namespace zv::uri {

std::optional<SchemeTarget> parse_scheme_uri(std::string_view uri, std::string_view scheme) {
  std::string prefix = std::string(scheme) + "://";
  if (!uri.starts_with(prefix)) return std::nullopt;
  uri.remove_prefix(prefix.size());
  auto slash = uri.find_first_of("/?#");
  SchemeTarget t;
  t.host = std::string(uri.substr(0, slash));
  if (t.host.empty()) return std::nullopt;
  t.path = slash == std::string_view::npos ? "/" : std::string(uri.substr(slash));
  if (t.path[0] != '/') t.path.insert(0, "/");
  return t;
}

std::optional<std::string> percent_decode(std::string_view s) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // Both digits must lie inside the text: "%41" passes with i = 0 and size 3 and gives 4 * 16 +
    // 1 = 65, "A", while "%4" is refused.
    if (i + 2 >= s.size()) return std::nullopt;
    int a = hex(s[i + 1]), b = hex(s[i + 2]);
    if (a < 0 || b < 0) return std::nullopt;
    char c = static_cast<char>(a * 16 + b);
    if (c == '\0') return std::nullopt;
    out += c;
    i += 2;
  }
  return out;
}

std::vector<std::string> paths_from_uri_list(std::string_view list) {
  std::vector<std::string> paths;
  while (!list.empty()) {
    auto nl = list.find('\n');
    std::string_view line = list.substr(0, nl);
    list = nl == std::string_view::npos ? std::string_view() : list.substr(nl + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    std::string uri(line);
    GError* error = nullptr;
    // Returns null and sets the error for anything but a valid file URI, so such a line adds no
    // path.
    gchar* path = g_filename_from_uri(uri.c_str(), nullptr, &error);
    if (path) {
      paths.emplace_back(path);
      g_free(path);
    }
    if (error) g_error_free(error);
  }
  return paths;
}

}  // namespace zv::uri
