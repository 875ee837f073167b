// Second-launch hand-over of a 16 MiB message of small strings through the
// single-instance socket, against the same bytes copied through a socket pair
// with no decoding. Prints bench/ratio lines.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "platform/single_instance.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using zv::platform::LaunchMessage;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// n budgets six bytes a string and keeps 64 back for the rest of the message. Strings alternate
// between empty at even i and "ab" at odd i, so they average one character and the load lies in
// their number.
LaunchMessage small_strings_message() {
  LaunchMessage m{{}, "/w"};
  const std::size_t n = (zv::platform::kMaxLaunchBytes - 64) / 6;
  m.argv.reserve(n);
  for (std::size_t i = 0; i < n; ++i) m.argv.emplace_back(i % 2 ? "ab" : "");
  return m;
}

// Both sides run in this process: the first claim must become the primary, and the second hands m
// to it. main repeats this with the same dir, so each call relies on the previous claim having
// ended when first went out of scope.
double hand_over_seconds(const std::string& dir, const LaunchMessage& m) {
  auto first = zv::platform::claim_single_instance(dir, "org.zorvane.bench", {{"z"}, "/"});
  if (first.kind != zv::platform::InstanceClaim::Kind::Primary) {
    std::fprintf(stderr, "no primary: %s\n", first.note.c_str());
    std::exit(1);
  }
  std::mutex mu;
  std::condition_variable cv;
  bool got = false;
  first.server->start([&](LaunchMessage) {
    std::lock_guard lk(mu);
    got = true;
    cv.notify_all();
  });
  auto start = Clock::now();
  auto second = zv::platform::claim_single_instance(dir, "org.zorvane.bench", m);
  std::unique_lock lk(mu);
  // The callback may run before this wait begins; testing got under the mutex catches that case as
  // well as a spurious wake-up.
  cv.wait(lk, [&] { return got; });
  double s = seconds_since(start);
  if (second.kind != zv::platform::InstanceClaim::Kind::HandedOver) {
    std::fprintf(stderr, "hand-over failed: %s\n", second.note.c_str());
    std::exit(1);
  }
  return s;
}

// The same bytes written to one end of a socket pair and read whole at the other.
double copy_seconds(const std::string& bytes) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::exit(1);
  auto start = Clock::now();
  // Writing needs its own thread: a message larger than the socket buffer would block write until
  // someone reads.
  std::thread writer([&] {
    std::string_view rest = bytes;
    while (!rest.empty()) {
      ssize_t n = write(sv[0], rest.data(), rest.size());
      if (n <= 0) break;
      // write may take only part of the bytes, so the next round continues after them.
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    // Closing this end makes read return 0 on the other, which ends the loop below.
    close(sv[0]);
  });
  std::string got;
  char chunk[65536];
  for (;;) {
    ssize_t n = read(sv[1], chunk, sizeof chunk);
    if (n <= 0) break;
    got.append(chunk, static_cast<std::size_t>(n));
  }
  writer.join();
  close(sv[1]);
  double s = seconds_since(start);
  if (got.size() != bytes.size()) std::exit(1);
  return s;
}

}  // namespace

int main() {
  // mkdtemp fills in the name in place, so this must be a writable array.
  char tmpl[] = "/tmp/zv-bench-handover-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  LaunchMessage m = small_strings_message();
  std::string wire = zv::platform::encode_launch(m);
  double best = 1e9, ref = 1e9;
  for (int i = 0; i < 3; ++i) {
    best = std::min(best, hand_over_seconds(dir, m));
    ref = std::min(ref, copy_seconds(wire));
  }
  std::filesystem::remove_all(dir);
  std::printf("bench handover_16mib_small_strings %.4f s\n", best);
  std::printf("bench handover_socket_copy_16mib %.4f s\n", ref);
  // Each side keeps its own fastest of three runs: 0.09 s against 0.03 s prints 3.00.
  std::printf("ratio handover_16mib_small_strings %.2f\n", best / ref);
  return 0;
}
