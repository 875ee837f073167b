/*
 * Wraps the system's file calls so that a failure comes back as an Error holding errno and its
 * words. A File owns one descriptor from its static opener until close() or destruction, and a
 * MappedRegion owns one mapping in the same way. Functions that take a path turn away names with a
 * NUL before the system sees them. Large transfers are cut into pieces: write_all loops over them
 * itself, while copy_range moves one piece at most and leaves the loop to its caller.
 */
#include "platform/file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace zv::platform {

namespace {

// The type is one field of st_mode, not a set of flags, so at most one test matches and their
// order does not matter.
FileKind kind_of(mode_t m) {
  if (S_ISREG(m)) return FileKind::Regular;
  if (S_ISDIR(m)) return FileKind::Directory;
  if (S_ISFIFO(m)) return FileKind::Fifo;
  if (S_ISCHR(m)) return FileKind::CharDevice;
  if (S_ISBLK(m)) return FileKind::BlockDevice;
  if (S_ISSOCK(m)) return FileKind::Socket;
  if (S_ISLNK(m)) return FileKind::Symlink;
  return FileKind::Other;
}

// Only the low twelve bits go into mode, since kind already tells the type: a st_mode of 0100644
// becomes Regular with mode 0644.
FileInfo info_of(const struct stat& st) {
  FileInfo i;
  i.kind = kind_of(st.st_mode);
  i.size = static_cast<std::uint64_t>(st.st_size);
  i.modified_sec = st.st_mtim.tv_sec;
  i.modified_nsec = st.st_mtim.tv_nsec;
  i.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
  i.uid = st.st_uid;
  i.gid = st.st_gid;
  return i;
}

// Keeps a single request within what ssize_t can report back, even where that is 32 bits wide. A
// write_all of 2.5 GiB thus takes at least three calls.
constexpr std::uint64_t kMaxPiece = 1ULL << 30;

// A NUL would end the name at the system's door while the caller still means
// the whole string: such a path names no file.
bool has_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

}  // namespace

Error os_error(int code) { return make_error(std::strerror(code), code); }

File::~File() {
  if (fd_ >= 0) ::close(fd_);  // nobody is left to hear a failure
}

// Without the self test, moving a File onto itself would close its descriptor and leave it at -1.
// A failure to close the old descriptor goes unreported, so call close() first when it matters.
File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

Result<File> File::open_read(const std::string& path) {
  if (has_nul(path)) return os_error(EINVAL);
  // O_CLOEXEC keeps the descriptor out of programs this process starts.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return os_error(errno);
  // Reads of a regular file never block; other kinds are the caller's to refuse.
  return File(fd);
}

Result<File> File::create_new(const std::string& path, std::uint32_t mode) {
  if (has_nul(path)) return os_error(EINVAL);
  // O_EXCL makes the check and the creation one step: an existing name, even a dangling link,
  // fails with EEXIST. The umask is still taken off mode, so exact bits need set_mode afterwards.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return os_error(errno);
  return File(fd);
}

Result<File> File::open_folder(const std::string& path) {
  if (has_nul(path)) return os_error(EINVAL);
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return os_error(errno);
  return File(fd);
}

Result<FileInfo> File::info() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return os_error(errno);
  return info_of(st);
}

Result<std::size_t> File::read(void* buf, std::size_t n) const {
  // EINTR means the signal came before any byte was read, so asking again loses nothing. A short
  // count is handed on as it is.
  for (;;) {
    const ssize_t got = ::read(fd_, buf, n);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return os_error(errno);
  }
}

// A short write moves p and n on by what was taken, and the loop asks for the rest. After an
// error, the pieces already written stay in the file.
Result<void> File::write_all(const void* buf, std::uint64_t n) const {
  auto* p = static_cast<const std::uint8_t*>(buf);
  while (n > 0) {
    const std::size_t ask = static_cast<std::size_t>(n > kMaxPiece ? kMaxPiece : n);
    const ssize_t w = ::write(fd_, p, ask);
    if (w < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    // Taking nothing without an error would make this loop endless, so it counts as an I/O error.
    if (w == 0) return os_error(EIO);
    p += w;
    n -= static_cast<std::uint64_t>(w);
  }
  return {};
}

Result<void> File::sync() const {
  if (::fsync(fd_) != 0) return os_error(errno);
  return {};
}

Result<void> File::set_mode(std::uint32_t mode) const {
  if (::fchmod(fd_, static_cast<mode_t>(mode)) != 0) return os_error(errno);
  return {};
}

void File::set_owner(std::uint32_t uid, std::uint32_t gid) const {
  // An id of -1 leaves the owner as it is. Changing owners can clear the set-user-ID and
  // set-group-ID bits, so set_mode belongs after this call.
  if (::fchown(fd_, uid, gid) != 0) (void)!::fchown(fd_, static_cast<uid_t>(-1), gid);
}

Result<void> File::close() {
  if (fd_ < 0) return {};
  // Linux frees the number even when close fails; closing it again could hit a file another thread
  // has just opened.
  const int fd = fd_;
  fd_ = -1;  // closed once, even when close reports a failure
  if (::close(fd) != 0) return os_error(errno);
  return {};
}

// The source is read at the given offset and its own position stays put, while out's position
// advances. *in_offset changes only on success, so after an error a copy by hand can go on from
// the same byte.
Result<std::uint64_t> copy_range(const File& in, std::uint64_t* in_offset, const File& out, std::uint64_t n) {
  loff_t off = static_cast<loff_t>(*in_offset);
  const std::size_t ask = static_cast<std::size_t>(n > kMaxPiece ? kMaxPiece : n);
  for (;;) {
    const ssize_t got = ::copy_file_range(in.descriptor(), &off, out.descriptor(), nullptr, ask, 0);
    if (got >= 0) {
      *in_offset = static_cast<std::uint64_t>(off);
      return static_cast<std::uint64_t>(got);
    }
    if (errno != EINTR) return os_error(errno);
  }
}

// These codes say that this pair of files or this kernel cannot use the call. Others, such as
// ENOSPC or EIO, would meet a copy by hand too and so stay errors.
bool copy_range_unsupported(const Error& e) {
  switch (e.code) {
    case EXDEV: case EINVAL: case ENOSYS: case EOPNOTSUPP: case EBADF: case ETXTBSY: case EPERM:
      return true;
    default:
      return false;
  }
}

MappedRegion::~MappedRegion() {
  if (data_ && len_ > 0) ::munmap(const_cast<std::uint8_t*>(data_), len_);
}

MappedRegion& MappedRegion::operator=(MappedRegion&& o) noexcept {
  if (this != &o) {
    if (data_ && len_ > 0) ::munmap(const_cast<std::uint8_t*>(data_), len_);
    data_ = o.data_;
    len_ = o.len_;
    o.data_ = nullptr;
    o.len_ = 0;
  }
  return *this;
}

// mmap refuses a length of 0, so an empty file gives an empty region with null data, as a success.
// The mapping stays valid after f is closed. Reading pages wholly past the file's end raises
// SIGBUS, so len should not exceed its size.
Result<MappedRegion> MappedRegion::map_read(const File& f, std::uint64_t len) {
  MappedRegion r;
  if (len == 0) return r;
  void* p = ::mmap(nullptr, static_cast<std::size_t>(len), PROT_READ, MAP_SHARED, f.descriptor(), 0);
  if (p == MAP_FAILED) return os_error(errno);
  r.data_ = static_cast<const std::uint8_t*>(p);
  r.len_ = len;
  return r;
}

Result<FileInfo> stat_path_info(const std::string& path) {
  if (has_nul(path)) return os_error(EINVAL);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return os_error(errno);
  return info_of(st);
}

Result<FileInfo> lstat_path_info(const std::string& path) {
  if (has_nul(path)) return os_error(EINVAL);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return os_error(errno);
  return info_of(st);
}

Result<std::string> real_path(const std::string& path) {
  if (has_nul(path)) return os_error(EINVAL);
  char buf[PATH_MAX];
  if (!::realpath(path.c_str(), buf)) return os_error(errno);
  return std::string(buf);
}

Result<std::string> read_link(const std::string& path) {
  if (has_nul(path)) return os_error(EINVAL);
  std::string buf(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return os_error(errno);
    // readlink does not say when it cut the text short, so a full buffer counts as cut: a target
    // of 300 bytes fills 256 and is read again with 512.
    if (static_cast<std::size_t>(n) < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      return buf;
    }
    if (buf.size() >= (1u << 20)) return os_error(ENAMETOOLONG);
    buf.resize(buf.size() * 2);
  }
}

Result<void> fsync_dir(const std::string& folder) {
  auto dir = File::open_folder(folder);
  if (!dir) return std::move(dir).take_error();
  // The folder is closed even when the sync failed, and the sync's error is the one reported then.
  auto synced = dir->sync();
  auto closed = dir->close();
  return synced ? closed : synced;
}

Result<void> rename_path(const std::string& from, const std::string& to) {
  if (has_nul(from) || has_nul(to)) return os_error(EINVAL);
  if (::rename(from.c_str(), to.c_str()) != 0) return os_error(errno);
  return {};
}

Result<void> remove_file(const std::string& path) {
  if (has_nul(path)) return os_error(EINVAL);
  if (::unlink(path.c_str()) != 0) return os_error(errno);
  return {};
}

Result<void> check_writable(const std::string& path) {
  if (has_nul(path)) return os_error(EINVAL);
  // AT_EACCESS asks for the effective user; a plain access check would use the real one.
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return os_error(errno);
  return {};
}

std::uint32_t effective_uid() { return ::geteuid(); }
std::uint32_t effective_gid() { return ::getegid(); }
std::uint64_t process_id() { return static_cast<std::uint64_t>(::getpid()); }

std::uint32_t default_new_file_mode() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Umask:", 0) == 0) {
      // strtoul skips the blanks after the colon and reads octal: 0022 gives 0666 & ~022 = 0644,
      // and 0077 gives 0600. Without /proc or this line the fallback below answers.
      const unsigned long m = std::strtoul(line.c_str() + 6, nullptr, 8);
      return static_cast<std::uint32_t>(0666 & ~m);
    }
  }
  return 0644;
}

// ENOTDIR belongs here because a/b cannot exist when a is a plain file.
bool is_not_found(int code) { return code == ENOENT || code == ENOTDIR; }
int no_such_entry_code() { return ENOENT; }
int access_denied_code() { return EACCES; }
int is_a_directory_code() { return EISDIR; }
int bad_address_code() { return EFAULT; }
int io_error_code() { return EIO; }
int too_many_links_code() { return ELOOP; }

}  // namespace zv::platform
