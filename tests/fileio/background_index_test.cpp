/*
 * Indexes scratch files in the background and compares the recorded events and line starts with a
 * plain scan of the same bytes. Some tests call run_background_index directly, so all events are
 * in when it returns. Others go through open_document, where the indexer works on another thread
 * and reports through a sink under a mutex. A sink that waits holds the indexer between two
 * blocks, which lets a test act at a known point.
 */
#include "fileio/background_index.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <random>
#include <thread>

#include "fileio/document_open.hpp"
#include "test_util.hpp"

namespace zv {
namespace {

using testing::ScratchDir;

struct Recorded {
  std::string event;
  Json payload;
};

struct Recorder {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Recorded> events;
  // The sink keeps a pointer to this recorder, so the recorder has to outlive any indexer that was
  // given it.
  IndexEventSink sink() {
    return [this](const std::string& e, std::string payload) {
      std::lock_guard<std::mutex> g(mu);
      events.push_back({e, Json::parse(payload)});
      cv.notify_all();
    };
  }
  void wait_complete(const std::string& path) {
    std::unique_lock<std::mutex> g(mu);
    // The wait matches the path as well as the event name, and also finds a completion that is
    // already recorded.
    cv.wait(g, [&] {
      for (auto& r : events)
        if (r.event == "line-index-complete" && r.payload["path"] == path) return true;
      return false;
    });
  }
};

// Builds the opening index without a registry or a thread, so the caller decides when indexing
// starts and can cancel it beforehand. The first_lines argument limits how far the opening index
// goes.
SharedIndex open_shared(const std::string& path, std::uint64_t first_lines = 2000) {
  auto m = open_mapped_file(path);
  EXPECT_TRUE(m.ok());
  const auto kind = sniff_encoding((*m)->data(), (*m)->len());
  IndexState st = build_initial_index((*m)->data(), (*m)->len(), first_lines, kind);
  return make_shared_index(*m, std::move(st), kind);
}

// Flattens the chunks into one list under the index lock, so it can be compared directly with
// reference_starts.
std::vector<std::uint64_t> starts_of(const SharedIndex& s) {
  std::lock_guard<std::mutex> g(s.index->mutex);
  std::vector<std::uint64_t> out;
  for (const auto& c : s.index->state.line_starts.chunks)
    for (std::size_t i = 0; i < c.size(); ++i) out.push_back(c[i]);
  return out;
}

// An independent, simple scan to compare against. The first start is begin, which is 2 when a byte
// order mark is skipped. UTF-16 is read two bytes at a time, so a 0x0A that is only half of
// another character is not taken for a line break.
std::vector<std::uint64_t> reference_starts(const std::string& data, std::uint64_t begin, bool utf16) {
  std::vector<std::uint64_t> out{begin};
  if (utf16) {
    for (std::uint64_t i = begin; i + 1 < data.size(); i += 2)
      if (data[i] == '\n' && data[i + 1] == 0) out.push_back(i + 2);
  } else {
    for (std::uint64_t i = begin; i < data.size(); ++i)
      if (data[i] == '\n') out.push_back(i + 1);
  }
  // A final newline starts no further line: "a\nb\n" yields 0, 2 and 4, and the 4 equals the size
  // and goes, leaving two lines. A lone start is kept, so an empty file still has one.
  if (out.size() > 1 && out.back() >= data.size()) out.pop_back();
  return out;
}

// The values fit a twentieth of the file with a floor of 1 MiB: 4,000,000,001 bytes give
// 200,000,000. For 4,000,000,021 a twentieth is the odd 200,000,001, which must become even so
// that no UTF-16 unit is split between blocks.
TEST(BackgroundIndex, BlockSizes) {
  EXPECT_EQ(background_block_size(0), 1048576u);
  EXPECT_EQ(background_block_size(20 * 1048576), 1048576u);
  EXPECT_EQ(background_block_size(4'000'000'001), 200'000'000u);
  EXPECT_EQ(background_block_size(4'000'000'021) % 2, 0u);
}

TEST(BackgroundIndex, ThreeMiBGivesTwoProgressEventsAndComplete) {
  ScratchDir dir;
  std::string data = testing::random_lines(100000, 11, 60);
  // Cuts or pads the text to exactly three blocks of 1 MiB. The last block reports completion
  // instead of progress, hence two progress events and three in all.
  data.resize(3 * 1048576, 'z');
  const std::string p = dir.file("three.txt", data);
  SharedIndex s = open_shared(p);
  Recorder rec;
  run_background_index(rec.sink(), p, s);
  ASSERT_EQ(rec.events.size(), 3u);
  EXPECT_EQ(rec.events[0].event, "line-index-progress");
  // The payload is compared as text because the digits matter: the percentage has single
  // precision, and the closing brace in the pattern rules out a longer double.
  EXPECT_EQ(to_json_text(rec.events[0].payload).find(R"("bytesScanned":1048576,"totalBytes":3145728,"percent":33.333336})") !=
                std::string::npos,
            true)
      << to_json_text(rec.events[0].payload);
  EXPECT_EQ(rec.events[1].payload["bytesScanned"], 2097152);
  EXPECT_EQ(to_json_text(rec.events[1].payload["percent"]), "66.66667");
  EXPECT_EQ(rec.events[2].event, "line-index-complete");
  const auto want = reference_starts(data, 0, false);
  EXPECT_EQ(rec.events[2].payload["lineCount"], want.size());
  // The finished index must hold every start exactly once, including those where one block meets
  // the next.
  EXPECT_EQ(starts_of(s), want);
  EXPECT_EQ(rec.events[0].payload.begin().key(), "path");
  auto st = index_status(s);
  EXPECT_TRUE(st.complete);
}

TEST(BackgroundIndex, SingleBlockFileSendsOnlyComplete) {
  ScratchDir dir;
  std::string data;
  // About 140 kB, so one block covers it, yet 5000 lines are more than the 2000 of the opening
  // index and the count has to come from the scan.
  for (int i = 0; i < 5000; ++i) data += "line " + std::to_string(i) + " of text here....\n";
  const std::string p = dir.file("small.txt", data);
  SharedIndex s = open_shared(p);
  Recorder rec;
  run_background_index(rec.sink(), p, s);
  ASSERT_EQ(rec.events.size(), 1u);
  EXPECT_EQ(to_json_text(rec.events[0].payload), R"({"path":")" + p + R"(","lineCount":5000})");
}

TEST(BackgroundIndex, Utf16StartsAreEvenAndOddTailIgnored) {
  ScratchDir dir;
  // The extra 0x0A at the end is half a unit. Read as a byte it would look like a newline, but it
  // must not add a line.
  std::string data = "\xFF\xFE" + testing::utf16le(testing::random_lines(60000, 12, 30)) + "\x0A";
  const std::string p = dir.file("u16.txt", data);
  SharedIndex s = open_shared(p);
  Recorder rec;
  run_background_index(rec.sink(), p, s);
  const auto starts = starts_of(s);
  ASSERT_FALSE(starts.empty());
  // The first line begins behind the two-byte order mark.
  EXPECT_EQ(starts.front(), 2u);
  for (auto v : starts) ASSERT_EQ(v % 2, 0u);
  EXPECT_EQ(starts, reference_starts(data, 2, true));
}

TEST(BackgroundIndex, CancelledIndexerSendsNothingMore) {
  ScratchDir dir;
  std::string data = testing::random_lines(200000, 13, 40);
  const std::string p = dir.file("c.txt", data);
  // Cancelled before it starts: no event at all.
  {
    SharedIndex s = open_shared(p);
    // The flag is already set when the indexer starts, so it has to be checked before the first
    // event and not just between blocks.
    cancel_indexer(s);
    Recorder rec;
    run_background_index(rec.sink(), p, s);
    EXPECT_TRUE(rec.events.empty());
  }
  // Cancelled on its first progress event: that event, then silence.
  {
    SharedIndex s = open_shared(p);
    std::vector<std::string> seen;
    // The indexer runs on this thread here, so the sink needs no lock. Cancelling from inside the
    // callback fixes the moment: after the first block and before the second.
    IndexEventSink sink = [&](const std::string& e, std::string) {
      seen.push_back(e);
      cancel_indexer(s);
    };
    run_background_index(sink, p, s);
    EXPECT_EQ(seen, (std::vector<std::string>{"line-index-progress"}));
    // A cancelled index must stay marked as incomplete, as the rest of the file was not scanned.
    EXPECT_FALSE(index_status(s).complete);
  }
}

// The first block replaces the opening index while ranges are fetched from
// this thread: ranges read while the first block is scanned, and after each
// block (the indexer waits in its progress event), match a plain split.
TEST(BackgroundIndex, RangesStayRightWhileTheIndexGrows) {
  ScratchDir dir;
  std::string data = testing::random_lines(600000, 14, 120);  // ~36 MB: about twenty blocks
  const std::string p = dir.file("grow.txt", data);
  const auto ref = testing::reference_lines(data);
  DocumentRegistry reg;
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Recorded> events;
  // Together with the number of recorded events this forms a handshake: the indexer waits until
  // allowed reaches its own event's number, and the test raises it by one after its checks.
  std::size_t allowed = 0;  // progress events the test has checked after
  bool done = false;
  IndexEventSink sink = [&](const std::string& e, std::string payload) {
    std::unique_lock<std::mutex> g(mu);
    events.push_back({e, Json::parse(payload)});
    const std::size_t mine = events.size();
    if (e == "line-index-complete") done = true;
    cv.notify_all();
    // Only progress events wait. The completion passes straight through, because the test leaves
    // its loop then and would not release it.
    if (e == "line-index-progress") cv.wait(g, [&] { return allowed >= mine; });
  };
  ASSERT_TRUE(open_document(sink, reg, p).ok());
  std::mt19937 rng(99);
  auto check_some = [&](int n) {
    for (int i = 0; i < n; ++i) {
      // Starts may lie up to nine lines past the end, and ranges may run over it. Both ends are
      // clamped for the expected list, so a start beyond the last line expects no lines and no
      // error.
      const std::uint64_t a = rng() % (ref.size() + 10);
      const std::uint64_t b = a + rng() % 600;
      auto r = read_line_range(reg, p, a, b);
      ASSERT_TRUE(r.ok());
      const std::uint64_t hi = std::min<std::uint64_t>(b, ref.size());
      const std::vector<std::string> want(ref.begin() + std::min<std::uint64_t>(a, hi), ref.begin() + hi);
      ASSERT_EQ(r->lines, want) << a << ".." << b;
    }
  };
  check_some(50);  // concurrently with the scan of the first block
  for (;;) {
    {
      std::unique_lock<std::mutex> g(mu);
      // More events than allowed means that the indexer is waiting in its sink. The lock ends with
      // this block, so the range checks run without it.
      cv.wait(g, [&] { return done || events.size() > allowed; });
      if (done) break;
    }
    check_some(20);  // the indexer is paused after a block
    std::lock_guard<std::mutex> g(mu);
    ++allowed;
    cv.notify_all();
  }
  check_some(50);
  std::lock_guard<std::mutex> g(mu);
  // Guards the test itself: with only a few blocks the ranges would hardly meet a growing index.
  EXPECT_GT(events.size(), 10u);
  EXPECT_EQ(events.back().event, "line-index-complete");
  EXPECT_EQ(events.back().payload["lineCount"], ref.size());
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i].event, "line-index-progress");
    // Progress stays below the full size, since the block that reaches the end is reported by the
    // completion event.
    EXPECT_LT(events[i].payload["bytesScanned"].get<std::uint64_t>(), data.size());
  }
}

TEST(BackgroundIndex, NoEventsAfterRelease) {
  ScratchDir dir;
  const std::string p = dir.file("r.txt", testing::random_lines(400000, 15, 60));
  DocumentRegistry reg;
  std::mutex mu;
  std::condition_variable cv;
  bool first_seen = false, released = false;
  std::vector<std::string> events;
  IndexEventSink sink = [&](const std::string& e, std::string) {
    std::unique_lock<std::mutex> g(mu);
    events.push_back(e);
    if (!first_seen) {
      first_seen = true;
      cv.notify_all();
      // Holds the indexer inside its first event until the document is released, so the release is
      // sure to come in the middle of the scan.
      cv.wait(g, [&] { return released; });
    }
  };
  ASSERT_TRUE(open_document(sink, reg, p).ok());
  // Keeps one reference of its own to the mapping. Once the count is back to 1, the registry and
  // the indexer have both let go, and no event can follow.
  std::shared_ptr<const MappedFile> file;
  {
    auto g = lock_document_registry(reg);
    file = g->map()[p].file;
  }
  {
    std::unique_lock<std::mutex> g(mu);
    cv.wait(g, [&] { return first_seen; });
  }
  // The release has to return while the indexer is still held in its sink; waiting for it to
  // finish here would deadlock.
  ASSERT_TRUE(release_document_entries(reg, p).ok());
  {
    std::lock_guard<std::mutex> g(mu);
    released = true;
    cv.notify_all();
  }
  while (file.use_count() > 1) ::usleep(1000);  // the indexer let go of the mapping
  std::lock_guard<std::mutex> g(mu);
  EXPECT_EQ(events, (std::vector<std::string>{"line-index-progress"}));
}

TEST(BackgroundIndex, ReopenStopsTheOldIndexer) {
  ScratchDir dir;
  const std::string p = dir.file("o.txt", testing::random_lines(400000, 16, 60));
  DocumentRegistry reg;
  Recorder rec;
  ASSERT_TRUE(open_document(rec.sink(), reg, p).ok());
  SharedIndex old_entry;
  {
    auto g = lock_document_registry(reg);
    // The copy shares its cancel flag with the running indexer, so the flag can still be read
    // after the reopen has replaced the registry entry.
    old_entry = g->map()[p];
  }
  ASSERT_TRUE(open_document(rec.sink(), reg, p).ok());
  // The flag must be set by the time the reopen returns, so the old indexer cannot go on reporting
  // for a replaced entry.
  EXPECT_TRUE(old_entry.cancel->load());
  rec.wait_complete(p);
  std::lock_guard<std::mutex> g(rec.mu);
  int completes = 0;
  for (auto& e : rec.events) completes += e.event == "line-index-complete";
  // The old indexer may have finished before the reopen on a fast machine,
  // never after it was cancelled; the new one completes.
  EXPECT_GE(completes, 1);
}

}  // namespace
}  // namespace zv
