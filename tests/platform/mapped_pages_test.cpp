#include "platform/mapped_pages.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "../support/proc_status.hpp"
#include "../support/temp_files.hpp"
#include "platform/file.hpp"

namespace zv::platform {
namespace {

// Pages of [p, p + n) mapped into this process (the present bit of /proc/self/pagemap,
// which takes reads of whole 8-byte entries only).
std::size_t present_pages(const std::uint8_t* p, std::size_t n) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const int fd = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const std::size_t first = reinterpret_cast<std::uintptr_t>(p) / page;
  std::size_t present = 0;
  for (std::size_t i = 0; i < (n + page - 1) / page; ++i) {
    std::uint64_t entry = 0;
    if (::pread(fd, &entry, sizeof entry, static_cast<off_t>((first + i) * 8)) == sizeof entry && (entry >> 63))
      ++present;
  }
  ::close(fd);
  return present;
}

std::string patterned(std::size_t n) {
  std::string data(n, '\0');
  for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
  return data;
}

// Released pages leave this process but read back the same afterwards.
TEST(MappedPages, ReleasedPagesLeaveAndReadBackTheSame) {
  const zv::testing_support::TempDir tmp("zv-mapped-pages");
  const std::string file = (tmp.path() / "pages").string();
  const std::size_t n = 32u << 20;
  const std::string data = patterned(n);
  zv::testing_support::write_file(file, data);
  auto f = File::open_read(file);
  ASSERT_TRUE(f);
  auto m = MappedRegion::map_read(*f, n);
  ASSERT_TRUE(m);
  const std::uint8_t* p = m->data();
  volatile unsigned sum = 0;
  for (std::size_t i = 0; i < n; i += 4096) sum = sum + p[i];
  const long before = testing_support::status_kb("RssFile:");
  // Odd bounds: whole pages around them go.
  release_mapped_pages(p, n, 1, n - 1);
  const long after = testing_support::status_kb("RssFile:");
  EXPECT_LT(after, before - 16 * 1024) << before << " -> " << after;
  EXPECT_EQ(std::memcmp(p, data.data(), n), 0);
  // Nothing happens outside the mapping or for an empty range.
  release_mapped_pages(p, n, n, n + 100);
  release_mapped_pages(nullptr, 0, 0, 10);
  EXPECT_EQ(std::memcmp(p, data.data(), n), 0);
  (void)sum;
}

// A scan reads on past each release, as the indexer and the search do. A read
// fault maps more than its page: the cached pages of its 64 KiB window of the
// address space, or its whole large folio (a file just written or read ahead
// is cached in folios of up to 2 MiB). What came back behind a release must
// go with the next one: none of the mapping stays.
TEST(MappedPages, ReadingOnPastAReleaseLeavesNothingBehindTheNextOne) {
  const zv::testing_support::TempDir tmp("zv-mapped-pages");
  const std::string file = (tmp.path() / "pages").string();
  const std::size_t n = 8u << 20;
  zv::testing_support::write_file(file, patterned(n));
  auto f = File::open_read(file);
  ASSERT_TRUE(f);
  for (const bool page_by_page : {false, true}) {
    SCOPED_TRACE(page_by_page ? "mapped page by page" : "mapped as the system does");
    auto m = MappedRegion::map_read(*f, n);
    ASSERT_TRUE(m);
    const std::uint8_t* p = m->data();
    // Large folios mapped page by page: only the 64 KiB windows are left.
    if (page_by_page) {
      ASSERT_EQ(::madvise(const_cast<std::uint8_t*>(p), n, MADV_NOHUGEPAGE), 0);
    }
    volatile unsigned sum = 0;
    // Cut points some KiB into a 64 KiB window of the address space, on a page
    // edge or not, then the end.
    std::vector<std::size_t> cuts;
    for (std::size_t at = 1u << 20; at < n; at += (1u << 20) + 300 * 1024 + 123) {
      const std::size_t within = cuts.size() % 2 ? 20 * 1024 + 123 : 20 * 1024;
      std::size_t cut = at;
      while ((reinterpret_cast<std::uintptr_t>(p) + cut) % (64 * 1024) != within) ++cut;
      cuts.push_back(cut);
    }
    cuts.push_back(n);
    for (std::size_t i = 0; i < n; i += 4096) sum = sum + p[i];
    ASSERT_GT(present_pages(p, n), n / 4096 / 2) << "pages read are not seen as mapped here";
    release_mapped_pages(p, n, 0, n);
    std::size_t released = 0;
    for (std::size_t cut : cuts) {
      for (std::size_t i = released; i < cut; i += 512) sum = sum + p[i];
      release_mapped_pages(p, n, released, cut);
      released = cut;
    }
    EXPECT_EQ(present_pages(p, n), 0u);
  }
}

// Widened to whole windows, a release still never reaches memory beside the
// mapping: here written anonymous pages just before and after a file mapped
// off the 64 KiB grid, with a length that is not whole pages.
TEST(MappedPages, AReleaseStaysInsideTheMapping) {
  const zv::testing_support::TempDir tmp("zv-mapped-pages");
  const std::string file = (tmp.path() / "pages").string();
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t n = 5 * page + 100;
  const std::string data = patterned(n);
  zv::testing_support::write_file(file, data);
  const std::size_t span = 1u << 20;
  void* area = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(area, MAP_FAILED);
  auto* bytes = static_cast<std::uint8_t*>(area);
  std::memset(bytes, 'z', span);
  // The file goes 8 KiB past a 64 KiB edge inside the area.
  std::size_t off = 64 * 1024;
  while ((reinterpret_cast<std::uintptr_t>(bytes) + off) % (64 * 1024) != 0) off += page;
  off += 2 * page;
  const std::size_t mapped = (n + page - 1) / page * page;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  void* m = ::mmap(bytes + off, n, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd, 0);
  ::close(fd);
  ASSERT_EQ(m, bytes + off);
  const auto* p = static_cast<const std::uint8_t*>(m);
  for (auto [from, to] : {std::pair<std::size_t, std::size_t>{0, 1}, {n - 1, n}, {0, n}, {page + 1, n + 5000}}) {
    release_mapped_pages(p, n, from, to);
    EXPECT_EQ(std::memcmp(p, data.data(), n), 0);
    std::size_t spoiled = 0;
    for (std::size_t i = 0; i < span; ++i)
      if ((i < off || i >= off + mapped) && bytes[i] != 'z') ++spoiled;
    EXPECT_EQ(spoiled, 0u) << "release of [" << from << ", " << to << ")";
  }
  ::munmap(area, span);
}

}  // namespace
}  // namespace zv::platform
