/*
 * Lets the first launch become the primary and later ones pass it their folder and arguments over
 * a Unix socket. claim_single_instance decides by a file lock: the winner gets an InstanceServer
 * that is already listening, the others send an encoded LaunchMessage and wait for a one-byte
 * answer. The server's thread polls its connections, feeds each one's bytes to its own
 * LaunchDecoder and calls the callback with complete messages. That thread runs only after
 * start(), and the destructor stops it before giving up the socket and the lock.
 */
#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/system.hpp"

namespace zv::platform {
namespace {

// Four bytes with no terminating NUL, so every use must give the length.
constexpr char kMagic[4] = {'Z', 'V', 'L', '1'};

std::string sys_error(const std::string& what) { return what + ": " + std::strerror(errno); }

void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

bool fill_addr(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // The path must leave room for its NUL: with Linux's 108-byte sun_path, 107 characters is the
  // longest that fits.
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // send may take only part of the data, so the loop goes on with the rest. MSG_NOSIGNAL turns a
    // closed peer into an error return instead of a SIGPIPE that would end the process.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Waits for fd to become readable; false on time-out or error.
bool wait_readable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    int r = ::poll(&p, 1, timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    return r > 0;
  }
}

// Connects and hands the message over; true once the primary acknowledged.
bool hand_over(const std::string& sock_path, const LaunchMessage& self) {
  sockaddr_un addr;
  if (!fill_addr(sock_path, addr)) return false;
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      !write_all(fd.get(), encode_launch(self)))
    return false;
  ::shutdown(fd.get(), SHUT_WR);
  char ack = 0;
  // A primary that refuses the message closes without answering, so recv returns 0 and the
  // hand-over counts as failed.
  return wait_readable(fd.get(), 10000) && ::recv(fd.get(), &ack, 1, 0) == 1 && ack == 1;
}

}  // namespace

// Layout: magic, number of strings, then each string as length and bytes, with the working folder
// first. Numbers are 32-bit, lowest byte first. Folder "/a" with the single argument "x" gives
// count 2 and 4 + 4 + (4 + 2) + (4 + 1) = 19 bytes.
std::string encode_launch(const LaunchMessage& m) {
  std::string out(kMagic, 4);
  put_u32(out, static_cast<std::uint32_t>(m.argv.size() + 1));
  auto put_str = [&](const std::string& s) {
    put_u32(out, static_cast<std::uint32_t>(s.size()));
    out += s;
  };
  put_str(m.cwd);
  for (const auto& a : m.argv) put_str(a);
  return out;
}

LaunchDecoder::State LaunchDecoder::fail(std::string why) {
  error_ = std::move(why);
  return state_ = State::Failed;
}

// Bytes still missing from the current field. feed never takes more than this, so a field may
// arrive split over several reads.
std::size_t LaunchDecoder::wanted() const {
  if (field_ == Field::Text) return length_ - text_->size();
  return 4 - word_.size();
}

LaunchDecoder::State LaunchDecoder::field_done() {
  std::uint32_t v = 0;
  if (field_ != Field::Text) {
    // The bytes 05 01 00 00 give 5 + 256 = 261. The cast to unsigned char keeps bytes above 0x7f
    // from being sign-extended.
    for (int i = 0; i < 4; ++i) v |= std::uint32_t(static_cast<unsigned char>(word_[i])) << (8 * i);
    word_.clear();
  }
  switch (field_) {
    case Field::Magic:
      field_ = Field::Count;
      return state_;
    case Field::Count:
      // The count includes the working folder, so even a launch without arguments has 1.
      if (v == 0) return fail("launch message without a working folder");
      count_ = v;
      field_ = Field::Length;
      return state_;
    case Field::Length:
      if (v > kMaxLaunchBytes) return fail("launch message too large");
      length_ = v;
      // The pointer into argv stays valid because no further argument is added until this text is
      // complete.
      text_ = index_ == 0 ? &message_.cwd : &message_.argv.emplace_back();
      text_->reserve(v);
      field_ = Field::Text;
      // An empty string has no bytes to wait for, so it is finished here; feed would otherwise
      // take the next length as its text.
      if (v > 0) return state_;
      [[fallthrough]];
    case Field::Text:
      field_ = Field::Length;
      if (++index_ == count_) state_ = State::Done;
      return state_;
  }
  return state_;
}

LaunchDecoder::State LaunchDecoder::feed(std::string_view bytes) {
  while (!bytes.empty() && state_ == State::NeedMore) {
    // Checked before anything is copied, and against the whole chunk, so the total can never pass
    // the limit.
    if (total_ + bytes.size() > kMaxLaunchBytes) return fail("launch message too large");
    std::size_t n = std::min(wanted(), bytes.size());
    std::string_view part = bytes.substr(0, n);
    if (field_ == Field::Magic) {
      // Compares from where the last read stopped: after "ZV" the next byte is checked against
      // index 2. A foreign sender is refused at its first wrong byte.
      if (std::memcmp(part.data(), kMagic + word_.size(), n) != 0) return fail("not a launch message");
    }
    (field_ == Field::Text ? *text_ : word_).append(part);
    total_ += n;
    bytes.remove_prefix(n);
    if (wanted() == 0) field_done();
  }
  if (!bytes.empty() && state_ == State::Done) return fail("trailing bytes after a launch message");
  return state_;
}

// Decodes a message held in one piece: an empty optional means it is still incomplete, an error
// that it can never become valid.
Result<std::optional<LaunchMessage>> decode_launch(std::string_view b) {
  LaunchDecoder d;
  switch (d.feed(b)) {
    case LaunchDecoder::State::NeedMore:
      return std::optional<LaunchMessage>();
    case LaunchDecoder::State::Done:
      return std::optional<LaunchMessage>(d.take());
    case LaunchDecoder::State::Failed:
      break;
  }
  return make_error(d.error());
}

Result<void> ensure_private_dir(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return make_error(sys_error("cannot create " + path));
  struct stat st;
  // lstat, so that a link under this name is refused as not a folder. The owner is checked before
  // the mode is changed.
  if (::lstat(path.c_str(), &st) != 0) return make_error(sys_error("cannot read " + path));
  if (!S_ISDIR(st.st_mode)) return make_error(path + " is not a folder");
  if (st.st_uid != ::geteuid()) return make_error(path + " belongs to another user");
  if ((st.st_mode & 0077) != 0 && ::chmod(path.c_str(), 0700) != 0)
    return make_error(sys_error("cannot make " + path + " private"));
  return {};
}

Result<std::string> instance_dir() {
  std::string base = env_or_empty("XDG_RUNTIME_DIR");
  std::string fallback = "/tmp/zorvane-" + std::to_string(::geteuid());
  if (!base.empty() && base[0] == '/') {
    std::string dir = base + "/zorvane";
    if (ensure_private_dir(dir)) return dir;
    // An unusable runtime folder must not cost the user single instance.
  }
  auto ok = ensure_private_dir(fallback);
  if (!ok) return std::move(ok).take_error();
  return fallback;
}

InstanceServer::InstanceServer(UniqueFd lock_fd, UniqueFd listen_fd, std::string socket_path, int peer_deadline_ms)
    : lock_fd_(std::move(lock_fd)), listen_fd_(std::move(listen_fd)), peer_deadline_ms_(peer_deadline_ms), socket_path_(std::move(socket_path)) {
  // The destructor writes to this pipe to wake the thread, which may be waiting in poll without a
  // time limit.
  int p[2];
  if (::pipe2(p, O_CLOEXEC) == 0) {
    wake_read_.reset(p[0]);
    wake_write_.reset(p[1]);
  }
}

InstanceServer::~InstanceServer() {
  if (thread_.joinable()) {
    char c = 0;
    if (wake_write_) (void)!::write(wake_write_.get(), &c, 1);
    // The thread must have ended before the descriptors it polls are closed; a closed number could
    // be reused for something else.
    thread_.join();
  }
  wake_read_.reset();
  wake_write_.reset();
  listen_fd_.reset();
  // The lock goes last: until then no later launch can take the socket path.
  ::unlink(socket_path_.c_str());
  lock_fd_.reset();
}

void InstanceServer::start(Callback cb) {
  // Set before the thread starts, since loop() reads it without a lock. The callback runs on that
  // thread.
  cb_ = std::move(cb);
  thread_ = std::thread([this] { loop(); });
}

namespace {

using Clock = std::chrono::steady_clock;

// One connection being read: its bytes are decoded as they come, and it is
// dropped when its deadline passes, so that a slow or huge sender cannot
// hold the listener while a real second launch waits.
struct Peer {
  UniqueFd fd;
  Clock::time_point deadline;
  LaunchDecoder decoder;
};

constexpr std::size_t kMaxPeers = 16;

bool same_user(int conn) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid();
}

// Reads what the peer sent; false once it is done with (answered or refused).
bool read_peer(Peer& peer, const InstanceServer::Callback& cb) {
  char chunk[65536];
  ssize_t n = ::recv(peer.fd.get(), chunk, sizeof chunk, MSG_DONTWAIT);
  // No data yet or an interrupted call keeps the connection; other errors drop it.
  if (n < 0) return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK;
  if (n == 0) return false;
  auto state = peer.decoder.feed(std::string_view(chunk, static_cast<std::size_t>(n)));
  if (state == LaunchDecoder::State::NeedMore) return true;
  if (state == LaunchDecoder::State::Done) {
    // The answer goes out before the callback runs, so the second launch need not wait for the
    // work it caused.
    char ack = 1;
    (void)::send(peer.fd.get(), &ack, 1, MSG_NOSIGNAL);
    if (cb) cb(peer.decoder.take());
  }
  return false;
}

}  // namespace

void InstanceServer::loop() {
  std::vector<Peer> peers;
  std::vector<pollfd> fds;
  for (;;) {
    auto now = Clock::now();
    std::erase_if(peers, [&](const Peer& p) { return p.deadline <= now; });
    int timeout = -1;
    for (const Peer& p : peers) {
      // Rounded up: 0.4 ms left becomes 1 ms, where 0 would make poll return at once and the loop
      // spin until the deadline.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(p.deadline - now).count();
      timeout = timeout < 0 ? static_cast<int>(left) : std::min(timeout, static_cast<int>(left));
    }
    fds.clear();
    fds.push_back({wake_read_.get(), POLLIN, 0});
    // While every slot is taken, new connections wait in the backlog.
    fds.push_back({peers.size() < kMaxPeers ? listen_fd_.get() : -1, POLLIN, 0});
    for (const Peer& p : peers) fds.push_back({p.fd.get(), POLLIN, 0});
    int r = ::poll(fds.data(), fds.size(), timeout);
    if (r < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (wake_read_ && (fds[0].revents & (POLLIN | POLLHUP))) return;
    // Peers first: their slots in fds follow the two fixed ones.
    std::vector<bool> done(peers.size(), false);
    for (std::size_t i = 0; i < peers.size(); ++i)
      if (fds[i + 2].revents) done[i] = !read_peer(peers[i], cb_);
    // Backwards, so that erasing one peer does not shift the indices still to be visited.
    for (std::size_t i = peers.size(); i-- > 0;)
      if (done[i]) peers.erase(peers.begin() + static_cast<std::ptrdiff_t>(i));
    // A new peer is added only after the reads above, because fds holds no slot for it until the
    // next round.
    if (fds[1].revents & POLLIN) {
      UniqueFd conn(::accept4(listen_fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      // Only processes of this user may hand over files.
      if (conn && same_user(conn.get()))
        peers.push_back(Peer{std::move(conn), Clock::now() + std::chrono::milliseconds(peer_deadline_ms_), {}});
    }
  }
}

InstanceClaim claim_single_instance(const std::string& dir, const std::string& identifier,
                                    const LaunchMessage& self, int wait_ms) {
  InstanceClaim claim;
  const std::string lock_path = dir + "/" + identifier + ".lock";
  const std::string sock_path = dir + "/" + identifier + ".sock";
  sockaddr_un addr;
  if (!fill_addr(sock_path, addr)) {
    claim.note = "the instance socket path is too long: " + sock_path;
    return claim;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock) {
      claim.note = sys_error("cannot open " + lock_path);
      return claim;
    }
    // The lock, not the file's existence, marks the primary: the kernel releases it when its
    // holder dies, however that happens. The lock file is left in place, since deleting it could
    // let two launches lock different files of the same name.
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
      // Primary. Whatever socket file is there belongs to a process that is gone.
      ::unlink(sock_path.c_str());
      UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
      if (!listener || ::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
          ::listen(listener.get(), 16) != 0) {
        claim.note = sys_error("cannot listen on " + sock_path);
        return claim;
      }
      ::chmod(sock_path.c_str(), 0600);
      claim.kind = InstanceClaim::Kind::Primary;
      // The lock moves into the server and is held as long as that lives. Connections made before
      // start() wait in the backlog.
      claim.server = std::make_unique<InstanceServer>(std::move(lock), std::move(listener), sock_path);
      return claim;
    }
    lock.reset();
    // This can fail while the new primary holds the lock but is not listening yet, or while the
    // old one is shutting down. The loop therefore tries both lock and hand-over again every 25
    // ms.
    if (hand_over(sock_path, self)) {
      claim.kind = InstanceClaim::Kind::HandedOver;
      return claim;
    }
    // Tested after an attempt, so even a wait_ms of 0 tries once.
    if (std::chrono::steady_clock::now() >= deadline) {
      claim.note = "another instance holds " + lock_path + " but does not answer";
      return claim;
    }
    ::usleep(25 * 1000);
  }
}

}  // namespace zv::platform
