#pragma once
// A path the program is asked to open, classified as an existing file, a file
// that can be created, a folder, or a path that cannot be opened; and the walk
// over launch arguments that makes them.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "fileio/document.hpp"
#include "util/json.hpp"

namespace zv {

struct OpenItem {
  enum class Kind { File, NewFile, Folder, Missing };
  Kind kind = Kind::Missing;
  std::string path;      // the rebuilt path as text
  // New files only: the editor mode and language for the file name alone, and
  // the baseline of a file not on disk yet.
  std::string mode;
  std::string language;
  DocumentBaseline baseline;

  static OpenItem file(std::string p) { return {Kind::File, std::move(p), {}, {}, {}}; }
  static OpenItem folder(std::string p) { return {Kind::Folder, std::move(p), {}, {}, {}}; }
  static OpenItem missing(std::string p) { return {Kind::Missing, std::move(p), {}, {}, {}}; }
  static OpenItem new_file(std::string p, std::string mode, std::string language);

  bool operator==(const OpenItem& o) const {
    return kind == o.kind && path == o.path && mode == o.mode && language == o.language &&
           baseline.stamp == o.baseline.stamp && baseline.lossy == o.baseline.lossy;
  }
};

// {"kind":"file","path":...}, {"kind":"newFile","path","mode","language","baseline"},
// {"kind":"folder",...}, {"kind":"missing",...}.
Json open_item_json(const OpenItem& item);
// The JSON array of items in list order: the `open-files` payload and the
// reply of take_pending_open_files.
Json write_open_items(const std::vector<OpenItem>& items);

// The path with single separators, without "." names (except a leading one of
// a relative path) and without a trailing separator; ".." names stay.
std::string rebuild_open_path(const std::string& path);

// Never fails. A path whose folder chain is broken by a missing folder or by a
// regular file (ENOENT, ENOTDIR) is not found; any other failure to read the
// attributes counts as a file, so that opening it reports the real error.
OpenItem classify_open_path(const std::string& path);

// Walks launch (or second-launch) arguments: argv[0] is skipped once, empty
// arguments and those beginning with "-" are skipped, relative paths are joined
// onto the working folder (left relative when it is ""), and each path is
// classified.
struct LaunchArgs {
  LaunchArgs(const std::vector<std::string>& argv, std::string cwd)
      : args(argv), cwd(std::move(cwd)) {}
  const std::vector<std::string>& args;
  std::string cwd;
  std::size_t pos = 0;
};
std::optional<OpenItem> next_launch_item(LaunchArgs& it);
// Every item of the walk, in argument order.
std::vector<OpenItem> collect_launch_items(const std::vector<std::string>& argv, const std::string& cwd);

// The working folder joined with a relative path; an absolute path unchanged.
std::string join_onto(const std::string& cwd, const std::string& path);

}  // namespace zv
