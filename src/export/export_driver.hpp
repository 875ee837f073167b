#pragma once
// The export of a document to an HTML page, a PDF or a PNG image. HTML needs
// only the page builder; PDF and PNG load the same page in a hidden web view
// (ExportViewPort) whose steps run on the main thread while the export waits
// for each with a time limit. run_export blocks: run it on a worker thread.
//
// Outputs replace their target only when complete (a temporary file beside
// it, then a rename); the export's own temporary files live in the program's
// private folder and are removed on every way out.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "export/export_page.hpp"
#include "export/export_view_port.hpp"
#include "util/result.hpp"

namespace zv {

struct ExportRequest {
  std::string source;
  std::string title;
  std::string mode;
  std::string format;
  std::string out_path;
  std::optional<std::string> code_font;
  std::optional<std::string> locale;
  TableWidths table_widths;
};

// How long the driver waits; tests shorten them.
struct ExportLimits {
  std::chrono::milliseconds load{20'000};
  std::chrono::milliseconds step{60'000};
  std::chrono::milliseconds poll_sleep{50};
  int polls = 40;
};

Result<void> run_export(ExportViewPort& port, const ExportRequest& request, const ExportLimits& limits = {});

enum class Paper { Letter, A4 };
struct PaperSize {
  double view_width, view_height;  // CSS pixels
  double page_width, page_height;  // inches
};
PaperSize paper_size(Paper p);

// "en_US.UTF-8" → "US", "zh-Hans-CN" → "CN", "es-419" → none.
std::optional<std::string> region_from_locale(std::string_view name);
// The system's locale for paper (LC_ALL, else LC_PAPER, else LANG), then the
// page's language tag; Letter for the 14 Letter regions, A4 otherwise.
Paper choose_paper(std::string_view system_locale, const std::optional<std::string>& page_locale);
std::string system_paper_locale();

inline constexpr double kMaxPngHeight = 16384;
struct PngPlan {
  std::uint32_t height;  // CSS pixels
  double scale;          // device pixels per CSS pixel
};
// From the measured page height: the capture's height and scale, or the
// too-long message.
Result<PngPlan> plan_png(double measured_height);

// A script's JSON result as a number, or "measuring the page returned …".
Result<double> read_script_number(const std::string& json_text);

// Unique per call in this process: "{ns since 1970}-{counter}".
std::string unique_export_suffix();
// "file://" and the absolute path with each segment percent-encoded; none for
// a relative path.
std::optional<std::string> file_url_of(const std::string& path);
// In double quotes, with \" \\ \n \r \t \0 and \u{…} for other controls.
std::string quoted_literal(std::string_view text);

}  // namespace zv
