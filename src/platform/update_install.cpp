/*
 * Swaps a program file by staging the new bytes in a fresh folder beside it, reading them back and
 * renaming the result over the target; a separate call launches a program in a session of its own.
 * Failures after the staging folder is made run one cleanup, and the target changes only at the
 * rename. Failed system calls are reported with the error's text and code.
 */
#include "platform/update_install.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/unique_fd.hpp"

extern char** environ;

namespace zv::platform {
namespace {

Error sys_error(const std::string& what, int err) { return make_error(what + ": " + std::strerror(err), err); }

std::string parent_of(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

Result<void> replace_executable(const std::string& target, std::span<const std::uint8_t> bytes) {
  std::string folder = parent_of(target);
  if (::access(folder.c_str(), W_OK) != 0)
    return sys_error("The program's folder " + folder + " is not writable", errno);
  // Staged beside the target because rename works only within one filesystem, where it swaps the
  // name in a single step.
  std::string tmpl = folder + "/.zorvane-update-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) return sys_error("Couldn't make a private folder beside the program", errno);
  std::string private_dir(buf.data());
  std::string staged = private_dir + "/zorvane";
  // The file goes first, since rmdir removes only an empty folder.
  auto cleanup = [&] {
    ::unlink(staged.c_str());
    ::rmdir(private_dir.c_str());
  };
  {
    int raw = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0700);
    if (raw < 0) {
      // Saved before cleanup, whose unlink and rmdir may overwrite errno.
      int e = errno;
      cleanup();
      return sys_error("Couldn't write the new program", e);
    }
    UniqueFd fd(raw);
    std::size_t done = 0;
    // write may take fewer bytes than asked, so each pass goes on from done; a return of 0 sets no
    // errno and is reported as EIO.
    while (done < bytes.size()) {
      ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        int e = n < 0 ? errno : EIO;
        cleanup();
        return sys_error("Couldn't write the new program", e);
      }
      done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd.get()) != 0) {
      int e = errno;
      cleanup();
      return sys_error("Couldn't write the new program", e);
    }
  }
  // Read back what landed on disk before it replaces anything.
  {
    int raw = ::open(staged.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (raw < 0) {
      int e = errno;
      cleanup();
      return sys_error("Couldn't check the new program", e);
    }
    UniqueFd fd(raw);
    // The spare byte exposes a file that is too long: for 5 expected bytes the buffer holds 6, and
    // reading 6 fails the size check.
    std::vector<std::uint8_t> back(bytes.size() + 1);
    std::size_t got = 0;
    for (;;) {
      ssize_t n = ::read(fd.get(), back.data() + got, back.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
      if (got == back.size()) break;
    }
    if (got != bytes.size() || std::memcmp(back.data(), bytes.data(), bytes.size()) != 0) {
      cleanup();
      return make_error("The new program on disk differs from the verified package.");
    }
  }
  if (::rename(staged.c_str(), target.c_str()) != 0) {
    int e = errno;
    cleanup();
    return sys_error("Couldn't put the new program in place", e);
  }
  ::rmdir(private_dir.c_str());
  // Flushes the folder's entry so that the rename survives a crash; a failure here is ignored
  // because the new program is already in place.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

Result<void> spawn_process(const std::string& path, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // These pointers borrow the strings in args, which must stay unchanged until posix_spawn
  // returns.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid;
  // The error code is the return value; errno is not used here.
  int rc = ::posix_spawn(&pid, path.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return sys_error("Couldn't start " + path, rc);
  return {};
}

}  // namespace zv::platform
