// Reading a command's argument text: the 64 MiB highlight request of the
// stall benchmark (bench/syntax/stall.bench.mjs), as the page's JSON.stringify
// writes it, read by the strict reader. Prints milliseconds, the median of
// several runs, and writes the text to FILE for a reference reader.
// Usage: bench_args FILE RUNS
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "timing.hpp"
#include "util/strict_json.hpp"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s FILE RUNS\n", argv[0]);
    return 2;
  }
  const int runs = std::max(1, std::atoi(argv[2]));
  // Lines with long literals, as JSON text: quotes and line ends escaped.
  std::string filler;
  for (int i = 0; i < 4; ++i) filler += "the quick brown fox jumps over the lazy dog ";
  const std::string unit = "let s = \\\"" + filler + "\\\"; // " + filler + "\\n";
  std::string source;
  while (source.size() < (64u << 20)) source += unit;
  source.resize(64u << 20);
  const std::string text = "{\"path\":\"/bench/huge.rs\",\"source\":\"" + source + "\",\"startByte\":0,\"endByte\":8192}";
  if (FILE* f = std::fopen(argv[1], "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  } else {
    std::perror(argv[1]);
    return 1;
  }
  bool ok = true;
  const double ms = zv::bench::median_ms(runs, [&] { ok = ok && static_cast<bool>(zv::parse_strict_json(text)); });
  if (!ok) {
    std::fprintf(stderr, "the argument text did not read\n");
    return 1;
  }
  std::printf("parse %.1f\n", ms);
  return 0;
}
