#pragma once
// The compiled-in list of file types the program opens (file-types.json),
// read strictly: a missing required key, a key given twice or a value of the
// wrong type makes the whole list invalid.
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace zv {

struct FileType {
  std::string id;
  std::string name;
  bool is_default = false;     // "default": a default-app candidate
  bool offer_default = false;  // "offerDefault": offered in the settings
  std::vector<std::string> ext;
  std::vector<std::string> mime;
  std::vector<std::string> uti;
};

// The "types" list of a file-types.json text.
Result<std::vector<FileType>> read_file_types(std::string_view text);

// The compiled-in file's text.
std::string_view compiled_file_types();

// The offered entries of the compiled-in list, in file order; read on every
// call. An invalid compiled-in list ends the process.
std::vector<FileType> load_offered_file_types();
// Every entry of the compiled-in list (same rule).
std::vector<FileType> load_all_file_types();

}  // namespace zv
