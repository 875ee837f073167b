#pragma once
// Splicing an edited window of lines into a large file: the lines the disk
// holds now are compared with what the page loaded, the changed run of lines is
// re-encoded in the document's own encoding while untouched lines keep their
// exact bytes and breaks, and a complete line index is shifted over the splice
// instead of being rebuilt by reading the new file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fileio/encoding.hpp"
#include "fileio/line_index.hpp"
#include "fileio/text_lines.hpp"

namespace zv {

// One line of the window as the disk holds it now.
struct LoadedLine {
  std::string text;     // decoded, without its break
  std::string_view raw; // its bytes, break included
  std::uint64_t content_len = 0;
  bool had_lf = false;
  bool had_cr = false;  // a CR right before the LF
};
// Lines of window bytes, split at LF units only.
std::vector<LoadedLine> split_loaded_lines(std::string_view window, EncodingKind kind);

struct LinesMismatch {
  std::uint64_t expected = 0;
  std::uint64_t found = 0;
  std::optional<std::uint64_t> first_difference;  // 0-based window line
};
struct LossyLine {
  std::uint64_t line = 0;  // 0-based window line
};
struct NothingLoaded {};
using PartialSaveError = std::variant<LinesMismatch, LossyLine, EncodeError, NothingLoaded>;
std::string partial_save_error_text(const PartialSaveError& e);

struct WindowSaveOutput {
  std::string bytes;  // the new bytes of the window region
  bool unchanged = false;
};

// The new bytes of the window, or why they cannot be made.
std::variant<WindowSaveOutput, PartialSaveError> prepare_window_save(std::string_view window, EncodingKind kind,
                                                                     std::string_view content,
                                                                     const std::vector<std::string>& expected,
                                                                     LineEnding requested);

// The offset follows the BOM and at least one unit, and the unit before it is LF.
bool is_line_start(const std::uint8_t* data, std::uint64_t len, std::uint64_t offset, EncodingKind kind);

// The complete index of the new file, from the complete index of the old one
// and the splice [start, end) -> new_window (one pass over the line starts).
LineIndex shift_index_after_window(const LineIndex& old, std::uint64_t start, std::uint64_t end,
                                   std::string_view new_window, EncodingKind kind, bool file_ends_with_break);

}  // namespace zv
