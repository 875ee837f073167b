/*
 * Turns path arguments into classified items and items into JSON. A path is split into names and
 * rebuilt in a regular form, then looked up on disk; only when it is not found does its parent
 * folder decide between a new file and a missing path. Lookups use the rebuilt raw bytes, while
 * the item carries the text that utf8_lossy makes of them. next_launch_item feeds this from an
 * argument list, one item per call.
 */
#include "open_item.hpp"

#include <cerrno>

#include "langdetect/langdetect.hpp"
#include "platform/dir_list.hpp"
#include "util/utf8_lossy.hpp"

namespace zv {

OpenItem OpenItem::new_file(std::string p, std::string mode, std::string language) {
  OpenItem it{Kind::NewFile, std::move(p), std::move(mode), std::move(language), {}};
  it.baseline = DocumentBaseline{"absent", false};
  return it;
}

Json open_item_json(const OpenItem& item) {
  Json j = Json::object();
  switch (item.kind) {
    case OpenItem::Kind::File:
      j["kind"] = "file";
      j["path"] = item.path;
      break;
    case OpenItem::Kind::NewFile:
      j["kind"] = "newFile";
      j["path"] = item.path;
      j["mode"] = item.mode;
      j["language"] = item.language;
      write_baseline_field(j, item.baseline);
      break;
    case OpenItem::Kind::Folder:
      j["kind"] = "folder";
      j["path"] = item.path;
      break;
    case OpenItem::Kind::Missing:
      j["kind"] = "missing";
      j["path"] = item.path;
      break;
  }
  return j;
}

Json write_open_items(const std::vector<OpenItem>& items) {
  Json a = Json::array();
  for (const auto& it : items) a.push_back(open_item_json(it));
  return a;
}

namespace {

struct PathParts {
  bool absolute = false;
  std::vector<std::string> names;
};

// Works on the text alone: "/a//b/./c/" gives absolute with a, b, c, and "././x" gives ".", "x". A
// ".." is kept because the name before it may be a link, where dropping both would lead to another
// folder.
PathParts split_path(const std::string& path) {
  PathParts parts;
  parts.absolute = !path.empty() && path.front() == '/';
  std::size_t i = 0;
  bool first = true;
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string name = path.substr(i, j - i);
    bool leading = first && !parts.absolute;
    if (!name.empty() && (name != "." || (leading && parts.names.empty()))) {
      parts.names.push_back(std::move(name));
    }
    first = false;
    i = j + 1;
  }
  return parts;
}

// A count below the number of names gives an ancestor: for "/a/b", 1 gives "/a" and 0 gives "/".
std::string join_parts(const PathParts& p, std::size_t count) {
  std::string out = p.absolute ? "/" : "";
  for (std::size_t k = 0; k < count; ++k) {
    if (k > 0) out += '/';
    out += p.names[k];
  }
  return out;
}

enum class Attr { Folder, Other, NotFound, Failed };

// stat_path follows links, so a link to a folder is a Folder and a dangling link is NotFound.
Attr attributes(const std::string& path) {
  auto st = platform::stat_path(path);
  if (st.error == 0) return st.is_dir ? Attr::Folder : Attr::Other;
  // ENOTDIR: a name on the way is a regular file, so the path cannot exist.
  if (st.error == ENOENT || st.error == ENOTDIR) return Attr::NotFound;
  return Attr::Failed;
}

}  // namespace

std::string rebuild_open_path(const std::string& path) {
  PathParts p = split_path(path);
  return join_parts(p, p.names.size());
}

OpenItem classify_open_path(const std::string& path) {
  PathParts parts = split_path(path);
  std::string rebuilt = join_parts(parts, parts.names.size());
  std::string text = utf8_lossy(rebuilt);

  switch (attributes(rebuilt)) {
    case Attr::Folder:
      return OpenItem::folder(std::move(text));
    case Attr::Other:
    case Attr::Failed:  // no access and the like: the page's open tells the real error
      return OpenItem::file(std::move(text));
    case Attr::NotFound:
      break;
  }
  if (parts.names.empty()) return OpenItem::missing(std::move(text));  // the root or ""
  std::string parent = join_parts(parts, parts.names.size() - 1);
  // A new file needs an existing parent: "/a/b/new.txt" is Missing when "/a" exists but "/a/b"
  // does not.
  if (attributes(parent) != Attr::Folder) return OpenItem::missing(std::move(text));

  const std::string& last = parts.names.back();
  // ".." cannot name a new file, so the detection gets an empty name.
  std::string name = last == ".." ? std::string() : utf8_lossy(last);
  LanguageDetection detection = guess_language(name, std::nullopt);
  // The mode must be chosen before the next line moves the language out of detection.
  std::string mode(editor_mode_name(choose_editor_mode(name, detection)));
  return OpenItem::new_file(std::move(text), std::move(mode), std::move(detection.language));
}

std::string join_onto(const std::string& cwd, const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  if (cwd.empty()) return path;
  if (cwd.back() == '/') return cwd + path;
  return cwd + "/" + path;
}

std::optional<OpenItem> next_launch_item(LaunchArgs& it) {
  // With an empty list pos stays 0 and the loop below ends at once.
  if (it.pos == 0 && !it.args.empty()) it.pos = 1;  // the program's own path
  while (it.pos < it.args.size()) {
    // pos has already moved on, so a skipped argument is not seen again by this or a later call. A
    // file named "-x" can still be given as "./-x".
    const std::string& arg = it.args[it.pos++];
    // An invalid first byte would read as U+FFFD, not "-", so the raw byte decides.
    if (arg.empty() || arg.front() == '-') continue;
    return classify_open_path(join_onto(it.cwd, arg));
  }
  return std::nullopt;
}

std::vector<OpenItem> collect_launch_items(const std::vector<std::string>& argv, const std::string& cwd) {
  // The walker keeps a reference to argv, which must outlive it.
  LaunchArgs it(argv, cwd);
  std::vector<OpenItem> items;
  while (auto item = next_launch_item(it)) items.push_back(std::move(*item));
  return items;
}

}  // namespace zv
