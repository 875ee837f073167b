#include "platform/mapped_guard.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "fileio/document.hpp"
#include "fileio/document_open.hpp"
#include "fileio/scan.hpp"
#include "test_util.hpp"

namespace zv {
namespace {

using testing::ScratchDir;

constexpr std::uint64_t kBig = 8 * 1048576;

std::string lines_file(const ScratchDir& dir, const std::string& name) {
  std::string data = testing::random_lines(200000, 31, 80);
  data.resize(kBig, 'q');
  return dir.file(name, data);
}

TEST(MappedGuard, VanishedPageBecomesAnError) {
  ScratchDir dir;
  const std::string p = lines_file(dir, "t.txt");
  auto m = open_mapped_file(p);
  ASSERT_TRUE(m.ok());
  ASSERT_EQ(::truncate(p.c_str(), 0), 0);
  std::uint64_t n = 0;
  auto r = guard_mapped_reads([&] {
    n = scan::count_breaks((*m)->data(), (*m)->len(), kBig - 4096, kBig, LineBreakUnit::Byte0A);
  });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), kMappedFileTruncated);
  // The guard is gone afterwards, and nested guards unwind to the inner one.
  auto outer = guard_mapped_reads([&] {
    auto inner = guard_mapped_reads([&] { n = (*m)->data()[kBig - 1]; });
    EXPECT_FALSE(inner.ok());
  });
  EXPECT_TRUE(outer.ok());
  // Other threads have guards of their own.
  bool thread_failed = false;
  std::thread t([&] {
    thread_failed = !guard_mapped_reads([&] { n = (*m)->data()[kBig / 2]; }).ok();
  });
  t.join();
  EXPECT_TRUE(thread_failed);
}

TEST(MappedGuard, TruncatedOpenDocumentFailsCleanly) {
  ScratchDir dir;
  const std::string p = lines_file(dir, "open.txt");
  DocumentRegistry reg;
  std::vector<std::string> events;
  std::mutex mu;
  IndexEventSink sink = [&](const std::string& e, std::string) {
    std::lock_guard<std::mutex> g(mu);
    events.push_back(e);
  };
  // A get_line_range entry has no indexer: seeking past it reads the mapping.
  ASSERT_TRUE(read_line_range(reg, p, 0, 10).ok());
  ASSERT_TRUE(open_document(sink, reg, lines_file(dir, "indexed.txt")).ok());
  ASSERT_EQ(::truncate(p.c_str(), 0), 0);
  ASSERT_EQ(::truncate(dir.path("indexed.txt").c_str(), 0), 0);

  auto far = read_line_range(reg, p, 150000, 150010);
  ASSERT_FALSE(far.ok());
  EXPECT_EQ(far.error(), kMappedFileTruncated);
  auto near = read_line_range(reg, p, 0, 5);  // from the index, but its bytes are gone
  ASSERT_FALSE(near.ok());
  EXPECT_EQ(near.error(), kMappedFileTruncated);
  auto other = read_line_range(reg, dir.path("indexed.txt"), 100000, 100005);
  EXPECT_FALSE(other.ok());

  // Reopening sees the file as it now is.
  auto reopened = open_document(sink, reg, p);
  ASSERT_TRUE(reopened.ok());
  EXPECT_EQ(reopened->size_bytes, 0u);
  EXPECT_TRUE(read_line_range(reg, p, 0, 5)->lines.empty());
  ASSERT_TRUE(release_document_entries(reg, dir.path("indexed.txt")).ok());
}

}  // namespace
}  // namespace zv
