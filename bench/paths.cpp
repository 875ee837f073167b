// Open-path box on a large folder: completing every entry, completing a prefix,
// and resolving a name near the end of the listing. Prints milliseconds, the
// median of several runs. Usage: bench_paths FOLDER RUNS
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "fileio/open_path.hpp"
#include "timing.hpp"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s FOLDER RUNS\n", argv[0]);
    return 2;
  }
  std::string folder = argv[1];
  int runs = std::max(1, std::atoi(argv[2]));
  std::size_t n = 0;
  double all = zv::bench::median_ms(runs, [&] { n = zv::complete_path(folder + "/", std::nullopt).size(); });
  if (n != zv::kMaxPathCompletions) {
    std::fprintf(stderr, "expected %zu completions, got %zu\n", zv::kMaxPathCompletions, n);
    return 1;
  }
  double prefix = zv::bench::median_ms(runs, [&] { zv::complete_path(folder + "/FILE0", std::nullopt); });
  // The name is listed late: its folder is read until the exact name.
  double resolve = zv::bench::median_ms(runs, [&] {
    auto r = zv::resolve_open_path(folder + "/file99899.txt", std::nullopt);
    if (!r) std::fprintf(stderr, "%s\n", r.error().c_str());
  });
  std::printf("complete_all %.3f\ncomplete_prefix %.3f\nresolve %.3f\n", all, prefix, resolve);
  return 0;
}
