#pragma once
// Turning a path typed into the open-path box into the path of an existing
// file, and completing a partly typed path. A leading "~" and every relative
// path start at the home folder, never at the process's current folder. Only
// metadata and folder listings are read; no file is opened.
//
// On this system "/" and "\" both separate what was typed (they may be mixed);
// resolved paths are written with "/". There are no drive or UNC prefixes.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dir_list.hpp"
#include "util/result.hpp"

namespace zv {

// One entry of a completion list.
struct PathCompletion {
  std::string name;  // the entry's name in the listed folder (UTF-8, U+FFFD for bad bytes)
  std::string text;  // typed head + name (+ separator for a folder): what the box shows when chosen
  bool is_dir = false;
};

inline constexpr std::size_t kMaxPathCompletions = 50;

// $HOME when set and not empty; read at every call.
std::optional<std::string> read_home_folder();

struct HeadTail {
  std::string_view head;  // up to and including the last "/" or "\"; "" without one
  std::string_view tail;  // the rest
};
HeadTail split_at_last_separator(std::string_view text);

// The folder that a typed head names: "" is the home folder, "~" plus
// separators starts at the home folder, an absolute head names itself, any
// other head is taken inside the home folder. Nothing when that needs the home
// folder and there is none. Typed "\" become "/".
std::optional<std::string> expand_tilde(std::string_view head, const std::optional<std::string>& home);

// What a completion offers, derived once from the typed text.
struct CompletionFilter {
  std::string head;        // the typed head, exactly as typed
  std::string folder;      // the folder being listed
  std::string lower_tail;  // the typed tail, lower-cased (full Unicode mapping)
  bool show_hidden = false;
  char separator = '/';    // added after a folder's name
};

// The per-entry step of completion: nothing when the entry is filtered out.
// When sort_key is given it receives the lower-cased name.
std::optional<PathCompletion> make_path_completion(const CompletionFilter& filter, const platform::DirEntry& entry,
                                                   std::string* sort_key = nullptr);

// resolve_open_path and complete_path with the home folder passed in.
Result<std::string> resolve_open_path(std::string_view input, const std::optional<std::string>& home);
std::vector<PathCompletion> complete_path(std::string_view input, const std::optional<std::string>& home);

// The same, reading the home folder from the environment.
Result<std::string> resolve_open_path(std::string_view input);
std::vector<PathCompletion> complete_path(std::string_view input);

// Building blocks of resolution, exposed for tests.

// Lists a folder's entry names in listing order until on_entry returns false;
// fails when the folder cannot be listed.
using FolderLister =
    std::function<Result<void>(const std::string& dir, const std::function<bool(std::string_view)>& on_entry)>;

// "." dropped, ".." applied to the typed names (not to links on disk), repeated
// separators collapsed; "/" only in and out.
std::string normalize_typed_path(std::string_view path);

// Each name of a normalized path as the folder listing spells it: the exact
// name when listed, else the first listed name equal ignoring letter case, else
// the name as typed. On a case-sensitive file system an existing path comes
// back unchanged.
std::string rebuild_path_case(std::string_view normalized, const FolderLister& list);

// Full Unicode lower-case of UTF-8 text (bad bytes become U+FFFD first).
std::string unicode_lower(std::string_view text);

// Bad UTF-8 sequences replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);

}  // namespace zv
