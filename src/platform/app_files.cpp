/*
 * Reads and replaces whole files and creates folders through direct system calls, returning the
 * errno text on most failures. A replacement writes a temporary file, flushes it, renames it over
 * the old one and then flushes the folder; that order is what keeps a half-written file from
 * appearing under the real name. Fd closes descriptors on each early return.
 */
#include "platform/app_files.hpp"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file.hpp"

namespace zv::platform {
namespace {

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

std::string parent_of(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // The close result counts: a delayed write error can show up only here.
  int close() {
    int r = ::close(fd_);
    fd_ = -1;
    return r;
  }

 private:
  int fd_;
};

// One write may take fewer bytes than asked, so the rest is offered again; an interrupted call is
// simply repeated.
Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_error(errno);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

Result<std::string> read_whole_file(const std::string& path) {
  if (has_nul(path)) return os_error(EINVAL);
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return os_error(errno);
  struct stat st {};
  // The type is checked on the open descriptor, so the file checked is the file read.
  if (::fstat(fd.get(), &st) != 0) return os_error(errno);
  if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
  if (!S_ISREG(st.st_mode)) return os_error(EINVAL);
  std::string out;
  // The size is only a hint: the loop reads to the end even if the file has grown since.
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_error(errno);
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

Result<void> create_folders(const std::string& path) {
  if (has_nul(path)) return os_error(EINVAL);
  if (path.empty()) return os_error(ENOENT);
  std::string cur;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    // Each prefix is created in turn: "/a/b" tries "/a", then "/a/b"; the empty prefix before the
    // first slash is skipped.
    cur = path.substr(0, next);
    pos = next + 1;
    if (cur.empty() || cur == "." || cur == "..") continue;
    if (::mkdir(cur.c_str(), 0777) == 0) continue;
    // Saved because the stat below may overwrite errno. An existing folder, or a link to one, is
    // accepted; anything else of that name is reported as ENOTDIR.
    const int e = errno;
    struct stat st {};
    if (e == EEXIST && ::stat(cur.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    return os_error(e == EEXIST ? ENOTDIR : e);
  }
  return {};
}

Result<void> replace_file_atomically(const std::string& path_in, std::string_view bytes,
                                     const std::function<void(const std::string& temp)>& after_write) {
  if (has_nul(path_in)) return os_error(EINVAL);
  std::string path = path_in;
  struct stat lst {};
  if (::lstat(path.c_str(), &lst) == 0) {
    if (S_ISLNK(lst.st_mode)) {
      // Replace what the link points to and keep the link.
      char* real = ::realpath(path.c_str(), nullptr);
      if (real) {
        path = real;
        std::free(real);
      } else if (errno != ENOENT) {
        return os_error(errno);
      }
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
      if (!S_ISREG(st.st_mode)) return make_error(path + " is not a regular file; it was left as it is.");
    }
  } else if (errno != ENOENT) {
    return os_error(errno);
  }

  static std::atomic<unsigned> counter{0};
  // The same folder keeps the rename within one file system. The process id and counter keep names
  // apart: "/d/s.json" in process 812 first gives "/d/.s.json.812-0.tmp".
  const std::string temp = parent_of(path) + "/." + name_of(path) + "." + std::to_string(::getpid()) + "-" +
                           std::to_string(counter.fetch_add(1)) + ".tmp";
  // O_EXCL refuses a name that already exists instead of writing into that file.
  Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (fd.get() < 0) return os_error(errno);
  // The error is passed by value, so unlink cannot change what is reported.
  auto fail = [&](int e) -> Result<void> {
    ::unlink(temp.c_str());
    return os_error(e);
  };
  if (auto w = write_all(fd.get(), bytes); !w) {
    ::unlink(temp.c_str());
    return w;
  }
  if (after_write) after_write(temp);
  if (::fsync(fd.get()) != 0) return fail(errno);
  if (fd.close() != 0) return fail(errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errno);
  // The rename itself lasts only once the folder is on disk.
  Fd dir(::open(parent_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A failure here is ignored, since the new file is already in place.
  if (dir.get() >= 0) (void)::fsync(dir.get());
  return {};
}

}  // namespace zv::platform
