/*
 * Builds the complete HTML page that an export writes or prints. The body is either escaped plain
 * text or Markdown rendered by cmark-gfm, with column widths spliced into its tables. The styles
 * follow in a fixed order: the code font as a variable, the base rules that use it, then the
 * screen or print rules, which can override them. Code font and table widths come from outside,
 * and unusable ones fall back to a default font or automatic columns instead of failing the
 * export.
 */
#include "export/export_page.hpp"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "util/json_read.hpp"

namespace zv {

// The class names zorvane-widths and zorvane-plain must match those written by table_colgroup and
// build_export_page. Only tables with a column group get the fixed layout.
const std::string_view kExportBaseCss = R"(
body { max-width: 44rem; margin: 2.5rem auto; padding: 0 1.25rem; font-family: -apple-system, "Segoe UI", Inter, system-ui, sans-serif; line-height: 1.65; color: #1a1a1a; background: #ffffff; }
h1, h2, h3, h4, h5, h6 { line-height: 1.25; margin-top: 1.8em; }
h1 { font-size: 2rem; }
h2 { font-size: 1.5rem; }
code, pre { font-family: var(--code-font); font-size: 0.9em; }
pre { background: #f4f4f5; padding: 0.9em 1.1em; border-radius: 6px; overflow-x: auto; }
code { background: #f4f4f5; padding: 0.15em 0.35em; border-radius: 4px; }
pre code { background: none; padding: 0; }
blockquote { margin: 1em 0; padding: 0.2em 1em; border-left: 3px solid #ccc; color: #555; }
img { max-width: 100%; }
table { border-collapse: collapse; width: 100%; }
th, td { border: 1px solid #ddd; padding: 0.5em 0.75em; text-align: left; }
table:has(> colgroup.zorvane-widths) { table-layout: fixed; }
table:has(> colgroup.zorvane-widths) th, table:has(> colgroup.zorvane-widths) td { overflow-wrap: anywhere; }
pre.zorvane-plain { background: none; padding: 0; border-radius: 0; font-size: 0.85rem; line-height: 1.5; white-space: pre-wrap; overflow-wrap: anywhere; }
@media print {
  body { max-width: none; margin: 0; padding: 0; }
  * { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
  h1:first-child { margin-top: 0; }
  pre { white-space: pre-wrap; overflow-wrap: anywhere; overflow: visible; }
  h1, h2, h3, h4, h5, h6 { break-after: avoid; }
  pre, blockquote, table, img { break-inside: avoid; }
}
)";

const std::string_view kExportScreenCss = R"(
:root { color-scheme: light dark; }
@media (prefers-color-scheme: dark) {
  body { color: #e6e6e6; background: #1c1c1e; }
  pre, code { background: #2c2c2e; }
  pre.zorvane-plain { background: none; }
  blockquote { border-left-color: #555; color: #aaa; }
  th, td { border-color: #444; }
}
)";

// The PNG is captured with screen media, where the print rules above do not
// apply: code is wrapped here too so that no line is cut at the image's edge.
const std::string_view kExportPrintCss = R"(
:root { color-scheme: light; }
html { background: #ffffff; }
pre { white-space: pre-wrap; overflow-wrap: anywhere; overflow: visible; }
)";

// Copies the stretches between special characters whole: "a<b&c" becomes "a&lt;b&amp;c". Quotes
// stay as they are, so the result is meant for text between tags, not for attribute values.
std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  std::size_t from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char* rep = nullptr;
    switch (text[i]) {
      case '&': rep = "&amp;"; break;
      case '<': rep = "&lt;"; break;
      case '>': rep = "&gt;"; break;
      default: continue;
    }
    out.append(text, from, i - from);
    out += rep;
    from = i + 1;
  }
  out.append(text, from, text.size() - from);
  return out;
}

namespace {

// The font list is put into the style block unescaped, so characters that could end the
// declaration or the block, such as ; } and <, must not pass. Letters and digits of all scripts
// do.
bool font_char_allowed(UChar32 c) {
  switch (c) {
    case ' ': case '"': case '\'': case ',': case '-': case '.': case '_': return true;
    default: break;
  }
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto cat = u_charType(c);
  return cat == U_DECIMAL_DIGIT_NUMBER || cat == U_LETTER_NUMBER || cat == U_OTHER_NUMBER;
}

// Code points of s; nothing when s is not valid UTF-8.
std::optional<std::vector<std::pair<UChar32, std::size_t>>> code_points(std::string_view s) {
  std::vector<std::pair<UChar32, std::size_t>> out;  // code point, byte offset
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const int32_t n = static_cast<int32_t>(s.size());
  int32_t i = 0;
  while (i < n) {
    const int32_t at = i;
    UChar32 c;
    // Moves i past one character and sets c negative for malformed input; the start was saved
    // before that.
    U8_NEXT(p, i, n, c);
    if (c < 0) return std::nullopt;
    out.emplace_back(c, static_cast<std::size_t>(at));
  }
  return out;
}

}  // namespace

// Returns the trimmed font list with ", monospace" added, or the default if anything about it is
// unfit. A list of "Fira Code" in quotes and Menlo keeps both and ends in monospace.
std::string export_code_font(const std::optional<std::string>& code_font) {
  const std::string fallback(kDefaultCodeFont);
  // The size limit comes before decoding, which also keeps the length within the int32_t used
  // there.
  if (!code_font || code_font->size() > (1u << 20)) return fallback;
  auto cps = code_points(*code_font);
  if (!cps) return fallback;
  std::size_t first = 0, last = cps->size();
  while (first < last && u_isUWhiteSpace((*cps)[first].first)) ++first;
  while (last > first && u_isUWhiteSpace((*cps)[last - 1].first)) --last;
  if (first == last) return fallback;
  const std::size_t begin = (*cps)[first].second;
  // The start of the first trimmed character, or the end of the text if none was trimmed there.
  const std::size_t end = last < cps->size() ? (*cps)[last].second : code_font->size();
  const std::string_view t(code_font->data() + begin, end - begin);
  // Counts bytes, not characters, after trimming.
  if (t.size() > 300) return fallback;
  std::size_t dq = 0, sq = 0;
  for (std::size_t i = first; i < last; ++i) {
    const UChar32 c = (*cps)[i].first;
    if (!font_char_allowed(c)) return fallback;
    dq += c == '"';
    sq += c == '\'';
  }
  // An odd count means an open quote, which would swallow the rest of the declaration; O'Neil
  // alone therefore gives the default font.
  if (dq % 2 != 0 || sq % 2 != 0) return fallback;
  return std::string(t) + ", monospace";
}

// Turns relative widths into percentages: 1, 1 and 2 become 25.00%, 25.00% and 50.00%. It returns
// an empty string, and so leaves the columns automatic, if the count differs from the table's or a
// width isn't finite and positive.
std::string table_colgroup(const std::optional<std::vector<double>>& widths, std::size_t columns) {
  if (!widths || widths->size() != columns) return {};
  double sum = -0.0;
  for (double w : *widths) {
    if (!std::isfinite(w) || !(w > 0)) return {};
    sum += w;
  }
  std::string out = R"(<colgroup class="zorvane-widths">)";
  char buf[64];
  for (double w : *widths) {
    const double pct = (w / sum) * 100;
    std::snprintf(buf, sizeof buf, R"(<col style="width: %.2f%%">)", pct);
    out += buf;
  }
  out += "</colgroup>";
  return out;
}

namespace {

struct ParserDeleter {
  void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};
struct NodeDeleter {
  void operator()(cmark_node* n) const { cmark_node_free(n); }
};
struct IterDeleter {
  void operator()(cmark_iter* i) const { cmark_iter_free(i); }
};

// Renders Markdown with the four extensions, without raw HTML, and puts each
// table's column group right after its opening tag. The renderer writes no
// table tag of its own for anything else (text and code are escaped, raw HTML
// is omitted), so the n-th "<table>" of the output is the n-th table node.
std::string render_markdown(const std::string& source, const TableWidths& table_widths) {
  // Must come before the lookups below, which find only registered extensions.
  cmark_gfm_core_extensions_ensure_registered();
  // Used for parsing and rendering alike. Adding CMARK_OPT_UNSAFE would let tables written as raw
  // HTML through and upset the counting of tags; CMARK_OPT_SOURCEPOS would add attributes to the
  // tag searched for.
  const int options = CMARK_OPT_FOOTNOTES;
  std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(options));
  for (const char* name : {"table", "strikethrough", "tasklist"}) {
    if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name)) {
      cmark_parser_attach_syntax_extension(parser.get(), ext);
    } else {
      std::fprintf(stderr, "the Markdown extension %s is missing\n", name);
      std::abort();
    }
  }
  cmark_parser_feed(parser.get(), source.data(), source.size());
  std::unique_ptr<cmark_node, NodeDeleter> doc(cmark_parser_finish(parser.get()));

  std::vector<std::string> groups;  // one per table, in document order
  bool any_group = false;
  {
    std::unique_ptr<cmark_iter, IterDeleter> it(cmark_iter_new(doc.get()));
    cmark_event_type ev;
    while ((ev = cmark_iter_next(it.get())) != CMARK_EVENT_DONE) {
      // A table is met on entering and again on leaving; counting only the first keeps one entry
      // per table.
      if (ev != CMARK_EVENT_ENTER) continue;
      cmark_node* n = cmark_iter_get_node(it.get());
      const char* type = cmark_node_get_type_string(n);
      if (!type || std::strcmp(type, "table") != 0) continue;
      const std::size_t k = groups.size();
      const std::size_t columns = cmark_gfm_extensions_get_table_columns(n);
      // A table without usable widths still gets an empty entry, so that later tables keep their
      // index.
      groups.push_back(k < table_widths.size() ? table_colgroup(table_widths[k], columns) : std::string());
      any_group = any_group || !groups.back().empty();
    }
  }

  char* html = cmark_render_html(doc.get(), options, cmark_parser_get_syntax_extensions(parser.get()));
  std::string_view rendered(html);
  std::string out;
  // With nothing to insert, the rendered text is taken over as it is.
  if (!any_group) {
    out.assign(rendered);
  } else {
    out.reserve(rendered.size() + 256);
    constexpr std::string_view tag = "<table>";
    std::size_t from = 0, k = 0;
    for (std::size_t at; (at = rendered.find(tag, from)) != std::string_view::npos; ++k) {
      // Copies up to and including the tag, so the column group lands directly behind it.
      out.append(rendered, from, at + tag.size() - from);
      if (k < groups.size()) out += groups[k];
      from = at + tag.size();
    }
    out.append(rendered, from, std::string_view::npos);
  }
  // The renderer's buffer belongs to the caller. The view rendered points into it, so it is freed
  // only after the last copy.
  std::free(html);
  return out;
}

}  // namespace

std::string build_export_page(const ExportPageInput& input, bool print) {
  const std::string font = export_code_font(input.code_font);
  std::string body;
  if (input.plain) {
    body = R"(<pre class="zorvane-plain">)" + escape_html(input.source) + "</pre>";
  } else {
    body = render_markdown(input.source, input.table_widths);
  }
  const std::string_view mode_css = print ? kExportPrintCss : kExportScreenCss;
  std::string page;
  page.reserve(body.size() + 4096);
  page += "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  page += "<title>" + escape_html(input.title) + "</title>\n";
  // The font goes in unescaped, relying on the checks in export_code_font.
  page += "<style>\n:root { --code-font: " + font + "; }";
  page += kExportBaseCss;
  // After the base rules, because between equally specific rules the later one wins; the dark
  // colours depend on this.
  page += mode_css;
  page += "</style>\n</head>\n<body>\n";
  page += body;
  page += "\n</body>\n</html>\n";
  return page;
}

// Reads one entry per table, in document order. For [null, [1, 3]] the first table keeps automatic
// columns and the second gets 25% and 75%. One value of the wrong type fails the whole list.
Result<TableWidths> read_table_widths(const Json& v) {
  TableWidths out;
  if (v.is_null()) return out;
  if (!v.is_array()) return make_error(invalid_type_reason(v, "a sequence"));
  out.reserve(v.size());
  for (const Json& entry : v) {
    if (entry.is_null()) {
      // An empty entry holds the table's place, or the widths after it would move to the wrong
      // tables.
      out.emplace_back();
      continue;
    }
    if (!entry.is_array()) return make_error(invalid_type_reason(entry, "a sequence"));
    std::vector<double> widths;
    widths.reserve(entry.size());
    for (const Json& w : entry) {
      auto d = read_json_f64(w);
      if (!d) return std::move(d).take_error();
      widths.push_back(*d);
    }
    out.emplace_back(std::move(widths));
  }
  return out;
}

}  // namespace zv
