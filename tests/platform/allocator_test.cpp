#include "platform/allocator.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../support/proc_status.hpp"

namespace zv::platform {
namespace {

// Rounds of large blocks written and freed, each between small blocks that
// stay: once the first round is freed, an allocator left to raise its
// thresholds serves the next rounds from its heaps and keeps them resident.
TEST(Allocator, LargeBlocksFreedGoBackEveryTime) {
  settle_allocator();
  constexpr std::size_t kLarge = 1u << 20;
  constexpr int kBlocks = 8;
  std::vector<std::unique_ptr<char[]>> kept;
  auto round = [&] {
    std::vector<std::unique_ptr<char[]>> large;
    for (int i = 0; i < kBlocks; ++i) {
      large.emplace_back(new char[kLarge]);
      std::memset(large.back().get(), 'x', kLarge);
      kept.emplace_back(new char[64]);
    }
  };
  round();
  const long before = testing_support::status_kb("RssAnon:");
  ASSERT_GT(before, 0);
  for (int r = 0; r < 4; ++r) round();
  const long after = testing_support::status_kb("RssAnon:");
  EXPECT_LT(after - before, 2 * 1024) << before << " kB -> " << after << " kB";
}

}  // namespace
}  // namespace zv::platform
