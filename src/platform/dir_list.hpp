#pragma once
// Folder listings and path metadata, the few file-system questions that path
// resolution and completion ask. Names are the system's raw bytes.
#include <functional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace zv::platform {

// Calls on_entry for every entry of the folder in the order the system lists
// them, without "." and "..", until it returns false. Fails when the folder
// cannot be opened; an entry that cannot be read ends the listing early.
Result<void> list_dir(const std::string& dir, const std::function<bool(std::string_view name)>& on_entry);

// One entry met while listing, valid only during the callback.
class DirEntry {
 public:
  // type: the listing's d_type (DT_UNKNOWN when it gave none).
  DirEntry(int dir_fd, std::string_view name, unsigned char type) : dir_fd_(dir_fd), name_(name), type_(type) {}
  std::string_view name() const { return name_; }
  // Whether the entry is a folder, links followed; false when that cannot be read.
  // Asked relative to the open folder, so the path is not walked again.
  bool is_dir() const;

 private:
  int dir_fd_;
  std::string_view name_;
  unsigned char type_;
};

// As list_dir, with each entry's metadata at hand.
Result<void> list_dir_entries(const std::string& dir, const std::function<bool(const DirEntry& entry)>& on_entry);

struct PathStatus {
  int error = 0;        // errno of the failed call; 0 when the metadata was read
  bool is_dir = false;  // links followed
  bool not_found() const;
};

// Metadata of path, following links.
PathStatus stat_path(const std::string& path);

// The system's message for an errno value with its code: "Permission denied (os error 13)".
std::string os_error_text(int error);

}  // namespace zv::platform
