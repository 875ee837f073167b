/*
 * Provides a per-user private folder and the file operations used around it. private_temp_dir
 * caches the folder that make_private_dir picks, and checks it again on each call. The read and
 * write functions work through a single descriptor, and turn a failed system call into an error
 * text taken from errno, saved before any clean-up call can overwrite it.
 */
#include "platform/private_files.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/dir_list.hpp"
#include "platform/system.hpp"

namespace zv::platform {
namespace {

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// A folder we made or own, that nobody else can enter, and not a link.
bool is_private_dir(const std::string& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return false;
  // Any group or other bit disqualifies the folder: 0750 & 077 leaves 050. Since lstat does not
  // follow links, a link fails the S_ISDIR test.
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

Result<std::string> make_private_dir() {
  const std::string uid = std::to_string(::geteuid());
  std::vector<std::string> bases;
  // Relative values are skipped, as they would depend on the current folder.
  if (auto run = env_or_empty("XDG_RUNTIME_DIR"); !run.empty() && run[0] == '/') bases.push_back(run);
  if (auto tmp = env_or_empty("TMPDIR"); !tmp.empty() && tmp[0] == '/') bases.push_back(tmp);
  bases.push_back("/tmp");
  int last_error = 0;
  for (const auto& base : bases) {
    // A fixed name first, so that runs do not leave a folder each behind.
    const std::string fixed = base + "/zorvane-export-" + uid;
    // An existing name is accepted only after the ownership and mode check, since another user may
    // have made it first.
    if (::mkdir(fixed.c_str(), 0700) == 0 || errno == EEXIST) {
      if (is_private_dir(fixed)) return fixed;
    }
    // Someone else holds that name: a fresh folder of our own.
    std::string templ = base + "/zorvane-export-" + uid + "-XXXXXX";
    if (::mkdtemp(templ.data())) return templ;
    last_error = errno;
  }
  return make_error(os_error_text(last_error ? last_error : EACCES));
}

}  // namespace

Result<std::string> private_temp_dir() {
  static std::mutex mu;
  static std::string dir;
  std::lock_guard lk(mu);
  // The folder can vanish while the program runs, so a cached path that no longer passes is
  // replaced by a new one.
  if (!dir.empty() && is_private_dir(dir)) return dir;
  auto made = make_private_dir();
  if (made) dir = *made;
  return made;
}

Result<void> write_new_private_file(const std::string& path, std::string_view bytes) {
  if (has_nul(path)) return make_error(os_error_text(EINVAL));
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return make_error(os_error_text(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, hence EIO.
      const int e = n < 0 ? errno : EIO;
      ::close(fd);
      ::unlink(path.c_str());
      return make_error(os_error_text(e));
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so this too removes the file.
  if (::close(fd) != 0) {
    const int e = errno;
    ::unlink(path.c_str());
    return make_error(os_error_text(e));
  }
  return {};
}

Result<std::string> read_regular_file(const std::string& path) {
  if (has_nul(path)) return make_error(os_error_text(EINVAL));
  // O_NONBLOCK lets the open of a FIFO return at once, so that the type check below can refuse it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return make_error(os_error_text(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    return make_error(os_error_text(e));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return make_error(os_error_text(EINVAL));
  }
  std::string out;
  // The size is just a hint; the loop reads until end of file, even if the file has grown or
  // shrunk.
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      ::close(fd);
      return make_error(os_error_text(e));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

bool is_neither_file_nor_folder(const std::string& path) {
  struct stat st {};
  if (has_nul(path) || ::stat(path.c_str(), &st) != 0) return false;
  return !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

bool process_exists(std::uint64_t pid) {
  // To kill, 0 means the caller's process group and negative numbers mean groups or everyone;
  // 4294967295 would become -1 in the cast.
  if (pid == 0 || pid > static_cast<std::uint64_t>(INT32_MAX)) return false;
  // Signal 0 delivers nothing and only tests; EPERM means the process exists but belongs to
  // someone else.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::uint64_t current_pid() { return static_cast<std::uint64_t>(::getpid()); }

void remove_file_quietly(const std::string& path) {
  if (!has_nul(path)) ::unlink(path.c_str());
}

}  // namespace zv::platform
