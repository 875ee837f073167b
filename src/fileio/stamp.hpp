#pragma once
// The file stamp a save compares to tell whether a file changed on disk, and
// the baseline record that carries it to the page and back.
#include <cstdint>
#include <optional>
#include <string>

#include "fileio/mapped_file.hpp"
#include "util/json.hpp"

namespace zv {

// "12:5.500000000:0"; "none" for the time when it is unavailable.
std::string file_stamp(std::uint64_t size, std::optional<FileTime> modified);

struct DocumentBaseline {
  std::string stamp;
  bool lossy = false;
};
// {"stamp", "lossy"}
Json write_document_baseline(const DocumentBaseline& b);
// Adds the member "baseline" to an object being written.
void write_baseline_field(Json& obj, const DocumentBaseline& b);

}  // namespace zv
