/*
 * Resolves what a user typed into the path of an existing file, and suggests completions for a
 * path still being typed. Both jobs split the text at its last separator and expand the folder
 * part, taking relative input from the home folder rather than the working directory. Resolving
 * then normalizes the path, checks that it exists and is no folder, and restores the spelling the
 * folders list. Completing lists the one folder, filters its entries by the typed beginning and
 * returns the best ranked.
 */
#include "fileio/open_path.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/dir_list.hpp"

namespace zv {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

std::string slashes_forward(std::string_view typed) {
  std::string out(typed);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// Trims Unicode White_Space from both ends; bytes that are not UTF-8 stop it.
std::string_view trim_white_space(std::string_view s) {
  auto data = reinterpret_cast<const uint8_t*>(s.data());
  int32_t len = static_cast<int32_t>(s.size());
  // start moves on only after a whole character has proved to be white space, so a malformed or
  // visible one stays in the result.
  int32_t start = 0;
  while (start < len) {
    int32_t i = start;
    UChar32 c;
    U8_NEXT(data, i, len, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    start = i;
  }
  int32_t end = len;
  // Stops at start, so text made up of white space alone gives an empty view.
  while (end > start) {
    int32_t i = end;
    UChar32 c;
    U8_PREV(data, start, i, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = i;
  }
  return s.substr(start, end - start);
}

// Adds a slash only where one is missing: "/" and "a" give "/a", "/home" and "a" give "/home/a".
// An empty base adds none, which keeps a relative path relative.
std::string join(std::string_view base, std::string_view part) {
  std::string out(base);
  if (!out.empty() && out.back() != '/') out += '/';
  out += part;
  return out;
}

constexpr const char* kNothingTyped = "Type the path of a file to open.";
constexpr const char* kNoHome = "Can't tell where your home folder is. Type the full path.";

// Passes the real file system to rebuild_path_case, which takes its lister as a parameter.
Result<void> list_with_platform(const std::string& dir, const std::function<bool(std::string_view)>& on_entry) {
  return platform::list_dir(dir, on_entry);
}

}  // namespace

// Each malformed sequence becomes one U+FFFD and well-formed characters are copied unchanged.
// Plain ASCII, which needs no decoding, returns early.
std::string utf8_lossy(std::string_view text) {
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return std::string(text);
  auto data = reinterpret_cast<const uint8_t*>(text.data());
  int32_t len = static_cast<int32_t>(text.size());
  std::string out;
  out.reserve(text.size());
  int32_t i = 0;
  while (i < len) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(data, i, len, c);
    if (c < 0)
      out += "\xEF\xBF\xBD";
    else
      out.append(text.data() + start, i - start);
  }
  return out;
}

// Goes through UTF-16 because ICU's full case mapping works on that. If a conversion fails, the
// valid but unlowered text comes back, so callers always get a string they can compare.
std::string unicode_lower(std::string_view text) {
  std::string valid = utf8_lossy(text);
  bool ascii = std::all_of(valid.begin(), valid.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    for (auto& c : valid)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return valid;
  }
  UErrorCode err = U_ZERO_ERROR;
  int32_t u16_len = 0;
  // With no destination, ICU just reports the length needed and sets an overflow error, which is
  // why err is reset before the real call.
  u_strFromUTF8(nullptr, 0, &u16_len, valid.data(), static_cast<int32_t>(valid.size()), &err);
  std::u16string u16(u16_len, u'\0');
  err = U_ZERO_ERROR;
  u_strFromUTF8(reinterpret_cast<UChar*>(u16.data()), u16_len, nullptr, valid.data(),
                static_cast<int32_t>(valid.size()), &err);
  if (U_FAILURE(err)) return valid;
  // Full mapping ("İ" becomes "i̇"), locale-independent.
  std::u16string lower(u16.size() + 8, u'\0');
  // Lowering can lengthen text beyond the 8 spare units. On overflow n is the length required, so
  // the next turn has enough room.
  for (;;) {
    err = U_ZERO_ERROR;
    int32_t n = u_strToLower(reinterpret_cast<UChar*>(lower.data()), static_cast<int32_t>(lower.size()),
                             reinterpret_cast<const UChar*>(u16.data()), u16_len, "", &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      lower.assign(n, u'\0');
      continue;
    }
    if (U_FAILURE(err)) return valid;
    lower.resize(n);
    break;
  }
  err = U_ZERO_ERROR;
  int32_t u8_len = 0;
  u_strToUTF8(nullptr, 0, &u8_len, reinterpret_cast<const UChar*>(lower.data()), static_cast<int32_t>(lower.size()),
              &err);
  std::string out(u8_len, '\0');
  err = U_ZERO_ERROR;
  u_strToUTF8(out.data(), u8_len, nullptr, reinterpret_cast<const UChar*>(lower.data()),
              static_cast<int32_t>(lower.size()), &err);
  // A buffer filled exactly has no room for the terminating zero. ICU reports that as a warning,
  // which U_FAILURE does not count.
  if (U_FAILURE(err)) return valid;
  return out;
}

std::optional<std::string> read_home_folder() {
  const char* home = std::getenv("HOME");
  // An empty HOME counts as no home folder.
  if (!home || !*home) return std::nullopt;
  return std::string(home);
}

// The head keeps its separator: "~/src/ma" gives "~/src/" and "ma", and "ma" alone gives an empty
// head. Both are views, so the text must outlive them.
HeadTail split_at_last_separator(std::string_view text) {
  for (std::size_t i = text.size(); i > 0; --i)
    if (is_separator(text[i - 1])) return {text.substr(0, i), text.substr(i)};
  return {std::string_view{}, text};
}

// With home "/home/u", an empty head and "~/" give "/home/u", "~/src/" gives "/home/u/src/", and
// "src/" gives the same folder. "/etc/" stays as it is. The result is empty only when home is
// needed but unknown. "~x/" gets no special meaning and is a folder under home.
std::optional<std::string> expand_tilde(std::string_view head, const std::optional<std::string>& home) {
  if (head.empty()) return home;
  if (head.size() >= 2 && head[0] == '~' && is_separator(head[1])) {
    if (!home) return std::nullopt;
    auto rest = head.substr(1);
    while (!rest.empty() && is_separator(rest.front())) rest.remove_prefix(1);
    if (rest.empty()) return home;
    return join(*home, slashes_forward(rest));
  }
  if (is_separator(head[0])) return slashes_forward(head);
  if (!home) return std::nullopt;
  return join(*home, slashes_forward(head));
}

// Works on the text alone, so ".." removes the part before it even if that part is a symbolic
// link. "/a/./b//../c" becomes "/a/c", "/.." becomes "/", and "../x" stays.
std::string normalize_typed_path(std::string_view path) {
  bool absolute = !path.empty() && path.front() == '/';
  std::vector<std::string_view> parts;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    auto slash = path.find('/', pos);
    auto part = path.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
    if (part.empty() || part == ".") {
      // dropped
    } else if (part == "..") {
      // A ".." that was kept must not be cancelled by the next one: "../.." stays two levels up.
      if (!parts.empty() && parts.back() != "..")
        parts.pop_back();
      else if (!absolute)
        parts.push_back(part);  // nothing to go up from in a relative path: it stays
      // at the root: dropped
    } else {
      parts.push_back(part);
    }
    if (slash == std::string_view::npos) break;
    pos = slash + 1;
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out;
}

// Walks down one part at a time and lists the folder built so far, so corrected names are used for
// the parts below. If the listing has "home" and "docs", "/Home/Docs" becomes "/home/docs". A part
// with no match, or in a folder that can't be listed, keeps its typed spelling.
std::string rebuild_path_case(std::string_view normalized, const FolderLister& list) {
  bool absolute = !normalized.empty() && normalized.front() == '/';
  std::string out = absolute ? "/" : "";
  std::size_t pos = absolute ? 1 : 0;
  while (pos < normalized.size()) {
    auto slash = normalized.find('/', pos);
    auto typed = normalized.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
    pos = slash == std::string_view::npos ? normalized.size() : slash + 1;
    if (typed.empty()) continue;
    std::string chosen(typed);
    if (typed != "." && typed != "..") {
      std::optional<std::string> exact, folded;
      std::string typed_lower;
      bool lowered = false;
      auto listed = list(out, [&](std::string_view entry) {
        if (entry == typed) {
          exact = std::string(entry);
          return false;  // the exact name ends the search
        }
        // Remembers the first name that matches apart from case, but keeps going in case the exact
        // one follows. The typed part is lowered at most once, and not at all if the exact name
        // comes first.
        if (!folded) {
          if (!lowered) {
            typed_lower = unicode_lower(typed);
            lowered = true;
          }
          if (unicode_lower(entry) == typed_lower) folded = std::string(entry);
        }
        return true;
      });
      if (listed.ok()) {
        if (exact)
          chosen = *exact;
        else if (folded)
          chosen = *folded;
      }
    }
    out = join(out, chosen);
  }
  return out;
}

// Quotes are removed before the emptiness test, so a pair of quotes with nothing inside counts as
// nothing typed.
Result<std::string> resolve_open_path(std::string_view input, const std::optional<std::string>& home) {
  auto text = trim_white_space(input);
  // The length test keeps a single quote mark from serving as both the opening and the closing
  // one.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
    text = trim_white_space(text.substr(1, text.size() - 2));
  if (text.empty()) return make_error(kNothingTyped);

  // head and tail below are views into this string, so it has to stay alive while they are used.
  auto typed = slashes_forward(text);
  auto [head, tail] = split_at_last_separator(typed);
  std::string path;
  // A bare "~" has no separator and would otherwise be taken for a file of that name in the home
  // folder.
  if (head.empty() && tail == "~") {
    if (!home) return make_error(kNoHome);
    path = *home;
  } else {
    auto folder = expand_tilde(head, home);
    if (!folder) return make_error(kNoHome);
    path = tail.empty() ? *folder : join(*folder, tail);
  }

  auto normalized = normalize_typed_path(path);
  auto shown = utf8_lossy(normalized);
  // Checks the bytes as typed. The lossy form is for messages, since replaced bytes could name a
  // different file.
  auto status = platform::stat_path(normalized);
  if (status.error != 0) {
    if (status.not_found()) return make_error("File not found: " + shown);
    return make_error("Can't open " + shown + ": " + platform::os_error_text(status.error));
  }
  if (status.is_dir) return make_error(shown + " is a folder. Zorvane opens files.");
  // Runs once the path is known to exist. Where the file system ignores case, the check above
  // accepts any spelling, and the listing supplies the stored one.
  return utf8_lossy(rebuild_path_case(normalized, list_with_platform));
}

Result<std::string> resolve_open_path(std::string_view input) { return resolve_open_path(input, read_home_folder()); }

// Gives nothing for a hidden name that was not asked for or a name that doesn't begin with the
// typed tail, ignoring case. sort_key may be null; otherwise it receives the lowered name, which
// saves lowering it again for sorting.
std::optional<PathCompletion> make_path_completion(const CompletionFilter& filter, const platform::DirEntry& entry,
                                                   std::string* sort_key) {
  auto name = utf8_lossy(entry.name());
  if (!name.empty() && name.front() == '.' && !filter.show_hidden) return std::nullopt;
  auto lower = unicode_lower(name);
  if (!lower.starts_with(filter.lower_tail)) return std::nullopt;
  PathCompletion c;
  c.is_dir = entry.is_dir();
  // Uses the head as typed, not the expanded folder, so "~/sr" can complete to "~/src/".
  c.text = filter.head + name;
  if (c.is_dir) c.text += filter.separator;
  c.name = std::move(name);
  if (sort_key) *sort_key = std::move(lower);
  return c;
}

// Returns an empty list, not an error, when the home folder is needed but unknown or the folder
// can't be listed.
std::vector<PathCompletion> complete_path(std::string_view input, const std::optional<std::string>& home) {
  if (input == "~" && home) return {PathCompletion{"~", "~/", true}};
  auto [head, tail] = split_at_last_separator(input);
  auto folder = expand_tilde(head, home);
  if (!folder) return {};

  CompletionFilter filter;
  filter.head = std::string(head);
  filter.folder = *folder;
  filter.lower_tail = unicode_lower(tail);
  // Names beginning with a dot appear once the user has typed that dot.
  filter.show_hidden = tail.starts_with('.');
  // Follows the separator typed last, so a path written with backslashes continues with them.
  filter.separator = head.empty() ? '/' : head.back();

  struct Ranked {
    PathCompletion entry;
    std::string key;  // lower-cased once
  };
  std::vector<Ranked> found;
  auto listed = platform::list_dir_entries(filter.folder, [&](const platform::DirEntry& e) {
    std::string key;
    if (auto c = make_path_completion(filter, e, &key)) found.push_back({std::move(*c), std::move(key)});
    return true;
  });
  if (!listed.ok()) return {};

  // Folders first, then lower-cased names as bytes (a prefix first), then
  // listing order. With the listing index last the order is total, so taking
  // the first 50 of a partial sort is the same as sorting all and cutting.
  std::vector<std::uint32_t> order(found.size());
  // Sorting indices avoids moving the entries about and keeps the listing position at hand for
  // ties.
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  auto before = [&](std::uint32_t a, std::uint32_t b) {
    const auto& x = found[a];
    const auto& y = found[b];
    if (x.entry.is_dir != y.entry.is_dir) return x.entry.is_dir;
    if (int c = x.key.compare(y.key); c != 0) return c < 0;
    return a < b;
  };
  auto keep = std::min(order.size(), kMaxPathCompletions);
  std::partial_sort(order.begin(), order.begin() + keep, order.end(), before);

  std::vector<PathCompletion> out;
  out.reserve(keep);
  // Each index occurs once in order, so no entry is moved from twice.
  for (std::size_t i = 0; i < keep; ++i) out.push_back(std::move(found[order[i]].entry));
  return out;
}

std::vector<PathCompletion> complete_path(std::string_view input) { return complete_path(input, read_home_folder()); }

}  // namespace zv
