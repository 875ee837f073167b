#pragma once
// Open files and the few path calls the document engine makes. Failures carry
// the system's words (strerror, without a code suffix) and its error number in
// Error::code; what to make of them is the caller's policy.
#include <cstddef>
#include <cstdint>
#include <string>

#include "util/result.hpp"

namespace zv::platform {

// The system's words for an error number, with the number kept in `code`.
Error os_error(int code);

enum class FileKind { Regular, Directory, Fifo, CharDevice, BlockDevice, Socket, Symlink, Other };

struct FileInfo {
  FileKind kind = FileKind::Other;
  std::uint64_t size = 0;
  std::int64_t modified_sec = 0;  // last write, since 1970
  std::int64_t modified_nsec = 0;
  std::uint32_t mode = 0;  // permission bits (07777)
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
};

// One open descriptor, closed exactly once: by close(), which reports the
// system's answer, or else by the destructor, which cannot. Move-only.
class File {
 public:
  File() = default;
  ~File();
  File(File&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  File& operator=(File&& o) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Read-only and non-blocking: opening a FIFO without a writer, or a device,
  // returns at once, so the caller can look at the kind before reading.
  static Result<File> open_read(const std::string& path);
  // A new file that must not exist yet, write-only, with the given mode.
  static Result<File> create_new(const std::string& path, std::uint32_t mode);
  // A folder, for syncing its entries.
  static Result<File> open_folder(const std::string& path);

  bool is_open() const { return fd_ >= 0; }
  int descriptor() const { return fd_; }

  Result<FileInfo> info() const;
  // Up to n bytes at the current position; 0 at the end. Retries interrupts.
  Result<std::size_t> read(void* buf, std::size_t n) const;
  // All n bytes, in pieces of at most 1 GiB.
  Result<void> write_all(const void* buf, std::uint64_t n) const;
  Result<void> sync() const;
  Result<void> set_mode(std::uint32_t mode) const;
  // Owner and group; when that is not allowed, the group alone (best effort).
  void set_owner(std::uint32_t uid, std::uint32_t gid) const;
  Result<void> close();

 private:
  explicit File(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Copies up to n bytes from in at *in_offset (advanced) to out's position in
// the kernel. 0 means the source ended. Errors for which copying by hand is
// the answer satisfy copy_range_unsupported().
Result<std::uint64_t> copy_range(const File& in, std::uint64_t* in_offset, const File& out, std::uint64_t n);
bool copy_range_unsupported(const Error& e);

// A read-only shared mapping of a file's first len bytes; unmapped once.
class MappedRegion {
 public:
  MappedRegion() = default;
  ~MappedRegion();
  MappedRegion(MappedRegion&& o) noexcept : data_(o.data_), len_(o.len_) { o.data_ = nullptr, o.len_ = 0; }
  MappedRegion& operator=(MappedRegion&& o) noexcept;
  MappedRegion(const MappedRegion&) = delete;
  MappedRegion& operator=(const MappedRegion&) = delete;

  static Result<MappedRegion> map_read(const File& f, std::uint64_t len);
  const std::uint8_t* data() const { return data_; }
  std::uint64_t len() const { return len_; }

 private:
  const std::uint8_t* data_ = nullptr;
  std::uint64_t len_ = 0;
};

// Metadata with links followed, and of the link itself.
Result<FileInfo> stat_path_info(const std::string& path);
Result<FileInfo> lstat_path_info(const std::string& path);
// The canonical absolute path, links resolved.
Result<std::string> real_path(const std::string& path);
// The target a symbolic link names, as written in the link.
Result<std::string> read_link(const std::string& path);
// Makes a rename in the folder durable.
Result<void> fsync_dir(const std::string& folder);
Result<void> rename_path(const std::string& from, const std::string& to);
Result<void> remove_file(const std::string& path);
// Whether the effective user may write path (the access check, not the bits).
Result<void> check_writable(const std::string& path);

std::uint32_t effective_uid();
std::uint32_t effective_gid();
std::uint64_t process_id();
// 0666 less the umask, read without changing the process's umask.
std::uint32_t default_new_file_mode();
// The error numbers the engine tells apart.
bool is_not_found(int code);      // ENOENT or ENOTDIR
int no_such_entry_code();         // ENOENT
int access_denied_code();         // EACCES
int is_a_directory_code();        // EISDIR
int bad_address_code();           // EFAULT
int io_error_code();              // EIO
int too_many_links_code();        // ELOOP

}  // namespace zv::platform
