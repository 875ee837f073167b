// Back-end highlighting benchmark: the highlight commands' work as the command
// table runs it (parse, tokens, reply text), on generated Rust windows.
//   bench_syntax full LINES RUNS    full pass of a window of LINES lines; prints "ms S" (median)
//   bench_syntax edit LINES RUNS    one typed character in the middle of such a window,
//                                   after a full pass; prints "ms S" (median)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands/syntax_commands.hpp"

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

int full(int lines, int runs) {
  zv::SyntaxRegistry registry;
  const std::string text = rust_window(lines);
  std::vector<double> times;
  std::size_t bytes = 0;
  for (int r = 0; r < runs; ++r) {
    std::string copy = text;
    const double t0 = now_ms();
    auto result = zv::compute_highlights(registry, "/bench/window.rs", std::move(copy), std::nullopt, std::nullopt,
                                         std::nullopt);
    bytes = zv::send_highlight_reply(result).size();
    times.push_back(now_ms() - t0);
  }
  std::printf("bytes %zu\nreply %zu\nms %.4f\n", text.size(), bytes, median(times));
  return 0;
}

int edit(int lines, int runs) {
  zv::SyntaxRegistry registry;
  std::string text = rust_window(lines);
  (void)zv::compute_highlights(registry, "/bench/window.rs", text, std::nullopt, std::nullopt, std::nullopt);
  // Type one character at the start of a line in the middle, then the next run another.
  std::vector<double> times;
  std::size_t at = text.size() / 2;
  at = text.find('\n', at) + 1;
  for (int r = 0; r < runs; ++r) {
    std::uint64_t row = std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n');
    std::string next = text.substr(0, at) + "x" + text.substr(at);
    zv::SyntaxEdit e{at, at, at + 1, row, 0, row, 0, row, 1};
    const double t0 = now_ms();
    auto result = zv::apply_syntax_edit_work(registry, "/bench/window.rs", next, e);
    if (!result) {
      std::fprintf(stderr, "%s\n", result.error().c_str());
      return 1;
    }
    (void)zv::send_highlight_reply(*result);
    times.push_back(now_ms() - t0);
    text = std::move(next);
    at = text.find('\n', at + 1) + 1;
    if (at == 0 || at >= text.size()) at = text.size() / 3;
  }
  std::printf("ms %.4f\n", median(times));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "full") return full(std::atoi(argv[2]), std::atoi(argv[3]));
  if (argc == 4 && std::string(argv[1]) == "edit") return edit(std::atoi(argv[2]), std::atoi(argv[3]));
  std::fprintf(stderr, "usage: bench_syntax full|edit LINES RUNS\n");
  return 2;
}
