#pragma once
// The options of the page's open and save dialogs, read from the call's
// "options" value with the record reader's texts. Absent and null members
// keep their defaults; a member of the wrong type is refused, and nothing is
// copied before its type is known.
#include <string>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace zv::shell {

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;  // "*" matches every file
};

struct FileDialogOptions {
  std::string title;
  std::string default_path;
  std::vector<DialogFilter> filters;
  bool multiple = false;
  bool directory = false;
};

// The reason (without the argument wrapping) when v is not a DialogOptions.
Result<FileDialogOptions> read_file_dialog_options(const Json& v);

// "*.[mM][dD]": an extension as a case-insensitive glob, its glob characters quoted.
std::string case_insensitive_glob(const std::string& ext);

}  // namespace zv::shell
