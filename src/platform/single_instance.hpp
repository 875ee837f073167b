#pragma once
// One running instance per user: the first launch owns a lock file and listens
// on a Unix socket in a private folder; later launches hand their arguments
// and working folder over the socket and end. The lock (not the socket file)
// decides who is primary, so two first launches cannot both win and a socket
// left behind by a crash is simply taken over.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/unique_fd.hpp"
#include "util/result.hpp"

namespace zv::platform {

struct LaunchMessage {
  std::vector<std::string> argv;  // the program's path first
  std::string cwd;                // "" when unreadable
  bool operator==(const LaunchMessage&) const = default;
};

// Wire form of a hand-over: "ZVL1", a u32 count, then u32-length-prefixed
// strings (little-endian): the working folder first, then argv.
std::string encode_launch(const LaunchMessage& m);

// Largest hand-over accepted (argument lists are small; this bounds a peer).
inline constexpr std::size_t kMaxLaunchBytes = 16u << 20;

// Reads a hand-over as its bytes arrive, each byte looked at once.
class LaunchDecoder {
 public:
  enum class State { NeedMore, Done, Failed };
  // Takes the next bytes; a byte after a whole message is an error.
  State feed(std::string_view bytes);
  State state() const { return state_; }
  const std::string& error() const { return error_; }
  // The message, once Done.
  LaunchMessage take() { return std::move(message_); }

 private:
  State fail(std::string why);
  // Bytes still wanted for the field being read.
  std::size_t wanted() const;
  State field_done();

  enum class Field { Magic, Count, Length, Text };
  Field field_ = Field::Magic;
  State state_ = State::NeedMore;
  std::string error_;
  std::string word_;  // the bytes of a magic, count or length read so far
  std::string* text_ = nullptr;
  std::uint32_t count_ = 0, index_ = 0, length_ = 0;
  std::size_t total_ = 0;
  LaunchMessage message_;
};

// A whole message, or nullopt while bytes are still missing; an error for
// bytes that can never become a message.
Result<std::optional<LaunchMessage>> decode_launch(std::string_view bytes);

// A same-user peer gets this long, from its connection on, to hand its whole
// message over; then it is dropped.
inline constexpr int kPeerDeadlineMs = 3000;

// The folder for the lock and socket: $XDG_RUNTIME_DIR/zorvane when that is
// set to an absolute path, else /tmp/zorvane-<uid>; created mode 0700.
Result<std::string> instance_dir();
// Creates path (mode 0700) when missing; refuses a symlink, a non-folder or a
// folder owned by another user, and tightens a looser mode of our own folder.
Result<void> ensure_private_dir(const std::string& path);

// The primary's listener: a thread that accepts hand-overs from processes of
// the same user, several at once, each within its deadline, and calls back
// (on that thread) with each message.
class InstanceServer {
 public:
  using Callback = std::function<void(LaunchMessage)>;
  InstanceServer(UniqueFd lock_fd, UniqueFd listen_fd, std::string socket_path,
                 int peer_deadline_ms = kPeerDeadlineMs);
  ~InstanceServer();
  InstanceServer(const InstanceServer&) = delete;
  InstanceServer& operator=(const InstanceServer&) = delete;

  void start(Callback cb);
  const std::string& socket_path() const { return socket_path_; }

 private:
  void loop();

  UniqueFd lock_fd_;
  UniqueFd listen_fd_;
  UniqueFd wake_read_, wake_write_;
  int peer_deadline_ms_;
  std::string socket_path_;
  Callback cb_;
  std::thread thread_;
};

struct InstanceClaim {
  enum class Kind { Primary, HandedOver, Standalone };
  Kind kind = Kind::Standalone;
  std::unique_ptr<InstanceServer> server;  // Primary only
  std::string note;                        // Standalone: why
};

// Becomes primary, or hands `self` to the running primary. While another
// process holds the lock but does not answer yet (it is still starting), this
// retries for about wait_ms; after that it gives up and runs Standalone
// rather than lose the user's files.
InstanceClaim claim_single_instance(const std::string& dir, const std::string& identifier,
                                    const LaunchMessage& self, int wait_ms = 5000);

}  // namespace zv::platform
