// Back-end highlighting benchmark: the highlight commands' work as the command
// table runs it (parse, tokens, reply text), on generated windows.
//   bench_syntax full LINES RUNS [rust|json]   full pass of a window of LINES lines;
//                                              prints "ms S" (median)
//   bench_syntax edit LINES RUNS [rust|json]   one typed character in the middle of such a
//                                              window, after a full pass; prints "ms S" (median)
// Rust: code of the usual density, one character at the start of one line after
// another. JSON: a window of the typing bench's file (records from its
// middle), with "abcdefghij" typed on at the start of the middle line as the
// page types it. Both also print "reply B" (median bytes) and "tokens N".
//   bench_syntax phases LINES RUNS [rust|json] where an edit's and a full pass's time goes
//                                              (medians, "phase NAME MS")
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <tree_sitter/api.h>

#include <cstring>

#include "commands/syntax_commands.hpp"
#include "util/json.hpp"
#include "util/strict_json.hpp"

namespace {

double now_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Code of the usual density: items, bodies, strings, comments, nesting.
std::string rust_window(int lines) {
  static const char* body[] = {
      "    let mut total: u64 = 0; // running sum",
      "    for (i, item) in items.iter().enumerate() {",
      "        if item.len() > MAX_LEN { return Err(Error::TooLong(i)); }",
      "        total += item.parse::<u64>().unwrap_or(0) * 2 + 1;",
      "    }",
      "    println!(\"{} items, total {}\", items.len(), total);",
      "    Ok(total)",
  };
  std::string s;
  int n = 0;
  while (n < lines) {
    s += "/// Sums the numbers of block " + std::to_string(n) + ".\n";
    s += "pub fn block_" + std::to_string(n) + "(items: &[String]) -> Result<u64, Error> {\n";
    n += 2;
    for (const char* l : body) {
      if (n >= lines) break;
      s += l;
      s += '\n';
      ++n;
    }
    if (n < lines) {
      s += "}\n";
      ++n;
    }
  }
  return s;
}

// A window from the middle of the typing bench's file: records only, no "[",
// so every comma at the top level is a syntax error, as in the page's window.
std::string json_window(int lines) {
  std::string s;
  for (int i = 0; i < lines; ++i)
    s += "  { \"id\": " + std::to_string(400000 + i) + ", \"name\": \"the quick brown fox\", \"ok\": " +
         (i % 2 == 0 ? "true" : "false") + " },\n";
  return s;
}

struct Kind {
  bool json = false;
  const char* path() const { return json ? "/bench/window.json" : "/bench/window.rs"; }
  std::string window(int lines) const { return json ? json_window(lines) : rust_window(lines); }
};

int full(int lines, int runs, Kind kind) {
  zv::SyntaxRegistry registry;
  const std::string text = kind.window(lines);
  std::vector<double> times;
  std::size_t bytes = 0;
  for (int r = 0; r < runs; ++r) {
    std::string copy = text;
    const double t0 = now_ms();
    auto result = zv::compute_highlights(registry, kind.path(), std::move(copy), std::nullopt, std::nullopt,
                                         std::nullopt);
    bytes = zv::send_highlight_reply(result).size();
    times.push_back(now_ms() - t0);
  }
  std::printf("bytes %zu\nreply %zu\nms %.4f\n", text.size(), bytes, median(times));
  return 0;
}

int edit(int lines, int runs, Kind kind) {
  zv::SyntaxRegistry registry;
  std::string text = kind.window(lines);
  (void)zv::compute_highlights(registry, kind.path(), text, std::nullopt, std::nullopt, std::nullopt);
  std::vector<double> times, replies, counts;
  std::size_t at = text.size() / 2;
  at = text.find('\n', at) + 1;
  for (int r = 0; r < runs; ++r) {
    const std::uint64_t row = std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n');
    const std::uint64_t col = at - (text.rfind('\n', at - 1) + 1);
    const char typed = kind.json ? "abcdefghij"[r % 10] : 'x';
    std::string next = text.substr(0, at) + typed + text.substr(at);
    zv::SyntaxEdit e{at, at, at + 1, row, col, row, col, row, col + 1};
    std::string sent = next;  // the command moves the text it read in: no copy in the timing
    const double t0 = now_ms();
    auto result = zv::apply_syntax_edit_work(registry, kind.path(), std::move(sent), e);
    if (!result) {
      std::fprintf(stderr, "%s\n", result.error().c_str());
      return 1;
    }
    const std::size_t reply = zv::send_highlight_reply(*result).size();
    times.push_back(now_ms() - t0);
    replies.push_back(static_cast<double>(reply));
    counts.push_back(static_cast<double>(result->tokens.size()));
    text = std::move(next);
    if (kind.json) {
      ++at;  // the cursor moves on past the typed character
    } else {
      at = text.find('\n', at + 1) + 1;
      if (at == 0 || at >= text.size()) at = text.size() / 3;
    }
  }
  std::printf("reply %.0f\ntokens %.0f\nms %.4f\n", median(replies), median(counts), median(times));
  return 0;
}


// Each step of an edit and of a full pass on its own, on copies of the
// document's tree, beside the real call; medians in ms.
struct Phases {
  std::vector<std::pair<const char*, std::vector<double>>> rows;
  void add(const char* name, double ms) {
    for (auto& r : rows)
      if (std::strcmp(r.first, name) == 0) return r.second.push_back(ms);
    rows.push_back({name, {ms}});
  }
  void print(const char* prefix) const {
    for (const auto& r : rows) std::printf("phase %s_%s %.4f\n", prefix, r.first, median(r.second));
  }
};

TSTree* parse_with(TSParser* parser, const TSTree* old_tree, const std::string& text) {
  return ts_parser_parse_string(parser, old_tree, text.data(), static_cast<std::uint32_t>(text.size()));
}

int phases(int lines, int runs, Kind kind) {
  zv::SyntaxRegistry registry;
  std::string text = kind.window(lines);
  const auto language = kind.json ? zv::SyntaxLanguage::Json : zv::SyntaxLanguage::Rust;
  TSParser* parser = ts_parser_new();
  ts_parser_set_language(parser, zv::syntax_grammar(language));
  Phases full, edit;
  double t0 = 0;
  for (int r = 0; r < runs; ++r) {
    std::string copy;
    t0 = now_ms();
    copy = text;
    full.add("copy_text", now_ms() - t0);
    t0 = now_ms();
    auto result = zv::compute_highlights(registry, kind.path(), std::move(copy), std::nullopt, std::nullopt,
                                         std::nullopt);
    full.add("total_without_reply", now_ms() - t0);
    t0 = now_ms();
    const std::size_t bytes = zv::send_highlight_reply(result).size();
    full.add("reply_encode", now_ms() - t0);
    full.add("reply_kib", static_cast<double>(bytes) / 1024);
    full.add("tokens", static_cast<double>(result.tokens.size()));
    // A document seen for the first time (a new tab): its state is made first.
    const std::string other = std::string(kind.path()) + "." + std::to_string(r) + (kind.json ? ".json" : ".rs");
    copy = text;
    t0 = now_ms();
    (void)zv::compute_highlights(registry, other, std::move(copy), std::nullopt, std::nullopt, std::nullopt);
    full.add("total_without_reply_new_document", now_ms() - t0);
    zv::forget_syntax_state_work(registry, other);
    t0 = now_ms();
    TSTree* tree = parse_with(parser, nullptr, text);
    full.add("parse", now_ms() - t0);
    const auto slot = registry.find(kind.path());
    t0 = now_ms();
    auto tokens = zv::collect_highlight_tokens(*slot->doc, tree, text, std::nullopt);
    full.add("query_and_tokens", now_ms() - t0);
    t0 = now_ms();
    ts_tree_delete(tree);
    full.add("tree_delete", now_ms() - t0);
  }
  std::size_t at = text.find('\n', text.size() / 2) + 1;
  for (int r = 0; r < runs; ++r) {
    const auto slot = registry.find(kind.path());
    const std::uint64_t row = std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n');
    const std::uint64_t col = at - (text.rfind('\n', at - 1) + 1);
    const char typed = kind.json ? "abcdefghij"[r % 10] : 'x';
    std::string next = text.substr(0, at) + typed + text.substr(at);
    const zv::SyntaxEdit e{at, at, at + 1, row, col, row, col, row, col + 1};
    // The call's argument text as the page sends it, read as the bridge
    // reads it before the command runs, and newSource taken out of it.
    zv::Json call = {{"path", kind.path()}, {"newSource", next}, {"edit", {{"startByte", at}}}};
    const std::string args = zv::to_json_text(call);
    t0 = now_ms();
    auto parsed = zv::parse_strict_json(args);
    edit.add("args_read", now_ms() - t0);
    if (!parsed) return 1;
    t0 = now_ms();
    std::string taken = (*parsed)["newSource"].get<std::string>();
    edit.add("args_take_new_source", now_ms() - t0);
    edit.add("args_kib", static_cast<double>(args.size()) / 1024);
    t0 = now_ms();
    auto checked = zv::check_syntax_edit(e, slot->doc->parsed_text(), next);
    edit.add("check_edit", now_ms() - t0);
    if (!checked) return 1;
    // The incremental steps on a copy of the tree.
    TSTree* old_tree = ts_tree_copy(zv::document_tree(*slot->doc));
    const TSInputEdit ie{static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(at),
                         static_cast<std::uint32_t>(at + 1), {static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(col)},
                         {static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(col)},
                         {static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(col + 1)}};
    t0 = now_ms();
    ts_tree_edit(old_tree, &ie);
    edit.add("tree_edit", now_ms() - t0);
    t0 = now_ms();
    TSTree* new_tree = parse_with(parser, old_tree, next);
    edit.add("incremental_parse", now_ms() - t0);
    t0 = now_ms();
    std::uint32_t count = 0;
    TSRange* ranges = ts_tree_get_changed_ranges(old_tree, new_tree, &count);
    edit.add("changed_ranges", now_ms() - t0);
    std::uint64_t from = count ? ranges[0].start_byte : at, to = count ? ranges[count - 1].end_byte : at + 1;
    std::free(ranges);
    edit.add("changed_bytes", static_cast<double>(to - from));
    t0 = now_ms();
    auto old_tokens = zv::collect_highlight_tokens(*slot->doc, zv::document_tree(*slot->doc), text,
                                                   zv::ByteRange{from > 0 ? from - 1 : 0, to + 1});
    edit.add("query_old_region", now_ms() - t0);
    t0 = now_ms();
    auto new_tokens = zv::collect_highlight_tokens(*slot->doc, new_tree, next,
                                                   zv::ByteRange{from > 0 ? from - 1 : 0, to + 1});
    edit.add("query_new_region", now_ms() - t0);
    t0 = now_ms();
    auto whole = zv::collect_highlight_tokens(*slot->doc, new_tree, next, std::nullopt);
    edit.add("query_whole_window_for_comparison", now_ms() - t0);
    ts_tree_delete(new_tree);
    ts_tree_delete(old_tree);
    // The real call.
    t0 = now_ms();
    auto result = zv::apply_syntax_edit_work(registry, kind.path(), std::move(next), e);
    edit.add("total_without_reply", now_ms() - t0);
    if (!result) return 1;
    t0 = now_ms();
    const std::size_t bytes = zv::send_highlight_reply(*result).size();
    edit.add("reply_encode", now_ms() - t0);
    edit.add("reply_bytes", static_cast<double>(bytes));
    edit.add("tokens", static_cast<double>(result->tokens.size()));
    text = slot->doc->parsed_text();
    if (kind.json) {
      ++at;
    } else {
      at = text.find('\n', at + 1) + 1;
      if (at == 0 || at >= text.size()) at = text.size() / 3;
    }
  }
  ts_parser_delete(parser);
  full.print("full");
  edit.print("edit");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Kind kind;
  if (argc == 5 && std::string(argv[4]) == "json") kind.json = true;
  else if (argc == 5 && std::string(argv[4]) != "rust") argc = 0;
  if ((argc == 4 || argc == 5) && std::string(argv[1]) == "full")
    return full(std::atoi(argv[2]), std::atoi(argv[3]), kind);
  if ((argc == 4 || argc == 5) && std::string(argv[1]) == "edit")
    return edit(std::atoi(argv[2]), std::atoi(argv[3]), kind);
  if ((argc == 4 || argc == 5) && std::string(argv[1]) == "phases")
    return phases(std::atoi(argv[2]), std::atoi(argv[3]), kind);
  std::fprintf(stderr, "usage: bench_syntax full|edit|phases LINES RUNS [rust|json]\n");
  return 2;
}
