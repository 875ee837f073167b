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

#include "platform/system.hpp"

namespace zv::platform {
namespace {

constexpr char kMagic[4] = {'Z', 'V', 'L', '1'};
constexpr int kPeerTimeoutMs = 5000;  // a same-user peer that stalls longer is dropped

std::string sys_error(const std::string& what) { return what + ": " + std::strerror(errno); }

void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

bool get_u32(std::string_view b, std::size_t& at, std::uint32_t& v) {
  if (at > b.size() || b.size() - at < 4) return false;
  v = 0;
  for (int i = 0; i < 4; ++i) v |= std::uint32_t(static_cast<unsigned char>(b[at + i])) << (8 * i);
  at += 4;
  return true;
}

bool fill_addr(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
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
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            write_all(fd, encode_launch(self));
  if (ok) {
    ::shutdown(fd, SHUT_WR);
    char ack = 0;
    ok = wait_readable(fd, 10000) && ::recv(fd, &ack, 1, 0) == 1 && ack == 1;
  }
  ::close(fd);
  return ok;
}

}  // namespace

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

Result<std::optional<LaunchMessage>> decode_launch(std::string_view b) {
  std::optional<LaunchMessage> incomplete;
  std::size_t n = std::min<std::size_t>(b.size(), 4);
  if (std::memcmp(b.data(), kMagic, n) != 0) return make_error("not a launch message");
  if (b.size() > kMaxLaunchBytes) return make_error("launch message too large");
  if (b.size() < 4) return incomplete;
  std::size_t at = 4;
  std::uint32_t count = 0;
  if (!get_u32(b, at, count)) return incomplete;
  if (count == 0) return make_error("launch message without a working folder");
  LaunchMessage m;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t len = 0;
    if (!get_u32(b, at, len)) return incomplete;
    if (len > kMaxLaunchBytes) return make_error("launch message too large");
    if (b.size() - at < len) return incomplete;
    std::string s(b.substr(at, len));
    at += len;
    if (i == 0)
      m.cwd = std::move(s);
    else
      m.argv.push_back(std::move(s));
  }
  if (at != b.size()) return make_error("trailing bytes after a launch message");
  return std::optional<LaunchMessage>(std::move(m));
}

Result<void> ensure_private_dir(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return make_error(sys_error("cannot create " + path));
  struct stat st;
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

InstanceServer::InstanceServer(int lock_fd, int listen_fd, std::string socket_path)
    : lock_fd_(lock_fd), listen_fd_(listen_fd), socket_path_(std::move(socket_path)) {
  if (::pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
}

InstanceServer::~InstanceServer() {
  if (thread_.joinable()) {
    char c = 0;
    if (wake_[1] >= 0) (void)!::write(wake_[1], &c, 1);
    thread_.join();
  }
  for (int fd : {wake_[0], wake_[1], listen_fd_}) if (fd >= 0) ::close(fd);
  // The lock goes last: until then no later launch can take the socket path.
  ::unlink(socket_path_.c_str());
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

void InstanceServer::start(Callback cb) {
  cb_ = std::move(cb);
  thread_ = std::thread([this] { loop(); });
}

void InstanceServer::loop() {
  for (;;) {
    pollfd p[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    int r = ::poll(p, wake_[0] >= 0 ? 2 : 1, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (wake_[0] >= 0 && (p[1].revents & (POLLIN | POLLHUP))) return;
    if (p[0].revents & POLLIN) {
      int conn = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn >= 0) {
        serve(conn);
        ::close(conn);
      }
    }
  }
}

void InstanceServer::serve(int conn) {
  // Only processes of this user may hand over files.
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::geteuid()) return;
  std::string buf;
  char chunk[65536];
  for (;;) {
    auto msg = decode_launch(buf);
    if (!msg) return;
    if (*msg) {
      char ack = 1;
      (void)::send(conn, &ack, 1, MSG_NOSIGNAL);
      if (cb_) cb_(std::move(**msg));
      return;
    }
    if (!wait_readable(conn, kPeerTimeoutMs)) return;
    ssize_t n = ::recv(conn, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    buf.append(chunk, static_cast<std::size_t>(n));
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
    int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_fd < 0) {
      claim.note = sys_error("cannot open " + lock_path);
      return claim;
    }
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
      // Primary. Whatever socket file is there belongs to a process that is gone.
      ::unlink(sock_path.c_str());
      int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
        claim.note = sys_error("cannot listen on " + sock_path);
        if (fd >= 0) ::close(fd);
        ::close(lock_fd);
        return claim;
      }
      ::chmod(sock_path.c_str(), 0600);
      claim.kind = InstanceClaim::Kind::Primary;
      claim.server = std::make_unique<InstanceServer>(lock_fd, fd, sock_path);
      return claim;
    }
    ::close(lock_fd);
    if (hand_over(sock_path, self)) {
      claim.kind = InstanceClaim::Kind::HandedOver;
      return claim;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      claim.note = "another instance holds " + lock_path + " but does not answer";
      return claim;
    }
    ::usleep(25 * 1000);
  }
}

}  // namespace zv::platform
