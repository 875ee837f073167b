// Saves under stress: a full disk, two saves of one file at once, a reader
// that never lets the file go, and the process killed in the middle of saves.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "fileio/replace_file.hpp"
#include "save_test_util.hpp"

// The tests run save_document on a 1 MiB file system, from two threads with one baseline, against
// a registry entry that stays held, and in a child process killed at a random moment. Afterwards
// the target must hold one complete text, old or new. For the kill test the program starts itself
// again with one more environment variable, which is why environ is needed. The initializer of
// kChildLoop finds that variable and saves until it is killed, so the child never gets to main.
extern char** environ;

namespace zv {
namespace {

using namespace savetest;

// ---- The child of the kill test: saves two known contents in turn, forever.
// Runs before main when the variable is set, so the parent simply re-executes
// this test program.
constexpr const char* kChildEnv = "ZV_SAVE_KILL_CHILD_TARGET";

// A line is 62 letters and a newline, 63 bytes, so the reserved 64 per line is enough. With 40000
// and 60000 lines the two contents have 2,520,000 and 3,780,000 bytes and share no letter, so a
// mixture equals neither.
std::string kill_content(char c, std::size_t lines) {
  std::string s;
  s.reserve(lines * 64);
  for (std::size_t i = 0; i < lines; ++i) s += std::string(62, c) + "\n";
  return s;
}

// In a normal run the variable is missing and this returns 0 at once. The value is never read; the
// constant exists for the work its initializer does.
[[maybe_unused]] const int kChildLoop = [] {
  const char* target = std::getenv(kChildEnv);
  if (!target) return 0;
  DocumentRegistry registry;
  const std::string a = kill_content('a', 40000), b = kill_content('b', 60000);
  IndexEventSink none = [](const std::string&, std::string) {};
  const std::string started = std::string(target) + ".started";
  for (unsigned i = 0;; ++i) {
    // The content alternates every 2 saves and the line ending every 3, so six saves go through
    // both contents with both endings.
    SaveFormat f{EncodingKind::Utf8, (i % 3 == 0) ? LineEnding::CRLF : LineEnding::LF};
    (void)save_document(none, registry, target, (i % 2) ? b : a, std::nullopt, f, {}, std::nullopt);
    // Written after the first save has returned, so the parent's random delay starts while saves
    // are running and not during program start.
    if (i == 0) write_file(started, "1");
  }
}();

// Mounts when built and unmounts when destroyed. If that is not possible, mounted stays false and
// why holds the reason, so the test can skip instead of failing on a machine without the rights.
struct MountedTmpfs {
  std::string dir;
  bool mounted = false;
  std::string why;
  explicit MountedTmpfs(const std::string& where, const char* size) : dir(where) {
    if (::geteuid() != 0) {
      why = "needs root to mount a small tmpfs";
      return;
    }
    ::mkdir(dir.c_str(), 0755);
    const std::string opts = std::string("size=") + size;
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, opts.c_str()) != 0) {
      why = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
      return;
    }
    mounted = true;
  }
  ~MountedTmpfs() {
    // A detached unmount succeeds even if something still has a file open or mapped there.
    if (mounted) ::umount2(dir.c_str(), MNT_DETACH);
  }
};

TEST(SaveReliability, DiskFullLeavesTheTargetAndNoTemporaryFile) {
  Scratch s;
  // Declared after the scratch folder and so destroyed before it, which unmounts the file system
  // while its folder still exists.
  MountedTmpfs fs(s.path("small"), "1m");
  if (!fs.mounted) GTEST_SKIP() << fs.why;
  DocumentRegistry registry;
  Recorder rec;

  const std::string whole = fs.dir + "/whole.txt";
  write_file(whole, std::string(100000, 'w'));
  // 2 MiB of text cannot fit into 1 MiB, so the write fails before there is anything to rename.
  auto r = save_document(rec.sink(), registry, whole, std::string(2 * 1048576, 'x'), std::nullopt, std::nullopt, {},
                         std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "writing the temporary file failed: No space left on device");
  EXPECT_EQ(read_file(whole), std::string(100000, 'w'));
  EXPECT_TRUE(temp_files_in(fs.dir).empty());
  ::unlink(whole.c_str());

  // A window save runs out of space while it copies the unchanged tail.
  const std::string big = fs.dir + "/big.txt";
  std::string text;
  while (text.size() < 600000) text += "a line of the big file\n";
  // The loop stops at 26087 lines of 23 bytes, 600001 bytes. The file and a nearly equal copy need
  // about 1.2 million, more than the 1048576 available.
  write_file(big, text);
  ASSERT_TRUE(open_document(rec.sink(), registry, big).ok());
  const auto before = registry.map.at(big).index;
  auto w = save_document(rec.sink(), registry, big, "edited", window_of(0, 1, {"a line of the big file"}),
                         std::nullopt, {}, std::nullopt);
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error(), "writing the temporary file failed: No space left on device");
  EXPECT_EQ(read_file(big), text);
  EXPECT_TRUE(temp_files_in(fs.dir).empty());
  ASSERT_EQ(registry.map.count(big), 1u);
  // The same index object as before shows that the failed save kept the entry and did not build a
  // new one.
  EXPECT_EQ(registry.map.at(big).index, before);
}

TEST(SaveReliability, SecondOfTwoConcurrentSavesIsRefused) {
  Scratch s;
  const std::string path = s.path("both.txt");
  for (int round = 0; round < 6; ++round) {
    write_file(path, "base\n");
    DocumentRegistry registry;
    Recorder rec;
    auto opened = open_document(rec.sink(), registry, path);
    ASSERT_TRUE(opened.ok());
    // Both saves get this one baseline. Whichever renames first makes it outdated, and that is
    // what must stop the other.
    const DocumentBaseline base = opened->baseline;
    // Different lengths, so the stamps differ even within one clock tick.
    const std::string contents[2] = {"first save\n", "the second save\n"};
    // Each thread fills its own slot and the slots are read after both joins, so no lock is
    // needed.
    std::optional<Result<SaveFileResult>> results[2];
    std::thread t0([&] {
      results[0] = save_document(rec.sink(), registry, path, contents[0], std::nullopt, std::nullopt, {}, base);
    });
    std::thread t1([&] {
      results[1] = save_document(rec.sink(), registry, path, contents[1], std::nullopt, std::nullopt, {}, base);
    });
    t0.join();
    t1.join();
    const int ok = results[0]->ok() + results[1]->ok();
    ASSERT_EQ(ok, 1) << "round " << round;
    const int winner = results[0]->ok() ? 0 : 1;
    EXPECT_EQ(results[1 - winner]->error().rfind("CHANGED_ON_DISK: " + path, 0), 0u);
    EXPECT_EQ(read_file(path), contents[winner]);
    EXPECT_TRUE(temp_files_in(s.dir()).empty());
  }
}

TEST(SaveReliability, ReaderThatNeverLetsGoMakesTheSaveWait) {
  Scratch s;
  const std::string path = s.path("held.txt");
  std::string text;
  for (int i = 0; i < 4000; ++i) text += "held line " + std::to_string(i) + "\n";
  write_file(path, text);
  DocumentRegistry registry;
  Recorder rec;
  {
    // An entry with only its first lines indexed, so that its indexer must run again.
    auto m = open_mapped_file(path);
    ASSERT_TRUE(m.ok());
    IndexState st = build_initial_index((*m)->data(), (*m)->len(), 2000, EncodingKind::Utf8);
    registry.map[path] = make_shared_index(*m, std::move(st), EncodingKind::Utf8);
  }
  // This copy shares the mapping with the registry's entry, so the save's wait for its release
  // cannot succeed.
  const SharedIndex reader = registry.map.at(path);  // held for the whole save

  const std::string expected_text = "Cannot save right now: the file is still being read. Please try again.";
  ASSERT_EQ(expected_text.size(), 70u);
  auto whole = save_document(rec.sink(), registry, path, "replaced", std::nullopt, std::nullopt, {}, std::nullopt);
  ASSERT_FALSE(whole.ok());
  EXPECT_EQ(whole.error(), expected_text);
  EXPECT_EQ(read_file(path), text);
  EXPECT_TRUE(temp_files_in(s.dir()).empty());
  ASSERT_EQ(registry.map.count(path), 1u);
  const SharedIndex back = registry.map.at(path);
  EXPECT_EQ(back.file, reader.file);  // put back on the same mapping
  // The restored entry needs a cancel flag of its own. The old one stays set to stop the old
  // indexer, and a shared flag would stop the new indexer as well.
  EXPECT_TRUE(reader.cancel->load());
  EXPECT_FALSE(back.cancel->load());
  wait_index_complete(back);  // its indexer was started again
  EXPECT_EQ(index_status(back).line_count, 4000u);
}

TEST(SaveReliability, KilledSavesLeaveTheOldOrTheNewFile) {
  Scratch s;
  const std::string target = s.path("victim.txt");
  const std::string a = kill_content('a', 40000), b = kill_content('b', 60000);
  // The child also saves with CRLF, so four complete contents are possible when it is killed.
  std::string a_crlf, b_crlf;
  for (char c : a) a_crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  for (char c : b) b_crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  write_file(target, a);
  // The fixed seed repeats the same delays in every run, though where a kill lands still depends
  // on scheduling.
  std::mt19937 rng(424242);
  std::uniform_int_distribution<int> delay_us(0, 40000);
  const std::string env = std::string(kChildEnv) + "=" + target;
  // A round starts with the file the last kill left. The marker has to be removed first, or a
  // stale one would end the wait before the new child has saved anything.
  for (int round = 0; round < 10; ++round) {
    ::unlink((target + ".started").c_str());
    char* argv[] = {const_cast<char*>("/proc/self/exe"), nullptr};
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    envp.push_back(const_cast<char*>(env.c_str()));
    envp.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()), 0);
    while (!file_exists(target + ".started")) ::usleep(1000);
    ::usleep(static_cast<useconds_t>(delay_us(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Shows that the child was still saving when the signal came and had not ended by itself.
    ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round;
    const std::string now = read_file(target);
    const bool whole = now == a || now == b || now == a_crlf || now == b_crlf;
    EXPECT_TRUE(whole) << "round " << round << ": a mixed file of " << now.size() << " bytes";
    // A killed process may leave its temporary file behind; only the target matters here.
    for (const auto& t : temp_files_in(s.dir())) ::unlink((s.dir() + "/" + t).c_str());
  }
}

}  // namespace
}  // namespace zv
