/*
 * Checks how a later launch passes its arguments and working folder to the one already running.
 * The codec tests turn a LaunchMessage into bytes and back, whole, cut short, malformed or in
 * pieces, and the folder tests cover the private directory. The claim tests play several launches
 * inside one process: the first claim becomes Primary, and once its server is started, later
 * claims with the same folder and identifier end as HandedOver. Messages arrive on a thread other
 * than the test's, so they go through an Inbox that the test waits on.
 */
#include "platform/single_instance.hpp"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "../support/temp_files.hpp"

namespace fs = std::filesystem;
using zv::platform::claim_single_instance;
using zv::platform::InstanceClaim;
using zv::platform::LaunchMessage;

namespace {

struct TempDir {
  // Declared before path, which is initialised from it; members are built in declaration order.
  zv::testing_support::TempDir dir{"zv-si"};
  std::string path = dir.path().string();
};

// Carries messages from the server's callback to the test thread. The mutex guards got, and it
// must outlive every callback that captures it.
struct Inbox {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<LaunchMessage> got;
  void push(LaunchMessage m) {
    std::lock_guard lk(mu);
    got.push_back(std::move(m));
    cv.notify_all();
  }
  // The hand-over is acknowledged before the callback runs; wait for it.
  void wait_for(std::size_t n) {
    std::unique_lock lk(mu);
    // The count is tested under the lock before sleeping, so messages that came in before this
    // call are not missed. There is no time-out: a message that never comes hangs the test.
    cv.wait(lk, [&] { return got.size() >= n; });
  }
};

}  // namespace

TEST(LaunchMessage, RoundTripsArgumentsAndFolder) {
  // Covers an empty folder, an empty argument between others, bytes that are not valid UTF-8, and
  // a string longer than 64 KiB.
  std::vector<LaunchMessage> cases = {
      {{"/usr/bin/zorvane"}, ""},
      {{"zorvane", "a b.txt", "", "--flag", "\xff\xfe"}, "/home/u/work"},
      {{"z", std::string(100000, 'x')}, "/"},
  };
  for (const auto& m : cases) {
    auto r = zv::platform::decode_launch(zv::platform::encode_launch(m));
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_TRUE(r->has_value());
    EXPECT_EQ(**r, m);
  }
}

TEST(LaunchMessage, EveryPrefixIsIncompleteNotAnError) {
  std::string wire = zv::platform::encode_launch({{"z", "file.txt"}, "/w"});
  // Starts at zero bytes and stops one short of the full message, which would decode. An
  // incomplete message is a successful result holding no value, so a reader can tell "wait for
  // more" from "refuse".
  for (std::size_t n = 0; n < wire.size(); ++n) {
    auto r = zv::platform::decode_launch(std::string_view(wire).substr(0, n));
    ASSERT_TRUE(r.ok()) << n;
    EXPECT_FALSE(r->has_value()) << n;
  }
}

TEST(LaunchMessage, RefusesMalformedBytes) {
  std::string good = zv::platform::encode_launch({{"z"}, "/w"});
  // Keeps the first 8 bytes, magic and count, then puts in a length that is huge in either byte
  // order. It has to be refused from the length alone; waiting for that many bytes would count as
  // incomplete, not as an error.
  std::string huge_len = good.substr(0, 8) + std::string("\xff\xff\xff\x7f", 4);
  // The working folder takes a place in the count too, so a count of 0 leaves no room for it.
  std::string zero_count = std::string("ZVL1") + std::string(4, '\0');
  const std::pair<const char*, std::string> cases[] = {
      {"wrong magic", "HTTP/1.1"},
      {"trailing bytes", good + "x"},
      {"length beyond the limit", huge_len},
      {"no working folder", zero_count},
  };
  for (const auto& [name, bytes] : cases) EXPECT_FALSE(zv::platform::decode_launch(bytes).ok()) << name;
}

TEST(PrivateDir, CreatesPrivateTightensLooseAndRefusesLinks) {
  TempDir t;
  std::string d = t.path + "/inst";
  ASSERT_TRUE(zv::platform::ensure_private_dir(d).ok());
  struct stat st;
  ASSERT_EQ(stat(d.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // An existing folder with loose permissions must be tightened to 0700, not merely accepted.
  chmod(d.c_str(), 0777);
  ASSERT_TRUE(zv::platform::ensure_private_dir(d).ok());
  ASSERT_EQ(stat(d.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  std::string link = t.path + "/link";
  // The link leads to the folder accepted just above, so only the link itself can be the ground
  // for refusal.
  ASSERT_EQ(symlink(d.c_str(), link.c_str()), 0);
  EXPECT_FALSE(zv::platform::ensure_private_dir(link).ok());

  std::string file = t.path + "/file";
  // Mode 0600 is already private, which leaves the file type as the reason to refuse.
  close(open(file.c_str(), O_CREAT | O_WRONLY, 0600));
  EXPECT_FALSE(zv::platform::ensure_private_dir(file).ok());
}

TEST(InstanceDir, UsesRuntimeDirAndFallsBackToAPrivateFolder) {
  TempDir t;
  const zv::testing_support::ScopedEnv env({{"XDG_RUNTIME_DIR", t.path}});
  auto d = zv::platform::instance_dir();
  ASSERT_TRUE(d.ok()) << d.error();
  EXPECT_EQ(*d, t.path + "/zorvane");

  unsetenv("XDG_RUNTIME_DIR");
  auto f = zv::platform::instance_dir();
  ASSERT_TRUE(f.ok()) << f.error();
  // The effective user id in the name keeps users apart in the shared /tmp.
  EXPECT_EQ(*f, "/tmp/zorvane-" + std::to_string(geteuid()));
  struct stat st;
  // lstat looks at the entry itself, so a symbolic link to a private folder would not pass for
  // one.
  ASSERT_EQ(lstat(f->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u);
  // A runtime folder we cannot use gives the same private fallback.
  setenv("XDG_RUNTIME_DIR", (t.path + "/missing/deeper").c_str(), 1);
  auto g = zv::platform::instance_dir();
  ASSERT_TRUE(g.ok()) << g.error();
  EXPECT_EQ(*g, *f);
}

TEST(SingleInstance, SecondLaunchHandsOverArgumentsAndFolder) {
  TempDir t;
  auto first = claim_single_instance(t.path, "org.zorvane.app", {{"z"}, "/a"});
  ASSERT_EQ(first.kind, InstanceClaim::Kind::Primary) << first.note;
  Inbox inbox;
  first.server->start([&](LaunchMessage m) { inbox.push(std::move(m)); });

  LaunchMessage second{{"/usr/bin/zorvane", "notes.txt", "-x"}, "/home/u"};
  // This call waits for the acknowledgement on the test thread, so the first server must already
  // be started and answering from elsewhere.
  auto r = claim_single_instance(t.path, "org.zorvane.app", second);
  EXPECT_EQ(r.kind, InstanceClaim::Kind::HandedOver) << r.note;
  auto r2 = claim_single_instance(t.path, "org.zorvane.app", {{"z"}, "/b"});
  EXPECT_EQ(r2.kind, InstanceClaim::Kind::HandedOver) << r2.note;
  inbox.wait_for(2);
  // The second hand-over began only after the first was acknowledged, which is why the order in
  // the inbox can be checked.
  EXPECT_EQ(inbox.got[0], second);
  EXPECT_EQ(inbox.got[1].cwd, "/b");
}

TEST(SingleInstance, AnotherIdentifierRunsBeside) {
  TempDir t;
  auto a = claim_single_instance(t.path, "org.zorvane.app", {{"z"}, ""});
  // Lock and socket are named after the identifier, so this claim meets neither of the first
  // one's, even in the same folder.
  auto b = claim_single_instance(t.path, "org.other.app", {{"z"}, ""});
  EXPECT_EQ(a.kind, InstanceClaim::Kind::Primary);
  EXPECT_EQ(b.kind, InstanceClaim::Kind::Primary);
}

TEST(SingleInstance, StaleSocketOfACrashedPrimaryIsTakenOver) {
  TempDir t;
  std::string sock = t.path + "/org.zorvane.app.sock";
  {  // A socket file nobody listens on, and no lock holder.
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, sock.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Closing a bound socket leaves its file behind. A connect to it is refused, and a plain bind
    // to the same path would fail because the name is taken, so the claim has to replace the file.
    close(fd);
  }
  auto c = claim_single_instance(t.path, "org.zorvane.app", {{"z"}, ""}, 200);
  ASSERT_EQ(c.kind, InstanceClaim::Kind::Primary) << c.note;
  Inbox inbox;
  c.server->start([&](LaunchMessage m) { inbox.push(std::move(m)); });
  EXPECT_EQ(claim_single_instance(t.path, "org.zorvane.app", {{"z", "f"}, "/w"}).kind,
            InstanceClaim::Kind::HandedOver);
  inbox.wait_for(1);
}

TEST(SingleInstance, PrimaryGoneFreesTheLockForTheNextLaunch) {
  TempDir t;
  {
    auto a = claim_single_instance(t.path, "org.zorvane.app", {{"z"}, ""});
    ASSERT_EQ(a.kind, InstanceClaim::Kind::Primary);
    // Started without a callback: the server must also shut down properly from a running state
    // when the scope ends and release the lock.
    a.server->start(nullptr);
  }
  auto b = claim_single_instance(t.path, "org.zorvane.app", {{"z"}, ""}, 200);
  EXPECT_EQ(b.kind, InstanceClaim::Kind::Primary) << b.note;
}

TEST(SingleInstance, LockHolderThatNeverAnswersLeavesUsStandalone) {
  TempDir t;
  std::string lock = t.path + "/org.zorvane.app.lock";
  int fd = open(lock.c_str(), O_RDWR | O_CREAT, 0600);
  // flock locks belong to the open file description, so this descriptor blocks the claim below
  // although both are in one process. No socket exists, hence the claim can neither become primary
  // nor hand over.
  ASSERT_EQ(flock(fd, LOCK_EX), 0);  // a first launch still starting up
  auto c = claim_single_instance(t.path, "org.zorvane.app", {{"z"}, ""}, 100);
  EXPECT_EQ(c.kind, InstanceClaim::Kind::Standalone);
  EXPECT_NE(c.note.find("does not answer"), std::string::npos);
  close(fd);
}

TEST(SingleInstance, TwoFirstLaunchesAtOnceMakeOnePrimary) {
  TempDir t;
  for (int round = 0; round < 20; ++round) {
    std::string id = "race" + std::to_string(round);
    // Both claims outlive the joins, so the winner's server stays up until the loser has finished.
    // A fresh identifier each round keeps rounds independent.
    InstanceClaim a, b;
    // Whoever wins starts answering at once, as the program does.
    auto launch = [&](InstanceClaim& out, const char* cwd) {
      out = claim_single_instance(t.path, id, {{"z"}, cwd}, 5000);
      if (out.server) out.server->start(nullptr);
    };
    std::thread ta([&] { launch(a, "a"); });
    std::thread tb([&] { launch(b, "b"); });
    ta.join();
    tb.join();
    int primaries = (a.kind == InstanceClaim::Kind::Primary) + (b.kind == InstanceClaim::Kind::Primary);
    int handed = (a.kind == InstanceClaim::Kind::HandedOver) + (b.kind == InstanceClaim::Kind::HandedOver);
    // One of each also rules out Standalone for either launch.
    EXPECT_EQ(handed, 1) << round << " " << a.note << b.note;
    EXPECT_EQ(primaries, 1) << round;
  }
}

TEST(LaunchMessage, DecodesAsBytesArriveInAnyCut) {
  LaunchMessage m{{"/usr/bin/zorvane", "", "a b.txt", std::string(70000, 'y')}, "/home/u"};
  std::string wire = zv::platform::encode_launch(m);
  // The small sizes cut inside the magic, counts, lengths and strings at shifting offsets; 65536
  // cuts once, inside the 70000-byte argument.
  for (std::size_t piece : {std::size_t(1), std::size_t(3), std::size_t(4), std::size_t(7), std::size_t(65536)}) {
    zv::platform::LaunchDecoder d;
    auto state = zv::platform::LaunchDecoder::State::NeedMore;
    for (std::size_t at = 0; at < wire.size(); at += piece) {
      // Checked before each feed, so a decoder that reports Done before the last piece fails here.
      ASSERT_EQ(state, zv::platform::LaunchDecoder::State::NeedMore) << piece << " " << at;
      state = d.feed(std::string_view(wire).substr(at, piece));
    }
    ASSERT_EQ(state, zv::platform::LaunchDecoder::State::Done) << piece << " " << d.error();
    EXPECT_EQ(d.take(), m) << piece;
  }
}

TEST(LaunchMessage, ALimitSizedMessageOfSmallStringsIsReadInChunks) {
  // Near the size limit in four-byte strings: about 2.8 million of them.
  LaunchMessage m{{}, "/w"};
  // A string costs at most 6 bytes, 4 for its length and 2 for "ab", so dividing by 6 cannot
  // overshoot; the 64 bytes set aside cover the header and the folder.
  const std::size_t n = (zv::platform::kMaxLaunchBytes - 64) / 6;
  m.argv.reserve(n);
  for (std::size_t i = 0; i < n; ++i) m.argv.emplace_back(i % 2 ? "ab" : "");
  std::string wire = zv::platform::encode_launch(m);
  ASSERT_LE(wire.size(), zv::platform::kMaxLaunchBytes);
  zv::platform::LaunchDecoder d;
  for (std::size_t at = 0; at < wire.size(); at += 65536)
    ASSERT_NE(d.feed(std::string_view(wire).substr(at, 65536)), zv::platform::LaunchDecoder::State::Failed)
        << d.error();
  ASSERT_EQ(d.state(), zv::platform::LaunchDecoder::State::Done);
  EXPECT_EQ(d.take(), m);
  // One byte over the limit is refused as it arrives.
  zv::platform::LaunchDecoder over;
  std::string too_big = zv::platform::encode_launch({{std::string(zv::platform::kMaxLaunchBytes, 'z')}, "/w"});
  EXPECT_EQ(over.feed(too_big), zv::platform::LaunchDecoder::State::Failed);
}

TEST(SingleInstance, ASlowSenderDoesNotHoldOffASecondLaunchAndIsDroppedAtItsDeadline) {
  TempDir t;
  auto first = claim_single_instance(t.path, "org.zorvane.app", {{"z"}, "/a"});
  ASSERT_EQ(first.kind, InstanceClaim::Kind::Primary) << first.note;
  Inbox inbox;
  first.server->start([&](LaunchMessage m) { inbox.push(std::move(m)); });

  // A peer of the same user that sends the start of a message, then one byte
  // at a time, each well within any per-read time-out.
  int slow = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, first.server->socket_path().c_str());
  ASSERT_EQ(connect(slow, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  std::string wire = zv::platform::encode_launch({{"z", std::string(1000, 's')}, "/slow"});
  // Twelve bytes are the magic, the count and the first length, so the server is left waiting for
  // string data.
  ASSERT_EQ(send(slow, wire.data(), 12, MSG_NOSIGNAL), 12);
  std::atomic<bool> dropped{false};
  std::thread trickle([&] {
    // At most 200 single bytes, 50 ms apart, last about 10 s and leave the message of over 1000
    // bytes unfinished. The peer can therefore not end by completing it; a failed send means the
    // server closed the connection. MSG_NOSIGNAL makes that an error return instead of a SIGPIPE
    // that would kill the test.
    for (std::size_t at = 12; at < wire.size() && at < 12 + 200; ++at) {
      if (send(slow, wire.data() + at, 1, MSG_NOSIGNAL) != 1) {
        dropped = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });

  LaunchMessage second{{"/usr/bin/zorvane", "notes.txt"}, "/home/u"};
  auto r = claim_single_instance(t.path, "org.zorvane.app", second);
  EXPECT_EQ(r.kind, InstanceClaim::Kind::HandedOver) << r.note;
  inbox.wait_for(1);
  EXPECT_EQ(inbox.got[0], second);
  // Joined before the close below, since the thread still sends on this descriptor.
  trickle.join();
  EXPECT_TRUE(dropped.load()) << "the slow peer was still being read after 10 s";
  close(slow);
  std::lock_guard lk(inbox.mu);
  // The unfinished message must not have reached the callback.
  EXPECT_EQ(inbox.got.size(), 1u);
}
