#pragma once
// The export page: one self-contained HTML page made from a document's text.
// Markdown is rendered (tables, footnotes, strikethrough, task lists; raw HTML
// is left out); any other text becomes one escaped preformatted block. The page
// carries its own stylesheets and code font; the HTML export follows the
// reader's colour scheme, the page printed or captured is light on white.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace zv {

// Widths of one Markdown table's columns, or none for that table.
using TableWidths = std::vector<std::optional<std::vector<double>>>;

struct ExportPageInput {
  std::string source;
  std::string title;
  bool plain = false;
  std::optional<std::string> code_font;
  TableWidths table_widths;
};

inline constexpr std::string_view kDefaultCodeFont =
    R"(ui-monospace, "SF Mono", Menlo, Consolas, "Liberation Mono", monospace)";

extern const std::string_view kExportBaseCss;
extern const std::string_view kExportScreenCss;
extern const std::string_view kExportPrintCss;

// print: the page for the PDF and PNG exports (always light).
std::string build_export_page(const ExportPageInput& input, bool print);

// "&", "<" and ">" only: the text only ever stands in element content.
std::string escape_html(std::string_view text);

// The font stack the page uses: the editor's stack when it is a plain list of
// family names, else the default (so nothing can break out of the rule).
std::string export_code_font(const std::optional<std::string>& code_font);

// "<colgroup class="zorvane-widths">…</colgroup>" for a table of `columns`
// columns, or "" when the widths do not fit it.
std::string table_colgroup(const std::optional<std::vector<double>>& widths, std::size_t columns);

// The tableWidths argument: null, or an array of (null | array of numbers).
Result<TableWidths> read_table_widths(const Json& v);

}  // namespace zv
