#include "platform/mapped_pages.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "../support/temp_files.hpp"
#include "platform/file.hpp"

namespace zv::platform {
namespace {

long rss_file_kb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("RssFile:", 0) == 0) return std::stol(line.substr(8));
  return -1;
}

// Released pages leave this process but read back the same afterwards.
TEST(MappedPages, ReleasedPagesLeaveAndReadBackTheSame) {
  const zv::testing_support::TempDir tmp("zv-mapped-pages");
  const std::string file = (tmp.path() / "pages").string();
  const std::size_t n = 32u << 20;
  std::string data(n, '\0');
  for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
  zv::testing_support::write_file(file, data);
  auto f = File::open_read(file);
  ASSERT_TRUE(f);
  auto m = MappedRegion::map_read(*f, n);
  ASSERT_TRUE(m);
  const std::uint8_t* p = m->data();
  volatile unsigned sum = 0;
  for (std::size_t i = 0; i < n; i += 4096) sum += p[i];
  const long before = rss_file_kb();
  // Odd bounds: whole pages around them go.
  release_mapped_pages(p, n, 1, n - 1);
  const long after = rss_file_kb();
  EXPECT_LT(after, before - 16 * 1024) << before << " -> " << after;
  EXPECT_EQ(std::memcmp(p, data.data(), n), 0);
  // Nothing happens outside the mapping or for an empty range.
  release_mapped_pages(p, n, n, n + 100);
  release_mapped_pages(nullptr, 0, 0, 10);
  EXPECT_EQ(std::memcmp(p, data.data(), n), 0);
  (void)sum;
}

}  // namespace
}  // namespace zv::platform
